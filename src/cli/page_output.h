// How talvik listen prints a page. The message is untrusted: any bytes,
// NUL, invalid UTF-8, terminal escapes, newlines. A printed line is always
// exactly one line, and the fields before the message come from this
// station (the clock, the sender's address as the kernel gave it), so no
// message can break a line or make one that looks like another page's.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace talvik::cli {

struct ReceivedPage {
    std::chrono::system_clock::time_point time;
    std::string_view sender;   // the sender's address text
    std::string_view message;  // the accepted message's bytes
};

// Local time with milliseconds and the UTC offset (RFC 3339):
// "2026-12-16T09:03:25.120+01:00".
std::string timestampText(std::chrono::system_clock::time_point time);

// The message for a terminal as base::displayText shows it in the window:
// C0 controls as their visible symbols, invalid UTF-8 as U+FFFD, direction
// controls, C1 controls and line and paragraph separators by name.
std::string terminalText(std::string_view bytes);

// A JSON string literal (quotes included) of the message as text: invalid
// UTF-8 as U+FFFD, every control character escaped.
std::string jsonString(std::string_view bytes);

// Standard base64 with padding.
std::string base64(std::string_view bytes);

// Time, caller's capcode, caller's address and message, separated by tabs
// (a tab in the message is shown as a symbol), ending in a newline.
std::string pageLine(const ReceivedPage& page);

// One JSON object and a newline: time, capcode, address, message and
// message_base64 (the exact bytes).
std::string pageJson(const ReceivedPage& page);

// The three copies of one page, 50 ms apart, print once: a page is a copy
// when the same sender sent the same bytes within 500 ms of the one that
// printed. Remembers a bounded number of recent pages, so a flood of
// different ones costs no more memory than a few hundred pages.
class CopyFilter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kWindow = std::chrono::milliseconds(500);
    static constexpr std::size_t kCapacity = 256;

    // True when this page is to be printed; it is then remembered.
    bool firstCopy(std::string_view sender, std::string_view message, Clock::time_point now);
    std::size_t remembered() const { return recent_.size(); }

private:
    struct Seen {
        Clock::time_point at;
        std::string sender;
        std::string message;
    };
    std::deque<Seen> recent_;  // oldest first
};

}  // namespace talvik::cli
