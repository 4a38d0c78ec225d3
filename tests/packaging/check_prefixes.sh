#!/bin/sh
# The build installed into two prefixes (cmake --install --prefix), each
# used on its own with a clean environment: every installed program and the
# CUPS backend load the library of their own prefix (a run path from their
# own place), the systemd unit names the program of its prefix, and the
# Python package, with only its own folder on PYTHONPATH, loads the library
# of its prefix.
# Usage: check_prefixes.sh <build dir>
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
clean() { env -i PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"; }

for place in first "second/deeper"; do
    prefix="$work/$place"
    echo "== installed into $prefix"
    cmake --install "$build" --prefix "$prefix" > "$work/install.log"
    for program in bin/zekora bin/zekora-virtual-printer bin/zekora-printer-app lib/cups/backend/zekora; do
        [ -e "$build/$(basename "$program")" ] || [ "$program" = lib/cups/backend/zekora ] || continue
        file="$prefix/$program"
        [ -x "$file" ] || fail "$program is not installed"
        readelf -d "$file" | grep -q 'NEEDED.*\[libZekora.so.1\]' || continue
        loaded=$(clean ldd "$file" | sed -n 's/^[[:space:]]*libZekora.so.1 => \([^ ]*\) .*/\1/p')
        case "$loaded" in
            "$prefix"/*) echo "ok: $program loads $loaded" ;;
            *) fail "$program loads '$loaded', not the library of $prefix" ;;
        esac
    done
    clean "$prefix/bin/zekora" --version | grep -q "^zekora " || fail "zekora --version"
    clean "$prefix/bin/zekora-virtual-printer" --help > /dev/null || fail "zekora-virtual-printer --help"
    if [ -x "$prefix/bin/zekora-printer-app" ]; then
        clean "$prefix/bin/zekora-printer-app" --version > /dev/null || fail "zekora-printer-app --version"
        unit="$prefix/lib/systemd/system/zekora-printer-app.service"
        grep -q "^ExecStart=$prefix/bin/zekora-printer-app " "$unit" ||
            fail "the unit names another program: $(grep ExecStart "$unit")"
        echo "ok: the unit starts $prefix/bin/zekora-printer-app"
    fi
    python=$(clean PYTHONPATH="$prefix/lib/python3/dist-packages" /usr/bin/python3 -c \
        'import os, zekora, zekora.native as n; print(os.path.realpath(n.path)); print(zekora.__file__)')
    library=$(echo "$python" | sed -n 1p)
    package=$(echo "$python" | sed -n 2p)
    case "$package" in "$prefix"/*) ;; *) fail "Python imported $package, not the package of $prefix" ;; esac
    case "$library" in
        "$prefix"/*) echo "ok: the Python package loads $library" ;;
        *) fail "the Python package loads $library, not the library of $prefix" ;;
    esac
done
echo "all prefix checks passed"
