#!/bin/sh
# Installs the Debian packages that building and testing Zekora need, or
# the packages named on the command line (bench/setup.sh names its own).
# Packages that are already present are skipped, so a second run is quick
# and needs no root; sudo is used only when something must be installed.
set -e

packages="cmake g++ clang libclang-rt-14-dev make pkg-config libusb-1.0-0-dev libstb-dev libgtest-dev \
umockdev libumockdev-dev gir1.2-umockdev-1.0 libglib2.0-dev \
python3 python3-gi python3-numpy python3-pil python3-pytest python3-setuptools python3-pip python3-wheel zbar-tools \
cups-daemon cups-client cups libcups2-dev \
unifont libzint-dev libspng-dev libpoppler-cpp-dev libcpp-httplib-dev nlohmann-json3-dev chromium python3-websocket \
tesseract-ocr tesseract-ocr-eng tesseract-ocr-deu tesseract-ocr-pol tesseract-ocr-rus tesseract-ocr-chi-sim python3-zxing-cpp \
libpappl-dev libpam0g-dev ghostscript poppler-utils cups-ipp-utils cups-filters zint strace iproute2"

[ $# -gt 0 ] && packages="$*"

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
        missing="$missing $p"
    fi
done

[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    sudo=""
else
    sudo="sudo"
fi
echo "Installing:$missing"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
