#!/usr/bin/python3
"""Talvik side by side with the programs a user would pick instead (`make bench`).

One run on one machine, in a network namespace of its own (port 7777 and the
peers' ports stay private), on a private desktop: Xvfb, openbox, a private
D-Bus session bus and Debian's notification daemon (tests/program/harness.py).
It measures, each figure as the median and spread (min..max) of repeated runs:

  start-up     exec -> window mapped (MapNotify) and -> first frame (the first
               damage after which the window shows half its settled content),
               from X events by talvik_startup_probe; Talvik, iptux, zenity
               --info and a bare GTK 3 window with one label in the same Adwaita
               dark (the floor)
  idle         CPU over IDLE seconds after start-up, all threads, as % of one
               core; RssAnon and VmRSS; Talvik, iptux, zenity and the bare
               GTK 3 window at once
  ringing      Talvik's CPU over a RING-second alert episode, the sound
               players replaced by no-op commands first on its PATH
  page latency datagram sent -> Notify call on the bus (dbus-monitor; both
               clocks are the wall clock), PAGES pages 550-750 ms apart with
               distinct bodies; Talvik, then a shell receiver (socat piped
               into notify-send), then talvik_notify_floor (receive, hand a
               Notify to GDBus, nothing else: the floor), one at a time on
               port 7777
  receive rate datagrams per second through the listener, through the whole
               headless console and through a bare recvfrom loop
               (talvik_bench), plus the datagram and codec micro-benchmarks

It prints one table of figures, ratios and targets (met or not) and writes it
into docs/benchmarks.md between its markers. It exits 0 when every phase could
measure, whatever the targets say. Every process it starts is stopped on every
exit path.

Usage: bench/side_by_side.py [--build DIR] [--runs N] [--rounds N] [--idle S]
                             [--ring S] [--pages N] [--doc FILE | --no-doc]
"""

import argparse
import datetime
import glob
import json
import os
import platform
import random
import re
import selectors
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "program"))
import harness  # noqa: E402
import udp_table  # noqa: E402

PORT = 7777
# Seconds between pages, drawn at random (seeded, so every run sends the
# same pattern): two gaps always add up to more than a second, under the
# notifier's limit of two bubbles a second, and the pages fall at every
# phase of the alert's three-second tick (a fixed 600 ms put every fifth
# page on a tick, with its flash and its sound player).
PAGE_GAPS = (0.55, 0.75)
PAGE_SEED = 7777
NOTIFY_MATCH = "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"
SHELL_RECEIVER = ("socat -u UDP-RECV:%d,reuseaddr STDOUT | "
                  "while read l; do notify-send \"$l\"; done" % PORT)
PLAYERS = ("paplay", "aplay", "canberra-gtk-play")
# Idle is measured once start-up has wound down: GLib's pool threads, which
# GTK and GIO start for work at start, leave 15 s after their last job.
IDLE_SETTLE = 17.0


class BenchError(Exception):
    pass


# ---------------------------------------------------------------- namespace

def enter_private_network():
    """Re-runs this script in a new network namespace with only lo, up."""
    if os.environ.get("TALVIK_BENCH_NETNS") == "1":
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        return
    unshare = ["unshare", "-n"] if os.geteuid() == 0 else ["unshare", "-rn"]
    env = dict(os.environ, TALVIK_BENCH_NETNS="1")
    argv = unshare + [sys.executable, os.path.abspath(__file__)] + sys.argv[1:]
    os.execvpe(argv[0], argv, env)


def stop_on_signals():
    """SIGTERM and SIGHUP unwind like Ctrl-C, so every finally block runs."""
    def unwind(signum, frame):
        raise KeyboardInterrupt("signal %d" % signum)
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, unwind)


# ---------------------------------------------------------------- figures

class Figure:
    """Samples of one quantity; median and spread (min..max)."""

    def __init__(self, samples, digits=1):
        self.samples = [s for s in samples if s is not None]
        self.digits = digits

    def ok(self):
        return bool(self.samples)

    def median(self):
        return statistics.median(self.samples) if self.samples else None

    def text(self):
        if not self.samples:
            return "n/a"
        f = "%%.%df" % self.digits
        if len(self.samples) == 1:
            return f % self.samples[0]
        return (f + " [" + f + ".." + f + "]") % (self.median(), min(self.samples),
                                                   max(self.samples))


def percentile(values, p):
    """Nearest-rank percentile of a list of numbers."""
    ordered = sorted(values)
    if not ordered:
        return None
    rank = max(1, int(round(p / 100.0 * len(ordered) + 0.4999)))
    return ordered[min(rank, len(ordered)) - 1]


def ratio(a, b):
    if a is None or b is None or b == 0:
        return None
    return a / b


# ---------------------------------------------------------------- processes

class BenchDesktop(harness.Desktop):
    """The test desktop; every program on it finds the no-op sound players
    first on its PATH and keeps its settings in memory."""

    def __init__(self, players_dir):
        super().__init__()
        self.players_dir = players_dir

    def env(self):
        env = super().env()
        env["PATH"] = self.players_dir + os.pathsep + env.get("PATH", "")
        env["GSETTINGS_BACKEND"] = "memory"  # peers: nothing kept between runs
        return env


def make_players(directory, log):
    """No-op paplay, aplay and canberra-gtk-play that note each call."""
    os.makedirs(directory, exist_ok=True)
    for name in PLAYERS:
        path = os.path.join(directory, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\necho \"$0\" >> '%s'\nexit 0\n" % log)
        os.chmod(path, 0o755)


def read_probe(process, timeout):
    """The probe's "key value" lines up to "done"; raises on exit or timeout."""
    values = {}
    selector = selectors.DefaultSelector()
    selector.register(process.stdout, selectors.EVENT_READ)
    deadline = time.monotonic() + timeout
    buffered = b""
    try:
        while "done" not in values:
            left = deadline - time.monotonic()
            if left <= 0:
                raise BenchError("start-up probe timed out")
            if not selector.select(left):
                continue
            chunk = os.read(process.stdout.fileno(), 4096)
            if not chunk:
                raise BenchError("start-up probe ended early (exit %s)" % process.poll())
            buffered += chunk
            while b"\n" in buffered:
                line, buffered = buffered.split(b"\n", 1)
                key, _, value = line.decode(errors="replace").partition(" ")
                values[key] = value.strip()
    finally:
        selector.close()
    return values


class Started:
    """A program started through the probe: the probe's group holds both."""

    def __init__(self, desktop, tools, name, argv, timeout=40.0):
        self.name = name
        log = open(os.path.join(desktop.tmp, "%s.log" % name), "ab")
        try:
            self.probe = desktop.spawn([tools["probe"], "--settle", "700", "--"] + argv,
                                       stdout=subprocess.PIPE, stderr=log)
        finally:
            log.close()
        try:
            self.values = read_probe(self.probe, timeout)
        except BaseException:
            self.stop()
            raise
        self.pid = int(self.values["pid"])

    def ms(self, key):
        return float(self.values[key])

    def stop(self):
        harness._stop(self.probe)
        if self.probe.stdout:
            self.probe.stdout.close()
            self.probe.stdout = None


def programs(tools):
    return {
        "talvik": [tools["talvik"]],
        "iptux": ["iptux"],
        "zenity": ["zenity", "--info", "--text=x"],
        "floor": [tools["floor"]],
    }


def port_bound(port=PORT):
    return any(s.port == port for s in udp_table.sockets())


def wait_port(bound, timeout=20.0):
    harness.wait_until(lambda: port_bound() == bound, timeout,
                       what="port %d %s" % (PORT, "bound" if bound else "free"))


# ---------------------------------------------------------------- /proc

def cpu_ticks_seconds(pid):
    """utime + stime of the whole process (every thread, dead ones too)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def threads_cpu_seconds(pid):
    """On-CPU time of the live threads, in ns resolution (schedstat)."""
    total, count = 0, 0
    for path in glob.glob("/proc/%d/task/*/schedstat" % pid):
        try:
            with open(path) as f:
                total += int(f.read().split()[0])
                count += 1
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total / 1e9, count


def memory_mib(pid):
    values = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "RssAnon"):
                values[key] = int(rest.split()[0]) / 1024.0
    return values


class CpuSpan:
    """CPU used by a process between start() and end(), as % of one core."""

    def __init__(self, pid):
        self.pid = pid
        self.t0 = time.monotonic()
        self.ticks0 = cpu_ticks_seconds(pid)
        self.ns0, self.threads0 = threads_cpu_seconds(pid)

    def end(self):
        span = time.monotonic() - self.t0
        ticks = cpu_ticks_seconds(self.pid) - self.ticks0
        ns, threads = threads_cpu_seconds(self.pid)
        # schedstat has the resolution an idle process needs (a clock tick
        # over 20 s is already 0.05 %), but forgets threads that ended; with
        # threads coming and going the tick count is the honest one.
        precise = threads == self.threads0
        used = (ns - self.ns0) if precise else ticks
        return 100.0 * used / span, 100.0 * ticks / span, precise


# ---------------------------------------------------------------- phases

def phase_startup(desktop, tools, runs):
    """exec -> mapped and -> first frame, for each program, runs in turn."""
    names = ["talvik", "iptux", "zenity", "floor"]
    argvs = programs(tools)
    mapped = {n: [] for n in names}
    drawn = {n: [] for n in names}
    for run in range(runs):
        order = names[run % len(names):] + names[:run % len(names)]
        for name in order:
            started = Started(desktop, tools, name, argvs[name])
            try:
                mapped[name].append(started.ms("mapped_ms"))
                drawn[name].append(started.ms("drawn_ms") - started.ms("mapped_ms"))
            finally:
                started.stop()
            if name == "talvik":
                wait_port(False)
            time.sleep(0.2)
        print("  start-up run %d/%d done" % (run + 1, runs), flush=True)
    return {"mapped": {n: Figure(mapped[n]) for n in names},
            "drawn": {n: Figure(drawn[n]) for n in names}}


def send_page(text, port=PORT):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.sendto(text.encode(), ("127.0.0.1", port))


def phase_idle_and_ring(desktop, tools, rounds, idle_s, ring_s, player_log):
    """Each round: Talvik, iptux and zenity started, left alone for idle_s;
    then Talvik gets a page and rings for ring_s."""
    names = ["talvik", "iptux", "zenity", "floor"]
    argvs = programs(tools)
    cpu = {n: [] for n in names}
    anon = {n: [] for n in names}
    rss = {n: [] for n in names}
    ring, plays = [], []
    notes = []
    for r in range(rounds):
        started = []
        try:
            for name in names:
                started.append(Started(desktop, tools, name, argvs[name]))
            wait_port(True)
            time.sleep(IDLE_SETTLE)
            spans = {s.name: CpuSpan(s.pid) for s in started}
            time.sleep(idle_s)
            for s in started:
                percent, _, precise = spans[s.name].end()
                if not precise:
                    notes.append("%s idle: threads changed, clock ticks used" % s.name)
                mem = memory_mib(s.pid)
                cpu[s.name].append(percent)
                anon[s.name].append(mem.get("RssAnon"))
                rss[s.name].append(mem.get("VmRSS"))
            # Ringing: one page starts the episode; the first tick is 3 s on.
            talvik = started[0]
            before = count_lines(player_log)
            span = CpuSpan(talvik.pid)
            send_page("BENCH RING %d" % r)
            time.sleep(ring_s)
            _, ticks_percent, _ = span.end()
            ring.append(ticks_percent)
            plays.append(count_lines(player_log) - before)
        finally:
            for s in reversed(started):
                s.stop()
        wait_port(False)
        print("  idle/ringing round %d/%d done" % (r + 1, rounds), flush=True)
    return {"cpu": {n: Figure(cpu[n], 3) for n in names},
            "anon": {n: Figure(anon[n]) for n in names},
            "rss": {n: Figure(rss[n]) for n in names},
            "ring": Figure(ring, 2), "plays": plays, "notes": notes}


def count_lines(path):
    try:
        with open(path) as f:
            return sum(1 for _ in f)
    except FileNotFoundError:
        return 0


def parse_notify_log(path):
    """Each Notify call in dbus-monitor's output as (wall time, text)."""
    with open(path, "rb") as f:
        text = f.read().decode(errors="replace")
    calls = []
    for message in re.split(r"\n(?=\S)", text):
        head = message.split("\n", 1)[0]
        if "member=Notify" not in head:
            continue
        match = re.search(r"time=(\d+\.\d+)", head)
        if match:
            calls.append((float(match.group(1)), message))
    return calls


def measure_latency(desktop, start_receiver, pages, label):
    """Sends pages to 127.0.0.1:7777, PAGE_GAPS apart, each with its own
    token; returns the latencies (ms) in order, None for a page never seen."""
    log_path = os.path.join(desktop.tmp, "notify-%s.log" % label)
    out = open(log_path, "wb")
    monitor = desktop.spawn(["dbus-monitor", "--address", desktop.bus_address, NOTIFY_MATCH],
                            stdout=out, stderr=subprocess.DEVNULL)
    out.close()
    receiver = None
    try:
        harness.wait_until(lambda: os.path.getsize(log_path) > 0, what="dbus-monitor")
        receiver = start_receiver()
        wait_port(True)
        time.sleep(1.0)  # the receiver settles: nothing else is starting
        run = uuid.uuid4().hex[:6].upper()
        tokens, sent = [], []
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.connect(("127.0.0.1", PORT))
            gaps = random.Random(PAGE_SEED)
            start = time.monotonic()
            for i in range(pages):
                token = "P%04dR%s" % (i, run)
                payload = ("%s HELLO FROM THE BENCH\n" % token).encode()
                tokens.append(token)
                sent.append(time.time())
                s.send(payload)
                start += gaps.uniform(*PAGE_GAPS)
                pause = start - time.monotonic()
                if pause > 0:
                    time.sleep(pause)

        def all_seen():
            text = open(log_path, "rb").read().decode(errors="replace")
            return tokens[-1] in text
        try:
            harness.wait_until(all_seen, timeout=15.0, what="the last page's Notify")
        except harness.HarnessError:
            pass  # lost pages are counted below
        time.sleep(0.3)
    finally:
        if receiver is not None:
            receiver.stop()
        harness._stop(monitor)
    wait_port(False)
    arrivals = {}
    for at, message in parse_notify_log(log_path):
        for token in re.findall(r"P\d{4}R" + run, message):
            arrivals.setdefault(token, at)
    return [(arrivals[t] - s) * 1000.0 if t in arrivals else None
            for t, s in zip(tokens, sent)]


def phase_latency(desktop, tools, pages):
    argvs = programs(tools)

    class Shell:
        def __init__(self):
            log = open(os.path.join(desktop.tmp, "shell-receiver.log"), "ab")
            self.process = desktop.spawn(["sh", "-c", SHELL_RECEIVER], stdout=log, stderr=log)
            log.close()

        def stop(self):
            harness._stop(self.process)

    results = {}
    results["talvik"] = measure_latency(
        desktop, lambda: Started(desktop, tools, "talvik", argvs["talvik"]), pages, "talvik")
    print("  page latency: talvik done", flush=True)
    results["shell"] = measure_latency(desktop, Shell, pages, "shell")
    print("  page latency: shell receiver done", flush=True)

    class Floor:
        def __init__(self):
            self.process = desktop.spawn([tools["notify_floor"]], stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)

        def stop(self):
            harness._stop(self.process)

    results["floor"] = measure_latency(desktop, Floor, pages, "floor")
    print("  page latency: bare receive -> Notify done", flush=True)
    return results


def run_bench_json(tools, filters, repetitions, timeout):
    out = tempfile.NamedTemporaryFile(prefix="talvik-bench-", suffix=".json", delete=False)
    out.close()
    log = open(out.name + ".log", "wb")
    try:
        process = subprocess.Popen(
            [tools["bench"], "--benchmark_filter=" + filters,
             "--benchmark_repetitions=%d" % repetitions, "--benchmark_out=" + out.name,
             "--benchmark_out_format=json"],
            stdout=log, stderr=log, stdin=subprocess.DEVNULL, start_new_session=True)
        try:
            process.wait(timeout)
        finally:
            harness._stop(process)
        if process.returncode != 0:
            raise BenchError("talvik_bench exited with %s" % process.returncode)
        with open(out.name) as f:
            return json.load(f)["benchmarks"]
    finally:
        log.close()
        for path in (out.name, out.name + ".log"):
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass


def phase_receive(tools, repetitions):
    data = run_bench_json(tools, "^BM_(BareRecvfrom|ListenerReceive|ConsoleReceive)",
                          repetitions, 600)
    rates = {}
    for b in data:
        if b.get("run_type") != "iteration" or "datagrams" not in b:
            continue
        name = b["run_name"].split("/")[0].replace("BM_", "")
        rates.setdefault(name, []).append(b["datagrams"])
    return {name: Figure(values, 0) for name, values in rates.items()}


def phase_micro(tools):
    data = run_bench_json(
        tools, "^BM_(FilterIncoming|FrameOutgoing|IpToPhoneNumber|ResolveTarget/capcode)",
        3, 600)
    times = {}
    for b in data:
        if b.get("run_type") != "iteration":
            continue
        times.setdefault(b["run_name"].replace("BM_", ""), []).append(b["cpu_time"])
    return {name: Figure(values, 1) for name, values in times.items()}


# ---------------------------------------------------------------- report

def machine():
    def first(path, pattern):
        try:
            with open(path) as f:
                for line in f:
                    m = re.match(pattern, line)
                    if m:
                        return m.group(1).strip()
        except FileNotFoundError:
            pass
        return "?"
    try:
        with open("/etc/debian_version") as f:
            debian = f.read().strip()
    except FileNotFoundError:
        debian = "?"
    versions = subprocess.run(
        ["dpkg-query", "-W", "-f=${Package} ${Version}\n", "iptux", "zenity", "socat",
         "libnotify-bin", "notification-daemon", "openbox", "xvfb"],
        capture_output=True, text=True).stdout.split("\n")
    return {
        "nproc": os.cpu_count(),
        "cpu": first("/proc/cpuinfo", r"model name\s*:\s*(.*)"),
        "memory": "%.1f GiB" % (int(first("/proc/meminfo", r"MemTotal:\s*(\d+)")) / 1048576.0),
        "debian": debian,
        "kernel": platform.release(),
        "packages": ", ".join(v for v in versions if v),
    }


def load_average():
    return "%.2f %.2f %.2f" % os.getloadavg()


def met(ok):
    if ok is None:
        return "n/a"
    return "met" if ok else "MISSED"


def peers(figures):
    return "iptux %s; zenity %s; bare GTK 3 %s" % (
        figures["iptux"].text(), figures["zenity"].text(), figures["floor"].text())


def build_rows(r):
    rows = []
    s = r.get("startup")
    if s:
        m, d = s["mapped"], s["drawn"]
        # The floor is the same GTK 3 window bare: what any GTK window costs
        # here. Talvik within 1.15 of it, and ahead of iptux.
        q = ratio(m["talvik"].median(), m["floor"].median())
        qi = ratio(m["talvik"].median(), m["iptux"].median())
        rows.append(("start-up: exec -> window mapped (ms)", m["talvik"].text(),
                     peers(m),
                     "%.2f x floor, %.2f x iptux" % (q, qi) if q and qi else "n/a",
                     "<= 1.15 x floor, < iptux",
                     met(q <= 1.15 and qi < 1 if q and qi else None)))
        t = d["talvik"].median()
        rows.append(("start-up: mapped -> first frame (ms)", d["talvik"].text(),
                     peers(d),
                     "", "<= 50 ms", met(t <= 50 if t is not None else None)))
    i = r.get("idle")
    if i:
        t = i["cpu"]["talvik"].median()
        rows.append(("idle: CPU, %% of one core (%s s)" % r["args"].idle, i["cpu"]["talvik"].text(),
                     peers(i["cpu"]),
                     "", "< 0.05 %", met(t < 0.05 if t is not None else None)))
        q = ratio(i["anon"]["talvik"].median(), i["anon"]["floor"].median())
        rows.append(("idle: RssAnon (MiB)", i["anon"]["talvik"].text(),
                     peers(i["anon"]),
                     "%.2f x floor" % q if q else "n/a", "<= 1.15 x floor",
                     met(q <= 1.15 if q else None)))
        rows.append(("idle: VmRSS (MiB)", i["rss"]["talvik"].text(),
                     peers(i["rss"]),
                     "", "", ""))
        t = i["ring"].median()
        rows.append(("ringing: CPU, %% of one core (%s s)" % r["args"].ring, i["ring"].text(),
                     "players called %s times a round" % "/".join(str(p) for p in i["plays"]),
                     "", "<= 1 %", met(t <= 1 if t is not None else None)))
    lat = r.get("latency")
    if lat:
        def stats(values):
            seen = [v for v in values if v is not None]
            return seen, len(values) - len(seen)
        t, t_lost = stats(lat["talvik"])
        sh, sh_lost = stats(lat["shell"])
        fl, fl_lost = stats(lat.get("floor", []))
        tm, shm = percentile(t, 50), percentile(sh, 50)
        fm = percentile(fl, 50)
        # The floor: one thread that receives and hands each datagram to
        # GDBus as a Notify call.
        q = ratio(tm, fm)

        def floor(p):
            return "; bare receive -> Notify %s" % ("%.2f" % percentile(fl, p) if fl else "n/a")
        rows.append(("page latency: median (ms)", "%.2f" % tm if t else "n/a",
                     "shell receiver %s" % ("%.2f" % shm if sh else "n/a") + floor(50),
                     "%.2f x floor" % q if q else "n/a",
                     "<= 1.15 x floor", met(q <= 1.15 if q else None)))
        for p in (90, 99):
            tp, sp = percentile(t, p), percentile(sh, p)
            rows.append(("page latency: p%d (ms)" % p, "%.2f" % tp if t else "n/a",
                         "shell receiver %s" % ("%.2f" % sp if sh else "n/a") + floor(p), "",
                         "< 5 ms" if p == 99 else "",
                         met(tp < 5 if tp is not None else None) if p == 99 else ""))
        rows.append(("page latency: first page, max (ms)",
                     "%.2f, %.2f" % (lat["talvik"][0] or float("nan"), max(t)) if t else "n/a",
                     "shell receiver %.2f, %.2f" % (lat["shell"][0] or float("nan"), max(sh))
                     if sh else "", "", "", ""))
        rows.append(("page latency: pages without Notify", "%d of %d" % (t_lost, len(lat["talvik"])),
                     "shell receiver %d of %d; bare receive -> Notify %d of %d" % (
                         sh_lost, len(lat["shell"]), fl_lost, len(lat.get("floor", []))),
                     "", "", ""))
    rc = r.get("receive")
    if rc:
        bare = rc.get("BareRecvfrom", Figure([]))
        console = rc.get("ConsoleReceive", Figure([]))
        listener = rc.get("ListenerReceive", Figure([]))
        q = ratio(console.median(), bare.median())
        rows.append(("receive rate: whole headless console (datagrams/s)", console.text(),
                     "bare recvfrom %s; listener only %s" % (bare.text(), listener.text()),
                     "%.2f x bare" % q if q else "n/a", ">= 0.5 x bare",
                     met(q >= 0.5 if q else None)))
    return rows


def table(rows, header=("Figure", "Talvik", "Peers (same run)", "Ratio", "Target", "Met")):
    widths = [max(len(str(row[i])) for row in [header] + rows) for i in range(len(header))]

    def line(row):
        return "| " + " | ".join(str(c).ljust(w) for c, w in zip(row, widths)) + " |"
    out = [line(header), "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    out += [line(row) for row in rows]
    return "\n".join(out)


def report(r):
    lines = []
    m = r["machine"]
    lines.append("Run %s, `%s`, %.0f s." % (r["when"], r["command"], r["duration"]))
    lines.append("")
    lines.append("Machine: %s cores (nproc), %s, %s memory, Debian %s, Linux %s; "
                 "load average %s at the start, %s at the end." % (
                     m["nproc"], m["cpu"], m["memory"], m["debian"], m["kernel"],
                     r["load_start"], r["load_end"]))
    lines.append("Peers and desktop: %s." % m["packages"])
    lines.append("")
    a = r["args"]
    lines.append("Medians with [min..max] over %d start-up runs, %d idle/ringing rounds, "
                 "%d pages per receiver (550-750 ms apart) and 5 repetitions of each receive-rate "
                 "benchmark." % (a.runs, a.rounds, a.pages))
    lines.append("")
    lines.append(table(build_rows(r)))
    micro = r.get("micro")
    if micro:
        lines.append("")
        lines.append(table([(name, fig.text()) for name, fig in sorted(micro.items())],
                           header=("Micro-benchmark", "CPU ns per call")))
    notes = list(r.get("errors", []))
    if r.get("idle"):
        notes += sorted(set(r["idle"]["notes"]))
    if notes:
        lines.append("")
        lines += ["Note: " + n for n in notes]
    return "\n".join(lines)


BEGIN = "<!-- side-by-side: begin (written by bench/side_by_side.py) -->"
END = "<!-- side-by-side: end -->"


def write_doc(path, text):
    try:
        with open(path) as f:
            doc = f.read()
    except FileNotFoundError:
        doc = "# Benchmarks\n\n%s\n%s\n" % (BEGIN, END)
    if BEGIN not in doc or END not in doc:
        doc = doc.rstrip("\n") + "\n\n%s\n%s\n" % (BEGIN, END)
    head, rest = doc.split(BEGIN, 1)
    _, tail = rest.split(END, 1)
    with open(path, "w") as f:
        f.write(head + BEGIN + "\n" + text + "\n" + END + tail)


# ---------------------------------------------------------------- main

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    parser.add_argument("--runs", type=int, default=10, help="start-up runs per program")
    parser.add_argument("--rounds", type=int, default=3, help="idle and ringing rounds")
    parser.add_argument("--idle", type=float, default=20.0, help="idle span, s")
    parser.add_argument("--ring", type=float, default=30.0, help="ringing span, s")
    parser.add_argument("--pages", type=int, default=100, help="pages per receiver")
    parser.add_argument("--doc", default=os.path.join(ROOT, "docs", "benchmarks.md"))
    parser.add_argument("--no-doc", action="store_true")
    parser.add_argument("--only", default="startup,idle,latency,receive,micro",
                        help="phases to run, comma-separated")
    args = parser.parse_args()
    enter_private_network()
    stop_on_signals()

    build = os.path.abspath(args.build)
    tools = {"talvik": os.path.join(build, "talvik"),
             "bench": os.path.join(build, "bench", "talvik_bench"),
             "probe": os.path.join(build, "talvik_startup_probe"),
             "floor": os.path.join(build, "talvik_floor"),
             "notify_floor": os.path.join(build, "talvik_notify_floor")}
    for name, path in tools.items():
        if not os.access(path, os.X_OK):
            sys.exit("side_by_side: %s missing: build with -DTALVIK_BUILD_BENCH=ON" % path)
    phases = set(args.only.split(","))
    command = "make bench" if os.environ.get("MAKELEVEL") else " ".join(
        [os.path.relpath(__file__, ROOT)] + sys.argv[1:])

    r = {"args": args, "machine": machine(), "load_start": load_average(), "errors": [],
         "when": datetime.datetime.now().strftime("%Y-%m-%d %H:%M"), "command": command}
    t0 = time.monotonic()

    def attempt(name, fn):
        if name not in phases:
            return
        print("%s ..." % name, flush=True)
        try:
            r[name] = fn()
        except (BenchError, harness.HarnessError, subprocess.SubprocessError, OSError,
                KeyError, ValueError) as e:
            r["errors"].append("%s could not be measured: %s" % (name, e))
            print("  %s could not be measured: %s" % (name, e), flush=True)

    # Receive rates first: they need port 7777 and no desktop.
    attempt("receive", lambda: phase_receive(tools, 5))
    attempt("micro", lambda: phase_micro(tools))
    with tempfile.TemporaryDirectory(prefix="talvik-bench-") as scratch:
        player_log = os.path.join(scratch, "players.log")
        make_players(os.path.join(scratch, "players"), player_log)
        with BenchDesktop(os.path.join(scratch, "players")) as desktop:
            attempt("startup", lambda: phase_startup(desktop, tools, args.runs))
            attempt("idle", lambda: phase_idle_and_ring(desktop, tools, args.rounds, args.idle,
                                                        args.ring, player_log))
            attempt("latency", lambda: phase_latency(desktop, tools, args.pages))
    r["duration"] = time.monotonic() - t0
    r["load_end"] = load_average()
    text = report(r)
    print()
    print(text)
    if not args.no_doc:
        write_doc(args.doc, text)
        print("\n(written to %s)" % os.path.relpath(args.doc, ROOT))
    return 1 if r["errors"] else 0


if __name__ == "__main__":
    sys.exit(main())
