#!/bin/sh
# Runs the six sample programs against the virtual printer, with no printer
# attached: the USB samples through its fake USB printer, sample_serial
# through a pseudo-terminal, the picture samples on a logo drawn here. Then
# prints a photograph-like picture drawn here with each of the four ways to
# reduce it to dots, through the zekora tool on the virtual printer's
# network port, and one receipt for two printer models of the library's
# table (demo-models.py). The receipts and labels go to demo/, the one printed by
# sample_escpos_api to docs/demo-receipt.png and the four photos side by
# side to docs/demo-dithering.png as well. Last, the printer application
# prints a PDF invoice and a PDF label through IPP (demo-printer-app.sh).
#
# Usage: tools/run-demo.sh [BUILD_DIR] [OUT_DIR]
set -eu

build=${1:-build}
out=${2:-demo}
vp="$build/zekora-virtual-printer"
[ -x "$vp" ] || { echo "run-demo: $vp is missing; run make build first" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out"
/usr/bin/python3 "$(dirname "$0")/make-demo-picture.py" "$out/logo.png"

fail() {
    echo "run-demo: $1 failed; its output:" >&2
    cat "$out/$1.log" >&2
    exit 1
}

# One USB sample: the virtual printer runs it with the fake printer attached.
usb() {
    name=$1
    shift
    "$vp" --profile zekora --keep-streams --out "$out/$name" --usb -- "$build/$name" "$@" > "$out/$name.log" 2>&1 || fail "$name"
}

usb sample_escpos_api
usb sample_status
usb sample_picture "$out/logo.png"
usb sample_tspl_buffer
usb sample_tspl_picture "$out/logo.png" 128

# The serial sample opens the pseudo-terminal the virtual printer creates.
tty="$out/ttyZekora"
"$vp" --profile zekora --keep-streams --out "$out/sample_serial" --pty "$tty" --jobs 1 > "$out/sample_serial-printer.log" 2>&1 &
printer=$!
trap 'kill "$printer" 2>/dev/null || true' EXIT
tries=0
while [ ! -L "$tty" ] && [ $tries -lt 100 ]; do
    sleep 0.05
    tries=$((tries + 1))
done
"$build/sample_serial" "$tty" 115200 > "$out/sample_serial.log" 2>&1 || fail sample_serial
wait "$printer"
trap - EXIT

cp "$out/sample_escpos_api/receipt-0001.png" docs/demo-receipt.png

# The photo with each reduction, on a 58 mm network printer.
/usr/bin/python3 "$(dirname "$0")/demo-dithering.py" photo "$out/photo.png"
"$vp" --profile zekora --keep-streams --out "$out/dithering" --tcp 127.0.0.1:0 --width 384 --jobs 4 > "$out/dithering-printer.log" 2>&1 &
printer=$!
trap 'kill "$printer" 2>/dev/null || true' EXIT
port=""
tries=0
while [ -z "$port" ] && [ $tries -lt 100 ]; do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$out/dithering-printer.log")
    [ -n "$port" ] || sleep 0.05
    tries=$((tries + 1))
done
[ -n "$port" ] || { cat "$out/dithering-printer.log" >&2; echo "run-demo: the virtual printer did not listen" >&2; exit 1; }
for method in threshold floyd-steinberg atkinson ordered; do
    "$build/zekora" -q print --paper 58 --dither "$method" "zekora://net/127.0.0.1:$port" "$out/photo.png" \
        >> "$out/dithering.log" 2>&1 || fail dithering
done
wait "$printer"
trap - EXIT
/usr/bin/python3 "$(dirname "$0")/demo-dithering.py" compose "$out/dithering.png" \
    threshold="$out/dithering/receipt-0001.png" floyd-steinberg="$out/dithering/receipt-0002.png" \
    atkinson="$out/dithering/receipt-0003.png" ordered="$out/dithering/receipt-0004.png"
cp "$out/dithering.png" docs/demo-dithering.png

# One receipt on two printer models of the library's table (a Chinese-market
# 80 mm printer and an Epson TM-m30), through the Python package, side by
# side.
ZEKORA_LIBRARY="$build/libZekora.so.1" ZEKORA_VIRTUAL_PRINTER="$vp" \
    /usr/bin/python3 "$(dirname "$0")/demo-models.py" "$build" "$out" "$out/logo.png" > "$out/models.log" 2>&1 || fail models
cp "$out/models.png" docs/demo-models.png

# Driverless printing: the printer application on loopback, with a receipt
# queue and a label queue on a virtual printer; a two-page PDF invoice and a
# PDF shipping label go in through IPP.
app="$build/zekora-printer-app"
app_list=""
if [ -x "$app" ] && command -v ipptool > /dev/null && [ -x /usr/bin/gs ]; then
    mkdir -p "$out/printer-app-state"
    "$(dirname "$0")/demo-printer-app.sh" "$build" "$out" > "$out/printer-app.log" 2>&1 || fail printer-app
    app_list="  $out/printer-app/receipt-0001.png         zekora-printer-app: a two-page PDF invoice sent over IPP to the receipt queue
  $out/printer-app/label-0001.png           zekora-printer-app: a PDF shipping label sent over IPP to the label queue (100 x 150 mm)
"
else
    echo "run-demo: zekora-printer-app, ipptool or Ghostscript missing: the IPP part is left out" >&2
fi

cat <<LIST

The virtual printer drew:
  $out/sample_escpos_api/receipt-0001.png    sample_escpos_api: the buffered ESC/POS receipt (alignment, styles, sizes, spacing, rotation, margins, CODE128 barcodes, QR codes, Chinese text)
  $out/sample_picture/receipt-0001.png       sample_picture: the demo logo printed as 24-dot bands
  $out/sample_serial/receipt-0001.png        sample_serial: ASCII and Chinese text sent over the serial port (a pseudo-terminal)
  $out/sample_tspl_buffer/label-0001.png     sample_tspl_buffer: the TSPL label (texts, CODE128 barcode, two QR codes, a bar, a box)
  $out/sample_tspl_picture/label-0001.png    sample_tspl_picture: the demo logo as a TSPL bitmap on a 58 x 70 mm label
  $out/sample_status/transcript.txt          sample_status: the status query and its answer (it prints nothing)
  $out/dithering.png                         a photo printed by zekora print --dither with each method, side by side
  $out/models.png                            one receipt printed for two printer models (pos-8360, epson-tm-m30), side by side
${app_list}  docs/demo-receipt.png                      the receipt of sample_escpos_api, as the README shows it
  docs/demo-dithering.png                    the four photos, as the README shows them
  docs/demo-models.png                       the receipt on two models, as the README shows it
Transcripts (one line per command): $out/<sample>/transcript.txt, e.g. $out/sample_escpos_api/transcript.txt
What each sample printed on its console: $out/<sample>.log
LIST

# Every job of the demo, kept as it came (--keep-streams), in a browser.
echo
echo "To see them all in a browser, run this and open http://127.0.0.1:8631/ (Ctrl-C ends it):"
echo "  $vp --profile zekora --http 127.0.0.1:8631 --replay $out --out $out/live"
