// The receiver: one listening thread per tuning, bound to UDP port 7777 of
// the chosen frequency, handing every accepted message on.
#pragma once

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "addressing/ip_address.h"
#include "link/datagram.h"
#include "link/status_text.h"

namespace talvik::link {

class Listener;

// Called on the listening thread for each accepted message.
using IncomingHandler = std::function<void(std::string_view message, const std::string& senderText)>;

// What a tuning needs from the rest of the program. Callbacks marked "posts"
// hand their work to the UI thread and return at once.
struct ReceiverBindings {
    std::uint16_t port = LISTEN_PORT;      // the UDP port to listen on
    std::function<Squelch()> readSquelch;  // read once per datagram
    // posts: why the tuning failed, with the errno behind it (0: none)
    std::function<void(TuneOutcome outcome, int cause)> report;
    std::function<void(std::string capcode)> showTuned;  // posts: MY CAPCODE, then STANDBY
    std::function<std::optional<addressing::IpAddress>()> outboundIp;  // getOutboundIP
    // The batch receive, recvmmsg's shape; none: recvmmsg. A seam for tests
    // to inject receive errors.
    std::function<int(int fd, mmsghdr* messages, unsigned count, int flags)> receive;
};

// The receiver: owns the current tuning (its socket and listening thread)
// and the handler that accepted messages go to. The handler is looked up
// for each message, so it may be set before or after the first tuning and
// no message that arrives after it is set is lost.
class Receiver {
public:
    explicit Receiver(ReceiverBindings bindings = {});
    ~Receiver();  // closes the tuning
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    void setIncomingHandler(IncomingHandler handler);

    // Runs on the UI thread with the selected entry's full text: closes the
    // previous tuning (its thread is joined at once: it only ever waits in
    // poll), then starts the new one's thread, which binds and listens.
    // Failures arrive through report: addressUnresolved when the entry's
    // address does not resolve, portBusy when it cannot be bound, and
    // listenFailed when the socket fails for good while listening (passing
    // errors such as ENOBUFS or an ICMP-reported ECONNREFUSED are tried
    // again, with a short growing pause).
    void tuneFrequency(const std::string& entry);
    // Closes the current tuning, if any; closing twice closes once.
    void closeListener();
    bool listening() const;
    // Whether the current tuning has bound its socket (and showed the own
    // capcode); false while it binds and after it failed.
    bool bound() const;

    // What the listening thread does with each datagram it receives: reads
    // the squelch, applies it and hands an accepted message to the handler.
    // Returns whether the message was accepted. No socket: fuzzers feed it
    // bytes.
    bool deliverDatagram(std::string_view datagram, const std::string& senderText) const;

    const ReceiverBindings& bindings() const { return bindings_; }

private:
    const ReceiverBindings bindings_;
    mutable std::mutex mu_;
    std::shared_ptr<const IncomingHandler> handler_;  // under mu_
    std::unique_ptr<Listener> current_;               // under mu_; closed outside it
};

}  // namespace talvik::link
