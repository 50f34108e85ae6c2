// A private D-Bus session bus and a recording notification server for the
// notifier's tests: never the user's bus.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace talvik::console::testing_bus {

// One private dbus-daemon for the whole test process, started on first use.
// It sets DBUS_SESSION_BUS_ADDRESS, so call it before any notifier starts.
// Empty address when dbus-daemon could not be started.
const std::string& privateBusAddress();

// One recorded call: the fields of its JSON line, strings decoded, numbers
// and booleans as written.
using Record = std::map<std::string, std::string>;

// tests/console/notification_server.py on the private bus, recording each call
// to a log file of its own. While the block file exists it does not answer
// Notify. Stopped (and reaped) by the destructor.
class NotificationServer {
public:
    explicit NotificationServer(bool blockable = false);
    ~NotificationServer();
    NotificationServer(const NotificationServer&) = delete;
    NotificationServer& operator=(const NotificationServer&) = delete;

    // Waits for the server to own its name; false on timeout or exit.
    bool waitReady(std::chrono::seconds deadline = std::chrono::seconds(30));
    void block();
    void unblock();

    std::vector<Record> calls(const std::string& name = "") const;  // empty name: all
    // Polls the log until pred holds or the deadline passes; returns pred's last value.
    bool waitFor(const std::function<bool(const std::vector<Record>&)>& pred,
                 std::chrono::seconds deadline = std::chrono::seconds(30)) const;

private:
    std::string dir_;
    std::string log_;
    std::string blockFile_;
    pid_t pid_ = -1;
};

// Parses one flat JSON object of strings, numbers, booleans and null.
bool parseFlatJson(const std::string& line, Record& out);

}  // namespace talvik::console::testing_bus
