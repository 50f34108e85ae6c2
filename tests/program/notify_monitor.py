"""Records every org.freedesktop.Notifications.Notify call on a bus, one JSON
line each with its exact strings, the monotonic time it was seen and the pid
of the process that sent it (several programs may share the bus); the id the
server answered each with; each CloseNotification call; and each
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
         "type='method_call',interface='org.freedesktop.Notifications',"
         "member='CloseNotification'",
         "type='method_return'",
         "type='signal',interface='org.freedesktop.Notifications'"]


def _plain(value):
    """A hint's value as JSON can hold it (image data as its length)."""
    if isinstance(value, (bytes, bytearray)):
        return len(value)
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (int, float, str)):
        return value
    return str(type(value).__name__)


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

    notifies = {}  # (sender, serial) of each Notify call not yet answered: (pid, summary)

    def record(connection, message):
        if isinstance(message, dbus.lowlevel.MethodReturnMessage):
            key = (message.get_destination(), message.get_reply_serial())
            if key in notifies:
                args = message.get_args_list()
                pid, summary = notifies.pop(key)
                out.write(json.dumps({"time": time.monotonic(), "reply": "Notify", "pid": pid,
                                      "summary": summary, "id": int(args[0])}) + "\n")
            return
        if message.get_interface() != "org.freedesktop.Notifications":
            return
        member = message.get_member()
        args = message.get_args_list(byte_arrays=True)
        if member == "CloseNotification" and len(args) == 1:
            out.write(json.dumps({"time": time.monotonic(), "close": int(args[0]),
                                  "pid": pid_of(message.get_sender())}) + "\n")
            return
        if isinstance(message, dbus.lowlevel.SignalMessage) and len(args) == 2:
            # ActionInvoked (id, action) or NotificationClosed (id, reason)
            key = "action" if member == "ActionInvoked" else "reason"
            value = str(args[1]) if key == "action" else int(args[1])
            out.write(json.dumps({"time": time.monotonic(), "signal": str(member),
                                  "id": int(args[0]), key: value}) + "\n")
        elif member == "Notify" and len(args) >= 6:
            notifies[(message.get_sender(), message.get_serial())] = (
                pid_of(message.get_sender()), str(args[3]))
            out.write(json.dumps({"time": time.monotonic(), "app": str(args[0]),
                                  "pid": pid_of(message.get_sender()),
                                  "replaces_id": int(args[1]), "summary": str(args[3]),
                                  "body": str(args[4]),
                                  "actions": [str(a) for a in args[5]],
                                  "hints": {str(k): _plain(v) for k, v in args[6].items()}
                                  if len(args) > 6 else {}}) + "\n")

    bus.add_message_filter(record)
    bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus",
                      "org.freedesktop.DBus.Monitoring", "BecomeMonitor", "asu", (RULES, 0))
    out.write(json.dumps({"ready": True}) + "\n")
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
