// A console built on a headless application with the outside world injected:
// fixed interfaces and outbound address, silent beeps and sleeps, recorders
// for links and notifications. Plus one-line descriptions of widgets, so
// tests compare whole trees as tables of text.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "link/loopback.h"
#include "addressing/frequencies.h"
#include "console/app.h"
#include "console/console_window.h"
#include "console/identity.h"
#include "console/widgets.h"

namespace talvik::console::testing {

// lo, eth0 with an IPv6 address as well, and a VPN address.
inline std::optional<std::vector<addressing::InterfaceInfo>> fixedInterfaces() {
    using addressing::IpAddress;
    std::array<std::uint8_t, 16> v6{0xfe, 0x80};
    v6[15] = 1;
    return std::vector<addressing::InterfaceInfo>{
        {"lo", std::vector{IpAddress::v4(127, 0, 0, 1)}},
        {"eth0",
         std::vector{IpAddress::fromBytes(v6.data(), v6.size()), IpAddress::v4(192, 168, 1, 5)}},
        {"tun0", std::vector{IpAddress::v4(100, 101, 102, 103)}},
    };
}

inline const std::vector<std::string> kFixedFrequencies = {
    "0.0.0.0 (ALL CHANNELS)",
    "127.0.0.1 (LOOP)",
    "192.168.1.5 (eth0)",
    "100.101.102.103 (TAILSCALE)",
};

// Everything the application hands to the desktop, recorded. The sink may be
// called from worker threads, hence the lock.
struct DesktopRecorder {
    std::mutex mu;
    std::vector<std::string> openedUrls;
    std::vector<std::pair<std::string, std::string>> notifications;

    std::vector<std::string> urls() {
        std::lock_guard lock(mu);
        return openedUrls;
    }
    std::size_t notificationCount() {
        std::lock_guard lock(mu);
        return notifications.size();
    }
};

// Members are destroyed in reverse: the console (and its listener) goes
// before the application whose queue it posts to.
struct HeadlessConsole {
    std::shared_ptr<DesktopRecorder> desktop = std::make_shared<DesktopRecorder>();
    int interfaceReads = 0;
    App app{appMetadata()};
    std::unique_ptr<Console> console;

    HeadlessConsole() {
        auto rec = desktop;
        app.setNotificationSink([rec](const std::string& title, const std::string& body) {
            std::lock_guard lock(rec->mu);
            rec->notifications.emplace_back(title, body);
        });
        app.setUrlOpener([rec](const std::string& url) {
            std::lock_guard lock(rec->mu);
            rec->openedUrls.push_back(url);
        });
        ConsoleOptions options;
        options.port = link::test::testPort();
        options.interfaces = [this] {
            ++interfaceReads;
            return fixedInterfaces();
        };
        options.outboundIp = [] { return addressing::IpAddress::v4(192, 168, 1, 5); };
        options.beep = [] {};
        options.transmitSleep = [](std::chrono::milliseconds) {};
        console = buildConsole(app, std::move(options));
    }
    Console& c() { return *console; }
};

inline std::string alignName(Align a) { return a == Align::Center ? "center" : "leading"; }

inline std::string styleName(TextStyle s) {
    if (s.bold && s.monospace) return "bold mono";
    if (s.bold) return "bold";
    if (s.monospace) return "mono";
    return "regular";
}

// One line per widget: its kind, texts, alignment, style and state. Selector
// options and child widgets are left to the caller.
inline std::string describe(const Widget& w) {
    std::string d;
    switch (w.kind()) {
        case Widget::Kind::Label: {
            const auto& l = static_cast<const Label&>(w);
            d = "label '" + l.text() + "' " + alignName(l.align()) + " " + styleName(l.style());
            if (l.selectable()) d += " selectable";
            if (l.announcesChanges()) d += " announced";
            // The control a label names, by its placeholder.
            if (const Widget* control = l.labelFor()) {
                if (control->kind() == Widget::Kind::Entry) {
                    d += " names '" + static_cast<const Entry*>(control)->placeholder() + "'";
                } else if (control->kind() == Widget::Kind::Select) {
                    d += " names '" + static_cast<const Select*>(control)->placeholder() + "'";
                } else {
                    d += " names a control";
                }
            }
            break;
        }
        case Widget::Kind::Entry: {
            const auto& e = static_cast<const Entry&>(w);
            d = "entry '" + e.text() + "' placeholder '" + e.placeholder() + "'";
            if (e.monospace()) d += " mono";
            if (e.masked()) d += " masked";
            if (e.activatesDefault()) d += " enter-default";
            break;
        }
        case Widget::Kind::Select: {
            const auto& s = static_cast<const Select&>(w);
            d = "select placeholder '" + s.placeholder() + "' selected " +
                std::to_string(s.selectedIndex());
            break;
        }
        case Widget::Kind::Check: {
            const auto& c = static_cast<const Check&>(w);
            d = "check '" + c.text() + "' " + (c.checked() ? "ticked" : "clear");
            break;
        }
        case Widget::Kind::Button: {
            const auto& b = static_cast<const Button&>(w);
            d = "button '" + b.text() + "' " +
                (b.importance() == Importance::High ? "high" : "default");
            break;
        }
        case Widget::Kind::Hyperlink: {
            const auto& h = static_cast<const Hyperlink&>(w);
            d = "link '" + h.text() + "' -> " + h.url() + " " + alignName(h.align());
            break;
        }
        case Widget::Kind::Rect: {
            const Rgba f = static_cast<const FilledRect&>(w).fill();
            d = "rect " + std::to_string(f.r) + "," + std::to_string(f.g) + "," +
                std::to_string(f.b) + "," + std::to_string(f.a);
            break;
        }
        case Widget::Kind::Spacer:
            d = "spacer";
            break;
        case Widget::Kind::VBox:
            d = "vbox";
            break;
        case Widget::Kind::Stack:
            d = "stack";
            break;
        case Widget::Kind::Tabs: {
            const auto& t = static_cast<const Tabs&>(w);
            d = "tabs";
            for (const auto& tab : t.tabs()) d += " " + tab.title;
            d += " selected " + std::to_string(t.selectedIndex());
            break;
        }
    }
    if (!w.visible()) d += " hidden";
    if (!w.enabled()) d += " disabled";
    return d;
}

inline std::vector<const Widget*> childrenOf(const Widget& w) {
    std::vector<const Widget*> out;
    if (w.kind() == Widget::Kind::VBox || w.kind() == Widget::Kind::Stack) {
        for (const auto& child : static_cast<const Container&>(w).children()) {
            out.push_back(child.get());
        }
    } else if (w.kind() == Widget::Kind::Tabs) {
        for (const auto& tab : static_cast<const Tabs&>(w).tabs()) out.push_back(tab.content.get());
    }
    return out;
}

// The whole tree in depth-first order, each line indented by its depth, with
// selector options spelt out: everything a user could see or change.
inline void snapshotInto(const Widget& w, int depth, std::vector<std::string>& out) {
    std::string line(static_cast<std::size_t>(depth) * 2, ' ');
    line += describe(w);
    if (w.kind() == Widget::Kind::Select) {
        for (const auto& option : static_cast<const Select&>(w).options())
            line += " [" + option + "]";
    }
    out.push_back(line);
    for (const Widget* child : childrenOf(w)) snapshotInto(*child, depth + 1, out);
}

inline std::vector<std::string> snapshot(const Window& window) {
    std::vector<std::string> out{window.title() + " " + std::to_string(window.width()) + "x" +
                                 std::to_string(window.height()) +
                                 (window.fixedSize() ? " fixed" : " resizable") +
                                 (window.shown() ? " shown" : " unshown") + " attention " +
                                 std::to_string(window.attentionRequests()) +
                                 (window.dialog() ? " dialog " + window.dialog()->title() : "")};
    if (window.content()) snapshotInto(*window.content(), 0, out);
    return out;
}

}  // namespace talvik::console::testing
