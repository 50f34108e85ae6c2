"""The program as a desktop user meets it, beyond its texts: any script and
emoji typed or pasted arrives byte for byte, received right-to-left and
shaped text is drawn as Pango draws it, the payload entry keeps to what a
datagram can carry, a screen reader finds every control with its name and
label, the window stays dark under a light or high-contrast theme and
doubles under GDK_SCALE=2. (One instance per session and the signals are
tested in tests/gtk_view.) Run by CTest with
TALVIK_BINARY set; one test class per CTest test (the class name is the
argument)."""

import os
import socket
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import stations  # noqa: E402

BINARY = os.environ.get("TALVIK_BINARY", "build/talvik")
WIDTH, HEIGHT = 360, 340
BUDGET = 1024  # bytes a receiver reads of one datagram
SINK = "127.0.0.2"  # where the test listens on port 7777, beside the station

TEXTS = [
    ("emoji", "PAGE \U0001F600\U0001F44D\U0001F3FD \U0001F468\u200d\U0001F469\u200d\U0001F467"),
    ("beyond U+FFFF", "\U00010348\U0001D11E \U0001F9D1 \U00020000"),
    ("Arabic", "\u0645\u0631\u062d\u0628\u0627 \u0628\u0643\u0645"),
]


def light(rgb):
    return harness.Image.luma(rgb) > 160


def dark(rgb):
    return harness.Image.luma(rgb) < 60


class TextTest(stations.OneStationCase):
    """Text into the entries, out on the wire: the test owns a socket on
    port 7777 of SINK in the station's namespace and reads each page there."""

    BINARY = BINARY

    @classmethod
    def prepare(cls):
        # The station listens on loopback only, so the sink can have its port.
        op = cls.op
        op.select_frequency(op.option_index("127.0.0.1"))
        harness.wait_until(lambda: cls.station.bound_addresses() == {"127.0.0.1"},
                           what="the station tuned to loopback")
        cls.sink = cls.ns.socket() if cls.ns else socket.socket(socket.AF_INET,
                                                                socket.SOCK_DGRAM)
        cls.sink.bind((SINK, stations.LISTEN_PORT))
        cls.sink.settimeout(harness.DEFAULT_TIMEOUT)
        cls.closers.append(cls.sink)
        op.configure(True, "")

    @classmethod
    def tearDownClass(cls):
        sink = getattr(cls, "sink", None)
        if sink:
            cls.closers.remove(sink)
            sink.close()
        super().tearDownClass()

    def received(self):
        """The next page at the sink; the two other copies of it are read
        and must be the same."""
        first, _ = self.sink.recvfrom(65536)
        for _ in range(2):
            copy, _ = self.sink.recvfrom(65536)
            self.assertEqual(copy, first)
        return first

    def send_payload(self):
        self.op.type_into("TX", self.op.capcode_entry, SINK)
        self.op.press_transmit()
        return self.received()

    def paste(self, text, selection):
        op = self.op
        op.focus_entry("TX", op.payload_entry)
        op.clear(op.payload_entry)
        # After the clearing, whose select-all made the entry own PRIMARY.
        self.station.desktop.set_clipboard(text, selection)
        if selection == "clipboard":
            self.station.key("ctrl+v")
        else:  # the middle button pastes PRIMARY
            self.station.click(op.payload_entry, button=2)

    def test_typed_and_pasted_text_arrives_byte_for_byte(self):
        op = self.op
        for name, text in TEXTS:
            for how in ("typed", "clipboard", "primary"):
                with self.subTest(name, how=how):
                    if how == "typed":
                        op.type_into("TX", op.payload_entry, text)
                    else:
                        self.paste(text, how)
                    harness.wait_until(lambda: op.payload_entry.text() == text,
                                       what="the entry to hold the text")
                    self.assertEqual(self.send_payload(), text.encode())

    def test_payload_entry_keeps_to_the_datagram_budget(self):
        op = self.op
        euro = "\u20ac"  # three bytes
        cases = [
            # secret, pasted text, the payload that goes out
            ("", "A" * 1100, "A" * BUDGET),
            ("", "A" * (BUDGET - 2) + euro + "B", "A" * (BUDGET - 2)),
            ("", "A" * (BUDGET - 3) + euro, "A" * (BUDGET - 3) + euro),
            ("K3Y", "C" * 1100, "C" * (BUDGET - len("K3Y::"))),
            ("K3Y", "\U0001F600" * 300, "\U0001F600" * ((BUDGET - len("K3Y::")) // 4)),
        ]
        try:
            for secret, pasted, sent in cases:
                with self.subTest(secret=secret, length=len(pasted.encode())):
                    op.configure(True, secret)
                    self.paste(pasted, "clipboard")
                    harness.wait_until(lambda: op.payload_entry.text() == sent,
                                       what="the entry to stop at %d bytes"
                                       % len(sent.encode()))
                    prefix = (secret + "::").encode() if secret else b""
                    if len(prefix) + len(sent.encode()) == BUDGET:
                        # Full: typing on at the end adds nothing.
                        self.station.key("End")
                        self.station.type("Z")
                    got = self.send_payload()
                    # What was sent is what the entry holds: typing on at the
                    # end added nothing.
                    self.assertEqual(op.payload_entry.text(), sent)
                    self.assertEqual(got, prefix + sent.encode())
                    self.assertLessEqual(len(got), BUDGET)
        finally:
            op.configure(True, "")


class PangoTest(stations.OneStationCase):
    """Received text drawn by the window against pango-view drawing the same
    text in the same font and colours (the window's style: the monospace
    family at the theme's 10 points, light text on the dark panel)."""

    BINARY = BINARY
    FONT = "Monospace 10"
    FOREGROUND = "#eeeeec"
    BACKGROUND = "#141414"
    # name, text, and the same text drawn wrong: right-to-left text forced
    # left to right, a conjunct kept from joining.
    SAMPLES = [
        ("Arabic", "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
         lambda t: "\u202d" + t + "\u202c"),
        ("Hebrew", "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd",
         lambda t: "\u202d" + t + "\u202c"),
        ("Devanagari", "\u0928\u092e\u0938\u094d\u0924\u0947 \u0915\u094d\u0937",
         lambda t: "\u200c".join(t)),
    ]

    def pango(self, text):
        """pango-view's picture of text, cropped to its ink."""
        path = os.path.join(self.desktop.tmp, "pango.ppm")
        png = path + ".png"
        subprocess.run(["pango-view", "-q", "--font=" + self.FONT, "--dpi=96",
                        "--foreground=" + self.FOREGROUND, "--background=" + self.BACKGROUND,
                        "--margin=4",
                        "--output=" + png, "--text=" + text], check=True,
                       timeout=harness.DEFAULT_TIMEOUT, env=self.desktop.env())
        subprocess.run(["convert", png, "-depth", "8", path], check=True,
                       timeout=harness.DEFAULT_TIMEOUT)
        with open(path, "rb") as f:
            return ink(harness.Image.from_ppm(f.read()))

    def test_received_text_is_drawn_as_pango_draws_it(self):
        op = self.op
        op.configure(True, "")
        for name, text, misdrawn in self.SAMPLES:
            with self.subTest(name):
                stations.send_from(self.ns, text.encode())
                harness.wait_until(lambda: op.status_text() == text, what="the page")
                shot = op.calm()
                shown = ink(shot.crop(op.box(op.status)))
                drawn = self.pango(text)
                wrong = self.pango(misdrawn(text))
                same = profile_match(shown, drawn)
                other = profile_match(shown, wrong)
                print("FIGURE %s: match %.3f with Pango, %.3f drawn wrong"
                      % (name, same, other), file=sys.stderr)
                self.assertLessEqual(abs(shown.width - drawn.width), 3)
                self.assertLessEqual(abs(shown.height - drawn.height), 3)
                self.assertGreater(same, 0.9)
                self.assertGreater(same, other + 0.05)
                op.acknowledge()


def ink(image):
    """image cropped to its light (text) pixels."""
    xs = [x for y in range(image.height) for x in range(image.width)
          if light(image.pixel(x, y))]
    ys = [y for y in range(image.height) for x in range(image.width)
          if light(image.pixel(x, y))]
    if not xs:
        raise harness.HarnessError("no text in the picture")
    return image.crop((min(xs), min(ys), max(xs) + 1, max(ys) + 1))


def profile_match(a, b):
    """How alike two text pictures are: the correlation of their column
    profiles (ink per column), a measure that forgives a pixel's shift of
    hinting or antialiasing but not letters in another order or shape."""
    def profile(image):
        return [sum(harness.Image.luma(image.pixel(x, y)) for y in range(image.height))
                for x in range(image.width)]
    pa, pb = profile(a), profile(b)
    n = max(len(pa), len(pb))
    pa += [0] * (n - len(pa))
    pb += [0] * (n - len(pb))
    ma, mb = sum(pa) / n, sum(pb) / n
    cov = sum((x - ma) * (y - mb) for x, y in zip(pa, pb))
    va = sum((x - ma) ** 2 for x in pa) ** 0.5
    vb = sum((y - mb) ** 2 for y in pb) ** 0.5
    return cov / (va * vb) if va and vb else 0.0


class AccessibilityTest(unittest.TestCase):
    """The AT-SPI tree as a screen reader reads it."""

    # role, accessible name (None: any name but an empty one), label text
    CONTROLS = [
        ("page tab", "RX", None), ("page tab", "TX", None), ("page tab", "CFG", None),
        ("combo box", "TUNING", "TUNING"),
        ("push button", "ACK", None),
        ("status bar", "STATUS: STANDBY", None),
        ("text", "CAPCODE", "CAPCODE"),
        ("text", "PAYLOAD", "PAYLOAD"),
        ("push button", "TRANSMIT", None),
        ("check box", "ENABLE SQUELCH (FILTER)", None),
        ("password text", None, None),
        ("link", "USER MANUAL", None),
        ("link", "orvane.net", None),
        ("push button", "ABOUT", None),
    ]
    LABELS = ["MY CAPCODE", "CALLER ID", "TUNING", "CAPCODE", "PAYLOAD", "SECURITY SETTINGS",
              "DEV // BRUTALIST", "by ORVANE"]

    @classmethod
    def setUpClass(cls):
        cls.desktop = harness.shared_desktop()
        cls.talvik = harness.Talvik(cls.desktop, BINARY).__enter__()
        cls.ui = cls.talvik.ui

    @classmethod
    def tearDownClass(cls):
        cls.talvik.__exit__(None, None, None)

    def test_every_control_has_its_role_name_and_label(self):
        for role, name, label in self.CONTROLS:
            with self.subTest(role=role, name=name):
                found = [n for n in self.ui.nodes(role) if name is None or n.name == name]
                self.assertEqual(len(found), 1, self.ui.dump())
                node = found[0]
                self.assertNotEqual(node.name.strip(), "")
                if label:
                    self.assertIn(label, node.labelled_by())
        for text in self.LABELS:
            with self.subTest(label=text):
                self.assertEqual(len([n for n in self.ui.nodes("label") if n.name == text]), 1)

    def test_the_capcodes_are_read_with_their_captions(self):
        labels = [n for n in self.ui.nodes("label")]
        names = [n.name for n in labels]
        for caption in ("MY CAPCODE", "CALLER ID"):
            with self.subTest(caption=caption):
                value = labels[names.index(caption) + 1]
                self.assertIn(caption, value.labelled_by())

    def test_every_control_a_user_can_reach_has_a_name(self):
        # The tab list takes the focus as a whole and a screen reader speaks
        # the selected tab, which has the name.
        reachable = [n for n in self.ui.root.walk()
                     if n.has("focusable") and n.role != "page tab list"]
        self.assertGreaterEqual(len(reachable), 10)
        for node in reachable:
            with self.subTest(node=repr(node)):
                self.assertNotEqual(node.name.strip(), "", self.ui.dump())

    def test_buttons_can_be_pressed_by_a_screen_reader(self):
        for name in ("TRANSMIT", "ABOUT"):
            self.assertIn("click", self.ui.node("push button", name).actions())


def gtk_settings_home(desktop, name, settings):
    """An XDG_CONFIG_HOME (named name in the desktop's folder) whose GTK
    settings.ini holds settings, {key: value}."""
    home = os.path.join(desktop.tmp, name)
    os.makedirs(os.path.join(home, "gtk-3.0"), exist_ok=True)
    with open(os.path.join(home, "gtk-3.0", "settings.ini"), "w") as f:
        f.write("[Settings]\n" + "".join("%s=%s\n" % kv for kv in settings.items()))
    return home


class ThemeTest(unittest.TestCase):
    """Dark whatever the desktop's theme says: in GTK_THEME or in the
    user's GTK settings."""

    THEMES = [("GTK_THEME light Adwaita", "Adwaita", None),
              ("GTK_THEME Adwaita:light", "Adwaita:light", None),
              ("GTK_THEME HighContrast", "HighContrast", None),
              ("settings light Adwaita", None, "Adwaita"),
              ("settings HighContrast", None, "HighContrast")]

    def settings(self, desktop, theme):
        """An XDG_CONFIG_HOME whose GTK settings choose theme, light."""
        return gtk_settings_home(desktop, "theme-" + theme, {
            "gtk-theme-name": theme, "gtk-application-prefer-dark-theme": 0})

    def test_window_is_dark_under_a_light_theme(self):
        desktop = harness.shared_desktop()
        for name, variable, settings in self.THEMES:
            with self.subTest(name):
                env = {"GTK_THEME": variable} if variable else {
                    "XDG_CONFIG_HOME": self.settings(desktop, settings)}
                with harness.Talvik(desktop, BINARY, env) as talvik:
                    talvik.move_away()
                    shot = talvik.stable_screenshot()
                    total = shot.width * shot.height
                    self.assertGreater(shot.count(dark) / total, 0.75, "mostly dark")
                    self.assertGreater(shot.count(light), 300, "some light text")


class ScaleTest(unittest.TestCase):
    def test_scale_2_doubles_the_window(self):
        desktop = harness.shared_desktop()
        # One at a time: the program runs once per session.
        with harness.Talvik(desktop, BINARY) as single:
            single.move_away()
            one = single.stable_screenshot()
        with harness.Talvik(desktop, BINARY, {"GDK_SCALE": "2"}) as talvik:
            self.assertEqual(talvik.geometry(), (2 * WIDTH, 2 * HEIGHT))
            talvik.move_away()
            shot = talvik.stable_screenshot()
            self.assertGreater(shot.count(dark) / (shot.width * shot.height), 0.75)
            # Text is drawn at the scale too: more lit pixels than at 1.
            self.assertGreater(shot.count(light), 3 * one.count(light))


if __name__ == "__main__":
    harness.main()
