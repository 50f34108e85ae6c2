# SPDX-License-Identifier: MIT
"""The Debian package (`make deb`): built in a build of its own, linted,
installed and purged in a scratch root, and on a throwaway CI machine for
real."""
import glob
import gzip
import os
import re
import shutil
import subprocess
import tempfile
import time
import xml.etree.ElementTree as ET

from packaging_common import BUILD_TIMEOUT, Checker, expected_files, files_under, run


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
        for page_path in glob.glob(f"{unpacked}/usr/share/man/**/talvik.1.gz", recursive=True):
            with gzip.open(page_path, "rt", encoding="utf-8") as page:
                c.check(f'"talvik {args.release}"' in page.read(),
                        f"the package's {os.path.relpath(page_path, unpacked)} is not for "
                        f"talvik {args.release}")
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
