// Helpers shared by the fuzz targets: a reader that splits the input into
// settings and bytes, a capcode text check, and a check that stops the run
// with the failed condition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// libFuzzer turns the abort into a crash report and keeps the input.
#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)

namespace talvik::fuzz {

// Takes settings from the front of the input; whatever is left is the text.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size)
        : rest_(reinterpret_cast<const char*>(data), size) {}

    std::uint8_t byte() {
        if (rest_.empty()) return 0;
        const auto b = static_cast<std::uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return b;
    }
    // Up to n bytes, fewer when the input runs out.
    std::string_view bytes(std::size_t n) {
        const std::string_view taken = rest_.substr(0, n);
        rest_.remove_prefix(taken.size());
        return taken;
    }
    std::string_view rest() const { return rest_; }

private:
    std::string_view rest_;
};

// Whether valid UTF-8 text holds a character that changes text direction
// (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069), found by their
// encodings: UTF-8 never matches one inside another character.
inline bool hasBidiControl(std::string_view s) {
    static constexpr std::string_view kEncodings[] = {
        "\xD8\x9C",     "\xE2\x80\x8E", "\xE2\x80\x8F", "\xE2\x80\xAA",
        "\xE2\x80\xAB", "\xE2\x80\xAC", "\xE2\x80\xAD", "\xE2\x80\xAE",
        "\xE2\x81\xA6", "\xE2\x81\xA7", "\xE2\x81\xA8", "\xE2\x81\xA9"};
    for (const std::string_view e : kEncodings) {
        if (s.find(e) != std::string_view::npos) return true;
    }
    return false;
}

// Whether valid UTF-8 holds a character that breaks a line besides the C0
// controls: a C1 control (U+0080..U+009F, NEL among them) or U+2028/U+2029.
inline bool hasLineBreaking(std::string_view s) {
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        const auto a = static_cast<unsigned char>(s[i]), b = static_cast<unsigned char>(s[i + 1]);
        if (a == 0xC2 && b >= 0x80 && b <= 0x9F) return true;
        if (a == 0xE2 && b == 0x80 && i + 2 < s.size() &&
            (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
            return true;
        }
    }
    return false;
}

// A capcode as the program writes it, "(ddd) ddd-dddd", or "UNKNOWN".
inline bool isCapcodeText(const std::string& s) {
    if (s == "UNKNOWN") return true;
    if (s.size() != 14) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char expected = i == 0 ? '(' : i == 4 ? ')' : i == 5 ? ' ' : i == 9 ? '-' : '#';
        if (expected == '#' ? (s[i] < '0' || s[i] > '9') : s[i] != expected) return false;
    }
    return true;
}

}  // namespace talvik::fuzz
