#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The installed program opens a window that the desktop ties to the
installed menu entry: the window's WM_CLASS name is the entry's application
id (the entry's file name, which GNOME matches it by, as it matches a
Wayland window's app id), its class is the entry's StartupWMClass (so docks
group the window under the entry's icon), and a GTK application window
names the entry's application id.

Usage: test_installed_window.py BUILD_DIR APP_ID
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "program"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import check_packaging  # noqa: E402
import harness  # noqa: E402


def x_strings(xprop_line):
    """The quoted strings of one xprop line: WM_CLASS(STRING) = "a", "b"."""
    _, _, values = xprop_line.partition("=")
    return [v.strip().strip('"') for v in values.split(",") if v.strip().startswith('"')]


def main():
    build, app_id = sys.argv[1], sys.argv[2]
    why = harness.own_network()
    if why:
        print("SKIPPED: " + why)
        return harness.SKIP
    failures = []
    with check_packaging.kept_manifest(build), tempfile.TemporaryDirectory() as destdir:
        result = check_packaging.run(["cmake", "--install", build, "--prefix", "/usr"],
                                     env=dict(os.environ, DESTDIR=destdir))
        if result.returncode != 0:
            sys.exit(f"install failed: {result.stderr}")
        entry = check_packaging.desktop_entry(f"{destdir}/usr/share/applications/{app_id}.desktop")
        with harness.Desktop() as desktop, \
                harness.Talvik(desktop, f"{destdir}/usr/bin/talvik") as talvik:
            wm_class = x_strings(talvik.xprop("WM_CLASS"))
            print(f"WM_CLASS {wm_class}; StartupWMClass={entry.get('StartupWMClass')}")
            if len(wm_class) != 2 or wm_class[1] != entry.get("StartupWMClass"):
                failures.append(f"WM_CLASS {wm_class} does not end with the entry's "
                                f"StartupWMClass {entry.get('StartupWMClass')!r}")
            elif wm_class[0] != app_id:
                failures.append(f"WM_CLASS {wm_class} does not name the entry {app_id}")
            # Set by GTK on the windows of an application registered on the
            # session bus; a window without it has nothing to compare.
            gtk_id = talvik.xprop("_GTK_APPLICATION_ID")
            print(gtk_id.strip())
            if "=" in gtk_id and x_strings(gtk_id) != [app_id]:
                failures.append(f"the window names application {x_strings(gtk_id)}, "
                                f"the menu entry {app_id}")
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
