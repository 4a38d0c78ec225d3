#!/bin/sh
# Checks that another project can build Zekora from a checkout with
# add_subdirectory() on a machine without the test packages: any search for
# GoogleTest stops the configure, and pkg-config sees libusb only, not
# umockdev. Embedded,
# Zekora builds no tests, samples or programs, adds no -Werror, and the project's
# C program links Zekora::Zekora and Zekora::Zekora_static.
# Usage: check_embedding.sh <source dir>
set -eu
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$work/pkgconfig" "$work/modules"
echo 'message(FATAL_ERROR "GoogleTest was looked for")' > "$work/modules/FindGTest.cmake"
cp "$(pkg-config --variable=pcfiledir libusb-1.0)/libusb-1.0.pc" "$work/pkgconfig/"
PKG_CONFIG_LIBDIR="$work/pkgconfig"
export PKG_CONFIG_LIBDIR
if pkg-config --exists umockdev-1.0; then fail "umockdev is still visible"; fi
configure() {
    dir=$1
    shift
    cmake -S "$src/tests/packaging/embedding" -B "$dir" -DZEKORA_CHECKOUT="$src" \
          -DCMAKE_MODULE_PATH="$work/modules" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "$@"
}

echo "== the hidden packages are really out of reach"
if configure "$work/with_tests" -DZEKORA_BUILD_TESTS=ON > "$work/with_tests.log" 2>&1; then
    fail "the tests configure without GoogleTest and umockdev"
fi
grep -qE 'GoogleTest was looked for|umockdev-1.0.*not found' "$work/with_tests.log" || { cat "$work/with_tests.log"; fail "configure with tests failed for another reason"; }

echo "== configure and build as part of another project"
configure "$work/build" > "$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure"; }
cache="$work/build/CMakeCache.txt"
grep -q '^ZEKORA_BUILD_TESTS:BOOL=OFF$' "$cache" || fail "tests are on"
grep -q '^ZEKORA_WERROR:BOOL=OFF$' "$cache" || fail "-Werror is on"
if grep -v '^//' "$cache" | grep -Ei 'gtest|umockdev|cups'; then fail "test or CUPS packages were looked for"; fi
if grep -q -- '-Werror' "$work/build/compile_commands.json"; then fail "-Werror in a compile command"; fi
cmake --build "$work/build" -j 2 > "$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build"; }
[ ! -e "$work/build/zekora/tests" ] || fail "the tests were configured"
[ ! -e "$work/build/zekora/programs" ] || fail "the programs were configured"
if ls "$work/build/zekora" | grep -q '^sample_'; then fail "the samples were built"; fi
"$work/build/embedded_shared" | grep -q "consumer ok" || fail "program linked with Zekora::Zekora"
readelf -d "$work/build/embedded_shared" | grep -q 'NEEDED.*libZekora.so.1' || fail "shared link"
"$work/build/embedded_static" | grep -q "consumer ok" || fail "program linked with Zekora::Zekora_static"
if readelf -d "$work/build/embedded_static" | grep -q libZekora; then fail "static program needs libZekora"; fi

echo "all embedding checks passed"
