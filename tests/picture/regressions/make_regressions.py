#!/usr/bin/python3
"""Writes the small hostile picture files of this directory.

Each file stands for one fault the picture decoder had on files like it;
expected.txt beside this script says what decoding each must give. Run it
from anywhere: the files land next to the script. Files named fuzz-* are
inputs the fuzz targets found, kept as they were found; this script leaves
them alone.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def png_chunk(kind, body, length=None):
    n = len(body) if length is None else length
    return struct.pack(">I", n) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_ihdr(w, h, depth=8, colour=0):
    return png_chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, 0))


def jpeg_dht_overflow(fill=b""):
    # A DHT table whose 16 code counts add up to 300 (at most 256 fit).
    counts = bytes([0] * 14 + [150, 150])
    table = b"\x00" + counts + bytes(300)
    dht = b"\xff\xc4" + struct.pack(">H", 2 + len(table)) + table
    return b"\xff" + fill + b"\xd8" + dht + b"\xff\xd9"


def jpeg_first_scan_only(w, h):
    """A baseline colour JPEG whose three components come in three scans, of
    which the file holds only the first: the decoder never writes the other
    two components' planes, yet gives a picture."""
    dqt = b"\xff\xdb" + struct.pack(">H", 67) + b"\x00" + bytes([1] * 64)
    sof = b"\xff\xc0" + struct.pack(">HBHHB", 17, 8, h, w, 3) + b"\x01\x11\x00\x02\x11\x00\x03\x11\x00"
    # DC table: one code of length 1 for category 0; AC table: one code of
    # length 1 for end-of-block. All-zero bits are all flat blocks.
    dht = (b"\xff\xc4" + struct.pack(">H", 2 + 17 + 1) + b"\x00" + bytes([1] + [0] * 15) + b"\x00"
           + b"\xff\xc4" + struct.pack(">H", 2 + 17 + 1) + b"\x10" + bytes([1] + [0] * 15) + b"\x00")
    sos = b"\xff\xda" + struct.pack(">HB", 8, 1) + b"\x01\x00" + b"\x00\x3f\x00"
    return b"\xff\xd8" + dqt + sof + dht + sos + bytes(8) + b"\xff\xd9"


def bmp(w, h, bpp, palette_entries, pixels, header_extra=b""):
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bpp, 0, len(pixels), 2835, 2835, palette_entries, 0)
    palette = b"".join(bytes((i * 60 % 256, i * 60 % 256, i * 60 % 256, 0)) for i in range(palette_entries))
    offset = 14 + len(info) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + palette + pixels + header_extra


def main():
    # Deterministic pixels: files that leave part of the picture unwritten.
    write("truncated.pgm", b"P5\n8 8\n255\n" + bytes(range(10)))
    write("truncated.jpg", jpeg_first_scan_only(16, 16))
    write("truncated.bmp", bmp(8, 8, 24, 0, bytes(range(40)))[:-10])
    write("short-palette.bmp", bmp(4, 2, 8, 2, bytes([0, 1, 200, 255] * 2)))

    # Out-of-bounds write: Huffman counts above 256, also behind fill bytes.
    write("jpeg-dht-overflow.jpg", jpeg_dht_overflow())
    write("jpeg-dht-overflow-fill.jpg", jpeg_dht_overflow(b"\xff\xff\xff"))

    # Decompression bombs: tiny headers of huge pictures.
    write("tga-bomb.tga", struct.pack("<BBBHHBHHHHBB", 0, 0, 3, 0, 0, 0, 0, 0, 46000, 46000, 8, 0))
    bomb = bmp(26000, 26000, 24, 0, b"")
    write("bmp-bomb.bmp", bomb + bytes(110 - len(bomb)))
    write("bmp-top-down-bomb.bmp", bmp(16000, -8000, 24, 0, bytes(16)))
    write("bmp-height-min.bmp", bmp(4, -2147483648, 24, 0, bytes(16)))

    # Headers that claim 4000 x 4000 pixels in files of a few hundred bytes:
    # uncompressed (TGA, BMP, PGM, PPM) and compressed (run-length TGA, PNG,
    # JPEG). The decoder made and filled every pixel of them.
    tga = struct.pack("<BBBHHBHHHHBB", 0, 0, 3, 0, 0, 0, 0, 0, 4000, 4000, 8, 0)
    write("tga-short-4000.tga", tga + bytes(700 - len(tga)))
    rle = struct.pack("<BBBHHBHHHHBB", 0, 0, 11, 0, 0, 0, 0, 0, 4000, 4000, 8, 0)
    write("tga-rle-short.tga", rle + bytes((0xFF, 0x80)) * 340)
    write("bmp-short-4000.bmp", bmp(4000, 4000, 24, 0, bytes(600)))
    write("pgm-short-4000.pgm", b"P5\n4000 4000\n255\n" + bytes(700))
    write("ppm-short-4000.ppm", b"P6\n4000 4000\n255\n" + bytes(700))
    write("png-short-4000.png", PNG_SIGNATURE + png_ihdr(4000, 4000)
          + png_chunk(b"IDAT", zlib.compress(bytes(4001 * 100), 9)) + png_chunk(b"IEND", b""))
    write("jpeg-short-4000.jpg", jpeg_first_scan_only(4000, 4000))

    # PNG: a chunk claiming 2 GB that is not there, and an empty first IDAT.
    write("png-chunk-bomb.png", PNG_SIGNATURE + png_ihdr(64, 64) + struct.pack(">I", 0x7FFFFF00) + b"IDAT")
    raw = zlib.compress(b"\x00" + bytes(4) + b"\x00" + bytes(4))
    write("png-empty-idat.png", PNG_SIGNATURE + png_ihdr(4, 2) + png_chunk(b"IDAT", b"")
          + png_chunk(b"IDAT", raw) + png_chunk(b"IEND", b""))

    # PNM: header numbers that overflow an int.
    write("pnm-width-overflow.pgm", b"P5\n99999999999 1\n255\n\x00")
    write("pnm-maxval-overflow.ppm", b"P6 1 1 4294967296 \x00\x00\x00")

    # A GIF with a screen but no frame: the decoder fails without a reason.
    write("gif-no-frame.gif", b"GIF89a" + struct.pack("<HHBBB", 4, 4, 0x80, 0, 0) + bytes(6) + b";")

    # Formats left out of the decoder, each with the file that showed why.
    pic = b"\x53\x80\xf6\x34" + bytes(84) + b"PICT" + struct.pack(">HHfHH", 30000, 16000, 1.0, 0, 0)
    write("pic-bomb.pic", pic[:97])  # the header ends right after the size
    small = pic[:92] + struct.pack(">HHfHH", 8, 8, 1.0, 0, 0)
    write("pic-failed-load.pic", small + bytes((0, 7, 0, 0xF0)) + bytes(1))  # not 8 bits
    hdr = b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 8\n\x02\x02\x00\x08"
    write("hdr-zero-run.hdr", hdr + bytes(50 - len(hdr)))
    psd = b"8BPS" + struct.pack(">H6xHIIHH", 1, 4, 1, 2, 8, 3) + bytes(12)
    write("psd-matte.psd", psd + struct.pack(">H", 0) + bytes([0, 0, 0, 0, 0, 0, 1, 3]))


if __name__ == "__main__":
    main()
