// Fuzzes how a page's bytes become a notification's title and body: both
// must be valid UTF-8 without NUL (D-Bus refuses anything else), the body
// must hold no markup, and unescaping the body must give the title's text.
#include <optional>
#include <string>
#include <utility>

#include "fuzz_support.h"
#include "link/untrusted_text.h"

using talvik::fuzz::hasBidiControl;
using talvik::fuzz::isValidUtf8;

namespace {

// The five escapes the body uses, turned back; nullopt for a '&' that
// starts none of them (a bare '&' would be read as markup).
std::optional<std::string> unescape(std::string_view body) {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string out;
    while (!body.empty()) {
        if (body.front() != '&') {
            out += body.front();
            body.remove_prefix(1);
            continue;
        }
        bool known = false;
        for (const auto& [entity, c] : kEntities) {
            if (body.starts_with(entity)) {
                out += c;
                body.remove_prefix(entity.size());
                known = true;
                break;
            }
        }
        if (!known) return std::nullopt;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string title = talvik::link::notificationTitle(bytes);
    const std::string body = talvik::link::notificationBody(bytes);

    FUZZ_CHECK(isValidUtf8(title));
    FUZZ_CHECK(title.find('\0') == std::string::npos);
    FUZZ_CHECK(isValidUtf8(body));
    FUZZ_CHECK(body.find_first_of(std::string_view("<>\"'\0", 5)) == std::string::npos);
    const std::optional<std::string> plain = unescape(body);
    FUZZ_CHECK(plain && *plain == title);

    // No character that changes text direction gets through.
    FUZZ_CHECK(!hasBidiControl(title));
    FUZZ_CHECK(!hasBidiControl(body));

    // Text that was already fine reaches the title unchanged, less its NULs;
    // an invalid byte never costs more than one U+FFFD (three bytes).
    if (isValidUtf8(bytes) && !hasBidiControl(bytes)) {
        std::string withoutNul(bytes);
        std::erase(withoutNul, '\0');
        FUZZ_CHECK(title == withoutNul);
    }
    FUZZ_CHECK(title.size() <= 3 * bytes.size());
    FUZZ_CHECK(body.size() <= 6 * bytes.size());
    return 0;
}
