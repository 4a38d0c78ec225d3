#!/bin/sh
# Installs what `make bench` needs and nothing else: the Debian packages
# below, and the JavaScript peer's two packages at their exact versions
# (into bench/peer/node_modules). What is already there is kept, so a second
# run is quick.
set -e
cd "$(dirname "$0")/.."
# The Release build of the library and its programs (no tests, no samples),
# the benchmark framework, the references (libvips for the resampler,
# Ghostscript for the earlier PDF filter and the documents), ipptool for the
# printer application, numpy and Pillow for the fixtures and their checks,
# and Node.js with npm for the JavaScript peer. Nothing is installed (and no root
# is needed) when all of it is there.
./tools/install-deps.sh cmake g++ make pkg-config libusb-1.0-0-dev libstb-dev umockdev libumockdev-dev \
    libglib2.0-dev libzint-dev libspng-dev libpoppler-cpp-dev libcpp-httplib-dev nlohmann-json3-dev libcups2-dev \
    libpappl-dev libpam0g-dev unifont libbenchmark-dev libvips-dev ghostscript cups-ipp-utils python3 python3-numpy \
    python3-pil
# Node.js and npm may come from elsewhere than Debian: only their commands
# are asked for.
missing=""
command -v node > /dev/null 2>&1 || missing="$missing nodejs"
command -v npm > /dev/null 2>&1 || missing="$missing npm"
[ -z "$missing" ] || ./tools/install-deps.sh $missing

# The peer's versions are fixed in bench/peer/package.json; no lock file is
# kept, so nothing records where the packages came from.
installed_version() {
    node -e "try { console.log(require('./bench/peer/node_modules/$1/package.json').version) } catch (e) {}"
}
if [ "$(installed_version @point-of-sale/receipt-printer-encoder)" != "4.0.1" ] ||
   [ "$(installed_version pngjs)" != "7.0.0" ]; then
    (cd bench/peer && npm install --no-package-lock --no-audit --no-fund)
fi
