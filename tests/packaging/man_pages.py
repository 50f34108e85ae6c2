# SPDX-License-Identifier: MIT
"""The manual pages an install puts down."""
import os
import re

from packaging_common import Checker, installed, run


def render_man(page):
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MAN_KEEP_FORMATTING="")
    return run(["man", "--warnings", "-l", page], env=env)


def check_man_page(args):
    c = Checker()
    with installed(args) as (destdir, prefix):
        page = f"{destdir}{prefix}/share/man/man1/talvik.1.gz"
        result = render_man(page)
        c.check(result.returncode == 0, f"man exits {result.returncode}")
        c.check(not result.stderr.strip(), f"man warns:\n{result.stderr}")
        text = result.stdout
        c.check(re.search(r"^NAME\n\s+talvik - ", text, re.M) is not None, "no NAME line")
        c.check(f"talvik {args.version}" in text, f"the footer does not say version {args.version}")
        long_lines = [line for line in text.splitlines() if len(line) > 80]
        c.check(not long_lines, f"lines wider than the terminal: {long_lines}")
    return c.done()


def check_man_covers_help(args):
    """Every subcommand and option that `talvik --help` lists is in the
    manual page."""
    c = Checker()
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    help_run = run([os.path.join(args.build, "talvik"), "--help"], env=env, timeout=60)
    c.check(help_run.returncode == 0, f"talvik --help exits {help_run.returncode}")
    with installed(args) as (destdir, prefix):
        manual = render_man(f"{destdir}{prefix}/share/man/man1/talvik.1.gz").stdout
    options = set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", help_run.stdout))
    commands = set(re.findall(r"\btalvik ([a-z]+)\b", help_run.stdout))
    c.check(options, "--help lists no option")
    for option in sorted(options):
        c.check(option in manual, f"{option} is not in the manual page")
    for command in sorted(commands):
        c.check(f"talvik {command}" in manual, f"talvik {command} is not in the manual page")
    return c.done()
