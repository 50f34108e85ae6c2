#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the Debian package: a build of its own in BUILD_DIR with
# TALVIK_VERSION=VERSION, compiled with Debian's hardening flags, stripped and
# packed by CPack. Copies talvik_VERSION_ARCH.deb into OUT_DIR and prints its
# path as the last line.
# Usage: tools/build-deb.sh BUILD_DIR VERSION OUT_DIR
set -eu
if [ $# -ne 3 ]; then
    echo "usage: $0 BUILD_DIR VERSION OUT_DIR" >&2
    exit 2
fi
build=$1 version=$2 out=$3
source_dir=$(cd "$(dirname "$0")/.." && pwd)

# The package is native (no Debian revision): a digit first, then letters,
# digits, . + ~ (cmake/package.cmake asks the same).
if ! printf '%s\n' "$version" | grep -Eqx '[0-9][A-Za-z0-9.+~]*'; then
    echo "build-deb: \"$version\" is no Debian version: a digit first, then [A-Za-z0-9.+~]" >&2
    exit 2
fi

# The "None" build type adds no flags of its own: the package is built with
# exactly dpkg-buildflags' (optimisation, fortify, stack protector, PIE, and
# relro with immediate binding).
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
    -DTALVIK_VERSION="$version" -DTALVIK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target talvik talvik_data

rm -rf "$build/package"
cpack --config "$build/CPackConfig.cmake" -B "$build/package" >&2
arch=$(dpkg --print-architecture)
deb="$build/package/talvik_${version}_${arch}.deb"
if [ ! -f "$deb" ]; then
    echo "build-deb: CPack made no $deb" >&2
    exit 1
fi
mkdir -p "$out"
cp "$deb" "$out/"
echo "$out/talvik_${version}_${arch}.deb"
