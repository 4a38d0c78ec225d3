#!/bin/sh
# Zekora configured where umockdev is not installed (its pkg-config file
# hidden): the library, the zekora tool, the CUPS backend and the virtual
# printer build and install, the virtual printer without its --usb mode.
#
# Usage: tests/packaging/check_without_umockdev.sh [WORK_DIR]   (default build-nousb)
set -eu
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(realpath -m "${1:-build-nousb}")
rm -rf "$work"
mkdir -p "$work/pkgconfig"
for dir in $(pkg-config --variable pc_path pkg-config | tr ':' ' '); do
    [ -d "$dir" ] || continue
    for pc in "$dir"/*.pc; do
        case "$(basename "$pc")" in umockdev*) ;; *) [ -e "$pc" ] && ln -sf "$pc" "$work/pkgconfig/" ;; esac
    done
done
PKG_CONFIG_LIBDIR="$work/pkgconfig" cmake -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
    -DZEKORA_BUILD_TESTS=OFF -DZEKORA_BUILD_SAMPLES=OFF > "$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; exit 1; }
grep -q "built without --usb" "$work/configure.log" || { echo "umockdev was found after all" >&2; exit 1; }
cmake --build "$work/build" -j "$(nproc)" > "$work/build.log" 2>&1 || { tail -30 "$work/build.log" >&2; exit 1; }
cmake --install "$work/build" --prefix "$work/root" > "$work/install.log" 2>&1
for f in include/zekora.h bin/zekora bin/zekora-virtual-printer lib/cups/backend/zekora; do
    [ -e "$work/root/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
ls "$work/root"/lib*/libZekora.so.1 > /dev/null
if "$work/root/bin/zekora-virtual-printer" --usb -- true 2> "$work/usb.err"; then
    echo "--usb ran in a build without umockdev" >&2
    exit 1
fi
grep -q "no --usb mode" "$work/usb.err"
"$work/root/bin/zekora-virtual-printer" --help > /dev/null
if ldd "$work/root/bin/zekora-virtual-printer" | grep -q "umockdev\|glib"; then
    echo "the virtual printer links umockdev or glib" >&2
    exit 1
fi
echo "without umockdev: library, tool, CUPS backend and virtual printer (no --usb) built and installed"
