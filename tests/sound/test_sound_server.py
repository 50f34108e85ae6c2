#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The alert sound on a real sound server: a private PulseAudio with a null
sink, recorded from the sink's monitor with parec while the alert sounds
once (beep_probe). With paplay and aplay on PATH, then each alone, the
recording must be the sound that player is meant to play, of the level and
length it has when played directly; never noise (aplay given an Ogg file
plays its bytes as loud raw samples for about two seconds).

Usage: test_sound_server.py BEEP_PROBE CHIME. Exits 77 (skipped) when
PulseAudio cannot be started here.
"""
import array
import math
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

THEME_SOUND = "/usr/share/sounds/freedesktop/stereo/complete.oga"
RATE = 22050
SINK = "talvik_probe"
PATIENCE = 30  # seconds, for a loaded machine
WAYS = {0: "paplay", 1: "aplay", 2: "canberra-gtk-play", 3: "the bell"}


def skip(reason):
    print("SKIP: " + reason, flush=True)
    sys.exit(77)


class Server:
    """pulseaudio with one null sink, in a private runtime folder."""

    def __init__(self, tmp):
        self.tmp = tmp
        run = os.path.join(tmp, "run")
        os.mkdir(run, 0o700)
        socket = os.path.join(run, "native")
        self.env = dict(os.environ, HOME=tmp, XDG_RUNTIME_DIR=run, PULSE_SERVER="unix:" + socket)
        self.env.pop("DISPLAY", None)
        self.log = open(os.path.join(tmp, "pulseaudio.log"), "w")
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--disable-shm=yes", "--log-target=stderr",
             "-L", f"module-null-sink sink_name={SINK}",
             "-L", f"module-native-protocol-unix socket={socket} auth-anonymous=1"],
            env=self.env, stdout=self.log, stderr=subprocess.STDOUT)

    def ready(self):
        deadline = time.monotonic() + PATIENCE
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                return False
            info = subprocess.run(["pactl", "set-default-sink", SINK], env=self.env,
                                  capture_output=True, timeout=PATIENCE)
            if info.returncode == 0:
                return True
            time.sleep(0.1)
        return False

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(PATIENCE)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


def record(server, play, name):
    """Mono 16-bit samples of the sink while play() runs; play's result."""
    path = os.path.join(server.tmp, name + ".raw")
    with open(path, "wb") as out:
        parec = subprocess.Popen(["parec", "-d", SINK + ".monitor", "--raw", "--format=s16le",
                                  f"--rate={RATE}", "--channels=1", "--latency-msec=20"],
                                 env=server.env, stdout=out)
        try:
            # The monitor streams silence at once: data means it records.
            deadline = time.monotonic() + PATIENCE
            while os.path.getsize(path) == 0 and time.monotonic() < deadline:
                time.sleep(0.02)
            result = play()
            # What the sink still holds reaches the monitor within its latency.
            time.sleep(0.5)
        finally:
            parec.send_signal(signal.SIGINT)
            try:
                parec.wait(PATIENCE)
            except subprocess.TimeoutExpired:
                parec.kill()
                parec.wait()
    samples = array.array("h")
    with open(path, "rb") as f:
        data = f.read()
    samples.frombytes(data[:len(data) // 2 * 2])
    return result, samples


def measure(samples):
    """(length in seconds of the sound, its RMS level in dBFS over that
    span, its peak in dBFS), from 10 ms windows louder than -50 dBFS."""
    window = RATE // 100
    loud = []
    for start in range(0, len(samples) - window + 1, window):
        chunk = samples[start:start + window]
        rms = math.sqrt(sum(s * s for s in chunk) / window) / 32768
        loud.append(rms > 10 ** (-50 / 20))
    if not any(loud):
        return 0.0, -math.inf, -math.inf
    first = loud.index(True)
    last = len(loud) - 1 - loud[::-1].index(True)
    span = samples[first * window:(last + 1) * window]
    rms = math.sqrt(sum(s * s for s in span) / len(span)) / 32768
    peak = max(abs(s) for s in span) / 32768
    return (last - first + 1) / 100, 20 * math.log10(rms), 20 * math.log10(max(peak, 1e-9))


def player_folder(tmp, players):
    """A PATH of exactly these players (links to the real ones)."""
    folder = tempfile.mkdtemp(dir=tmp, prefix="players-")
    for player in players:
        os.symlink(shutil.which(player), os.path.join(folder, player))
    return folder


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    probe, chime = sys.argv[1], sys.argv[2]
    for tool in ("pulseaudio", "pactl", "parec", "paplay", "aplay"):
        if not shutil.which(tool):
            skip(f"{tool} is not installed (tools/install-deps.sh test installs it)")
    if not os.path.isfile(THEME_SOUND):
        skip(f"no {THEME_SOUND}")

    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)
            print("FAIL: " + what, flush=True)

    with tempfile.TemporaryDirectory(prefix="talvik-sound-") as tmp:
        server = Server(tmp)
        try:
            if not server.ready():
                server.stop()
                with open(os.path.join(tmp, "pulseaudio.log")) as log:
                    skip("PulseAudio did not start here:\n" + log.read()[-2000:])

            def direct(sound):
                return lambda: subprocess.run(["paplay", sound], env=server.env,
                                              timeout=PATIENCE).returncode

            references = {}
            for name, sound in (("theme", THEME_SOUND), ("chime", chime)):
                code, samples = record(server, direct(sound), "direct-" + name)
                references[name] = measure(samples)
                print(f"{name} played directly: {references[name][0]:.2f} s, "
                      f"{references[name][1]:.1f} dBFS RMS, peak {references[name][2]:.1f} dBFS")
                if code != 0 or references[name][0] == 0:
                    skip(f"paplay {sound} sounds nothing on the null sink")

            cases = [
                ("paplay and aplay", ["paplay", "aplay"], 0, "theme"),
                ("paplay alone", ["paplay"], 0, "theme"),
                ("aplay alone", ["aplay"], 1, "chime"),
            ]
            for name, players, way, sound in cases:
                env = dict(server.env, PATH=player_folder(tmp, players))

                def beep():
                    return subprocess.run([probe], env=env, stdout=subprocess.DEVNULL,
                                          timeout=PATIENCE).returncode

                code, samples = record(server, beep, name.replace(" ", "-"))
                length, level, peak = measure(samples)
                # The peak is a figure only: a sink starved of CPU clicks once
                # now and then; noise shows in the level and the length.
                ref_length, ref_level, _ = references[sound]
                print(f"{name}: {WAYS.get(code, code)} sounded, {length:.2f} s, "
                      f"{level:.1f} dBFS RMS, peak {peak:.1f} dBFS", flush=True)
                check(code == way, f"{name}: {WAYS.get(code, code)} sounded, not {WAYS[way]}")
                check(abs(length - ref_length) <= 0.15 + 0.25 * ref_length,
                      f"{name}: {length:.2f} s of sound, the {sound} lasts {ref_length:.2f} s")
                check(abs(level - ref_level) <= 3,
                      f"{name}: {level:.1f} dBFS, the {sound} is {ref_level:.1f} dBFS")
        finally:
            server.stop()

    print(f"{len(failures)} check(s) failed" if failures else "all checks passed", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
