// Helpers shared by the fuzz targets: a reader that splits the input into
// settings and bytes, an independent strict UTF-8 check, and a check that
// stops the run with the failed condition.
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

// Well-formed UTF-8 as Unicode defines it (no overlongs, no surrogates,
// nothing past U+10FFFF), written apart from the code under test.
inline bool isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c >> 5) == 0x6) {
            n = 2, cp = c & 0x1F;
        } else if ((c >> 4) == 0xE) {
            n = 3, cp = c & 0x0F;
        } else if ((c >> 3) == 0x1E) {
            n = 4, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static constexpr char32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMinimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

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
