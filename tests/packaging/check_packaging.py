#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks what `make install` and `make deb` put on a system.

Each subcommand is one test: it installs from the build into a scratch
folder (or builds the package) and checks the result with the tools a
desktop, a software centre, man and Debian use. Every failure found is
reported; the exit status is 1 if there was any.
"""
import argparse
import configparser
import os
import re
import struct
import sys
import tempfile
import xml.etree.ElementTree as ET

from deb_package import check_deb
from man_pages import check_man_covers_help, check_man_page, check_man_translations
from packaging_common import (ICON_SIZES, Checker, expected_files, files_under, firewall_files,
                              install, installed, kept_manifest, run)


# --- make install -----------------------------------------------------------

def check_install_tree(args):
    """Each prefix holds exactly the listed files with the right modes, and
    the uninstall removes every one of them."""
    c = Checker()
    cases = [
        ("configured prefix", None, args.prefix),
        ("/usr, as distributions install", "/usr", "/usr"),
        ("a prefix of its own", "/opt/talvik", "/opt/talvik"),
    ]
    for name, override, prefix in cases:
        with kept_manifest(args.build), tempfile.TemporaryDirectory() as destdir:
            install(args, destdir, override)
            found = files_under(destdir)
            want = expected_files(args, prefix)
            c.check(not (want - found), f"{name}: missing {sorted(want - found)}")
            c.check(not (found - want), f"{name}: not on the list {sorted(found - want)}")
            for path in sorted(found & want):
                mode = os.stat(destdir + path).st_mode & 0o777
                wanted = 0o755 if path.endswith("/bin/talvik") else 0o644
                c.check(mode == wanted, f"{name}: {path} has mode {mode:o}, not {wanted:o}")

            uninstall = run(["cmake", f"-DMANIFEST={args.build}/install_manifest.txt",
                             "-P", os.path.join(args.source, "cmake/uninstall.cmake")],
                            env=dict(os.environ, DESTDIR=destdir))
            c.check(uninstall.returncode == 0,
                    f"{name}: uninstall failed: {uninstall.stdout}{uninstall.stderr}")
            left = files_under(destdir)
            c.check(not left, f"{name}: uninstall left {sorted(left)}")
    return c.done()


def desktop_entry(path):
    """The keys of a desktop entry file (it has one group)."""
    entry = {}
    with open(path) as f:
        for line in f:
            key, sep, value = line.rstrip("\n").partition("=")
            if sep and not line.startswith("#"):
                entry[key] = value
    return entry


def check_desktop_entry(args):
    c = Checker()
    with installed(args) as (destdir, prefix):
        path = f"{destdir}{prefix}/share/applications/{args.app_id}.desktop"
        result = run(["desktop-file-validate", path])
        print(result.stdout + result.stderr)
        c.check(result.returncode == 0 and not (result.stdout + result.stderr).strip(),
                "desktop-file-validate reports problems")
        entry = desktop_entry(path)
        # GNOME lists the program under its notification settings.
        c.check(entry.get("X-GNOME-UsesNotifications") == "true",
                "X-GNOME-UsesNotifications is not true")
        # The menu starts a program the install put down, with an icon it put
        # down in every size.
        program = entry.get("Exec", "").split(" ")[0]
        c.check(os.path.isfile(f"{destdir}{prefix}/bin/{program}"),
                f"Exec={entry.get('Exec')} names no installed program")
        for size in ICON_SIZES:
            icon = f"{destdir}{prefix}/share/icons/hicolor/{size}x{size}/apps/{entry.get('Icon')}.png"
            c.check(os.path.isfile(icon), f"Icon={entry.get('Icon')}: no {size}x{size} icon")
    return c.done()


def check_metainfo(args):
    c = Checker()
    with installed(args) as (destdir, prefix):
        path = f"{destdir}{prefix}/share/metainfo/{args.app_id}.metainfo.xml"
        result = run(["appstreamcli", "validate", "--no-net", "--pedantic", "--explain", path])
        print(result.stdout + result.stderr)
        c.check(result.returncode == 0, "appstreamcli validate fails")
        c.check(not re.search(r"^[EW]: ", result.stdout, re.M), "appstreamcli warns")

        root = ET.parse(path).getroot()
        c.check(root.findtext("id") == args.app_id, f"id is {root.findtext('id')}")
        launchable = root.findtext("launchable")
        c.check(os.path.isfile(f"{destdir}{prefix}/share/applications/{launchable}"),
                f"launchable {launchable} is not installed")
        binary = root.findtext("provides/binary")
        c.check(os.path.isfile(f"{destdir}{prefix}/bin/{binary}"),
                f"provided binary {binary} is not installed")
        releases = [r.get("version") for r in root.findall("releases/release")]
        c.check(releases == [args.version],
                f"releases {releases}, but this build is version {args.version}")
        with open(os.path.join(args.source, "LICENSE")) as f:
            licence_kind = f.readline().split()[0]
        c.check(root.findtext("project_license") == licence_kind,
                f"project_license {root.findtext('project_license')}, LICENSE is {licence_kind}")
        # The screenshots are the ones in docs/, published on the product site.
        images = [i.text.strip() for i in root.findall("screenshots/screenshot/image")]
        c.check(len(images) == 3, f"{len(images)} screenshots, not one per tab")
        for url in images:
            name = url.rsplit("/", 1)[-1]
            c.check(url.startswith("https://") and
                    os.path.isfile(os.path.join(args.source, "docs", name)),
                    f"screenshot {url} is not one of docs/")
    return c.done()


def check_firewall(args):
    """The firewall files let UDP port 7777 in, in the formats ufw and
    firewalld read, named as the README tells the user to allow them."""
    c = Checker()
    for prefix in ("/usr", "/usr/local", "/opt/talvik"):
        with kept_manifest(args.build), tempfile.TemporaryDirectory() as destdir:
            install(args, destdir, prefix)
            ufw, firewalld = firewall_files(prefix)
            profile = configparser.ConfigParser(interpolation=None)
            profile.read(destdir + ufw)
            c.check(profile.sections() == ["Talvik"],
                    f"{prefix}: ufw profile sections {profile.sections()}, not [Talvik]")
            if profile.has_section("Talvik"):
                app = profile["Talvik"]
                c.check(app.get("ports") == "7777/udp", f"{prefix}: ufw ports {app.get('ports')}")
                c.check(bool(app.get("title")) and bool(app.get("description")),
                        f"{prefix}: the ufw profile lacks a title or description")
            c.check(os.path.basename(firewalld) == "talvik.xml",
                    f"{prefix}: the service is {firewalld}, not talvik (talvik.xml)")
            root = ET.parse(destdir + firewalld).getroot()
            ports = [(p.get("protocol"), p.get("port")) for p in root.findall("port")]
            c.check(root.tag == "service" and ports == [("udp", "7777")],
                    f"{prefix}: firewalld service {root.tag} with ports {ports}")
            c.check(bool(root.findtext("short")), f"{prefix}: the service has no short name")
    readme = open(os.path.join(args.source, "README.md")).read()
    for command in ("sudo ufw allow Talvik", "sudo firewall-cmd --add-service=talvik"):
        c.check(command in readme, f"the README does not say {command!r}")
    return c.done()


def check_setup_lock(args):
    """tools/install-deps.sh waits for apt's lock (a desktop's updater often
    holds it) instead of failing at once: every apt-get it runs is given a
    bounded lock timeout. Run with stand-ins for dpkg-query (every package
    missing) and apt-get (records its arguments)."""
    c = Checker()
    with tempfile.TemporaryDirectory() as fake:
        calls = os.path.join(fake, "calls")
        for name, body in (("dpkg-query", "exit 1"),
                           ("apt-get", f'echo "$*" >> {calls}; exit 0'),
                           ("sudo", 'exec "$@"')):
            with open(os.path.join(fake, name), "w") as f:
                f.write("#!/bin/sh\n" + body + "\n")
            os.chmod(os.path.join(fake, name), 0o755)
        env = dict(os.environ, PATH=fake + ":/usr/bin:/bin")
        result = run(["sh", os.path.join(args.source, "tools/install-deps.sh"), "run"], env=env)
        c.check(result.returncode == 0, f"install-deps.sh exits {result.returncode}: "
                                        f"{result.stdout}{result.stderr}")
        with open(calls) as f:
            lines = f.read().splitlines()
        c.check(any(" install " in f" {line} " for line in lines), f"no apt-get install: {lines}")
        for line in lines:
            match = re.search(r"-o DPkg::Lock::Timeout=(\d+)", line)
            c.check(match is not None and 60 <= int(match.group(1)) <= 900,
                    f"apt-get {line} does not wait a bounded time for the lock")
    return c.done()



def png_facts(path):
    """(width, height, bit depth, colour type, has an sRGB chunk)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    pos, facts, srgb = 8, None, False
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            facts = [width, height, depth, colour]
        elif kind == b"sRGB":
            srgb = True
        elif kind == b"IDAT":
            break
        pos += 12 + length
    return tuple(facts + [srgb]) if facts else None


def check_icons(args):
    c = Checker()
    with installed(args) as (destdir, prefix):
        for size in ICON_SIZES:
            path = f"{destdir}{prefix}/share/icons/hicolor/{size}x{size}/apps/{args.app_id}.png"
            facts = png_facts(path) if os.path.isfile(path) else None
            c.check(facts == (size, size, 8, 6, True),
                    f"{size}x{size} icon is {facts}, not {size}x{size} 8-bit RGBA sRGB")
    return c.done()


CHECKS = {
    "install-tree": check_install_tree,
    "desktop-entry": check_desktop_entry,
    "metainfo": check_metainfo,
    "man-page": check_man_page,
    "firewall": check_firewall,
    "setup-lock": check_setup_lock,
    "man-covers-help": check_man_covers_help,
    "man-translations": check_man_translations,
    "icons": check_icons,
    "deb": check_deb,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("check", choices=sorted(CHECKS))
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--prefix", required=True, help="the build's CMAKE_INSTALL_PREFIX")
    parser.add_argument("--app-id", required=True)
    parser.add_argument("--version", required=True, help="the build's TALVIK_VERSION")
    parser.add_argument("--release", required=True, help="the release in VERSION")
    args = parser.parse_args()
    return CHECKS[args.check](args)


if __name__ == "__main__":
    sys.exit(main())
