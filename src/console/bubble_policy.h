// Which notification bubbles Talvik has on the desktop, and what to show or
// close next: a pure state machine, fed with what happened (a page, a
// notice, ACK, a new notification server, a bubble closed by the server) and
// asked for the steps due now. It knows no D-Bus and no clock of its own, so
// tests drive it with plain values.
//
// The rules, the same on every server (GNOME Shell, notification-daemon,
// dunst, xfce4-notifyd):
// - At most one page bubble and one notice bubble exist at a time.
// - A page arrives as several identical copies: a copy of the page on show
//   (or waiting to be) is never sent again. Replacing a bubble is never used
//   either: GNOME rebuilds a replaced banner without its buttons.
// - Another page closes the page bubble on show and shows a new one, which
//   ends with a line "+N MORE" counting the pages before it in the episode:
//   the newest page is what the user sees, and GNOME shows one critical
//   banner at a time, for good.
// - A notice replaces the notice on show the same way; ACK closes every
//   bubble, drops what waits and starts a new episode.
// - A server restarted or replaced took the bubbles with it: the page that
//   was on show is shown again there.
// - At most `burst` bubbles are shown in any `window`; beyond that only the
//   newest page and notice wait, so a flood costs bounded memory and calls.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvik::console {

// What a notification server says it can do (GetCapabilities).
struct ServerCaps {
    bool actions = false;     // buttons, and the bubble clicked
    bool bodyMarkup = false;  // reads the body as markup
    bool persistence = false;  // keeps notifications listed after their bubble
};

// A server's capabilities from its GetCapabilities list and the name its
// GetServerInformation gives. dunst reads every body as markup (its default
// "markup = full") without listing body-markup, and drops what does not
// parse: "<GATE 5>" would vanish from a page. So its bodies are escaped too.
ServerCaps serverCaps(const std::vector<std::string>& capabilities, std::string_view name);

enum class BubbleKind : std::uint8_t { Page, Notice };

struct BubbleStep {
    enum class Op : std::uint8_t { Close, Show };
    Op op;
    BubbleKind kind;
    // For Show: the texts as the server must get them (valid UTF-8, the
    // body escaped where the server reads markup), and whether the bubble
    // carries the SHOW and ACK actions.
    std::string title;
    std::string body;
    bool actions = false;

    bool operator==(const BubbleStep&) const = default;
};

class BubblePolicy {
public:
    using Clock = std::chrono::steady_clock;

    BubblePolicy(std::size_t burst, std::chrono::milliseconds window);

    // A page (or a copy of one) arrived: title "SIGNAL: <caller>", body the text.
    void page(std::string_view title, std::string_view body);
    // A message that is not a page: normal urgency, no actions.
    void notice(std::string_view title, std::string_view body);
    // The alert was acknowledged: every bubble goes.
    void ack();
    // A server (another, or the same restarted) now owns the name.
    void serverChanged(const ServerCaps& caps);
    // The server closed that bubble itself (the user dismissed it).
    void closedByServer(BubbleKind kind);

    // The steps due at `now`, in order; the shows among them count against
    // the burst limit.
    std::vector<BubbleStep> take(Clock::time_point now);
    // When the bubble waiting to be shown can go (`now` if it can at once);
    // none when nothing waits.
    std::optional<Clock::time_point> dueAt(Clock::time_point now) const;
    bool idle() const;
    bool closing() const { return closeAll_; }  // ACK's closes wait to be taken

    // What the policy holds, for tests and the notifier's counts.
    bool pageShown() const { return shownPage_.has_value(); }
    bool noticeShown() const { return noticeShown_; }
    std::uint64_t folded() const { return folded_; }

private:
    struct Text {
        std::string title, body;
        bool operator==(const Text&) const = default;
    };
    bool isCopy(const Text& page) const;
    bool burstAllows(Clock::time_point now);
    BubbleStep showStep(BubbleKind kind, const Text& text, std::uint64_t before) const;

    const std::size_t burst_;
    const std::chrono::milliseconds window_;
    ServerCaps caps_;
    std::optional<Text> shownPage_;
    std::optional<Text> waitingPage_;
    std::uint64_t pages_ = 0;  // distinct pages this episode, the waiting one too
    std::optional<Text> latest_;  // the episode's newest page, shown or waiting
    bool noticeShown_ = false;
    std::optional<Text> waitingNotice_;
    bool closeAll_ = false;
    std::deque<Clock::time_point> shows_;  // within the burst window
    std::uint64_t folded_ = 0;  // pages never shown, counted by a later bubble
};

}  // namespace talvik::console
