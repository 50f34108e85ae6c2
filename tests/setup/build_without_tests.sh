#!/bin/sh
# `make run` needs only the run packages: the program configures and builds
# with the tests off while GoogleTest and Google Benchmark are hidden from
# CMake (a find_package for either would fail the configure), and nothing is
# compiled from /usr/share/doc.
# Usage: build_without_tests.sh SOURCE_DIR
set -eu
src=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/talvik-run-build.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake -S "$src" -B "$scratch" -DTALVIK_BUILD_TESTS=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_GMock=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log" >&2; fail "configure without the test packages"; }
if grep -q '^GTest_DIR' "$scratch/CMakeCache.txt"; then fail "the configure looked for GoogleTest"; fi

cmake --build "$scratch" --target talvik -j 2 >"$scratch/build.log" 2>&1 ||
  { tail -50 "$scratch/build.log" >&2; fail "build of talvik"; }
[ -x "$scratch/talvik" ] || fail "no talvik built"
if grep -q '/usr/share/doc' "$scratch/compile_commands.json"; then
  fail "sources compiled from /usr/share/doc"
fi
if grep -qi 'gtest\|gmock' "$scratch/compile_commands.json"; then
  fail "the program's build uses GoogleTest"
fi
echo "talvik builds with the run packages alone"
