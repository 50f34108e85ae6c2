#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The real program's alert sound, with stand-in players on its PATH that
record how they were run and the first bytes of the file they were given:
each player gets a file it can decode (aplay a WAV, never the Ogg sound);
a hanging paplay is killed before aplay starts, tick after tick; and with
no player at all the station says once, in a notice beside the page's
bubble and in the user's language, that it cannot sound; ACK closes both.
Run by CTest with TALVIK_BINARY set."""

import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "program"))
import harness  # noqa: E402

BINARY = os.environ.get("TALVIK_BINARY", "build/talvik")
THEME_SOUND = "/usr/share/sounds/freedesktop/stereo/complete.oga"
NO_SOUND_TITLE = "NO SOUND ON THIS STATION"

# Logs "name args" and "name HEX" (the first 12 bytes of the file named by
# its last argument) to runs.log, and whether a player started earlier (its
# pid in pids) is still alive; then runs the body.
STUB = """#!/bin/sh
PATH=/usr/bin:/bin  # the program's PATH holds only the stand-ins
log='{log}'
echo "${{0##*/}} $*" >> "$log"
for last; do :; done
if [ -f "$last" ]; then
  echo "${{0##*/}} head $(head -c 12 "$last" | od -An -tx1 | tr -d ' \\n')" >> "$log"
fi
for pid in $(cat '{pids}' 2>/dev/null); do
  [ -d /proc/$pid ] && echo "overlap $pid" >> "$log"
done
{body}
"""
HANG = "echo $$ >> '{pids}'; exec sleep 120"


class Players:
    def __init__(self, tmp, bodies):
        self.dir = tempfile.mkdtemp(dir=tmp, prefix="players-")
        self.log = os.path.join(self.dir, "runs.log")
        self.pids = os.path.join(self.dir, "pids")
        for name, body in bodies.items():
            path = os.path.join(self.dir, name)
            with open(path, "w") as f:
                f.write(STUB.format(log=self.log, pids=self.pids,
                                    body=body.format(pids=self.pids)))
            os.chmod(path, 0o755)

    def lines(self):
        try:
            with open(self.log) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def runs(self, name):
        return [line for line in self.lines()
                if line.startswith(name + " ") and not line.startswith(name + " head ")]


class SoundTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = harness.shared_desktop()
        cls.notify = cls.desktop.notify

    def station(self, players):
        # Only the stand-ins: the machine's own players stay out of reach.
        talvik = harness.Talvik(self.desktop, BINARY, env_extra={"PATH": players.dir})
        talvik.__enter__()
        self.addCleanup(talvik.__exit__, None, None, None)
        return talvik

    def test_each_player_gets_a_file_it_can_decode(self):
        players = Players(self.desktop.tmp, {"paplay": "exit 1", "aplay": "exit 0"})
        self.station(players)
        harness.send_datagram(b"HELLO")
        def read_heads():
            return dict(line.split(" head ") for line in players.lines() if " head " in line)
        # The stand-in writes its head line after its command line.
        heads = harness.wait_until(lambda: "aplay" in read_heads() and read_heads(),
                                   what="aplay's file")
        self.assertEqual(players.runs("paplay"), ["paplay " + THEME_SOUND])
        self.assertTrue(heads["paplay"].startswith("4f676753"), heads)  # OggS
        self.assertEqual(heads["aplay"][:8], "52494646", heads)          # RIFF
        self.assertEqual(heads["aplay"][16:24], "57415645", heads)       # WAVE
        self.assertTrue(players.runs("aplay")[0].endswith("share/talvik/chime.wav"))

    def test_a_hanging_player_is_killed_before_the_next_starts(self):
        players = Players(self.desktop.tmp, {"paplay": HANG, "aplay": "exit 0"})
        talvik = self.station(players)
        harness.send_datagram(b"HELLO")
        # Three ticks: each kills the hung paplay, then plays aplay.
        harness.wait_until(lambda: len(players.runs("aplay")) >= 3, timeout=60,
                           what="three ticks of aplay")
        self.assertEqual([line for line in players.lines() if line.startswith("overlap")], [])
        self.assertGreaterEqual(len(players.runs("paplay")), 3)
        self.assertNotIn(NO_SOUND_TITLE, [c["summary"] for c in self.notify.calls(talvik.pid)])

    def test_with_no_player_the_station_says_once_that_it_cannot_sound(self):
        players = Players(self.desktop.tmp, {})
        talvik = self.station(players)
        harness.send_datagram(b"HELLO")
        # The page keeps its own notification and its text on screen.
        self.notify.wait_for(lambda c: c["summary"].startswith("SIGNAL: ") and
                             c["body"] == "HELLO", pid=talvik.pid, what="the page's notification")
        status = talvik.ui.node("status bar")
        harness.wait_until(lambda: status.text() == "HELLO", what="the page on the status line")
        harness.wait_until(lambda: "No sound player works" in talvik.log(),
                           what="the word on standard error")
        # The word as a notice of its own, beside the page's bubble: a plain
        # bubble, no buttons, not critical.
        notice = self.notify.wait_for(lambda c: c["summary"] == NO_SOUND_TITLE, pid=talvik.pid,
                                      what="the notice")
        self.assertIn("No sound player works", notice["body"])
        self.assertEqual(notice["actions"], [])
        self.assertEqual(notice["hints"].get("urgency"), 1)
        # A second page in the same run says nothing more.
        harness.send_datagram(b"AGAIN")
        harness.wait_until(lambda: status.text() == "AGAIN", what="the second page")
        self.notify.wait_body("AGAIN", talvik.pid)
        self.assertEqual(talvik.log().count("No sound player works"), 1)
        titles = [c["summary"] for c in self.notify.calls(talvik.pid)]
        self.assertEqual(titles.count(NO_SOUND_TITLE), 1, titles)
        self.assertEqual([c["body"] for c in self.notify.calls(talvik.pid)
                          if c["summary"].startswith("SIGNAL: ")], ["HELLO", "AGAIN\n+1 MORE"])
        # ACK closes the page's bubble and the notice alike.
        self.assertTrue(self.notify.open_ids(talvik.pid))
        talvik.activate()
        talvik.key("alt+a")
        harness.wait_until(lambda: not self.notify.open_ids(talvik.pid),
                           what="every bubble closed after ACK")

    def test_the_notice_speaks_the_users_language(self):
        players = Players(self.desktop.tmp, {})
        talvik = harness.Talvik(self.desktop, BINARY,
                                env_extra={"PATH": players.dir, "LANG": "C.UTF-8",
                                           "LANGUAGE": "de"})
        talvik.__enter__()
        self.addCleanup(talvik.__exit__, None, None, None)
        harness.send_datagram(b"HALLO")
        notice = self.notify.wait_for(lambda c: c["summary"] == "KEIN TON AUF DIESER STATION",
                                      pid=talvik.pid, what="the German notice")
        self.assertIn("Hier funktioniert kein Tonabspieler", notice["body"])
        # The page's own words stay as they came.
        self.notify.wait_body("HALLO", talvik.pid)

if __name__ == "__main__":
    harness.main()
