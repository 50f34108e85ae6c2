// The console window: the one window of the program with its RX, TX and CFG
// tabs, every control on them and the operations attached to each.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "addressing/frequencies.h"
#include "alert/ack_channel.h"
#include "alert/clock.h"
#include "alert/pager_state.h"
#include "link/receiver.h"
#include "console/app.h"
#include "console/widgets.h"

namespace talvik::console {

inline constexpr Rgba kPanelDark{20, 20, 20, 255};
inline constexpr Rgba kAlertRed{200, 0, 0, 255};
inline constexpr int kWindowWidth = 360;
inline constexpr int kWindowHeight = 340;

// The world outside the window, injectable so tests drive every case.
struct ConsoleOptions {
    std::uint16_t port = link::LISTEN_PORT;  // the UDP port pages use; tests pass their own
    addressing::InterfaceSource interfaces = addressing::systemInterfaces;
    std::function<std::optional<addressing::IpAddress>()> outboundIp = [] {
        return addressing::getOutboundIP();
    };
    alert::Clock* clock = &alert::steadyClock();
    std::function<void()> beep;  // empty: the real sound of this build
    std::function<void(std::chrono::milliseconds)> transmitSleep;  // empty: really sleep
    // Tunes the receiver on each selection; empty: Receiver::tuneFrequency,
    // which binds the port. A fuzzer keeps the receiver and feeds it datagrams.
    std::function<void(link::Receiver&, const std::string& entry)> tune;
};

struct Console {
    App& app;
    Window& window;
    ConsoleOptions options;
    std::shared_ptr<alert::PagerState> state = std::make_shared<alert::PagerState>();
    std::shared_ptr<alert::AckChannel> ackChannel;

    // The operation every accepted message goes to, on the listening thread.
    link::IncomingHandler handleIncoming;
    // Owns the tuning; made before the attachments, so their order is free.
    std::unique_ptr<link::Receiver> receiver;

    Tabs* tabs = nullptr;
    // RX
    FilledRect* alertPanel = nullptr;
    Label* myCapcodeLabel = nullptr;
    Label* callerIdLabel = nullptr;
    Select* frequencySelect = nullptr;
    Button* ackButton = nullptr;
    Label* statusLine = nullptr;
    // TX
    Entry* capcodeEntry = nullptr;
    Entry* payloadEntry = nullptr;
    Button* transmitButton = nullptr;
    // CFG
    Check* squelchCheck = nullptr;
    Entry* secretEntry = nullptr;
    Label* versionLabel = nullptr;
    Label* makerLabel = nullptr;
    Hyperlink* siteLink = nullptr;
    Hyperlink* manualLink = nullptr;
    Button* aboutButton = nullptr;

    Console(App& a, Window& w, ConsoleOptions o) : app(a), window(w), options(std::move(o)) {}
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
};

// Builds the window and its tabs on the application, attaches every
// operation and tunes the receiver to the first frequency, in the start-up
// order. The caller then runs app.run(console->window).
std::unique_ptr<Console> buildConsole(App& app, ConsoleOptions options = {});

// The attachments of the receiving, sending and alerting operations.
std::unique_ptr<link::Receiver> makeReceiver(Console& console);  // reports on the RX tab
void attachRingCycle(Console& console);  // sets handleIncoming on the receiver, binds ACK
void attachReceiver(Console& console);   // binds tuneFrequency to the selector
void attachTransmitter(Console& console);  // binds transmitPage to TRANSMIT

}  // namespace talvik::console
