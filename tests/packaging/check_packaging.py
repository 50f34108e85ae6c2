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
import contextlib
import gzip
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)
# Long enough for a whole build of the package on a loaded two-core machine.
BUILD_TIMEOUT = 3000
TOOL_TIMEOUT = 600


class Checker:
    def __init__(self):
        self.failures = []

    def check(self, ok, what):
        if not ok:
            self.failures.append(what)
            print(f"FAIL: {what}", flush=True)
        return ok

    def done(self):
        if self.failures:
            print(f"{len(self.failures)} check(s) failed", flush=True)
            return 1
        print("all checks passed", flush=True)
        return 0


def run(cmd, timeout=TOOL_TIMEOUT, env=None, **kwargs):
    print("$ " + " ".join(cmd), flush=True)
    return subprocess.run(cmd, capture_output=True, text=True, timeout=timeout,
                          env=env, **kwargs)


def firewall_files(prefix):
    """(ufw profile, firewalld service) as an install under PREFIX puts
    them: where ufw and firewalld read them for a system prefix, under
    share/talvik/firewall for any other."""
    if prefix == "/usr":
        return "/etc/ufw/applications.d/talvik", "/usr/lib/firewalld/services/talvik.xml"
    if prefix == "/usr/local":
        return "/etc/ufw/applications.d/talvik", "/etc/firewalld/services/talvik.xml"
    own = os.path.join(prefix, "share/talvik/firewall")
    return os.path.join(own, "talvik"), os.path.join(own, "talvik.xml")


def expected_files(args, prefix):
    """The install list, as absolute paths under PREFIX."""
    ufw, firewalld = firewall_files(prefix)
    paths = set()
    with open(os.path.join(args.source, "tests/packaging/installed_files.txt")) as listing:
        for line in listing:
            line = line.strip()
            if line and not line.startswith("#"):
                name = line.format(app_id=args.app_id, ufw_profile=ufw,
                                   firewalld_service=firewalld)
                paths.add(os.path.join(prefix, name))
    return paths


def files_under(root):
    """Every file and symbolic link under ROOT, as absolute paths in it."""
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            found.add("/" + os.path.relpath(os.path.join(folder, name), root))
    return found


@contextlib.contextmanager
def kept_manifest(build):
    """cmake --install rewrites the build's install manifest, which
    `make uninstall` reads: a scratch install must not replace the record of
    a real one."""
    manifest = os.path.join(build, "install_manifest.txt")
    saved = None
    if os.path.exists(manifest):
        with open(manifest, "rb") as f:
            saved = f.read()
    try:
        yield
    finally:
        if saved is None:
            with contextlib.suppress(FileNotFoundError):
                os.remove(manifest)
        else:
            with open(manifest, "wb") as f:
                f.write(saved)


def install(args, destdir, prefix=None):
    cmd = ["cmake", "--install", args.build]
    if prefix:
        cmd += ["--prefix", prefix]
    result = run(cmd, env=dict(os.environ, DESTDIR=destdir))
    if result.returncode != 0:
        sys.exit(f"install failed:\n{result.stdout}{result.stderr}")


@contextlib.contextmanager
def installed(args):
    """The default install in a scratch DESTDIR; yields (destdir, prefix)."""
    with kept_manifest(args.build), tempfile.TemporaryDirectory() as destdir:
        install(args, destdir)
        yield destdir, args.prefix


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


# --- make deb ---------------------------------------------------------------

def needed_libraries(binary):
    result = run(["readelf", "-d", binary])
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", result.stdout)


def package_of_library(soname):
    """The Debian package that holds the system's SONAME, or None."""
    cache = run(["ldconfig", "-p"]).stdout
    paths = re.findall(rf"^\s+{re.escape(soname)} \(.*?\) => (\S+)$", cache, re.M)
    for path in paths:
        real = os.path.realpath(path)
        candidates = {path, real}
        for p in list(candidates):
            if p.startswith("/usr/lib/"):
                candidates.add(p[len("/usr"):])
            elif p.startswith("/lib/"):
                candidates.add("/usr" + p)
        for candidate in candidates:
            owner = run(["dpkg", "-S", candidate])
            if owner.returncode == 0:
                return owner.stdout.split(":")[0].split(",")[0].strip()
    return None


def dependency_names(field):
    return {alt.strip().split(" ")[0] for part in field.split(",") for alt in part.split("|")
            if alt.strip()}


def unmet_dependencies(field):
    """The clauses of a Depends field that no package on this machine meets:
    the machine the package was built on runs the program, so each should
    be met here."""
    unmet = []
    for clause in field.split(","):
        met = False
        for alternative in clause.split("|"):
            match = re.fullmatch(r"\s*([^\s(]+)\s*(?:\((<<|<=|=|>=|>>)\s*([^)]+)\))?\s*",
                                 alternative)
            if not match:
                continue
            name, relation, version = match.groups()
            query = run(["dpkg-query", "-W", "-f=${Status} ${Version}", name])
            status, _, installed = query.stdout.rpartition(" ")
            if query.returncode != 0 or not status.endswith("ok installed"):
                continue
            ops = {"<<": "lt", "<=": "le", "=": "eq", ">=": "ge", ">>": "gt"}
            if relation is None or run(["dpkg", "--compare-versions", installed,
                                        ops[relation], version.strip()]).returncode == 0:
                met = True
                break
        if not met:
            unmet.append(clause.strip())
    return unmet


def deb_files(deb):
    listing = run(["dpkg-deb", "-c", deb]).stdout
    files = set()
    for line in listing.splitlines():
        if line.startswith("-") or line.startswith("l"):
            name = line.split()[5]
            files.add(name[1:] if name.startswith(".") else name)
    return files


def dpkg(args_list):
    """dpkg, waiting up to ten minutes for the system's package lock when
    another install holds it (the test machine is shared)."""
    deadline = time.monotonic() + 600
    while True:
        result = run(["dpkg"] + args_list)
        if result.returncode == 0 or "lock" not in result.stderr or time.monotonic() > deadline:
            return result
        time.sleep(5)


def check_installed_program(c, where, talvik, version):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    try:
        result = run([talvik, "--version"], env=env, timeout=60)
    except subprocess.TimeoutExpired:
        c.check(False, f"{where}: talvik --version did not exit")
        return
    first = result.stdout.splitlines()[0] if result.stdout else ""
    c.check(result.returncode == 0 and first == f"talvik {version}",
            f"{where}: talvik --version exits {result.returncode} and prints {first!r}, "
            f"not 'talvik {version}'")


def scratch_install(c, deb, version, wanted):
    """dpkg installs and purges the package in an empty root of its own; the
    libraries are the host's."""
    root = tempfile.mkdtemp(prefix="talvik-root-")
    try:
        for folder in ("var/lib/dpkg/info", "var/lib/dpkg/updates"):
            os.makedirs(os.path.join(root, folder))
        open(os.path.join(root, "var/lib/dpkg/status"), "w").close()
        base = [f"--root={root}", "--force-depends", "--force-script-chrootless"]
        result = dpkg(base + ["-i", deb])
        print(result.stdout + result.stderr)
        if not c.check(result.returncode == 0, "scratch root: dpkg -i fails"):
            return
        found = {p for p in files_under(root) if not p.startswith("/var/lib/dpkg/")}
        c.check(found == wanted, f"scratch root: installed {sorted(found ^ wanted)} differ")
        check_installed_program(c, "scratch root", os.path.join(root, "usr/bin/talvik"), version)
        result = dpkg(base + ["--purge", "talvik"])
        print(result.stdout + result.stderr)
        c.check(result.returncode == 0, "scratch root: dpkg --purge fails")
        left = {p for p in files_under(root) if not p.startswith("/var/lib/dpkg/")}
        c.check(not left, f"scratch root: purge left {sorted(left)}")
    finally:
        shutil.rmtree(root, ignore_errors=True)


def system_install(c, deb, version):
    """A real install and purge, on a throwaway machine only (CI as root),
    and only when no Talvik package is installed already."""
    if os.geteuid() != 0 or not os.environ.get("CI"):
        print("system install: not on a throwaway CI machine; the scratch root serves")
        return
    if run(["dpkg-query", "-W", "-f=${Status}", "talvik"]).stdout.startswith("install"):
        print("system install: a talvik package is installed already; left alone")
        return
    result = dpkg(["-i", deb])
    print(result.stdout + result.stderr)
    if not c.check(result.returncode == 0, "system: dpkg -i fails (Depends not met?)"):
        dpkg(["--purge", "talvik"])
        return
    listed = [p for p in run(["dpkg", "-L", "talvik"]).stdout.splitlines()
              if os.path.isfile(p) or os.path.islink(p)]
    check_installed_program(c, "system", "/usr/bin/talvik", version)
    result = dpkg(["--purge", "talvik"])
    print(result.stdout + result.stderr)
    c.check(result.returncode == 0, "system: dpkg --purge fails")
    left = [p for p in listed if os.path.lexists(p)]
    c.check(not left, f"system: purge left {left}")
    status = run(["dpkg-query", "-W", "-f=${Status}", "talvik"]).stdout
    c.check("ok installed" not in status and "config-files" not in status,
            f"system: dpkg still has talvik as {status!r}")


def check_deb(args):
    c = Checker()
    build = os.path.join(args.build, "deb")
    result = subprocess.run([os.path.join(args.source, "tools/build-deb.sh"), build,
                             args.release, build],
                            stdout=subprocess.PIPE, text=True, timeout=BUILD_TIMEOUT)
    if not c.check(result.returncode == 0, "tools/build-deb.sh fails"):
        return c.done()
    deb = result.stdout.strip().splitlines()[-1]
    print(f"package: {deb}")

    def field(name):
        return run(["dpkg-deb", "-f", deb, name]).stdout.strip()

    c.check(field("Package") == "talvik", f"Package is {field('Package')}")
    c.check(field("Version") == args.release, f"Version {field('Version')}, not {args.release}")
    arch = run(["dpkg", "--print-architecture"]).stdout.strip()
    c.check(field("Architecture") == arch, f"Architecture {field('Architecture')}")
    print("Depends: " + field("Depends"))
    print("Recommends: " + field("Recommends"))

    # Depends names the package of every library the program links.
    with tempfile.TemporaryDirectory() as unpacked:
        run(["dpkg-deb", "-x", deb, unpacked])
        depends = dependency_names(field("Depends"))
        libraries = needed_libraries(os.path.join(unpacked, "usr/bin/talvik"))
        c.check(libraries, "the packaged program links no library at all")
        for soname in libraries:
            owner = package_of_library(soname)
            c.check(owner is not None and owner in depends,
                    f"{soname} comes from {owner}, which Depends does not name")
        # One number: the package's, the AppStream release's and the manual's.
        metainfo = ET.parse(f"{unpacked}/usr/share/metainfo/{args.app_id}.metainfo.xml")
        releases = [r.get("version") for r in metainfo.getroot().findall("releases/release")]
        c.check(releases == [args.release], f"the package's AppStream releases are {releases}")
        with gzip.open(f"{unpacked}/usr/share/man/man1/talvik.1.gz", "rt") as page:
            c.check(f'"talvik {args.release}"' in page.read(),
                    f"the package's manual page is not for talvik {args.release}")
    unmet = unmet_dependencies(field("Depends"))
    c.check(not unmet, f"Depends not met on the machine that built it: {unmet}")
    recommends = field("Recommends")
    c.check("sound-theme-freedesktop" in dependency_names(recommends),
            "the sound theme is not recommended")
    c.check(re.search(r"pulseaudio-utils\s*\|\s*alsa-utils", recommends) is not None,
            "no sound player is recommended")

    wanted = expected_files(args, "/usr") | {"/usr/share/doc/talvik/copyright",
                                             "/usr/share/doc/talvik/changelog.gz"}
    found = deb_files(deb)
    c.check(found == wanted, f"package files differ from the list: {sorted(found ^ wanted)}")

    conffiles = run(["dpkg-deb", "-I", deb, "conffiles"]).stdout.split()
    c.check(conffiles == ["/etc/ufw/applications.d/talvik"],
            f"conffiles are {conffiles}: what the package puts in /etc must be one")

    lint = run(["lintian", "--allow-root", "--fail-on", "error", "--display-info",
                "--tag-display-limit", "0", deb], timeout=BUILD_TIMEOUT)
    print("lintian:\n" + lint.stdout + lint.stderr)
    c.check(lint.returncode == 0, "lintian reports errors")

    scratch_install(c, deb, args.release, wanted)
    system_install(c, deb, args.release)
    return c.done()


CHECKS = {
    "install-tree": check_install_tree,
    "desktop-entry": check_desktop_entry,
    "metainfo": check_metainfo,
    "man-page": check_man_page,
    "firewall": check_firewall,
    "setup-lock": check_setup_lock,
    "man-covers-help": check_man_covers_help,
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
