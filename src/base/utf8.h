// The program's one UTF-8 decoder. Text from the network is any bytes, so
// decoding never fails: each maximal ill-formed subpart (the longest start of
// a well-formed sequence, or one byte when none starts there) stands for one
// U+FFFD, the practice Unicode recommends. A cut character so costs one
// replacement and never swallows the byte after it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace talvik::base {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// What the text starts with: one well-formed character, or one maximal
// ill-formed subpart (valid false, codePoint U+FFFD). length is the number
// of bytes it takes, 1 to 4; 0 only for an empty text.
struct Utf8Step {
    char32_t codePoint;
    std::size_t length;
    bool valid;
};

constexpr Utf8Step decodeUtf8(std::string_view bytes) {
    if (bytes.empty()) return {kReplacementCharacter, 0, false};
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t need = 0;
    char32_t codePoint = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2, codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3, codePoint = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;  // no overlongs
        if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4, codePoint = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;  // no overlongs
        if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return {kReplacementCharacter, 1, false};  // continuation byte, C0, C1 or F5..FF
    }
    std::size_t i = 1;
    for (; i < need && i < bytes.size(); ++i) {
        const unsigned char c = at(i);
        const bool inRange = i == 1 ? c >= lo && c <= hi : c >= 0x80 && c <= 0xBF;
        if (!inRange) break;
        codePoint = codePoint << 6 | (c & 0x3F);
    }
    if (i < need) return {kReplacementCharacter, i, false};
    return {codePoint, need, true};
}

// Calls onChar(sequence) for each well-formed character, with its bytes, and
// onInvalid() for each maximal ill-formed subpart, in order.
template <class OnChar, class OnInvalid>
void scanUtf8(std::string_view bytes, OnChar onChar, OnInvalid onInvalid) {
    while (!bytes.empty()) {
        const Utf8Step step = decodeUtf8(bytes);
        if (step.valid) {
            onChar(bytes.substr(0, step.length));
        } else {
            onInvalid();
        }
        bytes.remove_prefix(step.length);
    }
}

constexpr bool isValidUtf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const Utf8Step step = decodeUtf8(bytes);
        if (!step.valid) return false;
        bytes.remove_prefix(step.length);
    }
    return true;
}

// Appends a Unicode scalar value (not a surrogate, at most U+10FFFF) encoded.
inline void appendUtf8(std::string& out, char32_t codePoint) {
    const auto put = [&out](char32_t byte) { out += static_cast<char>(byte); };
    if (codePoint < 0x80) {
        put(codePoint);
    } else if (codePoint < 0x800) {
        put(0xC0 | codePoint >> 6);
        put(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        put(0xE0 | codePoint >> 12);
        put(0x80 | (codePoint >> 6 & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    } else {
        put(0xF0 | codePoint >> 18);
        put(0x80 | (codePoint >> 12 & 0x3F));
        put(0x80 | (codePoint >> 6 & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    }
}

}  // namespace talvik::base
