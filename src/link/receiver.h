// The receiver: one listening thread per tuning, bound to UDP port 7777 of
// the chosen frequency, handing every accepted message on.
#pragma once

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "addressing/ip_address.h"
#include "link/datagram.h"

namespace talvik::link {

// One tuning: its socket and listening thread. Destroying it wakes the
// thread, waits for it to finish and only then closes the socket, so an old
// thread never reads from a descriptor number that a new tuning reused.
class Listener;
struct ListenerCloser {
    void operator()(Listener* listener) const;  // wake, wait for the thread, close
};
using ListenerHandle = std::unique_ptr<Listener, ListenerCloser>;

// What a tuning needs from the rest of the program. Callbacks marked "posts"
// hand their work to the UI thread and return at once.
struct ReceiverBindings {
    std::function<Squelch()> readSquelch;  // read once per datagram
    // Called on the listening thread for each accepted message.
    std::function<void(std::string_view message, const std::string& senderText)> handleIncoming;
    std::function<void(std::string text)> setStatus;     // posts
    std::function<void(std::string capcode)> showTuned;  // posts: MY CAPCODE, then STANDBY
    std::function<std::optional<addressing::IpAddress>()> outboundIp;  // getOutboundIP
    // The pager state's record of the current listener.
    std::function<ListenerHandle()> takeListener;
    std::function<void(ListenerHandle)> recordListener;
    // The batch receive, recvmmsg's shape; none: recvmmsg. A seam for tests
    // to inject receive errors.
    std::function<int(int fd, mmsghdr* messages, unsigned count, int flags)> receive;
};

// Runs on the UI thread with the selected entry's full text: takes the
// previous tuning out and closes it (its thread is joined at once: it only
// ever waits in poll), then starts the new one's thread, which binds and
// listens, and records the new tuning right away, so the last selection
// always wins. Failures arrive through setStatus: "ERR: BIND FAIL" when the
// entry's address does not resolve, "ERR: PORT BUSY" when it cannot be bound,
// and "ERR: BIND FAIL" again when the socket fails for good while listening
// (passing errors such as ENOBUFS or an ICMP-reported ECONNREFUSED are
// tried again, with a short growing pause).
void tuneFrequency(const ReceiverBindings& bindings, const std::string& entry);

// What the listening thread does with each datagram it receives: reads the
// squelch, applies it and hands an accepted message to handleIncoming.
// Returns whether the message was accepted. No socket: fuzzers feed it bytes.
bool deliverDatagram(const ReceiverBindings& bindings, std::string_view datagram,
                     const std::string& senderText);

}  // namespace talvik::link
