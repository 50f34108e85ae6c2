"""Records every org.freedesktop.Notifications.Notify call on a bus, one JSON
line each with its exact strings, the monotonic time it was seen and the pid
of the process that sent it (several programs may share the bus).

Usage: notify_monitor.py BUS_ADDRESS OUTPUT_FILE
The first line written is {"ready": true}, once the monitor is listening.
"""

import json
import sys
import time

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

RULE = "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"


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
        if message.get_member() != "Notify" or \
                message.get_interface() != "org.freedesktop.Notifications":
            return
        args = message.get_args_list(byte_arrays=True)
        if len(args) < 5:
            return
        out.write(json.dumps({"time": time.monotonic(), "app": str(args[0]),
                              "pid": pid_of(message.get_sender()),
                              "replaces_id": int(args[1]), "summary": str(args[3]),
                              "body": str(args[4])}) + "\n")

    bus.add_message_filter(record)
    bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus",
                      "org.freedesktop.DBus.Monitoring", "BecomeMonitor", "asu", ([RULE], 0))
    out.write(json.dumps({"ready": True}) + "\n")
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
