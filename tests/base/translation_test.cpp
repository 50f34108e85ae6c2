// Filling a translated text's "%s" places with the values it names.
#include "base/translation.h"

#include <gtest/gtest.h>

namespace talvik::base {
namespace {

TEST(Translation, ValuesFillThePlacesInOrder) {
    EXPECT_EQ(tr("cannot bind %s: %s", {"10.0.0.1:7777", "No such device"}),
              "cannot bind 10.0.0.1:7777: No such device");
    // A value is never read as a place: the user's text stays as typed.
    EXPECT_EQ(tr("unknown command %s", {"'%s%s'"}), "unknown command '%s%s'");
    EXPECT_EQ(tr("%s%s", {"a", "b"}), "ab");
    EXPECT_EQ(tr("no place", {"unused"}), "no place");
    EXPECT_EQ(tr("%s and %s", {"one"}), "one and ") << "a missing value leaves the place empty";
    EXPECT_EQ(tr("plain"), "plain");
}

}  // namespace
}  // namespace talvik::base
