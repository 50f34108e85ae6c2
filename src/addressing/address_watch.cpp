// The address watch: rtnetlink rather than GIO's network monitor, since the
// monitor reports route changes only (not an address added beside the old
// one) and, under NetworkManager, only what NetworkManager itself made. The
// thread waits in poll on the netlink socket and an eventfd; the eventfd
// stops it, and the destructor joins it before the descriptors close.
#include "addressing/address_watch.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <thread>
#include <utility>

#include "base/unique_fd.h"

namespace talvik::addressing {

namespace {

using base::UniqueFd;

// A burst of events (an interface coming up brings its address, its routes
// and more) is told once, this long after its last event.
constexpr int kSettleMs = 200;

class Watch {
public:
    Watch(UniqueFd netlink, UniqueFd wake, std::function<void()> changed)
        : netlink_(std::move(netlink)), wake_(std::move(wake)), changed_(std::move(changed)) {}

    ~Watch() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
        if (thread_.joinable()) thread_.join();
    }

    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    bool start() {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            return false;
        }
        ::pthread_setname_np(thread_.native_handle(), "talvik-addrs");
        return true;
    }

private:
    enum class Wait { Event, Quiet, Stop };

    // Waits up to timeoutMs (-1: for ever) for an event and drains what is
    // queued. An overrun (ENOBUFS) lost some events: that is a change too.
    Wait next(int timeoutMs) {
        pollfd fds[2] = {{netlink_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        for (;;) {
            const int n = ::poll(fds, 2, timeoutMs);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || fds[1].revents != 0) return Wait::Stop;
            if (n == 0) return Wait::Quiet;
            break;
        }
        std::array<char, 8192> buffer;
        for (;;) {
            const ssize_t got = ::recv(netlink_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (got >= 0 || errno == ENOBUFS || errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return Wait::Event;
            return Wait::Stop;  // the socket is no use any more: stop watching
        }
    }

    void run() {
        for (;;) {
            if (next(-1) != Wait::Event) return;
            Wait w;
            while ((w = next(kSettleMs)) == Wait::Event) {
            }
            if (w == Wait::Stop) return;
            changed_();
        }
    }

    UniqueFd netlink_;
    UniqueFd wake_;
    std::function<void()> changed_;
    std::thread thread_;
};

UniqueFd openRouteSocket() {
    UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    if (!fd) return fd;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        return UniqueFd();
    }
    return fd;
}

}  // namespace

AddressWatch watchSystemAddresses(std::function<void()> changed) {
    UniqueFd netlink = openRouteSocket();
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!netlink || !wake) return nullptr;
    auto watch = std::make_shared<Watch>(std::move(netlink), std::move(wake), std::move(changed));
    if (!watch->start()) return nullptr;
    return watch;
}

}  // namespace talvik::addressing
