// The bubble policy: which Talvik bubbles are on the desktop, and the steps
// that keep them right.
#include "console/bubble_policy.h"

#include <algorithm>
#include <utility>

#include "base/untrusted_text.h"

namespace talvik::console {

ServerCaps serverCaps(const std::vector<std::string>& capabilities, std::string_view name) {
    const auto has = [&](std::string_view cap) {
        return std::find(capabilities.begin(), capabilities.end(), cap) != capabilities.end();
    };
    return ServerCaps{.actions = has("actions"),
                      .bodyMarkup = has("body-markup") || name == "dunst",
                      .persistence = has("persistence")};
}

BubblePolicy::BubblePolicy(std::size_t burst, std::chrono::milliseconds window)
    : burst_(std::max<std::size_t>(burst, 1)), window_(window) {}

bool BubblePolicy::isCopy(const Text& page) const {
    return page == latest_ || page == shownPage_;
}

void BubblePolicy::page(std::string_view title, std::string_view body) {
    Text text{std::string(title), std::string(body)};
    // A copy of the newest page (or the one on show): its bubble is there or
    // on its way. A page sent again after another is the newest again.
    if (isCopy(text)) return;
    latest_ = text;
    ++pages_;
    // A page still waiting for the burst window is never shown: the newer
    // one's bubble counts it.
    if (waitingPage_) ++folded_;
    waitingPage_ = std::move(text);
}

void BubblePolicy::notice(std::string_view title, std::string_view body) {
    waitingNotice_ = Text{std::string(title), std::string(body)};
}

void BubblePolicy::ack() {
    closeAll_ = shownPage_.has_value() || noticeShown_;
    waitingPage_.reset();
    waitingNotice_.reset();
    pages_ = 0;
    latest_.reset();
}

void BubblePolicy::serverChanged(const ServerCaps& caps) {
    caps_ = caps;
    // The old server's bubbles went with it: nothing to close there, and
    // the page the user had not acknowledged goes to the new one.
    if (shownPage_ && !waitingPage_) waitingPage_ = std::move(shownPage_);
    shownPage_.reset();
    noticeShown_ = false;
    closeAll_ = false;
}

void BubblePolicy::closedByServer(BubbleKind kind) {
    // Its copies stay known: a dismissed page does not come back with them.
    if (kind == BubbleKind::Page) {
        shownPage_.reset();
    } else {
        noticeShown_ = false;
    }
}

bool BubblePolicy::burstAllows(Clock::time_point now) {
    while (!shows_.empty() && now - shows_.front() >= window_) shows_.pop_front();
    if (shows_.size() >= burst_) return false;
    shows_.push_back(now);
    return true;
}

BubbleStep BubblePolicy::showStep(BubbleKind kind, const Text& text, std::uint64_t before) const {
    BubbleStep step{BubbleStep::Op::Show, kind, {}, {}};
    step.title = base::notificationText(text.title);
    step.body = base::notificationText(
        text.body, caps_.bodyMarkup ? base::ServerReads::markup : base::ServerReads::text);
    // The page text stays as it came; the count is a line of its own.
    if (before > 0) step.body += "\n+" + std::to_string(before) + " MORE";
    step.actions = kind == BubbleKind::Page && caps_.actions;
    return step;
}

std::vector<BubbleStep> BubblePolicy::take(Clock::time_point now) {
    std::vector<BubbleStep> steps;
    const auto close = [&](BubbleKind kind) {
        steps.push_back(BubbleStep{BubbleStep::Op::Close, kind, {}, {}});
    };
    if (std::exchange(closeAll_, false)) {
        if (shownPage_) close(BubbleKind::Page);
        if (noticeShown_) close(BubbleKind::Notice);
        shownPage_.reset();
        noticeShown_ = false;
    }
    // Closed first, then shown: never two page bubbles, even for a moment.
    if (waitingPage_ && burstAllows(now)) {
        if (shownPage_) close(BubbleKind::Page);
        steps.push_back(showStep(BubbleKind::Page, *waitingPage_, pages_ - 1));
        shownPage_ = std::move(waitingPage_);
        waitingPage_.reset();
    }
    if (waitingNotice_ && burstAllows(now)) {
        if (noticeShown_) close(BubbleKind::Notice);
        steps.push_back(showStep(BubbleKind::Notice, *waitingNotice_, 0));
        noticeShown_ = true;
        waitingNotice_.reset();
    }
    return steps;
}

std::optional<BubblePolicy::Clock::time_point> BubblePolicy::dueAt(Clock::time_point now) const {
    if (!waitingPage_ && !waitingNotice_) return std::nullopt;
    const auto inWindow = std::count_if(shows_.begin(), shows_.end(),
                                        [&](Clock::time_point t) { return now - t < window_; });
    if (static_cast<std::size_t>(inWindow) < burst_) return now;
    // The oldest show still in the window leaves it first.
    const auto oldest = std::find_if(shows_.begin(), shows_.end(),
                                     [&](Clock::time_point t) { return now - t < window_; });
    return *oldest + window_;
}

bool BubblePolicy::idle() const { return !closeAll_ && !waitingPage_ && !waitingNotice_; }

}  // namespace talvik::console
