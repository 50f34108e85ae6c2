"""A headless GNOME Shell 43 as the program tests' desktop: the desktop most
Debian users run, on Wayland or on X11.

GnomeDesktop is harness.Desktop with GNOME Shell as display server (Wayland:
`--headless --wayland --virtual-monitor`), or as window manager on Xvfb
(X11), and as notification server; the session bus, the accessibility bus
and the notification recorder stay the harness's. Beside them it runs a
private system bus (the shell's login-manager code aborts without one) and
gives the shell a private HOME, XDG_RUNTIME_DIR and dconf database with a
test-only extension that switches on the shell's unsafe mode, so the tests
can ask the shell what a user sees through org.gnome.Shell.Eval: windows,
the app each belongs to, the banner on screen and its buttons.

GnomeDesktop.unavailable() says why the shell cannot run here (tests then
exit with 77).
"""

import json
import os
import shutil
import subprocess
import time

import harness
from harness import HarnessError, wait_until

SHELL = "/usr/bin/gnome-shell"
GJS = "/usr/bin/gjs"
NOTIFICATION_SERVICE = "/usr/share/gnome-shell/org.gnome.Shell.Notifications"
# The shell starts in 5-8 s here, and up to 13 s under load.
START_TIMEOUT = 90.0
EXTENSION_UUID = "unsafe-mode@tests.talvik"
# Callers the shell lets use its Screenshot and Introspect interfaces.
ALLOWED_NAME = "org.freedesktop.impl.portal.desktop.gnome"

# Only for this test session: the shell runs code sent over its bus.
EXTENSION_JS = """// Test sessions only: lets org.gnome.Shell.Eval run.
function init() {
    return {
        enable() { global.context.unsafe_mode = true; },
        disable() { global.context.unsafe_mode = false; },
    };
}
"""

# The dconf database the shell starts with: the extension on, no idle dimming
# or locking during long checks, no welcome tour.
DCONF_KEYFILE = """[org/gnome/shell]
enabled-extensions=['%s']
welcome-dialog-last-shown-version='999'

[org/gnome/desktop/session]
idle-delay=uint32 0

[org/gnome/desktop/screensaver]
lock-enabled=false

[org/gnome/desktop/notifications]
show-banners=true
""" % EXTENSION_UUID

# What the tests ask the shell. Each is one JS expression whose value comes
# back as JSON.
JS_STARTED = "!Main.layoutManager._startingUp && global.context.unsafe_mode"

JS_WINDOWS = """global.get_window_actors().map(a => a.meta_window).map(w => {
    const app = imports.gi.Shell.WindowTracker.get_default().get_window_app(w);
    const f = w.get_frame_rect(), b = w.get_buffer_rect();
    return {title: w.get_title(), wm_class: w.get_wm_class(),
            gtk_app_id: w.get_gtk_application_id(), pid: w.get_pid(),
            app: app ? app.get_id() : null, focus: w.has_focus(),
            wayland: w.get_client_type() === 0, minimized: w.minimized,
            frame: [f.x, f.y, f.width, f.height], buffer: [b.x, b.y, b.width, b.height]};
})"""

# Every notification the message tray holds (body as sent, with its markup),
# and the banner on screen: its title and body as drawn, its buttons' labels.
JS_NOTIFICATIONS = """(() => {
    const tray = imports.ui.main.messageTray;
    const note = n => ({title: n.title, body: n.bannerBodyText, urgency: n.urgency,
                        resident: n.resident, actions: n.actions.map(a => a.label),
                        source: n.source.title});
    const banner = tray._banner;
    let shown = null;
    if (banner && tray._notification) {
        const box = banner._buttonBox;
        shown = Object.assign(note(tray._notification), {
            shown_title: banner.titleLabel.clutter_text.text,
            shown_body: banner.bodyLabel.clutter_text.text,
            buttons: box ? box.get_children().map(b => b.label) : [],
            state: ["hidden", "showing", "shown", "hiding"][tray._notificationState],
            box: [...banner.get_transformed_position(), ...banner.get_transformed_size()]
                .map(Math.round)});
    }
    return {banner: shown, listed: [].concat(...tray.getSources().map(
        s => s.notifications.map(note)))};
})()"""

# The shell starts in the overview; a user's session shows the desktop. The
# start-up notices ("privileged user", "unsafe mode") hold the banner slot
# until they go.
JS_SETTLE = """(() => {
    const main = imports.ui.main;
    main.overview.hide();
    main.messageTray.getSources().forEach(s => s.destroy());
    main.messageTray._updateState();
    return !main.overview.visible && main.messageTray.getSources().length === 0;
})()"""


# A pointer motion (and a click) through a virtual device, as a user at the
# desk makes:
# while the user is idle the shell keeps a banner up for good, and the next
# one waits behind it.
JS_POINTER = """(() => {
    const Clutter = imports.gi.Clutter;
    if (!globalThis.testPointer)
        globalThis.testPointer = Clutter.get_default_backend().get_default_seat()
            .create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
    const [x, y] = global.get_pointer();
    const now = imports.gi.GLib.get_monotonic_time();
    globalThis.testPointer.notify_absolute_motion(now, %d + (x %% 2 ? 0 : 1), %d);
    for (const [dt, state] of [[1000, Clutter.ButtonState.PRESSED],
                               [50000, Clutter.ButtonState.RELEASED]].slice(0, %d))
        globalThis.testPointer.notify_button(now + dt, Clutter.BUTTON_PRIMARY, state);
    return true;
})()"""


class ShellUnavailable(HarnessError):
    """GNOME Shell ended before it was on the bus: it cannot run here."""


class GnomeDesktop(harness.Desktop):
    """GNOME Shell as the desktop; session is "wayland" or "x11"."""

    def __init__(self, session="wayland", size="1024x768", accessibility=True, env_extra=None,
                 applications=(), programs=()):
        if session not in ("wayland", "x11"):
            raise ValueError("session is wayland or x11")
        super().__init__(size=size + "x24", window_manager=False, notifications="gnome-shell",
                         accessibility=accessibility, env_extra=env_extra)
        self.session = session
        self.monitor = size
        self.system_bus = None
        self.shell = None
        self._connection = None
        self._last_error = None
        self.data_dir = os.path.join(self.tmp, "share")
        # Desktop entries installed as a package would, for the shell to
        # match windows to apps.
        self.applications = list(applications)
        # Programs on the desktop's PATH, as installed: the shell lists a
        # desktop entry only when its Exec program is found.
        self.programs = list(programs)
        self.bin_dir = os.path.join(self.tmp, "bin")

    @staticmethod
    def unavailable():
        """Why GNOME Shell cannot run here, or None."""
        for program in (SHELL, GJS, NOTIFICATION_SERVICE, "/usr/bin/Xwayland", "/usr/bin/dconf"):
            if not os.path.exists(program):
                return "GNOME Shell needs %s (tools/install-deps.sh test)" % program
        return None

    def env(self):
        env = super().env()
        env["DBUS_SYSTEM_BUS_ADDRESS"] = self.system_bus or "disabled:"
        env["XDG_SESSION_TYPE"] = self.session
        env["XDG_CURRENT_DESKTOP"] = "GNOME"
        env["XDG_DATA_DIRS"] = self.data_dir + ":/usr/local/share:/usr/share"
        env["PATH"] = self.bin_dir + ":" + env.get("PATH", "/usr/bin:/bin")
        if self.session == "wayland":
            # Wayland clients only; X clients would start Xwayland.
            env["WAYLAND_DISPLAY"] = "wayland-0"
            env["GDK_BACKEND"] = "wayland"
            env.pop("DISPLAY", None)
        return env

    def _start_display(self):
        if self.session == "x11":
            super()._start_display()

    def _start_shell(self):
        self.system_bus = self._launch_bus("system")
        self._install_extension()
        entries = os.path.join(self.data_dir, "applications")
        os.makedirs(entries, exist_ok=True)
        for entry in self.applications:
            shutil.copy(entry, entries)
        os.makedirs(self.bin_dir, exist_ok=True)
        for program in self.programs:
            os.symlink(os.path.abspath(program),
                       os.path.join(self.bin_dir, os.path.basename(program)))
        env = self.env()
        env["GSETTINGS_BACKEND"] = "dconf"
        env.pop("NO_AT_BRIDGE", None)
        if self.session == "wayland":
            argv = [SHELL, "--headless", "--wayland", "--no-x11",
                    "--virtual-monitor", self.monitor]
            env.pop("WAYLAND_DISPLAY", None)
        else:
            argv = [SHELL, "--x11", "--replace", "--sm-disable"]
        self.shell = self.spawn_logged("gnome-shell", argv, env=env)
        # The shell asks the bus to start its notification service, which
        # owns org.freedesktop.Notifications; the private bus starts nothing,
        # so it is started here, once the shell is on the bus.
        try:
            wait_until(lambda: self._running() and self.bus_name_has_owner("org.gnome.Shell"),
                       START_TIMEOUT, interval=0.25, what="GNOME Shell on the bus")
        except HarnessError as error:
            raise ShellUnavailable(str(error)) from None
        self.spawn_logged("gnome-shell-notifications", [GJS, NOTIFICATION_SERVICE], env=env)
        try:
            wait_until(self._started, START_TIMEOUT, interval=0.25, what="GNOME Shell to start")
        except HarnessError:
            raise HarnessError("GNOME Shell did not start (%s): %s"
                               % (self._last_error, self.shell_log()[-3000:]))
        if self.session == "wayland":
            self.display = None
        self.settle()

    def _install_extension(self):
        directory = os.path.join(self.data_dir, "gnome-shell", "extensions", EXTENSION_UUID)
        os.makedirs(directory)
        with open(os.path.join(directory, "metadata.json"), "w") as f:
            json.dump({"uuid": EXTENSION_UUID, "name": "Unsafe mode for tests",
                       "description": "Lets the program tests use org.gnome.Shell.Eval",
                       "shell-version": ["43"]}, f)
        with open(os.path.join(directory, "extension.js"), "w") as f:
            f.write(EXTENSION_JS)
        # The shell reads the compiled database itself; no dconf service.
        keyfiles = os.path.join(self.tmp, "dconf-keyfiles")
        os.makedirs(keyfiles)
        with open(os.path.join(keyfiles, "00-tests"), "w") as f:
            f.write(DCONF_KEYFILE)
        database = os.path.join(self.tmp, "config", "dconf")
        os.makedirs(database, exist_ok=True)
        subprocess.run(["dconf", "compile", os.path.join(database, "user"), keyfiles],
                       check=True, stdin=subprocess.DEVNULL, timeout=harness.DEFAULT_TIMEOUT)

    def shell_log(self):
        with open(os.path.join(self.tmp, "gnome-shell.log"), "rb") as f:
            return f.read().decode(errors="replace")

    def _running(self):
        if self.shell.poll() is not None:
            raise HarnessError("GNOME Shell exited with %d: %s"
                               % (self.shell.returncode, self.shell_log()[-3000:]))
        return True

    def _started(self):
        self._running()
        if not self.bus_name_has_owner("org.freedesktop.Notifications"):
            return False
        try:
            return self.eval(JS_STARTED)
        except Exception as error:  # not answering yet
            self._last_error = error
            return False

    def stop(self):
        self._connection = None
        super().stop()

    # Asking the shell

    def connection(self):
        """A connection to the session bus owning a name the shell allows to
        take screenshots and list windows."""
        if self._connection is None:
            import dbus  # python3-dbus
            self._connection = dbus.bus.BusConnection(self.bus_address)
            self._connection.request_name(ALLOWED_NAME)
        return self._connection

    def _shell(self, interface, path="/org/gnome/Shell"):
        import dbus
        return dbus.Interface(self.connection().get_object("org.gnome.Shell", path), interface)

    def eval(self, expression):
        """The value of a JS expression in the shell (as JSON decodes it)."""
        ok, result = self._shell("org.gnome.Shell").Eval(expression, timeout=20)
        if not ok:
            raise HarnessError("Eval failed: %s" % result)
        return json.loads(result) if result else None

    def windows(self, *criteria):
        """Every window the shell manages: title, wm_class (the app id on
        Wayland), gtk_app_id, pid, app (the desktop entry the shell matched,
        or a window-backed "window:N"), focus, frame and buffer rectangles."""
        if criteria:
            raise HarnessError("GNOME windows are listed by the shell, not by xdotool")
        return self.eval(JS_WINDOWS)

    def window(self, title, pid=None, timeout=harness.DEFAULT_TIMEOUT):
        """The one window with title (of pid, if given), once it is there."""
        def one():
            found = [w for w in self.windows()
                     if w["title"] == title and (pid is None or w["pid"] == pid)]
            return found[0] if len(found) == 1 else None
        return wait_until(one, timeout, interval=0.2, what="the window %r" % title)

    def introspected_windows(self):
        """org.gnome.Shell.Introspect's view: {id: properties}."""
        raw = self._shell("org.gnome.Shell.Introspect", "/org/gnome/Shell/Introspect").GetWindows()
        return {int(k): {str(p): _plain(v) for p, v in props.items()} for k, props in raw.items()}

    def tray(self):
        """{"banner": the notification on screen with its buttons, or None;
        "listed": every notification in the tray}."""
        return self.eval(JS_NOTIFICATIONS)

    def user_activity(self, x=None, y=None):
        """Moves the pointer a little (to x, y; by default low in the middle
        of the screen, clear of the banners at the top), as a user does."""
        width, height = (int(n) for n in self.monitor.split("x"))
        self.eval(JS_POINTER % (width // 2 if x is None else x,
                                height * 3 // 4 if y is None else y, 0))

    def click_at(self, x, y, button=1):
        """A primary click at (x, y) through the shell's virtual pointer
        (xdotool cannot reach a Wayland desktop)."""
        if button != 1:
            raise HarnessError("only the primary button")
        self.eval(JS_POINTER % (x, y, 2))

    def settle(self):
        """Leaves the overview and clears the start-up notices."""
        wait_until(lambda: self.eval(JS_SETTLE), interval=0.25,
                   what="the desktop without overview or notices")

    def screenshot(self, path):
        """The whole screen as the shell draws it, to a PNG at path."""
        ok, written = self._shell("org.gnome.Shell.Screenshot",
                                  "/org/gnome/Shell/Screenshot").Screenshot(
            False, False, os.path.abspath(path), timeout=20)
        if not ok:
            raise HarnessError("the shell took no screenshot")
        return str(written)

    def active_window(self):
        raise HarnessError("on GNOME, ask windows() which one has the focus")


def _plain(value):
    """A D-Bus value as the Python value it stands for."""
    import dbus
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, int):
        return int(value)
    if isinstance(value, float):
        return float(value)
    return value


def skip_reason():
    """Why no GNOME test can run here, or None."""
    why = GnomeDesktop.unavailable()
    if why:
        return why
    if shutil.which("dbus-daemon") is None:
        return "GNOME Shell needs dbus-daemon"
    return None


def wait_stable(read, settle=1.0, timeout=harness.DEFAULT_TIMEOUT, what="a steady value"):
    """read()'s value once it has not changed for settle seconds."""
    state = {"value": object(), "since": 0.0}

    def steady():
        value, now = read(), time.monotonic()
        if value != state["value"]:
            state["value"], state["since"] = value, now
            return None
        return (value,) if now - state["since"] >= settle else None
    return wait_until(steady, timeout, interval=0.2, what=what)[0]


def main():
    """The entry of a GNOME test file: harness.main, but a run whose tests
    were all skipped (the shell could not start) exits with 77 for CTest."""
    import sys
    import unittest
    import stations  # here: stations needs nothing of this module
    why = skip_reason() or stations.namespaces_unavailable() or harness.own_network()
    if why:
        print("SKIPPED: " + why, file=sys.stderr)
        sys.exit(harness.SKIP)
    result = unittest.main(module="__main__", verbosity=2, exit=False).result
    if result.wasSuccessful() and result.skipped and result.testsRun <= len(result.skipped):
        print("SKIPPED: " + result.skipped[0][1], file=sys.stderr)
        sys.exit(harness.SKIP)
    sys.exit(0 if result.wasSuccessful() else 1)
