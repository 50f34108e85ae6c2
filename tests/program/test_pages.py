"""The pages of a run through the real window, by keyboard and screen
reader: PAGES keeps every page with its caller after ACK, a long page is
read whole, Ctrl+R replies, Enter in CAPCODE sends nothing, a page never
eats what the user types, and Alt+A is ACK. Run by CTest with TALVIK_BINARY
set; the class name is the argument."""

import os
import socket
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

BINARY = os.environ.get("TALVIK_BINARY", "build/talvik")


def send_from(source, payload):
    """A datagram to the program from a loopback address of its own, so each
    sender has a caller capcode of its own."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind((source, 0))
        s.sendto(payload, ("127.0.0.1", harness.LISTEN_PORT))


class PagesTest(unittest.TestCase):
    """One desktop and one program; each test leaves no alert behind."""

    @classmethod
    def setUpClass(cls):
        cls.desktop = harness.shared_desktop()
        cls.notify = cls.desktop.notify
        cls.talvik = harness.Talvik(cls.desktop, BINARY).__enter__()
        cls.ui = cls.talvik.ui

    @classmethod
    def tearDownClass(cls):
        cls.talvik.__exit__(None, None, None)

    def setUp(self):
        self.talvik.activate()
        harness.wait_until(self.talvik.is_active, what="the window's focus")
        self.key("alt+1")
        self.status = self.ui.node("status bar")
        self.ack = self.ui.node("push button", "ACK")

    def tearDown(self):
        self.key("Escape")
        if self.ack.showing:
            self.key("alt+a")
            harness.wait_until(lambda: not self.ack.showing, what="ACK to go")

    def key(self, *keys):
        self.talvik.key(*keys)

    def page(self, source, message):
        """Sends a page and waits for it on the status line; its caller."""
        send_from(source, message)
        harness.wait_until(lambda: self.status.text() == message.decode(),
                           what="the page %r" % message[:30])
        labels = self.ui.nodes("label")
        names = [n.name for n in labels]
        return labels[names.index("CALLER ID") + 1].name

    def focused(self):
        found = [n for n in self.ui.root.walk() if n.has("focused")]
        return found[0] if len(found) == 1 else None

    def wait_focus(self, role, name=None):
        def there():
            node = self.focused()
            return node if node and node.role == role and (name is None or
                                                           node.is_called(name)) else None
        return harness.wait_until(there, what="the focus on %s %r" % (role, name))

    def open_pages(self):
        self.key("ctrl+l")
        return harness.wait_until(lambda: [n for n in self.ui.nodes("list item")
                                           if n.showing] or None, what="the PAGES list")

    def close_pages(self):
        self.key("Escape")
        harness.wait_until(lambda: not [n for n in self.ui.nodes("list item") if n.showing],
                           what="PAGES to close")

    def entry(self, name):
        return self.ui.node("text", name)

    def test_three_pages_then_ack_are_all_in_pages_with_their_callers(self):
        sent = [("127.0.0.2", b"SERVER ROOM DOOR OPEN"), ("127.0.0.3", b"CALL HOME ASAP"),
                ("127.0.0.4", b"NEVER MIND, SORTED")]
        callers = [self.page(source, message) for source, message in sent]
        self.assertEqual(len(set(callers)), 3, callers)
        self.key("alt+a")
        harness.wait_until(lambda: not self.ack.showing, what="Alt+A to end the alert")
        rows = self.open_pages()
        names = [r.name for r in rows]
        # Newest first, each with its caller and its message.
        for (source, message), caller in zip(reversed(sent), reversed(callers)):
            with self.subTest(message=message):
                row = next((n for n in names if message.decode() in n), None)
                self.assertIsNotNone(row, names)
                self.assertIn(caller, row)
        positions = [next(i for i, n in enumerate(names) if m.decode() in n)
                     for _, m in reversed(sent)]
        self.assertEqual(positions, sorted(positions), names)
        self.close_pages()

    def test_a_long_page_is_read_whole_by_keyboard_and_copied(self):
        message = b"LONG " + b"WORD " * 200 + b"END"
        caller = self.page("127.0.0.5", message)
        self.key("ctrl+l")
        # The newest page takes the focus: its name is the whole page.
        row = self.wait_focus("list item")
        self.assertIn(message.decode(), row.name)
        self.assertIn(caller, row.name)
        self.key("ctrl+c")
        harness.wait_until(lambda: self.desktop.run(
            ["xclip", "-selection", "clipboard", "-out"], check=False) == message.decode(),
            what="the message on the clipboard")
        self.close_pages()

    def test_ctrl_r_replies_to_the_caller_with_the_focus_in_payload(self):
        caller = self.page("127.0.0.6", b"RING ME BACK")
        self.key("alt+a")
        self.key("ctrl+r")
        self.wait_focus("text", "PAYLOAD")
        self.assertEqual(self.entry("CAPCODE").text(), caller)

    def test_reply_from_pages_addresses_the_page_chosen(self):
        first = self.page("127.0.0.7", b"FIRST CALLER")
        self.page("127.0.0.8", b"SECOND CALLER")
        self.key("alt+a")
        self.open_pages()
        self.wait_focus("list item")
        self.key("Down", "Return")  # the older page
        self.wait_focus("text", "PAYLOAD")
        self.assertEqual(self.entry("CAPCODE").text(), first)

    def test_enter_in_capcode_goes_to_payload_and_sends_nothing(self):
        # To this station itself (127.0.0.1): whatever is sent comes back.
        capcode = "(213) 070-6433"
        self.key("alt+2")
        self.wait_focus("text", "CAPCODE")
        self.key("ctrl+a", "BackSpace")
        self.talvik.type(capcode)
        start = len(self.notify.calls(self.talvik.pid))
        self.key("Return")
        self.wait_focus("text", "PAYLOAD")
        self.talvik.type("AFTER ENTER")
        self.key("Return")
        # No alert was on: a page sent by the first Enter would show, or be
        # counted in this bubble ("+1 MORE").
        call = self.notify.wait_body("AFTER ENTER", self.talvik.pid, start)
        self.assertEqual(call["body"], "AFTER ENTER", "Enter in CAPCODE sent a page")
        bodies = [c["body"] for c in self.notify.calls(self.talvik.pid)[start:]]
        self.assertNotIn("PING", bodies, "Enter in CAPCODE sent a page")
        self.key("ctrl+a", "BackSpace")

    def test_typed_text_survives_a_page_mid_word_and_alt_a_ends_it(self):
        self.key("alt+2")
        self.key("Tab")  # from CAPCODE to PAYLOAD, nothing sent
        payload = self.wait_focus("text", "PAYLOAD")
        self.key("ctrl+a", "BackSpace")
        self.talvik.type("REPLY ABCDEFGHIJ")
        start = len(self.notify.calls(self.talvik.pid))
        send_from("127.0.0.9", b"INTERRUPTION")
        self.notify.wait_body("INTERRUPTION", self.talvik.pid, start)
        rx = self.ui.node("page tab", "RX \u2022")  # the alert, seen from TX
        self.talvik.type("KLMNOPQRST")
        harness.wait_until(lambda: payload.text() == "REPLY ABCDEFGHIJKLMNOPQRST",
                           what="the whole text typed, not %r" % payload.text())
        self.assertTrue(self.ui.node("page tab", "TX").has("selected"))
        self.assertTrue(payload.has("focused"))
        self.key("alt+a")
        harness.wait_until(lambda: rx.name == "RX", what="Alt+A to end the alert")
        self.assertEqual(payload.text(), "REPLY ABCDEFGHIJKLMNOPQRST")
        self.key("ctrl+a", "BackSpace")

    def test_pages_never_holds_more_than_its_bound_under_a_flood(self):
        count = 300
        # In bursts the socket's buffer holds whole: every page arrives.
        for burst in range(0, count, 50):
            for i in range(burst, burst + 50):
                send_from("127.0.0.11", b"FLOOD %d" % i)
            harness.wait_until(lambda: self.status.text() == "FLOOD %d" % (burst + 49),
                               what="the burst's last page")
        self.key("alt+a")
        self.open_pages()
        rows = self.ui.nodes("list item")
        self.assertEqual(len(rows), 200, "the last 200 pages, no more")
        self.assertIn("FLOOD %d" % (count - 1), rows[0].name)
        self.assertIn("FLOOD %d" % (count - 200), rows[-1].name)
        self.close_pages()

    def test_a_page_while_idle_puts_the_focus_on_ack(self):
        self.key("alt+3")
        self.page("127.0.0.10", b"IDLE PAGE")
        self.wait_focus("push button", "ACK")
        self.assertTrue(self.ui.node("page tab", "RX").has("selected"))
        self.key("Return")
        harness.wait_until(lambda: not self.ack.showing, what="Enter on ACK to end it")


if __name__ == "__main__":
    harness.main()
