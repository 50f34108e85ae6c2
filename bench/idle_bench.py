#!/usr/bin/python3
"""Start-up and idle cost of the real program under Xvfb.

For each run: starts build/talvik on a private desktop (Xvfb, openbox, a
session bus and a notification daemon, as in the program tests) and takes,
from X events seen by a watcher connected before the exec:
  mapped     exec -> the TALVIK window's MapNotify
  drawn      exec -> the first DamageNotify after which the window holds
             light (text) pixels: the first frame on screen
The same is measured for bench/gl_floor.cpp, built here with g++: a bare GLFW
window with a GL context, the platform's floor under whatever Talvik adds.
Then, on the last run, it leaves the program alone and reads from /proc:
  idle CPU   utime+stime (/proc/PID/stat) and on-CPU time of every thread
             (/proc/PID/task/*/schedstat, ns) over the idle span, as % of one core
  memory     VmRSS and RssAnon (/proc/PID/status)
The target for idle CPU is under 0.05 % of one core.

Usage: bench/idle_bench.py [TALVIK_BINARY] [--runs N] [--idle SECONDS]
Needs python3-xlib (tools/install-deps.sh bench).
"""

import argparse
import glob
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "program"))
import harness  # noqa: E402

from Xlib import X, display as xdisplay  # noqa: E402
from Xlib.ext import damage  # noqa: E402


def watch_start(desktop, binary, timeout=30.0):
    """Starts the program; returns (talvik, seconds to map, seconds to first frame)."""
    d = xdisplay.Display(desktop.display)
    try:
        root = d.screen().root
        d.damage_query_version()  # the extension must be greeted before use
        root.change_attributes(event_mask=X.SubstructureNotifyMask)
        d.sync()
        talvik = harness.Talvik(desktop, binary)
        t0 = time.monotonic()
        talvik.start()
        mapped = drawn = None
        target = None
        deadline = t0 + timeout
        while drawn is None and time.monotonic() < deadline:
            if not d.pending_events():
                time.sleep(0.0005)
                continue
            event = d.next_event()
            now = time.monotonic()
            if event.type == X.CreateNotify and event.parent == root:
                # Every new top-level: watch its own map, before it can map.
                event.window.change_attributes(event_mask=X.StructureNotifyMask)
                d.sync()
            elif event.type == X.MapNotify and mapped is None:
                window = event.window
                try:
                    name = window.get_wm_name()
                except Exception:
                    name = None
                if name == "TALVIK":
                    mapped, target = now - t0, window
                    target.damage_create(damage.DamageReportRawRectangles)
                    d.sync()
            elif target is not None and event.type == d.extension_event.DamageNotify:
                # Damage also comes from the server (mapping, exposure); the
                # frame is there once the window shows light pixels.
                geometry = target.get_geometry()
                image = target.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap,
                                         0xFFFFFFFF)
                data = image.data
                if any(data[i] > 160 and data[i + 1] > 160 for i in range(0, len(data), 4)):
                    drawn = now - t0
        if drawn is None:
            talvik.stop()
            raise harness.HarnessError("the window was not drawn within %.0f s" % timeout)
        return talvik, mapped, drawn
    finally:
        d.close()


def build_floor():
    out = os.path.join(tempfile.mkdtemp(prefix="talvik-floor-"), "gl_floor")
    subprocess.run(["g++", "-O2", "-o", out, os.path.join(HERE, "gl_floor.cpp"), "-lglfw", "-lGL"],
                   check=True)
    return out


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])  # utime, stime
    return ticks / os.sysconf("SC_CLK_TCK")


def thread_ns(pid):
    total = 0
    for path in glob.glob("/proc/%d/task/*/schedstat" % pid):
        try:
            with open(path) as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total


def memory(pid):
    values = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "RssAnon", "RssFile", "Threads"):
                values[key] = rest.strip()
    return values


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("binary", nargs="?", default=os.path.join(HERE, "..", "build", "talvik"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle", type=float, default=20.0)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)

    floor_binary = build_floor()
    results = {binary: ([], []), floor_binary: ([], [])}
    with harness.Desktop() as desktop:
        for run in range(args.runs):
            for program in (floor_binary, binary):
                started, m, dr = watch_start(desktop, program)
                results[program][0].append(m * 1000)
                results[program][1].append(dr * 1000)
                started.wait_for_window()
                if program == binary and run == args.runs - 1:
                    talvik = started  # the last one stays for the idle span
                else:
                    started.close()
                    started.wait_exit()
                    started.stop()
        try:
            pid = talvik.process.pid
            time.sleep(2.0)  # let start-up work (first tuning, settle frames) finish
            cpu0, ns0, t0 = cpu_seconds(pid), thread_ns(pid), time.monotonic()
            time.sleep(args.idle)
            cpu1, ns1, t1 = cpu_seconds(pid), thread_ns(pid), time.monotonic()
            mem = memory(pid)
        finally:
            talvik.stop()

    span = t1 - t0
    print("runs: %d  binary: %s" % (args.runs, binary))
    for program, label in ((binary, "talvik"), (floor_binary, "bare GLFW+GL floor")):
        mapped, drawn = results[program]
        print("%-20s exec -> mapped: median %6.1f ms (min %6.1f, max %6.1f); "
              "-> first frame: median %6.1f ms (min %6.1f, max %6.1f)" %
              (label, statistics.median(mapped), min(mapped), max(mapped),
               statistics.median(drawn), min(drawn), max(drawn)))
    print("idle %.1f s: utime+stime %.3f s = %.3f %% of one core" %
          (span, cpu1 - cpu0, 100.0 * (cpu1 - cpu0) / span))
    print("idle %.1f s: threads on CPU %.2f ms = %.4f %% of one core (target < 0.05 %%)" %
          (span, (ns1 - ns0) / 1e6, 100.0 * (ns1 - ns0) / 1e9 / span))
    print("memory: VmRSS %s, RssAnon %s, RssFile %s, threads %s" %
          (mem.get("VmRSS"), mem.get("RssAnon"), mem.get("RssFile"), mem.get("Threads")))


if __name__ == "__main__":
    main()
