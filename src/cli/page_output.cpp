/*
 * Formats a received page as a tab-separated line or a JSON object, and recognises repeated pages.
 * pageLine and pageJson share the timestamp and the capcode derived from the sender's address, but
 * the line passes its text through base::displayText while the JSON escapes it and adds base64.
 * The formatting functions keep no state; CopyFilter does, and takes no lock, so its callers must
 * serialise their calls.
 */
#include "cli/page_output.h"

#include <cstdio>
#include <ctime>

#include "addressing/capcode.h"
#include "addressing/ip_address.h"
#include "base/untrusted_text.h"
#include "base/utf8.h"

namespace talvik::cli {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Valid UTF-8 with each invalid sequence and each direction control as
// U+FFFD and every other character kept, NUL and separators included: JSON
// escapes what it must.
std::string validUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    base::scanUtf8(
        bytes,
        [&](std::string_view ch) {
            if (base::isBidiControl(base::decodeUtf8(ch).codePoint)) {
                out += kReplacement;
            } else {
                out += ch;
            }
        },
        [&] { out += kReplacement; });
    return out;
}

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

std::string timestampText(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const std::time_t seconds = system_clock::to_time_t(time);
    const auto millis =
        duration_cast<milliseconds>(time - system_clock::from_time_t(seconds)).count();
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    char zone[8];
    std::strftime(zone, sizeof zone, "%z", &local);  // "+0100"
    char text[64];
    // The offset from %z has no colon, so it is cut in two: "+0530" gives "+05" and, from index 3,
    // "30". Milliseconds are padded, so 7 prints as ".007".
    std::snprintf(text, sizeof text, "%s.%03d%.3s:%.2s", date, static_cast<int>(millis), zone,
                  zone + 3);
    return text;
}

std::string terminalText(std::string_view bytes) { return base::displayText(bytes); }

std::string jsonString(std::string_view bytes) {
    // Made valid first, so the three-byte match below meets only whole characters.
    const std::string text = validUtf8(bytes);
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, or bytes from 0x80 up could be negative and pass for controls below 0x20.
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else if (c == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            // Valid JSON either way; escaped, the output is also valid JavaScript.
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            // The loop's own increment steps over the third byte.
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

std::string base64(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes become four 6-bit indexes: "Hi!" is 0x486921, which splits into 18, 6, 36,
        // 33 and gives "SGkh".
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t left = bytes.size() - i;
    if (left > 0) {
        // The missing bytes count as zero bits: "H" gives "SA==" and "Hi" gives "SGk=".
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (left == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += left == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string pageLine(const ReceivedPage& page) {
    const std::string capcode =
        addressing::ipToPhoneNumber(addressing::parseIpAddress(page.sender));
    std::string line = timestampText(page.time);
    line.append("\t").append(capcode).append("\t").append(terminalText(page.sender));
    line.append("\t").append(terminalText(page.message)).append("\n");
    return line;
}

std::string pageJson(const ReceivedPage& page) {
    const std::string capcode =
        addressing::ipToPhoneNumber(addressing::parseIpAddress(page.sender));
    // Time and capcode are quoted here unescaped, so they must never hold a character JSON
    // escapes; jsonString brings its own quotes.
    std::string json = "{\"time\":\"" + timestampText(page.time) + "\",\"capcode\":\"" +
                       capcode + "\",\"address\":" + jsonString(page.sender) +
                       ",\"message\":" + jsonString(page.message) + ",\"message_base64\":\"" +
                       base64(page.message) + "\"}\n";
    return json;
}

// The window runs from the copy that printed, as a rejected one is not recorded: copies at 0, 50
// and 500 ms print once, another at 501 ms prints again. Expiry looks only at the front, so calls
// must pass times that never go backwards.
bool CopyFilter::firstCopy(std::string_view sender, std::string_view message,
                           Clock::time_point now) {
    while (!recent_.empty() && now - recent_.front().at > kWindow) recent_.pop_front();
    for (const Seen& seen : recent_) {
        if (seen.sender == sender && seen.message == message) return false;
    }
    recent_.push_back({now, std::string(sender), std::string(message)});
    // At the 257th entry the oldest is forgotten, even inside its window, so a later copy of it
    // would print again.
    if (recent_.size() > kCapacity) recent_.pop_front();
    return true;
}

}  // namespace talvik::cli
