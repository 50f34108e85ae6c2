"""talvik send and talvik listen as a script runs them: the built binary,
no display and no session bus, between two stations on networks of their
own (two network namespaces joined by a veth pair) or, where namespaces
cannot be made, both on this machine's loopback.

Usage: test_cli.py [TestClass ...]   (TALVIK_BINARY names the program)
"""

import base64
import json
import os
import queue
import re
import secrets
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import stations  # noqa: E402
from stations import capcode, children  # noqa: E402

BINARY = os.environ.get("TALVIK_BINARY") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "talvik")
DEADLINE = 30.0  # seconds; generous for a loaded two-core machine
SKIP = stations.SKIP
LISTEN_PORT = stations.LISTEN_PORT
SUBNET = "10.77.0.0/24"  # private test range, reachable only between the two namespaces


def script_env(**extra):
    """The environment of a script run from cron: no display, no session bus."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                        "TALVIK_SECRET")}
    env["TZ"] = "UTC"
    env.update(extra)
    return env


# Networks for the two stations.

class Namespaced:
    """Station A (sender) and station B (listener) in two namespaces of this
    run, joined by a veth pair in SUBNET."""

    def __init__(self):
        stations.remove_stale_namespaces()
        self.namespaces = [stations.NetNamespace(side).create() for side in "ab"]
        a, b, self.broadcast = stations.link_namespaces(*self.namespaces, SUBNET)
        self.addresses = [a, b]

    def argv(self, station, argv):
        return self.namespaces[station].argv(argv)

    def socket(self, station):
        """A UDP socket that lives in the station's namespace."""
        return self.namespaces[station].socket()


class Loopback:
    """Both stations on the test's own loopback (harness.main gives the
    test a network of its own)."""

    addresses = ["127.0.0.1", "127.0.0.1"]
    broadcast = "127.255.255.255"

    def argv(self, station, argv):
        return list(argv)

    def socket(self, station):
        return socket.socket(socket.AF_INET, socket.SOCK_DGRAM)


def make_network():
    if os.geteuid() == 0 and os.path.isdir("/run") and \
            subprocess.run(["which", "ip"], capture_output=True).returncode == 0:
        try:
            return Namespaced()
        except (OSError, subprocess.SubprocessError, stations.harness.HarnessError) as error:
            print("no namespaces (%s); both stations on loopback" % error, file=sys.stderr)
    return Loopback()


NET = None


def network():
    global NET
    if NET is None:
        NET = make_network()
    return NET


# Processes.

def comm(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return None


class Lines:
    """Lines of one pipe, read on a thread of their own into a queue."""

    def __init__(self, pipe):
        self.queue = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, args=(pipe,), daemon=True).start()

    def _read(self, pipe):
        for line in iter(pipe.readline, b""):
            self.queue.put(line)
        self.queue.put(None)

    def next(self, timeout=DEADLINE):
        """The next line (bytes, newline included), or None at the end;
        fails the test after the deadline."""
        line = self.queue.get(timeout=timeout)
        if line is not None:
            self.seen.append(line)
        return line

    def until(self, text, timeout=DEADLINE):
        """Reads lines until one holds text; returns the lines read."""
        end = time.monotonic() + timeout
        got = []
        while True:
            line = self.next(max(0.1, end - time.monotonic()))
            if line is None:
                raise AssertionError("ended before %r; read %r" % (text, got))
            got.append(line)
            if text in line:
                return got


class Listener:
    """talvik listen on station B; ready once it reports STATUS: STANDBY."""

    def __init__(self, args=(), env=None, read_output=True):
        self.proc = subprocess.Popen(
            network().argv(1, [BINARY, "listen"] + list(args)),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            env=env or script_env())
        stations.on_exit(self.kill)
        self.err = Lines(self.proc.stderr)
        self.out = Lines(self.proc.stdout) if read_output else None

    def ready(self):
        self.err.until(b"STATUS: STANDBY")
        return self

    def stop(self, signum=signal.SIGINT):
        self.proc.send_signal(signum)
        return self.proc.wait(timeout=DEADLINE)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def send(destination, *words, stdin=b"", env=None, options=()):
    """talvik send on station A; returns (status, standard error text)."""
    result = subprocess.run(
        network().argv(0, [BINARY, "send"] + list(options) + [destination] + list(words)),
        input=stdin, capture_output=True, env=env or script_env(), timeout=DEADLINE)
    return result.returncode, result.stderr.decode("utf-8", "replace")


LINE = re.compile(rb"^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\+00:00)\t(\([0-9]{3}\) [0-9]{3}-[0-9]{4})"
                  rb"\t([^\t\n]*)\t([^\t\n]*)\n$")


class PagingTest(unittest.TestCase):
    """send on one station, listen on the other."""

    def setUp(self):
        self.net = network()
        self.a, self.b = self.net.addresses

    def marker(self):
        """A page of its own, sent last: what was printed before it is all
        that the earlier sends printed."""
        text = "MARKER-" + secrets.token_hex(4)
        self.assertEqual(send(self.b, text)[0], 0)
        return text.encode()

    def read_up_to_marker(self, listener):
        text = self.marker()
        return listener.out.until(text)

    def fields(self, line):
        match = LINE.match(line)
        self.assertIsNotNone(match, line)
        return match.groups()

    def test_plain_and_hostile_pages_print_one_visible_line_each(self):
        listener = Listener().ready()
        cases = [
            # (words, stdin, the message as printed)
            (["HELLO", "WORLD"], b"", "HELLO WORLD"),
            (["<b>BOLD</b>", "&amp;", "<i>x</i>"], b"", "<b>BOLD</b> &amp; <i>x</i>"),
            (["two\nlines"], b"", "two\u240alines"),
            (["-"], b"nul\x00byte\n", "nul\u2400byte"),
            ([], b"bad\xff\xfeutf8", "bad\ufffd\ufffdutf8"),
            ([], b"\x1b[31mred\x1b[0m\r\n", "\u241b[31mred\u241b[0m\u240d"),
            ([], "Привет, 世界".encode(), "Привет, 世界"),
            ([], b"x\n2026-01-01T00:00:00.000+00:00\t(000) 000-0000\t1.2.3.4\tFAKE",
             "x\u240a2026-01-01T00:00:00.000+00:00\u2409(000) 000-0000\u24091.2.3.4\u2409FAKE"),
        ]
        for words, stdin, shown in cases:
            with self.subTest(shown=shown):
                status, err = send(self.b, *words, stdin=stdin)
                self.assertEqual((status, err), (0, "SENT -> %s\n" % self.b))
                lines = self.read_up_to_marker(listener)
                # The three copies print once, and the marker after them.
                self.assertEqual(len(lines), 2, lines)
                _, code, address, message = self.fields(lines[0])
                self.assertEqual(code.decode(), capcode(self.a))
                self.assertEqual(address.decode(), self.a)
                self.assertEqual(message.decode("utf-8"), shown)
        self.assertEqual(listener.stop(signal.SIGINT), 0)

    def test_json_carries_the_text_and_the_bytes(self):
        listener = Listener(["--json"]).ready()
        cases = [
            (["HELLO"], b"", b"HELLO", "HELLO"),
            ([], b"<b>&</b>\n", b"<b>&</b>", "<b>&</b>"),
            ([], b"nul\x00byte", b"nul\x00byte", "nul\x00byte"),
            ([], b"bad\xff\xe2\x82utf8", b"bad\xff\xe2\x82utf8", "bad\ufffd\ufffdutf8"),
            (["a\nb \"quoted\" \\"], b"", b"a\nb \"quoted\" \\", "a\nb \"quoted\" \\"),
            ([""], b"", b"PING", "PING"),
        ]
        for words, stdin, raw, text in cases:
            with self.subTest(raw=raw):
                self.assertEqual(send(self.b, *words, stdin=stdin)[0], 0)
                lines = self.read_up_to_marker(listener)
                self.assertEqual(len(lines), 2, lines)
                page = json.loads(lines[0])
                self.assertEqual(set(page), {"time", "capcode", "address", "message",
                                             "message_base64"})
                self.assertEqual(page["message"], text)
                self.assertEqual(base64.b64decode(page["message_base64"]), raw)
                self.assertEqual(page["address"], self.a)
                self.assertEqual(page["capcode"], capcode(self.a))
                self.assertRegex(page["time"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\+00:00$")
        self.assertEqual(listener.stop(signal.SIGTERM), 0)

    def test_squelch(self):
        with tempfile.TemporaryDirectory() as folder:
            key = os.path.join(folder, "key")
            with open(key, "w") as f:
                f.write("k9-secret\n")
            os.chmod(key, 0o600)
            secret_env = script_env(TALVIK_SECRET="k9-secret")
            wrong_env = script_env(TALVIK_SECRET="other")
            listener = Listener(env=secret_env).ready()
            cases = [
                # (send options, send environment, message, printed as)
                ([], secret_env, "FROM ENV", "FROM ENV"),
                (["--secret-file", key], None, "FROM FILE", "FROM FILE"),
                ([], None, "NO SECRET", None),
                ([], wrong_env, "WRONG SECRET", None),
                (["--no-squelch"], secret_env, "BARE", None),
            ]
            for options, env, message, shown in cases:
                with self.subTest(message=message):
                    self.assertEqual(send(self.b, message, env=env, options=options)[0], 0)
                    # The marker itself carries the secret, or it would be dropped.
                    text = "MARKER-" + secrets.token_hex(4)
                    self.assertEqual(send(self.b, text, env=secret_env)[0], 0)
                    lines = listener.out.until(text.encode())
                    printed = [self.fields(line)[3].decode() for line in lines[:-1]]
                    self.assertEqual(printed, [shown] if shown else [])
            self.assertEqual(listener.stop(), 0)

            # Squelch off on the listener: a sender's secret is taken off.
            listener = Listener(["--no-squelch"]).ready()
            self.assertEqual(send(self.b, "WITH SECRET", env=secret_env)[0], 0)
            lines = self.read_up_to_marker(listener)
            self.assertEqual(len(lines), 2, lines)
            self.assertEqual(self.fields(lines[0])[3], b"WITH SECRET")
            self.assertEqual(listener.stop(), 0)

            # A secret file others can read is refused before anything binds.
            os.chmod(key, 0o644)
            refused = Listener(["--secret-file", key])
            self.assertEqual(refused.proc.wait(timeout=DEADLINE), 2)
            self.assertIn(b"is open to others", refused.err.until(b"open to others")[-1])
            status, err = send(self.b, "x", options=["--secret-file", key])
            self.assertEqual(status, 2)
            self.assertNotIn("k9-secret", err)

    def test_destinations(self):
        listener = Listener().ready()
        cases = [(self.b, self.b), (capcode(self.b), self.b),
                 (capcode(self.b).replace(" ", "").replace("(", "").replace(")", "")
                  .replace("-", ""), self.b)]
        if isinstance(self.net, Namespaced):
            # A broadcast reaches stations that listen on all addresses.
            cases.append((self.net.broadcast, self.net.broadcast))
        for destination, sent_to in cases:
            with self.subTest(destination=destination):
                status, err = send(destination, "TO " + destination)
                self.assertEqual((status, err), (0, "SENT -> %s\n" % sent_to))
                lines = self.read_up_to_marker(listener)
                self.assertEqual([self.fields(line)[3] for line in lines[:-1]],
                                 [("TO " + destination).encode()])
        self.assertEqual(listener.stop(), 0)

    def test_one_address_only(self):
        listener = Listener(["--frequency", self.b]).ready()
        self.assertEqual(send(self.b, "ON MY ADDRESS")[0], 0)
        lines = self.read_up_to_marker(listener)
        self.assertEqual(self.fields(lines[0])[3], b"ON MY ADDRESS")
        self.assertIn(("MY CAPCODE: %s\n" % capcode(self.b)).encode(), listener.err.seen)
        self.assertEqual(listener.stop(), 0)

    def test_busy_port(self):
        first = Listener().ready()
        second = Listener()
        self.assertEqual(second.proc.wait(timeout=DEADLINE), 1)
        self.assertIn(b"ERR: PORT BUSY\n", second.err.until(b"ERR: PORT BUSY"))
        self.assertEqual(first.stop(), 0)

    def test_readme_examples(self):
        """The failed build and the jq pipeline from the README, in a shell."""
        path = os.path.dirname(os.path.abspath(BINARY)) + os.pathsep + os.environ["PATH"]
        jq = subprocess.Popen(
            self.net.argv(1, ["sh", "-c",
                              "talvik listen --json | jq -c --unbuffered "
                              "'select(.capcode == \"%s\") | {time, message}'" % capcode(self.a)]),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            env=script_env(PATH=path), start_new_session=True)
        stations.on_exit(lambda: jq.poll() is None and os.killpg(jq.pid, signal.SIGKILL))
        out, err = Lines(jq.stdout), Lines(jq.stderr)
        err.until(b"STATUS: STANDBY")
        with tempfile.TemporaryDirectory() as folder:
            build = subprocess.run(
                self.net.argv(0, ["sh", "-c",
                                  "{ echo compiling; echo 'error: <b>boom</b>' >&2; false; } "
                                  ">build.log 2>&1 || talvik send \"%s\" "
                                  "\"BUILD FAILED on $(hostname): $(tail -n 1 build.log)\""
                                  % capcode(self.b)]),
                cwd=folder, capture_output=True, env=script_env(PATH=path), timeout=DEADLINE)
        self.assertEqual(build.returncode, 0, build.stderr)
        page = json.loads(out.next())
        self.assertEqual(set(page), {"time", "message"})
        self.assertEqual(page["message"],
                         "BUILD FAILED on %s: error: <b>boom</b>" % socket.gethostname())
        self.assertEqual(send(self.b, "line\nbreak\x7f")[0], 0)
        self.assertEqual(json.loads(out.next())["message"], "line\nbreak\x7f")
        # Ending talvik ends the pipeline: jq reads the end and exits 0.
        talvik = [pid for pid in children(jq.pid) if comm(pid) == "talvik"]
        self.assertEqual(len(talvik), 1)
        os.kill(talvik[0], signal.SIGTERM)
        self.assertEqual(jq.wait(timeout=DEADLINE), 0)

    def test_send_exit_codes(self):
        cases = [
            (["LETTERS ONLY", "x"], b"", 2, "ERR: INVALID TARGET\n"),
            (["(999) 999-99999", "x"], b"", 1, "ERR: NET FAIL\n"),
            ([self.b, "x" * 1025], b"", 2, "talvik: message too long"),
            ([self.b], b"y" * 5000, 2, "talvik: message too long"),
        ]
        listener = Listener().ready()
        for args, stdin, status, err in cases:
            with self.subTest(args=args[0]):
                got_status, got_err = send(*args, stdin=stdin)
                self.assertEqual(got_status, status)
                self.assertTrue(got_err.startswith(err), got_err)
                # Nothing arrived before the marker.
                self.assertEqual(len(self.read_up_to_marker(listener)), 1)
        self.assertEqual(listener.stop(), 0)


COMPLETION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data",
                          "completions", "talvik")


def run_program(args, env=None):
    result = subprocess.run([BINARY] + list(args), stdin=subprocess.DEVNULL, capture_output=True,
                            env=env or script_env(), timeout=DEADLINE)
    return result.returncode, result.stdout.decode(), result.stderr.decode()


def tree(root):
    """Every path under root with its mode and, for files, contents."""
    found = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            content = None
            if name in files:
                with open(path, "rb") as f:
                    content = f.read()
            found[os.path.relpath(path, root)] = (st.st_mode, content)
    return found


class CommandLineTest(unittest.TestCase):
    """--help, --version, errors, --autostart and the bash completion, as a
    user or a packager meets them: no display, no session bus."""

    def test_help_version_and_errors(self):
        status, out, err = run_program(["--help"])
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.startswith("Usage: talvik [--background | --quit]\n"), out)
        status, out, err = run_program(["--version"])
        self.assertEqual((status, err), (0, ""))
        self.assertRegex(out, r"^talvik \S+\n$")
        for args, message in [(["--frob"], "unrecognized option '--frob'"),
                              (["listen", "extra"], "listen: unexpected argument 'extra'"),
                              (["send"], "send: missing DESTINATION")]:
            with self.subTest(args=args):
                status, out, err = run_program(args)
                self.assertEqual((status, out), (2, ""))
                self.assertEqual(err, "talvik: %s. Try 'talvik --help'.\n" % message)

    def test_the_program_speaks_the_users_language(self):
        """Its own words follow LANGUAGE (German here); the status texts and
        listen's JSON keys stay as they are in every language."""
        env = script_env(LANG="C.UTF-8", LANGUAGE="de")
        for name in ("LC_ALL", "LC_MESSAGES"):
            env.pop(name, None)
        status, out, err = run_program(["--help"], env)
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.startswith("Aufruf: talvik [--background | --quit]\n"), out)
        for fixed in ('"time", "capcode", "address", "message"', "ERR: NET FAIL",
                      "ERR: INVALID TARGET"):
            self.assertIn(fixed, out)
        self.assertTrue(all(len(line) <= 80 for line in out.splitlines()))
        status, out, err = run_program(["--autostart", "maybe"], env)
        self.assertEqual((status, out), (2, ""))
        self.assertEqual(err, "talvik: --autostart nimmt 'on' oder 'off', nicht 'maybe'. "
                              "Siehe 'talvik --help'.\n")

    def test_autostart_on_then_off(self):
        for before in ("nothing", "empty config", "other entries"):
            with self.subTest(before=before), tempfile.TemporaryDirectory() as home:
                config = os.path.join(home, "config")
                if before != "nothing":
                    os.makedirs(config)
                if before == "other entries":
                    os.makedirs(os.path.join(config, "autostart"))
                    with open(os.path.join(config, "autostart", "other.desktop"), "w") as f:
                        f.write("[Desktop Entry]\nType=Application\nName=Other\nExec=true\n")
                was = tree(home)
                env = script_env(XDG_CONFIG_HOME=config, HOME=os.path.join(home, "nohome"))
                status, out, err = run_program(["--autostart", "on"], env)
                self.assertEqual(status, 0)
                # A program run from its build tree is warned about, nothing else.
                self.assertTrue(err == "" or err.endswith("it may be gone at the next login\n"), err)
                entry = os.path.join(config, "autostart", "net.orvane.talvik.desktop")
                self.assertIn(entry, out)
                with open(entry) as f:
                    text = f.read()
                # The background form: the station listens from login on.
                self.assertRegex(text, r"\nExec=.+ --background\n")
                if subprocess.run(["which", "desktop-file-validate"],
                                  capture_output=True).returncode == 0:
                    check = subprocess.run(["desktop-file-validate", entry],
                                           capture_output=True, text=True)
                    self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
                self.assertEqual(run_program(["--autostart=off"], env)[0], 0)
                self.assertEqual(tree(home), was)

    def complete(self, *words):
        script = ('source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); '
                  '_talvik; printf "%s\\n" "${COMPREPLY[@]}"')
        result = subprocess.run(["bash", "-c", script, "bash", COMPLETION, "talvik"] + list(words),
                                capture_output=True, text=True, timeout=DEADLINE)
        self.assertEqual(result.returncode, 0, result.stderr)
        return sorted(line for line in result.stdout.split("\n") if line)

    def test_bash_completion(self):
        cases = [
            ([""], ["--autostart", "--background", "--help", "--quit", "--version", "listen",
                    "send"]),
            (["--b"], ["--background"]),
            (["s"], ["send"]),
            (["--autostart", ""], ["off", "on"]),
            (["--autostart", "=", "of"], ["off"]),
            (["send", "--"], ["--help", "--no-squelch", "--secret-file"]),
            (["send", "--no-squelch", "10.0.0.1", "--"], []),  # the message's words
            (["send", "--secret-file", "k", "10.0.0.1", ""], []),
            (["listen", "--"], ["--frequency", "--help", "--json", "--no-squelch",
                                "--secret-file"]),
            (["listen", "--frequency", "127.0.0."], ["127.0.0.1"]),
        ]
        for words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(self.complete(*words), expected)
        # Every option it offers is one the program knows.
        usage = run_program(["--help"])[1]
        for option in self.complete("--") + self.complete("send", "--") + \
                self.complete("listen", "--"):
            self.assertIn(option, usage)


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for %d" % pid)


class FloodTest(unittest.TestCase):
    """A flood of different pages while nobody reads the output: memory
    stays bounded, and SIGTERM still ends listen with status 0."""

    def test_flood_with_a_stuck_reader(self):
        net = network()
        listener = Listener(read_output=False).ready()
        before = rss_kib(listener.proc.pid)
        peak = before
        flood = net.socket(0)
        target = (net.addresses[1], LISTEN_PORT)
        for i in range(60000):
            flood.sendto(b"%06d" % i + b"x" * 1000, target)
            if i % 5000 == 0:
                peak = max(peak, rss_kib(listener.proc.pid))
        flood.close()
        peak = max(peak, rss_kib(listener.proc.pid))
        self.assertLess(peak - before, 16 * 1024, "grew from %d KiB to %d KiB" % (before, peak))
        # Its output pipe is full and nobody reads it.
        self.assertEqual(listener.stop(signal.SIGTERM), 0)


if __name__ == "__main__":
    if not os.access(BINARY, os.X_OK):
        print("no program at %s" % BINARY, file=sys.stderr)
        sys.exit(SKIP)
    stations.harness.main()
