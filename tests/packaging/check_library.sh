#!/bin/sh
# Checks the library as a user links it: the header compiles as C99 and C++,
# only the zk_ functions the header declares are exported (Zekora.o defines
# no other global symbol of any kind), the needed
# libraries are right, and a C program builds against an installed tree with
# pkg-config and with CMake, shared and static, and against Zekora.o.
# Usage: check_library.sh <source dir> <build dir>
set -eu
src=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
function_count=165

# object_stray_globals <object>: lists ("name kind") every global symbol the
# object defines, of whatever kind (functions, data, weak, GNU unique,
# indirect), other than the declared zk_ functions defined as functions, and
# every declared function it lacks (indented). Undefined references are what
# the object needs from the program and are not listed.
object_stray_globals() {
    nm -g --defined-only "$1" | awk 'NF == 3 {print $3, $2}' | sort > "$work/object_globals"
    sed 's/$/ T/' "$work/declared" | comm -3 "$work/object_globals" -
}

echo "== header compiles as C99 and C++"
cc -std=c99 -Wall -Wextra -Werror -pedantic -fsyntax-only -x c "$src/include/zekora.h"
c++ -std=c++11 -Wall -Wextra -Werror -fsyntax-only -x c++ "$src/include/zekora.h"

echo "== exported symbols are exactly the declared zk_ functions"
sed -n 's/^ZK_API[^(]*[ *]\(zk_[a-z0-9_]*\)(.*/\1/p' "$src/include/zekora.h" | sort > "$work/declared"
nm -D --defined-only "$build/libZekora.so" | awk '{print $3}' | sort > "$work/exported"
[ "$(wc -l < "$work/declared")" -eq "$function_count" ] || fail "the header declares other than $function_count functions"
diff "$work/declared" "$work/exported" || fail "declared and exported functions differ"
echo "== Zekora.o defines no global symbol but the zk_ functions"
object_stray_globals "$build/Zekora.o" > "$work/library_stray"
# The check itself sees every kind of global symbol: an object with a stray
# global of each kind next to the library's functions gives ten more.
c++ -std=c++17 -O1 -c -fPIC -o "$work/stray_globals.o" "$src/tests/packaging/stray_globals.cpp"
ld -r -o "$work/stray_and_library.o" "$work/stray_globals.o" "$build/Zekora.o"
object_stray_globals "$work/stray_and_library.o" | comm -13 "$work/library_stray" - > "$work/fixture_stray"
[ "$(wc -l < "$work/fixture_stray")" -eq 10 ] || fail "the symbol check misses stray globals: $(cat "$work/fixture_stray")"
for kind in T D B R W V u i; do
    grep -q " $kind\$" "$work/fixture_stray" || fail "the symbol check misses a global of kind $kind"
done
[ ! -s "$work/library_stray" ] || fail "Zekora.o defines global symbols other than the zk_ functions:
$(cat "$work/library_stray")"

echo "== soname and needed libraries"
readelf -d "$build/libZekora.so" > "$work/dynamic"
grep -q 'SONAME.*\[libZekora.so.1\]' "$work/dynamic" || fail "soname"
grep -q 'NEEDED.*\[libpthread.so.0\]' "$work/dynamic" || fail "libpthread not needed"
grep -q 'NEEDED.*\[libm.so.6\]' "$work/dynamic" || fail "libm not needed"
if grep -q 'NEEDED.*libusb' "$work/dynamic"; then fail "libusb must be left to the program"; fi
if grep -q 'NEEDED.*libstdc++' "$work/dynamic"; then fail "libstdc++ is needed"; fi
[ "$(readlink "$build/libZekora.so")" = libZekora.so.1 ] || fail "libZekora.so link"
version=$(printf '#include <zekora.h>\nZEKORA_VERSION_STRING\n' | cc -E -P -I"$src/include" -x c - | tail -n 1 | tr -d '"')
[ "$(readlink "$build/libZekora.so.1")" = "libZekora.so.$version" ] || fail "library file is not of version $version"

echo "== static link against Zekora.o"
cc -std=c99 -Wall -Wextra -Werror -I"$src/include" "$src/tests/packaging/consumer/main.c" \
    "$build/Zekora.o" -lusb-1.0 -lpthread -lm -o "$work/consumer_object"
"$work/consumer_object" | grep -q "consumer ok" || fail "Zekora.o program"

echo "== install"
cmake --install "$build" --prefix "$work/prefix" > "$work/install.log"
# An install into a prefix stays inside it.
if sed -n 's/^-- [A-Za-z-]*: //p' "$work/install.log" | grep -v "^$work/prefix/"; then
    fail "installed outside the prefix"
fi
for f in include/zekora.h lib/libZekora.so lib/libZekora.so.1 lib/libZekora.a \
         lib/pkgconfig/zekora.pc lib/cmake/Zekora/ZekoraConfig.cmake; do
    [ -e "$work/prefix/$f" ] || fail "not installed: $f"
done

echo "== pkg-config, shared and static"
export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig"
[ "$(pkg-config --modversion zekora)" = "$version" ] || fail "zekora.pc is not of version $version"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror $(pkg-config --cflags zekora) "$src/tests/packaging/consumer/main.c" \
    $(pkg-config --libs zekora) -o "$work/consumer_pc_shared"
LD_LIBRARY_PATH="$work/prefix/lib" "$work/consumer_pc_shared" | grep -q "consumer ok" || fail "pkg-config shared"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror $(pkg-config --cflags zekora) "$src/tests/packaging/consumer/main.c" \
    "$work/prefix/lib/libZekora.a" $(pkg-config --libs zekora | sed 's/-lZekora//') -lpthread -lm \
    -o "$work/consumer_pc_static"
"$work/consumer_pc_static" | grep -q "consumer ok" || fail "pkg-config static"
if readelf -d "$work/consumer_pc_static" | grep -q libZekora; then fail "static program needs libZekora"; fi

echo "== CMake package, shared and static"
cmake -S "$src/tests/packaging/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$work/prefix" > /dev/null
cmake --build "$work/consumer" > /dev/null
LD_LIBRARY_PATH="$work/prefix/lib" "$work/consumer/consumer_shared" | grep -q "consumer ok" || fail "cmake shared"
"$work/consumer/consumer_static" | grep -q "consumer ok" || fail "cmake static"
readelf -d "$work/consumer/consumer_shared" | grep -q 'NEEDED.*libZekora.so.1' || fail "cmake shared link"

echo "all library checks passed"
