#!/bin/sh
# The printer application's part of the demo: zekora-printer-app on a free
# loopback port, under a name of its own, with a receipt queue and a label
# queue on one virtual printer; a two-page PDF invoice and a PDF shipping
# label (written here by Ghostscript from PostScript) are printed through
# IPP with ipptool. The pictures go to OUT_DIR/printer-app/.
#
# Usage: tools/demo-printer-app.sh BUILD_DIR OUT_DIR
set -eu

build=$1
out=$2
vp="$build/zekora-virtual-printer"
dir="$out/printer-app"
state="$out/printer-app-state"
mkdir -p "$dir" "$state"

free_port() {
    /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

"$vp" --profile zekora --keep-streams --out "$dir" --tcp 127.0.0.1:0 > "$state/printer.log" 2>&1 &
printer=$!
name="zekora-demo-app-$$"
ln -sf "$(realpath "$build/zekora-printer-app")" "$state/$name"
app="$state/$name"
app_pid=""
cleanup() {
    [ -z "$app_pid" ] || { "$app" shutdown -o server-port="$ipp_port" > /dev/null 2>&1 || kill "$app_pid" 2>/dev/null || true; }
    kill "$printer" 2>/dev/null || true
}
trap cleanup EXIT

port=""
tries=0
while [ -z "$port" ] && [ $tries -lt 100 ]; do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$state/printer.log")
    [ -n "$port" ] || sleep 0.05
    tries=$((tries + 1))
done
[ -n "$port" ] || { echo "the virtual printer did not listen" >&2; exit 1; }

ipp_port=$(free_port)
TMPDIR="$state" "$app" server -o listen-hostname=127.0.0.1 -o server-port="$ipp_port" \
    -o state-file="$state/state" -o spool-directory="$state/spool" -o log-file="$state/app.log" \
    -o server-options=no-tls > "$state/server.log" 2>&1 &
app_pid=$!
tries=0
until /usr/bin/python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1).close()' \
        "$ipp_port" 2> /dev/null; do
    tries=$((tries + 1))
    [ $tries -lt 100 ] || { echo "the printer application did not start" >&2; exit 1; }
    sleep 0.1
done
TMPDIR="$state" "$app" add -o server-port="$ipp_port" -d receipt -m zekora-receipt-80 -v "zekora://net/127.0.0.1:$port"
TMPDIR="$state" "$app" add -o server-port="$ipp_port" -d label -m tspl-label-203 -v "zekora://net/127.0.0.1:$port"

cat > "$state/invoice.ps" <<'PS'
%!PS
<< /PageSize [226.8 566.9] >> setpagedevice
/line { moveto show } def
/Helvetica-Bold findfont 18 scalefont setfont (ZEKORA COFFEE) 40 520 line
/Helvetica findfont 10 scalefont setfont
(Invoice 2026-0042, 25 December 2026) 14 495 line
(Espresso beans, 1 kg ............ 18.90) 14 465 line
(Hand grinder .................... 49.00) 14 450 line
(Paper filters x 100 .............. 4.50) 14 435 line
0.6 setgray 14 410 198 3 rectfill 0 setgray
(continued on page 2) 14 390 line
showpage
/Helvetica findfont 10 scalefont setfont
(Page 2) 14 540 line
(Subtotal ........................ 72.40) 14 510 line
(VAT 20 % ........................ 14.48) 14 495 line
/Helvetica-Bold findfont 14 scalefont setfont (TOTAL  86.88) 14 470 line
/Helvetica findfont 9 scalefont setfont (Thank you! Printed through IPP Everywhere.) 14 445 line
0.85 setgray 14 300 198 120 rectfill 0.5 setgray 40 320 146 80 rectfill 0 setgray
showpage
PS
cat > "$state/label.ps" <<'PS'
%!PS
<< /PageSize [283.5 425.2] >> setpagedevice
/Helvetica-Bold findfont 26 scalefont setfont 20 380 moveto (SHIP TO) show
/Helvetica findfont 16 scalefont setfont
20 350 moveto (Ada Printer) show 20 330 moveto (12 Loopback Lane) show 20 310 moveto (127 Localhost) show
4 setlinewidth 14 290 moveto 256 0 rlineto stroke
/Helvetica-Bold findfont 60 scalefont setfont 30 200 moveto (ZK-42) show
2 setlinewidth 14 20 255 140 rectstroke
/Helvetica findfont 12 scalefont setfont 24 140 moveto (Parcel 1 of 1, 2.4 kg) show
showpage
PS
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$state/invoice.pdf" "$state/invoice.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$state/label.pdf" "$state/label.ps"
ipptool -q -f "$state/invoice.pdf" "ipp://127.0.0.1:$ipp_port/ipp/print/receipt" print-job.test
ipptool -q -f "$state/label.pdf" "ipp://127.0.0.1:$ipp_port/ipp/print/label" print-job.test

tries=0
until [ -s "$dir/receipt-0001.png" ] && [ -s "$dir/label-0001.png" ]; do
    tries=$((tries + 1))
    [ $tries -lt 300 ] || { echo "the printer application printed nothing"; tail -20 "$state/app.log"; exit 1; } >&2
    sleep 0.1
done
echo "printed $dir/receipt-0001.png and $dir/label-0001.png through zekora-printer-app"

# The receipt and the label side by side (the label at half size), as the
# README shows them.
/usr/bin/python3 - "$dir/receipt-0001.png" "$dir/label-0001.png" docs/demo-printer-app.png <<'PY'
import sys
from PIL import Image
receipt, label = Image.open(sys.argv[1]), Image.open(sys.argv[2])
label = label.resize((label.width // 2, label.height // 2))
both = Image.new("L", (receipt.width + 24 + label.width, max(receipt.height, label.height)), 255)
both.paste(receipt, (0, 0))
both.paste(label, (receipt.width + 24, 0))
both.save(sys.argv[3], optimize=True)
PY
