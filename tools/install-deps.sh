#!/bin/sh
# Installs the Debian packages a target needs, and only those still missing.
# Usage: tools/install-deps.sh run|test|bench|fuzz
set -eu

build="build-essential cmake pkg-config libgtk-3-dev libnotify-dev libstb-dev xdg-utils
  sound-theme-freedesktop fonts-dejavu-core fonts-freefont-ttf"
test="libgtest-dev libgmock-dev xvfb xauth xdotool x11-utils x11-xserver-utils imagemagick
  openbox dbus dbus-bin dbus-daemon notification-daemon libnotify-bin python3 python3-dbus python3-gi
  gir1.2-glib-2.0 socat iproute2 procps psmisc wmctrl python3-xlib at-spi2-core python3-pyatspi
  gir1.2-atspi-2.0 pango1.0-tools fonts-noto-core fonts-noto-color-emoji xclip"
bench="python3-xlib libbenchmark-dev hyperfine iptux zenity linux-perf valgrind heaptrack
  libxdamage-dev util-linux"
# clang with its sanitizer and libFuzzer runtimes; llvm for llvm-symbolizer (readable reports).
fuzz="clang libclang-rt-14-dev llvm"

case "${1:-run}" in
  run) want="$build" ;;
  test) want="$build $test" ;;
  bench) want="$build $test $bench" ;;
  fuzz) want="$build $test $fuzz" ;;
  *) echo "usage: $0 run|test|bench|fuzz" >&2; exit 2 ;;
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
# A fresh machine may have empty package lists.
if ! ls /var/lib/apt/lists/*_Packages >/dev/null 2>&1; then
  $sudo apt-get update -q
fi
if ! $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing; then
  # Stale lists: refresh once and try again.
  $sudo apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
fi
