#!/usr/bin/python3
# A notification server for the notifier's tests: owns
# org.freedesktop.Notifications on the bus in DBUS_SESSION_BUS_ADDRESS and
# appends each call it receives as one JSON line to the log file.
# Usage: notification_server.py LOG [BLOCK_FILE]
# While BLOCK_FILE exists, Notify does not answer (a hung server).
import json
import os
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


class Server(dbus.service.Object):
    def __init__(self, bus, log, block_file):
        super().__init__(bus, PATH)
        self.log = log
        self.block_file = block_file
        self.next_id = 1

    def record(self, entry):
        with open(self.log, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry, ensure_ascii=False) + "\n")

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        self.record({"call": "GetCapabilities"})
        return ["body", "body-markup", "body-hyperlinks", "body-images", "icon-static"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        self.record({"call": "GetServerInformation"})
        return ["talvik-test-server", "talvik", "1", "1.2"]

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        if self.block_file:
            self.record({"call": "Blocked"})
            deadline = time.monotonic() + 120
            while os.path.exists(self.block_file) and time.monotonic() < deadline:
                time.sleep(0.01)
        if replaces_id != 0:
            nid = int(replaces_id)
        else:
            nid = self.next_id
            self.next_id += 1
        entry = {
            "call": "Notify",
            "app_name": str(app_name),
            "replaces_id": int(replaces_id),
            "app_icon": str(app_icon),
            "summary": str(summary),
            "body": str(body),
            "hints": ",".join(sorted(str(k) for k in hints.keys())),
            "id": nid,
            "time": time.monotonic(),
        }
        image = hints.get("image-data")
        if image is not None:
            width, height, rowstride, alpha, bits, channels, data = image
            entry.update(image_width=int(width), image_height=int(height),
                         image_rowstride=int(rowstride), image_alpha=bool(alpha),
                         image_bits=int(bits), image_channels=int(channels),
                         image_bytes=len(data))
        self.record(entry)
        return dbus.UInt32(nid)

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        self.record({"call": "CloseNotification", "id": int(nid)})


def main():
    log = sys.argv[1]
    block_file = sys.argv[2] if len(sys.argv) > 2 else None
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    server = Server(bus, log, block_file)
    reply = bus.request_name(NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    if reply != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
        sys.exit("name taken")
    server.record({"call": "Ready", "pid": os.getpid()})
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, loop.quit)  # SIGTERM
    loop.run()


if __name__ == "__main__":
    main()
