// Fuzzes the road of a page inside one station: datagrams go through the
// receiver's per-datagram step (squelch read from the CFG tab, the rule,
// handleIncoming) into a headless console, whose posted tasks then run as the
// UI thread would run them. No socket is bound: the console's tuning keeps
// the receiver's bindings instead. The clock never moves, so ring threads
// only wait for ACK, and notifications are recorded, never sent.
//
// Input: a settings byte (bit 0 squelch, bits 1-5 the secret's length, bits
// 6-7 the sender's kind), the secret, the sender, a count byte, then the
// datagrams, each but the last behind a two-byte length.
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "addressing/capcode.h"
#include "addressing/ip_address.h"
#include "support/fake_clock.h"
#include "alert/ring_cycle.h"
#include "fuzz_support.h"
#include "link/datagram.h"
#include "link/receiver.h"
#include "console/app.h"
#include "console/view_model.h"
#include "console/identity.h"
#include "base/untrusted_text.h"
#include "base/utf8.h"

namespace {

using namespace talvik;
using talvik::fuzz::isCapcodeText;
using talvik::base::isValidUtf8;

struct Notification {
    std::string title;
    std::string body;
};

// One console for the whole run; each input ends with ACK, so every input
// starts from a station at rest.
struct Station {
    alert::FakeClock clock;
    std::mutex mu;
    std::vector<Notification> notifications;
    link::Receiver* receiver = nullptr;
    console::App app{console::appMetadata()};
    std::unique_ptr<console::ConsoleModel> console;

    Station() {
        app.setNotificationSink([this](const std::string& title, const std::string& body) {
            std::lock_guard lock(mu);
            notifications.push_back({title, body});
        });
        app.setUrlOpener([](const std::string&) {});
        console::ConsoleOptions options;
        options.interfaces = [] {
            return std::optional<std::vector<addressing::InterfaceInfo>>(
                std::vector<addressing::InterfaceInfo>{
                    {"lo", std::vector{addressing::IpAddress::v4(127, 0, 0, 1)}}});
        };
        options.outboundIp = [] { return addressing::IpAddress::v4(192, 168, 1, 5); };
        options.clock = &clock;
        options.beep = [] {};
        // The machine's address changes would make runs differ.
        options.watchAddresses = [](std::function<void()>) { return addressing::AddressWatch(); };
        options.transmitSleep = [](std::chrono::milliseconds) {};
        options.tune = [this](link::Receiver& tuned, const std::string&) {
            receiver = &tuned;
        };
        console = std::make_unique<console::ConsoleModel>(app, std::move(options));
        app.runPending();
        FUZZ_CHECK(receiver != nullptr);
    }

    std::vector<Notification> takeNotifications() {
        std::lock_guard lock(mu);
        return std::exchange(notifications, {});
    }
};

Station& station() {
    static Station* s = new Station;  // kept to the end: ring threads may still wait on its clock
    return *s;
}

// The sender as the receiver writes it: a peer's address in its text form,
// or any bytes, which the caller ID must survive too.
std::string senderText(fuzz::Input& input, unsigned kind) {
    switch (kind) {
        case 0: {
            const std::string_view b = input.bytes(4);
            std::uint8_t v4[4] = {};
            std::copy(b.begin(), b.end(), v4);
            return addressing::ipToText(addressing::IpAddress::fromBytes(v4, 4));
        }
        case 1: {
            const std::string_view b = input.bytes(16);
            std::uint8_t v6[16] = {};
            std::copy(b.begin(), b.end(), v6);
            return addressing::ipToText(addressing::IpAddress::fromBytes(v6, 16));
        }
        case 2:
            return "::1";
        default:
            return std::string(input.bytes(input.byte() % 48));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Station& s = station();
    console::ConsoleModel& c = *s.console;
    fuzz::Input input(data, size);

    // The CFG tab, set as a user would.
    const std::uint8_t settings = input.byte();
    link::Squelch squelch;
    squelch.enabled = (settings & 1) != 0;
    squelch.secret = std::string(input.bytes((settings >> 1) & 0x1F));
    c.setSquelch(squelch.enabled, squelch.secret);
    const link::Squelch read = c.state()->readSquelch();
    FUZZ_CHECK(read.enabled == squelch.enabled && read.secret == squelch.secret);

    const std::string sender = senderText(input, settings >> 6);
    const int count = 1 + input.byte() % 3;
    std::vector<std::string_view> datagrams;
    for (int i = 0; i < count; ++i) {
        std::size_t length = link::RX_BUFFER_SIZE;
        if (i + 1 < count) length = (input.byte() | input.byte() << 8) % (link::RX_BUFFER_SIZE + 1);
        datagrams.push_back(input.bytes(length));  // what one receive hands on
    }

    const int attentionBefore = c.values().attentionRequests;
    std::optional<std::string> last;
    int accepted = 0;
    for (const std::string_view datagram : datagrams) {
        const bool took = s.receiver->deliverDatagram(datagram, sender);
        const std::optional<std::string_view> expected = link::filterIncoming(datagram, squelch);
        FUZZ_CHECK(took == expected.has_value());
        if (took) {
            last = std::string(*expected);
            ++accepted;
        }
    }
    s.app.runPending();  // the UI thread's turn

    const std::vector<Notification> notes = s.takeNotifications();
    FUZZ_CHECK(notes.size() == static_cast<std::size_t>(accepted));
    if (!last) {
        // Nothing passed the squelch: no trace at all.
        FUZZ_CHECK(c.values().status == link::kStandby);
        FUZZ_CHECK(!c.values().ackShown);
        FUZZ_CHECK(c.values().attentionRequests == attentionBefore);
        FUZZ_CHECK(alert::liveRingThreads() == 0);
        return 0;
    }

    // The last accepted message is on the status line, its sender's capcode
    // under CALLER ID, ACK shows and the window asked for attention once.
    const std::string caller = addressing::ipToPhoneNumber(addressing::parseIpAddress(sender));
    FUZZ_CHECK(c.values().status == *last);
    FUZZ_CHECK(c.values().callerId == caller);
    FUZZ_CHECK(isCapcodeText(caller));
    FUZZ_CHECK(c.values().ackShown);
    FUZZ_CHECK(c.values().attentionRequests == attentionBefore + 1);
    const std::string shown = talvik::base::displayText(c.values().status);
    FUZZ_CHECK(isValidUtf8(shown));
    FUZZ_CHECK(shown.find_first_of(std::string_view("\0\n\r\t", 4)) == std::string::npos);
    // One notification per accepted message, carrying the message as it
    // came (the notifier makes it safe for D-Bus).
    FUZZ_CHECK(notes.back().title == "SIGNAL: " + caller);
    FUZZ_CHECK(notes.back().body == *last);

    // ACK ends the episode and its one ring thread; the station is at rest.
    FUZZ_CHECK(c.ack());
    FUZZ_CHECK(alert::waitForRingThreads(0, std::chrono::seconds(30)));
    s.app.runPending();
    FUZZ_CHECK(c.values().status == link::kStandby);
    FUZZ_CHECK(!c.values().ackShown);
    FUZZ_CHECK(!c.state()->isRinging());
    return 0;
}
