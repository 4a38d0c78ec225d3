#!/usr/bin/python3
"""Writes the small pictures the allocation sweep decodes, one per format
and variant the decoder meets: PNG (plain, interlaced, its data in several
IDAT chunks), JPEG (baseline and progressive), GIF, BMP, TGA and PNM. They
are kept in the repository; run this again to renew them.

Usage: make_pictures.py [OUT_DIR]"""
import io
import os
import struct
import sys
import zlib

from PIL import Image


def picture(mode="RGB", w=40, h=24):
    im = Image.new("RGB", (w, h))
    im.putdata([((x * 6) % 256, (y * 10) % 256, (x * y) % 256) for y in range(h) for x in range(w)])
    return im.convert(mode)


def encoded(im, fmt, **options):
    out = io.BytesIO()
    im.save(out, fmt, **options)
    return out.getvalue()


def png_in_chunks(data, pieces=4):
    """The same PNG with its pixel data split over several IDAT chunks."""
    pos, chunks, idat = 8, [], b""
    while pos < len(data):
        length = struct.unpack(">I", data[pos:pos + 4])[0]
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IDAT":
            idat += body
        else:
            chunks.append((kind, body))
    out = data[:8]
    step = -(-len(idat) // pieces)
    for kind, body in chunks:
        if kind == b"IEND":
            for k in range(0, len(idat), step):
                part = idat[k:k + step]
                out += struct.pack(">I", len(part)) + b"IDAT" + part + struct.pack(">I", zlib.crc32(b"IDAT" + part))
        out += struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    return out


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    files = {
        "plain.png": encoded(picture(), "PNG"),
        "interlaced.png": encoded(picture("RGBA"), "PNG", interlace=1),
        "chunks.png": png_in_chunks(encoded(picture("L"), "PNG", compress_level=0)),
        "baseline.jpg": encoded(picture(), "JPEG", quality=85),
        "progressive.jpg": encoded(picture(), "JPEG", quality=85, progressive=True),
        "still.gif": encoded(picture("P"), "GIF"),
        "colour.bmp": encoded(picture(), "BMP"),
        "colour.tga": encoded(picture(), "TGA"),
        "grey.pgm": encoded(picture("L"), "PPM"),
        "colour.ppm": encoded(picture(), "PPM"),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
