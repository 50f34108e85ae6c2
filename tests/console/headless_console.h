// A console view-model built on a headless application with the outside
// world injected: fixed interfaces and outbound address, silent beeps and
// sleeps, recorders for links and notifications.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "link/loopback.h"
#include "addressing/frequencies.h"
#include "console/app.h"
#include "console/identity.h"
#include "console/view_model.h"

namespace talvik::console::testing {

// Runs the tasks posted to app until the condition holds; false after a
// generous deadline.
inline bool pumpUntil(App& app, const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        app.runPending();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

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

// Members are destroyed in reverse: the model (and its listener) goes
// before the application whose queue it posts to.
struct HeadlessConsole {
    std::shared_ptr<DesktopRecorder> desktop = std::make_shared<DesktopRecorder>();
    int interfaceReads = 0;
    App app{appMetadata()};
    std::unique_ptr<ConsoleModel> model;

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
        // The machine's address changes would make runs differ.
        options.watchAddresses = [](std::function<void()>) { return addressing::AddressWatch(); };
        options.transmitSleep = [](std::chrono::milliseconds) {};
        model = std::make_unique<ConsoleModel>(app, std::move(options));
    }
    ConsoleModel& m() { return *model; }
    const ConsoleValues& v() const { return model->values(); }
};

}  // namespace talvik::console::testing
