// The console's view-model: the values the window shows and the intents it
// offers, with no toolkit. The window (src/gtk_view) draws the values and
// turns the user's input into intents; tests do the same with no display.
//
// Everything here runs on the UI thread. Worker threads reach the values
// only through tasks posted to the application's queue (wiring.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "addressing/address_watch.h"
#include "addressing/frequencies.h"
#include "alert/clock.h"
#include "alert/pager_state.h"
#include "console/app.h"
#include "console/page_log.h"
#include "link/receiver.h"
#include "link/status_text.h"

namespace talvik::console {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

inline constexpr Rgba kPanelDark{20, 20, 20, 255};
inline constexpr Rgba kAlertRed{200, 0, 0, 255};
inline constexpr int kWindowWidth = 360;
inline constexpr int kWindowHeight = 340;
// Keys typed this recently into an entry mean the user is typing.
inline constexpr std::chrono::seconds kTypingPause{5};
using link::kStandby;  // the status line at rest

enum class Tab { Rx, Tx, Cfg };

// What the window shows, and what its entries hold as the user typed it.
struct ConsoleValues {
    std::string status{kStandby};
    std::string callerId = "NO SIGNAL";
    std::string myCapcode = "...";
    bool ackShown = false;
    Rgba panel = kPanelDark;
    std::vector<std::string> frequencies;
    int frequency = -1;  // the selected entry; -1 while none is
    Tab tab = Tab::Rx;
    bool squelchOn = true;
    std::string secret;
    std::string destination;  // the CAPCODE entry
    std::string payload;      // the PAYLOAD entry
    bool aboutOpen = false;
    bool pagesOpen = false;  // the PAGES dialog
    std::uint64_t pagesVersion = 0;  // grows when the page log changes
    // How often the focus was asked for: ACK when a page came while the
    // user was not typing; PAYLOAD after a reply.
    int ackFocusRequests = 0;
    int payloadFocusRequests = 0;
    // How often the window was asked to come to the front (a page, a click
    // on a bubble): the window comes forward each time this grows.
    int attentionRequests = 0;
    // How often the display's bell was asked for (the alert's sound when no
    // player works): the window rings it each time this grows.
    int bellsRung = 0;
};

// The world outside the console, injectable so tests drive every case.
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
    // The shared secret the squelch starts with (the program reads it from
    // TALVIK_SECRET or the user's secret file); empty: none.
    std::string secret;
    // Watches the machine's addresses; changed may run on any thread. Empty:
    // the system's watch. Tests keep changed and call it themselves.
    std::function<addressing::AddressWatch(std::function<void()> changed)> watchAddresses;
};

// The texts a window shows of the About dialog.
struct AboutTexts {
    std::string title = "About";
    std::string heading;  // "TALVIK " and Version
    std::string maker = "by ORVANE";
    std::string domain;   // the link's text
    std::string homePage;  // where it leads
    std::string dismiss = "Close";
};
AboutTexts aboutTexts();

// The longest start of text, at most maxBytes long, that ends between two
// characters of the valid UTF-8 it is: a character is kept whole or not at all.
std::string_view wholeCharacterPrefix(std::string_view text, std::size_t maxBytes);

struct Wiring;

class ConsoleModel {
public:
    // Reads the frequency list, wires the receiver, the transmitter and the
    // ring cycle, and tunes to the first frequency, in the start-up order.
    ConsoleModel(App& app, ConsoleOptions options = {});
    ~ConsoleModel();  // stops listening before the values go
    ConsoleModel(const ConsoleModel&) = delete;
    ConsoleModel& operator=(const ConsoleModel&) = delete;

    const ConsoleValues& values() const { return values_; }
    // Called after every change of the values; one listener, the window.
    void onChanged(std::function<void()> listener) { listener_ = std::move(listener); }

    // Intents: what the user can do. ack() and the others that a hidden or
    // out-of-range control could not do return whether they did it.
    void transmit();
    bool ack();
    bool tune(int index);
    void setSquelch(bool on, std::string secret);
    void setDestination(std::string text);
    void setPayload(std::string text);
    void selectTab(Tab tab);
    void openManual();
    void openSite();
    void showAbout();
    void closeAbout();
    void showPages();
    void closePages();
    // Opens TX addressed to the caller of pages()[index] (of the newest
    // page by default), the focus in PAYLOAD; false when there is none.
    bool reply(std::size_t index = 0);
    // A key typed into one of the window's entries: a page that comes now
    // leaves the tab and the focus where they are.
    void noteTyping();
    void stopTyping();  // the focus left the entries
    bool typing() const;
    // The pages of this run, newest first.
    std::vector<LoggedPage> pages() const;

    // The most bytes the payload may hold now: one datagram with the
    // squelch's framing.
    std::size_t payloadByteLimit() const;
    // What typing `insertion` into a payload of currentBytes may insert: all
    // of it, or the whole characters at its start that fit.
    std::string_view fittingPayload(std::size_t currentBytes, std::string_view insertion) const;

    // Set by the tasks that the program's threads post (wiring.cpp).
    void setStatus(std::string text);
    void setCallerId(std::string text);
    void showTuned(std::string capcode);  // MY CAPCODE, then STANDBY
    void setAckShown(bool shown);
    void setPanel(Rgba colour);
    void requestAttention();
    void ringBell();
    // The machine's addresses changed: reads the frequency list again,
    // keeping the selection by its address, and follows the tuned address.
    void refreshAddresses();
    // An alert began: RX comes forward, the focus on ACK, unless the user
    // is typing; the window asks for attention either way.
    void pageArrived();
    void syncPages();  // the page log changed

    // Every accepted message goes here, on the listening thread.
    void handleIncoming(std::string_view message, const std::string& senderText) const;
    const std::shared_ptr<alert::PagerState>& state() const { return state_; }
    link::Receiver& receiver() const;
    App& app() const { return app_; }
    const ConsoleOptions& options() const { return options_; }

private:
    void changed();

    App& app_;
    ConsoleOptions options_;
    ConsoleValues values_;
    std::function<void()> listener_;
    std::optional<alert::Clock::TimePoint> lastTyped_;
    std::shared_ptr<alert::PagerState> state_;
    std::unique_ptr<Wiring> wiring_;
    std::string tunedAddress_;   // the address of the entry tuned last
    bool tunedAddressGone_ = false;  // it left the machine; tuned again when back
};

// Shows untrusted text (a message, a sender's name) as plain characters:
// control bytes and invalid UTF-8 become visible symbols.
std::string shownText(std::string_view bytes);

}  // namespace talvik::console
