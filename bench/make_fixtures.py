"""Writes the benchmark's inputs into a directory: a 576 x 4000 photo-like
picture (smooth gradients and noise) as PNG, BMP and JPEG, a 576 x 1000
receipt-like picture (white paper, lines of glyph-like marks, a logo, rules
and a code block) as PNG, the photo thresholded into a 1-bit BMP, a 2000 x 14000 photo as PNG in
colour and in grey (tall-rgb.png, tall.png, for the scaling), and the 10,000-line receipt job as a list
of builder calls (job.ops).

Everything is made from fixed seeds, so a run on any machine writes the
same pictures.

Usage: make_fixtures.py <directory>
"""
import os
import sys

import numpy as np
from PIL import Image

WIDTH = 576
PHOTO_HEIGHT = 4000
RECEIPT_HEIGHT = 1000
JOB_LINES = 10000
SYMBOL_EVERY = 100
THRESHOLD = 128


def photo_pixels():
    rng = np.random.default_rng(576_4000)
    y, x = np.mgrid[0:PHOTO_HEIGHT, 0:WIDTH].astype(np.float64)
    r = 128 + 100 * np.sin(x / 53.0 + y / 211.0)
    g = 128 + 100 * np.sin(y / 97.0 - x / 131.0)
    b = 128 + 90 * np.cos((x + y) / 173.0) * np.sin(y / 401.0)
    rgb = np.stack([r, g, b], axis=-1) + rng.normal(0.0, 14.0, size=(PHOTO_HEIGHT, WIDTH, 3))
    return np.clip(np.rint(rgb), 0, 255).astype(np.uint8)


TALL_WIDTH = 2000
TALL_HEIGHT = 14000


def tall_grey():
    """A grey photo-like picture, made in strips of 1000 rows."""
    rng = np.random.default_rng(2000_14000)
    strips = []
    for top in range(0, TALL_HEIGHT, 1000):
        y, x = np.mgrid[top:top + 1000, 0:TALL_WIDTH].astype(np.float32)
        v = 128 + 90 * np.sin(x / 97.0 + y / 331.0) * np.cos(y / 173.0 - x / 251.0)
        v += rng.normal(0.0, 6.0, size=v.shape).astype(np.float32)
        strips.append(np.clip(np.rint(v), 0, 255).astype(np.uint8))
    return np.vstack(strips)


def tall_rgb():
    """The photo's colours and noise at 2000 x 14000, in strips of 1000 rows."""
    rng = np.random.default_rng(2000_14001)
    strips = []
    for top in range(0, TALL_HEIGHT, 1000):
        y, x = np.mgrid[top:top + 1000, 0:TALL_WIDTH].astype(np.float32)
        r = 128 + 100 * np.sin(x / 53.0 + y / 211.0)
        g = 128 + 100 * np.sin(y / 97.0 - x / 131.0)
        b = 128 + 90 * np.cos((x + y) / 173.0) * np.sin(y / 401.0)
        rgb = np.stack([r, g, b], axis=-1) + rng.normal(0.0, 14.0, size=(1000, TALL_WIDTH, 3)).astype(np.float32)
        strips.append(np.clip(np.rint(rgb), 0, 255).astype(np.uint8))
    return np.vstack(strips)


def receipt_pixels():
    rng = np.random.default_rng(576_1000)
    page = np.full((RECEIPT_HEIGHT, WIDTH, 3), 255, dtype=np.uint8)
    # A logo: a shaded disc and a bar at the top.
    y, x = np.mgrid[0:120, 0:WIDTH]
    disc = (x - 288) ** 2 + (y - 60) ** 2 < 50 ** 2
    shade = (40 + (x - 238) * 2).clip(0, 200).astype(np.uint8)
    for c, tint in enumerate((1.0, 0.6, 0.3)):
        page[:120, :, c][disc] = (shade[disc] * tint).astype(np.uint8)
    page[110:116, 60:516] = (30, 30, 30)
    # Lines of text: glyph-sized marks 10 px wide, 16 px high, 24 px apart.
    for line_top in range(140, 760, 24):
        if rng.random() < 0.12:
            page[line_top + 10:line_top + 12, 16:560] = 0  # a rule
            continue
        length = int(rng.integers(12, 47))
        for k in range(length):
            if rng.random() < 0.15:
                continue  # a space
            x0 = 16 + 12 * k
            glyph = rng.random((16, 10)) < 0.45
            ink = rng.integers(0, 60)
            page[line_top:line_top + 16, x0:x0 + 10][glyph] = ink
    # A code block at the bottom.
    cells = rng.random((25, 25)) < 0.5
    block = np.kron(cells, np.ones((8, 8), dtype=bool))
    page[780:980, 188:388][block] = 0
    return page


def job_ops():
    """The 10,000-line receipt as builder calls, one a line: the builder's
    name, a tab, its argument."""
    ops = ["init\t"]
    for i in range(JOB_LINES):
        ops.append("bold\t%d" % (i % 2))
        ops.append("align\t%d" % (i % 3))
        ops.append("text\t第%05d行 商品: 可乐 x2 ￥6.00 合计: ￥12.00\\n" % i)
        if i % SYMBOL_EVERY == SYMBOL_EVERY - 1:
            ops.append("barcode\tZK%08d" % i)
            ops.append("qrcode\t订单%05d 测试报告 金额: ￥%d.00" % (i, i))
    ops.append("cut\t1")
    return ops


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    photo = Image.fromarray(photo_pixels(), "RGB")
    photo.save(os.path.join(out, "photo.png"), "PNG")
    photo.save(os.path.join(out, "photo.bmp"), "BMP")
    photo.save(os.path.join(out, "photo.jpg"), "JPEG", quality=90)
    photo.convert("L").point(lambda v: 255 if v >= THRESHOLD else 0).convert("1").save(
        os.path.join(out, "photo-1bit.bmp"), "BMP")
    Image.fromarray(receipt_pixels(), "RGB").save(os.path.join(out, "receipt.png"), "PNG")
    Image.fromarray(tall_grey(), "L").save(os.path.join(out, "tall.png"), "PNG")
    Image.fromarray(tall_rgb(), "RGB").save(os.path.join(out, "tall-rgb.png"), "PNG")
    with open(os.path.join(out, "job.ops"), "w", encoding="utf-8") as f:
        f.write("\n".join(job_ops()) + "\n")


if __name__ == "__main__":
    main()
