#!/usr/bin/python3
"""Writes the library's own streams for the virtual printer's fuzz target
into tests/fuzz/vp-streams/ (zekora-*.bin): receipts with every kind of
builder, pictures through each layout and dither, labels with every TSPL
command, as the Python package sends them. Run it after changing what the
library sends; the files are kept in the repository so that the fuzz build
needs no library of its own.

Usage: ZEKORA_LIBRARY=build/libZekora.so.1 make_vp_streams.py [OUT_DIR]
"""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "bindings", "python"))
import zekora  # noqa: E402


def photo(h, w):
    y, x = np.mgrid[0:h, 0:w]
    return np.clip(128 + 100 * np.sin(x / 7.0) * np.cos(y / 5.0), 0, 255).astype(np.uint8)


def receipts():
    r = (zekora.Receipt().init().align("center").bold().font_size(2, 2).text("Zekora\n").bold(False)
         .font_size(1, 1).align("left").underline().text("单价: ￥6.00\n").underline(False).upperline()
         .line("合计").upperline(False).reverse().line("REVERSE").reverse(False).rotation(90).line("turned")
         .rotation(0).tab_stops([8, 16]).tab().text("tab\n").left_margin(10).right_margin(10)
         .line_spacing(40).character_spacing(2).line("spaced").position(100).line("at 100")
         .superscript_subscript(1).line("sup").print_depth(3).feed_dots(24).feed_lines(2))
    r.barcode("ZK-000123", height=60, width=2).qr("https://example.com/r/42", size=5).mixed_barcode("12345678")
    r.line("替换✓", errors="replace").cut(1)
    yield "zekora-receipt.bin", bytes(r)
    for dither in ("threshold", "floyd-steinberg", "atkinson", "ordered"):
        for raster in (False, True):
            job = zekora.Receipt().init().image(photo(60, 96), dither=dither, raster=raster).cut()
            yield "zekora-picture-%s-%s.bin" % (dither, "raster" if raster else "bands"), bytes(job)
    rows = zekora.Receipt().init()
    for k in range(6):
        rows.bit_image_row(bytes([0xAA >> (k % 2)] * 12))
    yield "zekora-bit-rows.bin", bytes(rows.feed_after_image())


def labels():
    lb = (zekora.Label(40, 30).settings(speed=4, density=8).reference(4, 4).shift(2)
          .text(16, 16, "品名: 可乐", rotation=0).text(200, 40, "90", rotation=90)
          .barcode(16, 80, "SKU-0001", height=50).qr(220, 120, "SKU-0001", cell=3)
          .line(0, 200, 320, 3).box(2, 2, 318, 238, thickness=2)
          .bitmap(8, 150, 2, b"\x0f\xf0\xf0\x0f", hex=True)
          .image(100, 150, photo(30, 40), dither="atkinson").print(1, 2))
    yield "zekora-label.bin", bytes(lb)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "vp-streams")
    os.makedirs(out, exist_ok=True)
    for name, data in list(receipts()) + list(labels()):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
