# SPDX-License-Identifier: MIT
"""What the packaging checks share: a failure list, running a tool, and an
install of the build into a scratch folder."""
import contextlib
import os
import subprocess
import sys
import tempfile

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
