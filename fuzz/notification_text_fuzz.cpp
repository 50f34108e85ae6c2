// Fuzzes how a page's bytes become a notification's text, literal and for a
// server that reads markup: both must be valid UTF-8 without NUL (D-Bus
// refuses anything else), the markup must hold no tag nor entity of its own,
// and unescaping it must give the literal text.
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "base/untrusted_text.h"
#include "base/utf8.h"
#include "support/markup_escapes.h"

using talvik::fuzz::hasBidiControl;
using talvik::fuzz::hasLineBreaking;
using talvik::base::isValidUtf8;
using talvik::base::notificationText;
using talvik::base::ServerReads;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = notificationText(bytes);
    const std::string markup = notificationText(bytes, ServerReads::markup);

    FUZZ_CHECK(isValidUtf8(text));
    FUZZ_CHECK(text.find('\0') == std::string::npos);
    FUZZ_CHECK(isValidUtf8(markup));
    FUZZ_CHECK(markup.find_first_of(std::string_view("<>\0", 3)) == std::string::npos);
    const std::optional<std::string> plain = talvik::testing::unescapeMarkup(markup);
    FUZZ_CHECK(plain && *plain == text);

    // No character that changes text direction gets through.
    FUZZ_CHECK(!hasBidiControl(text));
    FUZZ_CHECK(!hasBidiControl(markup));
    // Nor one that breaks a line: it is named instead.
    FUZZ_CHECK(!hasLineBreaking(text));
    FUZZ_CHECK(!hasLineBreaking(markup));

    // Text that was already fine comes through unchanged, less its NULs;
    // a named C1 control ("[U+0085]" for two bytes) costs the most, a
    // markup character no more than "&amp;".
    if (isValidUtf8(bytes) && !hasBidiControl(bytes) && !hasLineBreaking(bytes)) {
        std::string withoutNul(bytes);
        std::erase(withoutNul, '\0');
        FUZZ_CHECK(text == withoutNul);
    }
    FUZZ_CHECK(text.size() <= 4 * bytes.size());
    FUZZ_CHECK(markup.size() <= 5 * bytes.size());
    return 0;
}
