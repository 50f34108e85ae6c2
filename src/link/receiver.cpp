// The receiver: each tuning is a Listener that owns its UDP socket, an
// eventfd and its listening thread. The thread waits only in poll, on both
// descriptors; closing signals the eventfd, joins the thread and only then
// closes the socket, so no thread ever reads a descriptor number that a
// later tuning may have been given, and a wake-up is never mistaken for an
// empty datagram (an empty datagram is a page).
#include "link/receiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "addressing/capcode.h"
#include "addressing/frequencies.h"
#include "link/listen_socket.h"

namespace talvik::link {

namespace {

using base::UniqueFd;

// A program we start (a sound player) holds a copy of every descriptor of
// ours from the moment it is split off until it runs its own program, so a
// socket that the last tuning closed can stay bound for that moment. A busy
// port is tried again for this long before it counts as busy.
constexpr std::chrono::milliseconds kBusyRetryFor{1000};
constexpr std::chrono::milliseconds kBusyRetryPause{10};

// After a receive error that says nothing about the socket itself, the
// next try waits this long, doubling up to the cap while errors go on, so
// the thread never spins and a passing shortage costs at most a second.
constexpr std::chrono::milliseconds kRetryFirst{10};
constexpr std::chrono::milliseconds kRetryCap{1000};

// Errors a receive or poll reports that pass: a shortage of memory or
// buffers, or an error an earlier datagram's ICMP reply left on the socket.
// Any other error means the socket is no use any more.
bool passingReceiveError(int error) {
    switch (error) {
        case ENOMEM:
        case ENOBUFS:
        case ECONNREFUSED:
        case ECONNRESET:
        case EHOSTUNREACH:
        case EHOSTDOWN:
        case ENETUNREACH:
        case ENETDOWN:
        case ENONET:
        case EPROTO:
        case ETIMEDOUT:
            return true;
        default:
            return false;
    }
}

addressing::IpAddress ipv4Of(const sockaddr_in& address) {
    return addressing::IpAddress::fromBytes(
        reinterpret_cast<const std::uint8_t*>(&address.sin_addr), 4);
}

// The sender's address in its standard text; a mapped IPv4 sender on the
// dual-stack socket is written in dotted decimal. Floods usually come from
// one sender, so the last text is kept for the next datagram.
class SenderText {
public:
    const std::string& of(const sockaddr_storage& from, socklen_t size) {
        if (size == lastSize_ && std::memcmp(&from, &last_, size) == 0) return text_;
        text_ = format(from);
        std::memcpy(&last_, &from, size);
        lastSize_ = size;
        return text_;
    }

private:
    static std::string format(const sockaddr_storage& from) {
        if (from.ss_family == AF_INET) {
            return addressing::ipToText(ipv4Of(reinterpret_cast<const sockaddr_in&>(from)));
        }
        if (from.ss_family == AF_INET6) {
            const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(from).sin6_addr;
            if (IN6_IS_ADDR_V4MAPPED(&a)) {
                return addressing::ipToText(addressing::IpAddress::fromBytes(a.s6_addr + 12, 4));
            }
            return addressing::ipToText(addressing::IpAddress::fromBytes(a.s6_addr, 16));
        }
        return {};
    }

    sockaddr_storage last_{};
    socklen_t lastSize_ = 0;
    std::string text_;
};

}  // namespace

class Listener {
public:
    Listener(const Receiver& receiver, std::string entry, UniqueFd wake)
        : receiver_(receiver),
          bindings_(receiver.bindings()),
          entry_(std::move(entry)),
          wake_(std::move(wake)) {}

    // Stop, wake, wait for the thread; the descriptors close after it is gone.
    ~Listener() {
        stopping_.store(true);
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
        if (thread_.joinable()) thread_.join();
    }

    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    bool bound() const { return bound_.load(); }

    bool start() {
        try {
            thread_ = std::thread([this] { listenLoop(); });
        } catch (const std::system_error&) {
            return false;
        }
        ::pthread_setname_np(thread_.native_handle(), "talvik-listen");
        return true;
    }

private:
    void listenLoop() {
        if (stopping_.load()) return;
        if (!bindSocket()) return;
        receive();
    }

    // Binds the entry's address, then shows the own capcode.
    bool bindSocket() {
        const std::string host = addressing::entryAddress(entry_);
        ListenSocket listening = bindListener(host, bindings_.port);
        const auto giveUp = std::chrono::steady_clock::now() + kBusyRetryFor;
        while (listening.error == BindError::busy && std::chrono::steady_clock::now() < giveUp) {
            if (stopRequested(kBusyRetryPause)) return false;  // replaced: nothing to report
            listening = bindListener(host, bindings_.port);
        }
        if (listening.error == BindError::address) {
            report(TuneOutcome::addressUnresolved, 0);
            return false;
        }
        if (listening.error == BindError::notLocal) {
            report(TuneOutcome::notLocal, listening.cause);
            return false;
        }
        if (!listening.socket) {
            report(TuneOutcome::portBusy, listening.cause);
            return false;
        }
        socket_ = std::move(listening.socket);
        bound_.store(true);
        std::optional<addressing::IpAddress> own;
        if (host != kAllAddresses) {
            own = addressing::parseIpAddress(host);
        } else if (bindings_.outboundIp) {
            own = bindings_.outboundIp();
        } else {
            own = addressing::getOutboundIP();
        }
        if (bindings_.showTuned) bindings_.showTuned(addressing::ipToPhoneNumber(own));
        return true;
    }

    // Waits in poll on the socket and the wake-up, then drains what is
    // queued without blocking, a batch per system call. The stop flag is
    // looked at between batches, so a flood cannot keep the thread from
    // noticing it.
    void receive() {
        constexpr unsigned kBatch = 16;
        std::array<std::array<char, RX_BUFFER_SIZE>, kBatch> buffers;
        std::array<sockaddr_storage, kBatch> senders;
        std::array<iovec, kBatch> iovecs;
        std::array<mmsghdr, kBatch> messages;
        for (unsigned i = 0; i < kBatch; ++i) iovecs[i] = {buffers[i].data(), RX_BUFFER_SIZE};

        pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        SenderText sender;
        std::chrono::milliseconds pause{0};  // before the next try; grows while errors go on
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                if (!retryAfter(errno, pause)) return;
                continue;
            }
            if (fds[1].revents != 0 || stopping_.load()) return;
            while (!stopping_.load(std::memory_order_relaxed)) {
                for (unsigned i = 0; i < kBatch; ++i) {
                    messages[i] = {};
                    messages[i].msg_hdr.msg_name = &senders[i];
                    messages[i].msg_hdr.msg_namelen = sizeof senders[i];
                    messages[i].msg_hdr.msg_iov = &iovecs[i];
                    messages[i].msg_hdr.msg_iovlen = 1;
                }
                const int n = receiveBatch(messages.data(), kBatch);
                if (n < 0) {
                    const int error = errno;
                    if (error == EAGAIN || error == EWOULDBLOCK) break;
                    if (error == EINTR) continue;
                    if (!retryAfter(error, pause)) return;
                    break;  // back to poll
                }
                pause = std::chrono::milliseconds{0};
                // A datagram longer than the buffer arrives as its first 1024 bytes.
                for (int i = 0; i < n; ++i) {
                    deliver(std::string_view(buffers[i].data(), messages[i].msg_len), senders[i],
                            messages[i].msg_hdr.msg_namelen, sender);
                }
                if (static_cast<unsigned>(n) < kBatch) break;  // drained: back to poll
            }
        }
    }

    int receiveBatch(mmsghdr* messages, unsigned count) {
        if (bindings_.receive) return bindings_.receive(socket_.get(), messages, count, MSG_DONTWAIT);
        return ::recvmmsg(socket_.get(), messages, count, MSG_DONTWAIT, nullptr);
    }

    // After a failed receive: true to try again once the pause is over.
    // False when the thread is to end: silently when a later tuning is
    // closing this one, reporting listenFailed when the socket is no use any
    // more, so a deaf station never shows STANDBY.
    bool retryAfter(int error, std::chrono::milliseconds& pause) {
        if (stopping_.load()) return false;
        if (!passingReceiveError(error)) {
            report(TuneOutcome::listenFailed, error);
            return false;
        }
        pause = pause.count() == 0 ? kRetryFirst : std::min(pause * 2, kRetryCap);
        return !stopRequested(pause);
    }

    // Waits up to pause for the stop signal; true once stopping.
    bool stopRequested(std::chrono::milliseconds pause) {
        pollfd wake{wake_.get(), POLLIN, 0};
        if (::poll(&wake, 1, static_cast<int>(pause.count())) < 0 && errno != EINTR) return true;
        return stopping_.load();
    }

    void deliver(std::string_view datagram, const sockaddr_storage& from, socklen_t fromSize,
                 SenderText& sender) {
        receiver_.deliverDatagram(datagram, sender.of(from, fromSize));
    }

    void report(TuneOutcome outcome, int cause) {
        if (bindings_.report) bindings_.report(outcome, cause);
    }

    const Receiver& receiver_;
    const ReceiverBindings& bindings_;
    const std::string entry_;
    UniqueFd wake_;
    UniqueFd socket_;  // written by the thread before it receives; closed after the join
    std::atomic<bool> stopping_{false};
    std::atomic<bool> bound_{false};  // set once the socket is bound
    std::thread thread_;
};

Receiver::Receiver(ReceiverBindings bindings) : bindings_(std::move(bindings)) {}

Receiver::~Receiver() { closeListener(); }

void Receiver::setIncomingHandler(IncomingHandler handler) {
    auto shared = std::make_shared<const IncomingHandler>(std::move(handler));
    std::lock_guard lock(mu_);
    handler_ = std::move(shared);
}

bool Receiver::deliverDatagram(std::string_view datagram, const std::string& senderText) const {
    // Read once per datagram, so a change on the CFG tab applies from the next one.
    const Squelch squelch = bindings_.readSquelch ? bindings_.readSquelch() : Squelch{};
    const std::optional<std::string_view> message = filterIncoming(datagram, squelch);
    if (!message) return false;
    std::shared_ptr<const IncomingHandler> handler;
    {
        std::lock_guard lock(mu_);
        handler = handler_;
    }
    if (handler && *handler) (*handler)(*message, senderText);
    return true;
}

void Receiver::closeListener() {
    std::unique_ptr<Listener> previous;
    {
        std::lock_guard lock(mu_);
        previous = std::move(current_);
    }
    // Joined outside the lock: the thread may be delivering, which takes it.
}

bool Receiver::listening() const {
    std::lock_guard lock(mu_);
    return current_ != nullptr;
}

bool Receiver::bound() const {
    std::lock_guard lock(mu_);
    return current_ && current_->bound();
}

void Receiver::tuneFrequency(const std::string& entry) {
    // The previous tuning goes first, its thread joined and its socket
    // closed, so it can neither make this bind busy nor outlive it.
    closeListener();

    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    std::unique_ptr<Listener> listener;
    if (wake) listener = std::make_unique<Listener>(*this, entry, std::move(wake));
    if (!listener || !listener->start()) {
        if (bindings_.report) bindings_.report(TuneOutcome::portBusy, errno);
        return;
    }
    // Kept now, not after the bind: the last selection always wins and the
    // next tuning always finds it to close.
    std::lock_guard lock(mu_);
    current_ = std::move(listener);
}

}  // namespace talvik::link
