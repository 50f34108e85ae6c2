/*
 * Appends pages at the back of a deque and evicts from the front, so readers get a reversed copy.
 */
#include "console/page_log.h"

#include <chrono>
#include <ctime>

namespace talvik::console {

void PageLog::add(LoggedPage page) {
    std::lock_guard lock(mu_);
    // With a bound of 0, the loop below would pop an empty deque.
    if (bound_ == 0) return;
    while (pages_.size() >= bound_) pages_.pop_front();
    pages_.push_back(std::move(page));
    ++version_;
}

void PageLog::acknowledge(bool keepNewest) {
    std::lock_guard lock(mu_);
    // Three pages with keepNewest give end 2, sparing index 2; the empty check stops size() - 1
    // wrapping.
    const std::size_t end = keepNewest && !pages_.empty() ? pages_.size() - 1 : pages_.size();
    for (std::size_t i = 0; i < end; ++i) pages_[i].unacknowledged = false;
    ++version_;
}

std::vector<LoggedPage> PageLog::pages() const {
    std::lock_guard lock(mu_);
    return {pages_.rbegin(), pages_.rend()};
}

std::size_t PageLog::size() const {
    std::lock_guard lock(mu_);
    return pages_.size();
}

std::uint64_t PageLog::version() const {
    std::lock_guard lock(mu_);
    return version_;
}

std::string timeOfDayNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    // Fills a local tm; localtime's shared buffer could be overwritten by another thread.
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

}  // namespace talvik::console
