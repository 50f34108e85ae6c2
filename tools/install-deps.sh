#!/bin/sh
# Installs the Debian packages a target needs, and only those still missing.
# Usage: tools/install-deps.sh run|test|bench|fuzz|deb
set -eu

# gettext: msgfmt compiles the translations and translates the menu entry
# and the AppStream record; po4a translates the manual page.
build="build-essential cmake pkg-config libgtk-3-dev libglib2.0-dev libgdk-pixbuf-2.0-dev libstb-dev
  gettext po4a xdg-utils sound-theme-freedesktop fonts-dejavu-core fonts-freefont-ttf"
# The bubbles are tested on three notification servers (notification-daemon,
# dunst, xfce4-notifyd). The test set also holds a headless GNOME Shell, the
# desktop most Debian users run (Wayland, and X11 through Xwayland's sibling
# Xvfb); gjs must be named, or nothing owns org.freedesktop.Notifications in
# the shell.
test="libgtest-dev libgmock-dev xvfb xauth xdotool x11-utils x11-xserver-utils imagemagick
  openbox dbus dbus-bin dbus-daemon notification-daemon dunst xfce4-notifyd libnotify-bin
  python3 python3-dbus python3-gi gir1.2-glib-2.0 socat iproute2 procps psmisc wmctrl
  python3-xlib jq at-spi2-core python3-pyatspi gir1.2-atspi-2.0 pango1.0-tools fonts-noto-core
  fonts-noto-color-emoji xclip iptables pulseaudio pulseaudio-utils alsa-utils libasound2-plugins
  gnome-shell gjs xwayland dconf-cli"
# What bench/side_by_side.py builds and runs besides the test tools: the
# micro-benchmarks, the peers it compares with, the start-up probe's XDamage
# and unshare for its private network.
bench="libbenchmark-dev libxdamage-dev iptux zenity util-linux"
# clang with its sanitizer and libFuzzer runtimes, and llvm-symbolizer for
# readable reports, all of one LLVM release (the Makefile's LLVM_VERSION).
llvm="${LLVM_VERSION:-14}"
fuzz="clang-$llvm libclang-rt-$llvm-dev llvm-$llvm"
# Building the Debian package (dpkg-shlibdeps; CPack asks `file` what is a program),
# and checking it and the install: lintian, desktop-file-validate, appstreamcli, man.
deb="dpkg-dev file"
package_checks="lintian desktop-file-utils appstream man-db groff-base binutils"

case "${1:-run}" in
  run) want="$build" ;;
  test) want="$build $test $deb $package_checks" ;;
  deb) want="$build $deb" ;;
  bench) want="$build $test $bench" ;;
  fuzz) want="$build $test $fuzz" ;;
  *) echo "usage: $0 run|test|bench|fuzz|deb" >&2; exit 2 ;;
esac

missing=""
for pkg in $want; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $pkg"
  fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
echo "Installing:$missing"
# A desktop's updater often holds apt's lock for a while: wait for it, up to
# five minutes, instead of failing at once.
wait_lock="-o DPkg::Lock::Timeout=${APT_LOCK_TIMEOUT:-300}"
# A fresh machine may have empty package lists.
if ! ls /var/lib/apt/lists/*_Packages >/dev/null 2>&1; then
  $sudo apt-get $wait_lock update -q
fi
if ! $sudo env DEBIAN_FRONTEND=noninteractive apt-get $wait_lock install -y -q --no-install-recommends $missing; then
  # Stale lists: refresh once and try again.
  $sudo apt-get $wait_lock update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get $wait_lock install -y -q --no-install-recommends $missing
fi
