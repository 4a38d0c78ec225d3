#!/bin/sh
# The programs as `cmake --install` lays them out: the tool and its man page,
# and the CUPS backend named after its URI scheme with mode 0700, so that
# cupsd runs it as root.
set -eu
build="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$work/prefix" > /dev/null
mode_of() { stat -c %a "$1"; }

[ -x "$work/prefix/bin/zekora" ] || fail "bin/zekora not installed"
[ -f "$work/prefix/share/man/man1/zekora.1" ] || fail "share/man/man1/zekora.1 not installed"
backend="$work/prefix/lib/cups/backend/zekora"
[ -f "$backend" ] || fail "lib/cups/backend/zekora not installed"
[ "$(mode_of "$backend")" = 700 ] || fail "backend mode $(mode_of "$backend"), not 700"
# The installed programs still run, finding the library where it was put.
libdir=$(dirname "$(find "$work/prefix" -name 'libZekora.so.1' | head -n 1)")
export LD_LIBRARY_PATH="$libdir"
# Discovery lists the typed-in kinds.
"$backend" | grep -qx 'network zekora "Unknown" "Zekora network printer"' || fail "installed backend does not run"
"$work/prefix/bin/zekora" --version | grep -q '^zekora ' || fail "installed tool does not run"
echo "1 passed, 0 failed"
