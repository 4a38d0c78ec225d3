#!/usr/bin/python3
"""Draws docs/vp-profiles.png for the README: one receipt from a third-party
encoder (tests/fuzz/vp-streams/peer-text-epson-tm-t88vi.bin) printed on the
virtual printer in each profile, side by side.

    tools/vp-profiles-picture.py [BUILD_DIR]"""
import os
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE, "build")
STREAM = os.path.join(SOURCE, "tests", "fuzz", "vp-streams", "peer-text-epson-tm-t88vi.bin")


def receipt(profile):
    with tempfile.TemporaryDirectory() as out, open(STREAM, "rb") as data:
        subprocess.run([os.path.join(BUILD, "zekora-virtual-printer"), "--profile", profile, "--out", out,
                        "--input", "-"], stdin=data, check=True, capture_output=True, timeout=60)
        with Image.open(os.path.join(out, "receipt-0001.png")) as im:
            return im.convert("L")


def main():
    pictures = [(p, receipt(p)) for p in ("zekora", "generic")]
    gap, head = 24, 28
    width = sum(im.width for _, im in pictures) + gap * 3
    height = max(im.height for _, im in pictures) + head + gap * 2
    sheet = Image.new("L", (width, height), 0xE0)
    draw = ImageDraw.Draw(sheet)
    x = gap
    for profile, im in pictures:
        draw.text((x, gap // 2), "--profile " + profile, fill=0)
        sheet.paste(im, (x, head + gap // 2))
        x += im.width + gap
    sheet.save(os.path.join(SOURCE, "docs", "vp-profiles.png"), optimize=True)


if __name__ == "__main__":
    main()
