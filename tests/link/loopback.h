// Helpers for the tests that use real UDP on loopback: a plain socket to send
// with, a thread-safe event log to wait on, and counts of this process's
// descriptors and threads. A test that holds the port as another program
// would uses bindListener, as the receiver does.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "link/datagram.h"
#include "link/listen_socket.h"

namespace talvik::link::test {

using namespace std::chrono_literals;
using base::UniqueFd;

// Long enough for a loaded 2-core machine; tests wait for events, not time.
inline constexpr auto kDeadline = 20s;

// Entries of one kind (pages, statuses, ...) appended from any thread.
template <class T>
class Log {
public:
    void add(T item) {
        {
            std::lock_guard lock(mu_);
            items_.push_back(std::move(item));
        }
        cv_.notify_all();
    }
    std::vector<T> items() const {
        std::lock_guard lock(mu_);
        return items_;
    }
    std::size_t size() const {
        std::lock_guard lock(mu_);
        return items_.size();
    }
    // True once at least count entries are in, false at the deadline.
    bool waitFor(std::size_t count,
                 std::chrono::steady_clock::duration deadline = kDeadline) const {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, deadline, [&] { return items_.size() >= count; });
    }

private:
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::vector<T> items_;
};

struct Page {
    std::string message;
    std::string sender;
    friend bool operator==(const Page&, const Page&) = default;
    friend void PrintTo(const Page& p, std::ostream* os) {
        *os << "{\"" << p.message << "\" from \"" << p.sender << "\"}";
    }
};

// Polls a condition with short sleeps until it holds or the deadline passes.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::steady_clock::duration deadline = kDeadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

inline std::size_t countEntries(const char* dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}
inline std::size_t openDescriptors() { return countEntries("/proc/self/fd"); }
// A sanitizer runtime (ThreadSanitizer) starts a helper thread of its own
// with the process's first thread; one thread started and joined first makes
// it part of every count, so it never reads as a thread left behind.
inline std::size_t runningThreads() {
    static const bool runtimeStarted = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)runtimeStarted;
    return countEntries("/proc/self/task");
}

// A socket address for a loopback host, IPv4 or IPv6, on the given port.
inline sockaddr_storage loopbackAddress(bool ipv6, std::uint16_t port, socklen_t& size) {
    sockaddr_storage address{};
    if (ipv6) {
        auto& a = reinterpret_cast<sockaddr_in6&>(address);
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        a.sin6_port = htons(port);
        size = sizeof a;
    } else {
        auto& a = reinterpret_cast<sockaddr_in&>(address);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        size = sizeof a;
    }
    return address;
}

// The UDP port this test process pages on instead of the program's: one
// the system found free on every address when first asked, so the tests
// pass while another program (a running Talvik) holds LISTEN_PORT.
inline std::uint16_t testPort() {
    static const std::uint16_t port = [] {
        const ListenSocket any = bindListener(kAllAddresses, 0);
        sockaddr_storage bound{};
        socklen_t size = sizeof bound;
        if (!any.socket ||
            ::getsockname(any.socket.get(), reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
            return std::uint16_t{0};
        }
        const auto& a = reinterpret_cast<const sockaddr_in&>(bound);  // port: same place in v4 and v6
        return ntohs(a.sin_port);
    }();
    return port;
}

// Sends one datagram to the test port of 127.0.0.1 or ::1 from a fresh socket.
inline bool sendToLoopback(bool ipv6, std::string_view bytes, std::uint16_t port = testPort()) {
    UniqueFd fd(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    socklen_t size = 0;
    const sockaddr_storage to = loopbackAddress(ipv6, port, size);
    return fd &&
           ::sendto(fd.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                    size) == static_cast<ssize_t>(bytes.size());
}

}  // namespace talvik::link::test
