"""Records every org.freedesktop.Notifications.Notify call on a bus, one JSON
line each with its exact strings, the monotonic time it was seen and the pid
of the process that sent it (several programs may share the bus); and each
ActionInvoked and NotificationClosed signal of the server, with its id and
action or reason.

Usage: notify_monitor.py BUS_ADDRESS OUTPUT_FILE
The first line written is {"ready": true}, once the monitor is listening.
"""

import json
import sys
import time

import dbus
import dbus.lowlevel
import dbus.mainloop.glib
from gi.repository import GLib

RULES = ["type='method_call',interface='org.freedesktop.Notifications',member='Notify'",
         "type='signal',interface='org.freedesktop.Notifications'"]


def main():
    address, path = sys.argv[1], sys.argv[2]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)
    lookup = dbus.bus.BusConnection(address)  # a monitor cannot send; this one asks
    out = open(path, "a", buffering=1)
    pids = {}

    def pid_of(sender):
        if sender not in pids:
            try:
                pids[sender] = int(lookup.call_blocking(
                    "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "GetConnectionUnixProcessID", "s", (sender,)))
            except dbus.DBusException:
                pids[sender] = 0  # gone already
        return pids[sender]

    def record(connection, message):
        if message.get_interface() != "org.freedesktop.Notifications":
            return
        member = message.get_member()
        args = message.get_args_list(byte_arrays=True)
        if isinstance(message, dbus.lowlevel.SignalMessage) and len(args) == 2:
            # ActionInvoked (id, action) or NotificationClosed (id, reason)
            key = "action" if member == "ActionInvoked" else "reason"
            value = str(args[1]) if key == "action" else int(args[1])
            out.write(json.dumps({"time": time.monotonic(), "signal": str(member),
                                  "id": int(args[0]), key: value}) + "\n")
        elif member == "Notify" and len(args) >= 6:
            out.write(json.dumps({"time": time.monotonic(), "app": str(args[0]),
                                  "pid": pid_of(message.get_sender()),
                                  "replaces_id": int(args[1]), "summary": str(args[3]),
                                  "body": str(args[4]),
                                  "actions": [str(a) for a in args[5]]}) + "\n")

    bus.add_message_filter(record)
    bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus",
                      "org.freedesktop.DBus.Monitoring", "BecomeMonitor", "asu", (RULES, 0))
    out.write(json.dumps({"ready": True}) + "\n")
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
