// A notification server that records what it is asked, on a private D-Bus
// session bus of its own (GLib's GTestDBus): never the user's bus, and no
// real daemon can be started on it behind a test's back. Runs in the test's
// process on a thread of its own. It can be told which capabilities to
// announce, to hang (answer no Notify until told), to invoke a bubble's
// action, to stop and start again (a daemon killed and restarted), and to
// take the whole bus down and up (the session bus restarted).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvik::testing {

// One call the server received.
struct NotificationCall {
    std::string method;  // "Notify", "CloseNotification", "GetCapabilities", ...
    int server = 0;      // which run of the server took it: 1, then 2 after a restart...
    std::uint32_t id = 0;  // Notify: the id answered; CloseNotification: the id asked
    // Notify's arguments.
    std::string appName, appIcon, summary, body;
    std::uint32_t replacesId = 0;
    std::vector<std::string> actions;  // key, label, key, label...
    // Each hint as text: strings as they are, numbers in decimal, and
    // image-data as "WxH stride S alpha A bits B channels C bytes N".
    std::map<std::string, std::string> hints;
    std::int32_t expireTimeout = -1;
    std::chrono::steady_clock::time_point arrived;
};

// What the server holds: every call, and the bubbles it shows now.
struct NotificationLog {
    std::vector<NotificationCall> calls;
    std::map<std::uint32_t, NotificationCall> open;  // by id: the bubble's latest Notify
    std::size_t count(std::string_view method) const;
    std::vector<NotificationCall> only(std::string_view method) const;
};

struct NotificationServerOptions {
    std::vector<std::string> capabilities{"body", "body-markup", "actions", "icon-static"};
    bool honoursClose = true;  // false: CloseNotification is recorded, the bubble stays
};

// How a server shows a body. Literal: a server without body markup. Gnome:
// GNOME Shell's rule: <b> <i> <u> are markup, &amp; &lt; &gt; &quot; &apos;
// stand for their characters, and any other & or < shows as written.
enum class BodyRendering { Literal, Gnome };
std::string renderBody(std::string_view body, BodyRendering rendering);

class NotificationRecorder {
public:
    // Brings the bus up and, unless told otherwise, the server on it.
    explicit NotificationRecorder(
        std::optional<NotificationServerOptions> server = NotificationServerOptions{});
    ~NotificationRecorder();
    NotificationRecorder(const NotificationRecorder&) = delete;
    NotificationRecorder& operator=(const NotificationRecorder&) = delete;

    // The bus is up, and the server owns its name if it was started.
    bool ok() const;
    std::string busAddress() const;
    // The current bus address, asked anew each time (it changes when the bus
    // restarts); safe from any thread.
    std::function<std::string()> busAddressSource() const;

    // Starts the server (again), waiting until it owns its name.
    bool startServer(NotificationServerOptions options = {});
    // The server goes as if killed: its connection drops, and its bubbles
    // and unanswered calls with it.
    void stopServer();
    // The whole bus goes down and a new one comes up; a running server comes
    // back on it.
    bool restartBus();
    // While on, Notify calls are recorded but not answered; switching it off
    // answers them.
    void setHang(bool hang);
    // Emits ActionInvoked for a bubble and then closes it, as servers do,
    // unless it has the "resident" hint.
    bool invokeAction(std::uint32_t id, const std::string& action);

    NotificationLog log() const;
    // Waits until pred holds for the log (checked at every change); returns
    // pred's last value.
    bool waitFor(const std::function<bool(const NotificationLog&)>& pred,
                 std::chrono::seconds deadline = std::chrono::seconds(30)) const;
    // Waits for the n-th call (from 1) of a method; empty on timeout.
    std::optional<NotificationCall> waitForCall(
        std::string_view method, std::size_t n,
        std::chrono::seconds deadline = std::chrono::seconds(30)) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace talvik::testing
