// The pages of this run, kept for the PAGES dialog: newest first, in memory
// only, and bounded, so a flood of datagrams cannot grow it.
//
// The listening thread adds; the UI thread reads and acknowledges. One
// lock guards the whole record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace talvik::console {

inline constexpr std::size_t kPageLogBound = 200;

struct LoggedPage {
    std::string time;     // when it came, local "HH:MM:SS"
    std::string caller;   // the caller's capcode
    std::string message;  // the bytes as received
    bool unacknowledged = true;  // part of the alert ACK has not ended yet
    friend bool operator==(const LoggedPage&, const LoggedPage&) = default;
};

class PageLog {
public:
    explicit PageLog(std::size_t bound = kPageLogBound) : bound_(bound) {}

    // Drops the oldest page once the bound is reached.
    void add(LoggedPage page);
    // ACK: the pages shown so far belong to an ended alert. `keepNewest`
    // leaves the newest one marked when it rings afresh (a page the window
    // had not shown yet when ACK came).
    void acknowledge(bool keepNewest);
    // Newest first.
    std::vector<LoggedPage> pages() const;
    std::size_t size() const;
    // Grows with every change: the window redraws the list when it differs.
    std::uint64_t version() const;

private:
    mutable std::mutex mu_;
    std::size_t bound_;
    std::deque<LoggedPage> pages_;  // oldest first
    std::uint64_t version_ = 0;
};

// The local wall-clock time of day, "HH:MM:SS".
std::string timeOfDayNow();

}  // namespace talvik::console
