#!/bin/sh
# Installs what `make bench` needs beyond the build's own packages: Google
# Benchmark, Node.js with npm, and the JavaScript peer's two packages at
# their exact versions (into bench/peer/node_modules). What is already
# there is kept, so a second run is quick.
set -e
cd "$(dirname "$0")/.."
./tools/install-deps.sh

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
missing=""
dpkg-query -W -f='${Status}' libbenchmark-dev 2>/dev/null | grep -q "ok installed" || missing="$missing libbenchmark-dev"
command -v node > /dev/null 2>&1 || missing="$missing nodejs"
command -v npm > /dev/null 2>&1 || missing="$missing npm"
if [ -n "$missing" ]; then
    echo "Installing:$missing"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
fi

# The peer's versions are fixed in bench/peer/package.json; no lock file is
# kept, so nothing records where the packages came from.
installed_version() {
    node -e "try { console.log(require('./bench/peer/node_modules/$1/package.json').version) } catch (e) {}"
}
if [ "$(installed_version @point-of-sale/receipt-printer-encoder)" != "4.0.1" ] ||
   [ "$(installed_version pngjs)" != "7.0.0" ]; then
    (cd bench/peer && npm install --no-package-lock --no-audit --no-fund)
fi
