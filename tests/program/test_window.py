"""The real program's window on a private X server: its title, fixed size,
icon and dark look, the three tabs, a long message on the status line, a
page bringing it forward until ACK, and closing it. Run by CTest with
TALVIK_BINARY set; one test class per CTest test (the class name is the
argument)."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

BINARY = os.environ.get("TALVIK_BINARY", "build/talvik")
WIDTH, HEIGHT = 360, 340
TAB_CONTROLS = {
    "RX": [("label", "MY CAPCODE"), ("label", "CALLER ID"), ("combo box", "TUNING"),
           ("status bar", None)],
    "TX": [("text", "CAPCODE"), ("text", "PAYLOAD"), ("push button", "TRANSMIT")],
    "CFG": [("check box", "ENABLE SQUELCH (FILTER)"), ("password text", None),
            ("push button", "ABOUT")],
}


def light(rgb):
    return harness.Image.luma(rgb) > 160


def dark(rgb):
    return harness.Image.luma(rgb) < 60


class ProgramTest(unittest.TestCase):
    """One desktop and one running program for the whole class."""

    @classmethod
    def setUpClass(cls):
        cls.desktop = harness.shared_desktop()
        cls.notify = cls.desktop.notify
        try:
            cls.talvik = harness.Talvik(cls.desktop, BINARY).__enter__()
            cls.ui = cls.talvik.ui
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "talvik", None):
            cls.talvik.__exit__(None, None, None)

    def tab(self, name):
        return self.ui.node("page tab", name)

    def show(self, name):
        tab = self.tab(name)
        if not tab.has("selected"):
            self.talvik.click(tab)
            harness.wait_until(lambda: tab.has("selected"), what="the %s tab" % name)


class WindowTest(ProgramTest):
    def test_title_is_talvik(self):
        self.assertIn('WM_NAME(STRING) = "TALVIK"', self.talvik.xprop("WM_NAME"))
        self.assertIn('"TALVIK"', self.talvik.xprop("_NET_WM_NAME"))
        self.assertEqual(self.ui.frame().name, "TALVIK")

    def test_size_is_fixed_at_360_by_340(self):
        self.assertEqual(self.talvik.geometry(), (WIDTH, HEIGHT))
        # Not resizable: the window manager is told min = max.
        hints = self.talvik.size_hints()
        self.assertEqual(hints["minimum"], (WIDTH, HEIGHT))
        self.assertEqual(hints["maximum"], (WIDTH, HEIGHT))

    def test_window_carries_the_icon(self):
        sizes = harness.wait_until(self.talvik.icon_sizes, what="the window's icon")
        self.assertTrue(all(w == h and w >= 16 for w, h in sizes), sizes)
        self.assertGreaterEqual(max(w for w, _ in sizes), 128, sizes)

    def test_window_is_dark_with_light_text(self):
        self.talvik.move_away()
        shot = self.talvik.stable_screenshot()
        self.assertEqual((shot.width, shot.height), (WIDTH, HEIGHT))
        total = shot.width * shot.height
        self.assertGreater(shot.count(dark) / total, 0.75, "mostly dark")
        self.assertGreater(shot.count(light), 300, "some light text")

    def test_each_tab_shows_its_own_controls(self):
        talvik = self.talvik
        talvik.move_away()
        rx = talvik.stable_screenshot()
        shots, previous = {}, None
        for name in ("TX", "CFG", "RX"):
            self.show(name)
            talvik.move_away()
            # Its own controls are on screen, the other tabs' are not.
            for other, controls in TAB_CONTROLS.items():
                for role, label in controls:
                    # By its own name: the capcodes are labelled by these too.
                    node = harness.wait_until(lambda: ([n for n in self.ui.nodes(role)
                                                        if label is None or n.name == label]
                                                       or [None])[0],
                                              what="%s %r" % (role, label))
                    harness.wait_until(lambda: node.showing == (other == name),
                                       what="%s %r %s" % (role, label, "on" if other == name
                                                          else "off screen"))
            # The frame that shows it: GTK may draw after AT-SPI has told.
            shots[name] = talvik.stable_screenshot(changed_from=shots.get(previous, rx))
            previous = name
        tabs_bottom = max(talvik.box_of(self.tab(n))[3] for n in ("RX", "TX", "CFG"))
        below = (0, tabs_bottom, WIDTH, HEIGHT)
        # RX is the tab shown at start: coming back to it shows the same.
        self.assertEqual(shots["RX"].differing_pixels(rx, below), 0)
        for a, b in (("RX", "TX"), ("TX", "CFG"), ("CFG", "RX")):
            self.assertGreater(shots[a].differing_pixels(shots[b], below), 1000,
                               a + " and " + b + " look alike")

    def test_the_checked_squelch_box_shows_a_light_tick(self):
        # The tick is drawn from a picture the style names: one that fails to
        # load, or is not recoloured, leaves a blank or a dark box.
        self.show("CFG")
        box = self.ui.node("check box", "ENABLE SQUELCH (FILTER)")
        if not box.has("checked"):
            self.talvik.click(box)
            harness.wait_until(lambda: box.has("checked"), what="the box checked")
        self.talvik.move_away()
        shot = self.talvik.stable_screenshot()
        x0, y0, x1, y1 = self.talvik.box_of(box)

        def blue(rgb):
            return rgb[2] > 150 and rgb[2] > rgb[0] + 80

        square = [(x, y) for y in range(y0, y1) for x in range(x0, x1) if blue(shot.pixel(x, y))]
        self.assertGreater(len(square), 50, "the checked box is blue")
        xs, ys = [x for x, _ in square], [y for _, y in square]
        inside = (min(xs), min(ys), max(xs) + 1, max(ys) + 1)
        self.assertGreater(shot.count(light, inside), 8, "a light tick in the box")
        self.show("RX")

    def test_start_shows_standby_and_no_ack(self):
        self.show("RX")
        self.assertEqual(self.ui.node("status bar").text(), "STATUS: STANDBY")
        self.assertFalse(self.ui.node("push button", "ACK").showing)
        labels = [n.name for n in self.ui.nodes("label")]
        self.assertEqual(labels[labels.index("CALLER ID") + 1], "NO SIGNAL")


class LongMessageTest(ProgramTest):
    def test_long_message_is_cut_on_its_line_and_whole_in_a_tooltip(self):
        talvik = self.talvik
        status = self.ui.node("status bar")
        talvik.move_to(20, 20)  # clear of the notification bubbles
        talvik.move_away()
        message = b"LONG" + b"X" * 1020
        harness.send_datagram(message)
        call = self.notify.wait_for(lambda c: c["summary"].startswith("SIGNAL: "),
                                    talvik.pid, what="the notification")
        self.assertEqual(call["body"], message.decode())
        # The status line holds the whole text; the screen shows it cut.
        harness.wait_until(lambda: status.text() == message.decode(), what="the message")
        top, bottom = talvik.box_of(status)[1::2]

        def status_row():
            shot = talvik.grab()
            xs = [x for y in range(top, bottom) for x in range(shot.width)
                  if light(shot.pixel(x, y))]
            # The message's row spans the line from edge to edge.
            return (shot, min(xs), max(xs)) if xs and max(xs) > 300 else None
        shot, left, right = harness.wait_until(status_row, what="the message drawn")
        self.assertLess(left, 30)
        # Cut before the window's padding: nothing runs off the edge.
        self.assertLess(right, WIDTH - 8)
        self.assertEqual(talvik.geometry(), (WIDTH, HEIGHT))

        # Resting the pointer on it shows the whole text over the window.
        before = talvik.grab_as_seen().count(light)
        talvik.desktop.move_pointer(*status.centre())
        harness.wait_until(lambda: talvik.grab_as_seen().count(light) > 3 * before,
                           what="the tooltip")
        talvik.move_away()
        harness.wait_until(lambda: talvik.grab_as_seen().count(light) < 2 * before,
                           what="the tooltip to go")


class AttentionTest(ProgramTest):
    def page_and_wait_for_the_front(self, message):
        harness.send_datagram(message)
        harness.wait_until(lambda: self.talvik.is_active() and
                           self.talvik.map_state() == "IsViewable",
                           what="the window to come to the front")

    def acknowledge(self):
        ack = self.ui.node("push button", "ACK")
        harness.wait_until(lambda: ack.showing, what="the ACK button")
        self.talvik.click(ack)
        harness.wait_until(lambda: not ack.showing, what="the ACK button to go")

    def test_a_page_brings_the_window_to_the_front(self):
        desktop, talvik = self.desktop, self.talvik
        # Behind another window: the page raises and focuses it.
        desktop.spawn(["xmessage", "-geometry", "+400+100", "another window"],
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        other = harness.wait_until(lambda: desktop.run(
            ["xdotool", "search", "--name", "^xmessage$"], check=False).split(),
            what="the other window")[0]
        desktop.run(["xdotool", "windowactivate", "--sync", other])
        harness.wait_until(lambda: not talvik.is_active(), what="the other window's focus")
        self.page_and_wait_for_the_front(b"BEHIND")
        self.acknowledge()
        # Minimised: the page restores it as well.
        desktop.run(["xdotool", "windowminimize", "--sync", talvik.window])
        harness.wait_until(lambda: talvik.map_state() == "IsUnMapped", what="minimising")
        self.page_and_wait_for_the_front(b"MINIMISED")
        self.acknowledge()

    def test_the_rx_tab_comes_forward_when_an_alert_starts(self):
        self.show("CFG")
        harness.send_datagram(b"FROM ANOTHER TAB")
        rx = self.tab("RX")
        harness.wait_until(lambda: rx.has("selected"), what="the RX tab to come forward")
        self.acknowledge()


class CloseTest(ProgramTest):
    def test_closing_the_window_ends_the_program_with_status_0(self):
        self.talvik.close()
        self.assertEqual(self.talvik.wait_exit(harness.DEFAULT_TIMEOUT), 0)


class NoDisplayTest(unittest.TestCase):
    def test_without_a_display_it_says_so_in_one_line(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        result = subprocess.run([BINARY], env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=harness.DEFAULT_TIMEOUT)
        self.assertNotEqual(result.returncode, 0)
        lines = result.stderr.strip().splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertTrue(lines[0].startswith("talvik: "), lines[0])


if __name__ == "__main__":
    harness.main()
