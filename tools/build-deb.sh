#!/bin/sh
# Builds the Debian packages (debian/, debhelper) from the committed tree
# into OUT (default build-deb): libzekora1, libzekora-dev, zekora-tools,
# printer-driver-zekora, python3-zekora. The build runs in a copy of the
# tree made by git archive, so the checkout's own build folders stay out.
set -e
out=$(realpath -m "${1:-build-deb}")
cd "$(dirname "$0")/.."
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
need="debhelper dh-python lintian fakeroot dpkg-dev"
missing=""
for p in $need; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
fi
rm -rf "$out"
mkdir -p "$out/src"
git archive HEAD | tar -x -C "$out/src"
(cd "$out/src" && dpkg-buildpackage -us -uc -b -j"$(nproc)") > "$out/build.log" 2>&1 ||
    { tail -40 "$out/build.log" >&2; exit 1; }
ls "$out"/*.deb
