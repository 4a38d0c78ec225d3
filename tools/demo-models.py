#!/usr/bin/python3
"""The printer models part of `make demo`: one receipt (a logo, a centred
bold double-size header, five items in Chinese and accented Latin with
their prices right-aligned, a QR code, a CODE128 barcode, the cut) printed
through the Python package on the virtual printer playing each of two
models of the library's table, and the two receipts side by side.

Usage: demo-models.py BUILD_DIR OUT_DIR LOGO.png
Writes OUT_DIR/models/<model>.png and OUT_DIR/models.png.
"""
import os
import shutil
import subprocess
import sys

build, out, logo = (os.path.abspath(a) for a in sys.argv[1:4])
here = os.path.dirname(os.path.abspath(__file__))
os.environ.setdefault("ZEKORA_LIBRARY", os.path.join(build, "libZekora.so.1"))
os.environ.setdefault("ZEKORA_VIRTUAL_PRINTER", os.path.join(build, "zekora-virtual-printer"))
sys.path.insert(0, os.path.join(here, "..", "bindings", "python"))

import zekora  # noqa: E402
from zekora.testing import VirtualPrinter  # noqa: E402

# The Chinese-market 80 mm printer (code pages and the GB18030 mode) and the
# Epson TM-m30 (its UTF-8 mode).
MODELS = ["pos-8360", "epson-tm-m30"]
ITEMS = [("拿铁咖啡 Latte", 2, 28.00), ("Crème brûlée", 1, 9.50), ("Grüner Tee 绿茶", 1, 6.00),
         ("Pierogi z serem", 3, 12.00), ("Café crème", 1, 3.20)]


def receipt(model):
    m = zekora.model(model)
    r = zekora.Receipt(model=model).init().align("center")
    r.image(logo, width=256, raster=m.raster_pictures)
    r.set(bold=True, size=2).line("Café Lumière").line("光咖啡").set(bold=False, size=1)
    r.line("Order A1024 · " + model).align("left")
    r.table([["%d x %s" % (count, name), "%.2f" % (count * price)] for name, count, price in ITEMS])
    r.rule().set(bold=True).row("Total / 合计", "%.2f" % sum(c * p for _, c, p in ITEMS)).set(bold=False)
    r.align("center").qr("https://example.com/orders/A1024", size=6, level="M")
    r.line().barcode("A1024", height=60, hri="below").feed_lines(2).cut()
    return r


def main():
    folder = os.path.join(out, "models")
    os.makedirs(folder, exist_ok=True)
    drawn = []
    for model in MODELS:
        with VirtualPrinter(model=model) as vp:
            with zekora.connect("127.0.0.1", vp.port, model=model) as printer:
                printer.send(receipt(model))
            job = vp.wait_job(timeout=30)
            path = os.path.join(folder, model + ".png")
            with open(path, "wb") as f:
                f.write(job.png())
            drawn.append("%s=%s" % (model, path))
    subprocess.run([sys.executable, os.path.join(here, "demo-dithering.py"), "compose",
                    os.path.join(out, "models.png")] + drawn, check=True)


main()
