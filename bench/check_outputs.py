"""Checks what the benchmark's calls produced (zekora_bench --emit) against
the test suite's independent references, before anything is timed:

- pixels: the benchmark's decoder against Pillow for the lossless files
  (a JPEG decodes differently in every decoder, so its pixels are taken as
  the benchmark decoded them);
- grey plane and dots: the numpy single-precision model and the printer-side
  decoders of tests/picture/test_picture_reference.py;
- hexadecimal text: Python's own hex();
- the photo's Floyd-Steinberg dots: Pillow's Image.convert("1");
- the 1-bit BMP rows: the stored rows read back by Pillow;
- the receipt job: the command bytes of each builder and Python's gbk codec.

Writes out/VERIFIED when everything matches; exits 1 otherwise.
Usage: check_outputs.py <data directory> <source directory>
"""
import os
import sys
import unittest

import numpy as np
from PIL import Image

data_dir, source_dir = sys.argv[1], sys.argv[2]
sys.path[:0] = [os.path.join(source_dir, "tests", "picture"), os.path.join(source_dir, "tests", "support")]
import test_picture_reference as ref  # noqa: E402

THRESHOLD = 128
PICTURES = {"photo-png": "photo.png", "photo-bmp": "photo.bmp", "photo-jpg": "photo.jpg",
            "receipt-png": "receipt.png"}
LOSSLESS = {"photo-png", "photo-bmp", "receipt-png"}


def out(name):
    with open(os.path.join(data_dir, "out", name), "rb") as f:
        return f.read()


class Outputs(unittest.TestCase):
    def pixels(self, name):
        w, h, c = (int(v) for v in out(name + ".info").split())
        pixels = np.frombuffer(out(name + ".pixels"), dtype=np.uint8).reshape(h, w, c)
        if name in LOSSLESS:
            with Image.open(os.path.join(data_dir, PICTURES[name])) as im:
                np.testing.assert_array_equal(np.asarray(im).reshape(h, w, c), pixels)
        return pixels, w, h

    def test_pictures(self):
        for name in PICTURES:
            with self.subTest(name):
                pixels, w, h = self.pixels(name)
                grey = ref.grey_reference(pixels)
                np.testing.assert_array_equal(np.frombuffer(out(name + ".grey"), dtype=np.uint8).reshape(h, w), grey)
                dots = grey < THRESHOLD

                bands = out(name + ".call-1b2a")
                np.testing.assert_array_equal(ref.decode_bands(self, bands, w, h), dots)
                self.assertEqual(out(name + ".bands"), bands[2:])

                rows = out(name + ".call-universal")
                np.testing.assert_array_equal(ref.decode_row_records(self, rows, w, h), dots)
                self.assertEqual(out(name + ".rows"), rows[2:])

                tspl = out(name + ".call-tspl-binary")
                np.testing.assert_array_equal(ref.decode_tspl(self, tspl, (w + 7) // 8, w, h), dots)
                self.assertEqual(out(name + ".tspl"), tspl)
                self.assertEqual(out(name + ".hex"), tspl.hex().upper().encode())
                self.assertEqual(out(name + ".call-tspl-hex"), tspl.hex().upper().encode())

    def test_floyd_steinberg(self):
        # The photo's grey plane dithered: Pillow's Image.convert("1") of the
        # same plane, dot for dot (0 a dot, 255 none).
        pixels, w, h = self.pixels("photo-png")
        grey = ref.grey_reference(pixels).astype(np.uint8)
        pillow = np.array(Image.fromarray(grey, "L").convert("1")) == 0
        dithered = np.frombuffer(out("photo-png.fs"), dtype=np.uint8).reshape(h, w)
        np.testing.assert_array_equal(dithered == 0, pillow)
        self.assertTrue(np.isin(dithered, (0, 255)).all())

    def test_one_bit_bmp_rows(self):
        with Image.open(os.path.join(data_dir, "photo-1bit.bmp")) as im:
            bits = np.asarray(im.convert("L")) != 0
        width = bits.shape[1]
        sent = width // 8
        expected = b"\x1b\x33\x00" + b"".join(
            bytes([0x1B, 0x2A, 0x00, sent & 0xFF]) + np.packbits(row)[:sent].tobytes() + b"\n" for row in bits
        ) + b"\x1b\x32"
        self.assertEqual(out("photo-1bit-bmp.call-bmp-rows"), expected)

    def test_job(self):
        expected = bytearray()
        with open(os.path.join(data_dir, "job.ops"), encoding="utf-8") as f:
            for line in f.read().splitlines():
                kind, arg = line.split("\t", 1)
                arg = arg.replace("\\n", "\n")
                if kind == "init":
                    expected += b"\x1b\x40"
                elif kind == "bold":
                    expected += bytes([0x1B, 0x21, 0x08 if int(arg) else 0x00])
                elif kind == "align":
                    expected += bytes([0x1B, 0x61, int(arg)])
                elif kind == "text":
                    expected += arg.encode("gbk")
                elif kind == "barcode":
                    expected += bytes([0x1D, 0x6B, 0x49, (len(arg) + 2) & 0xFF, 0x7B, 0x42]) + arg.encode("ascii")
                elif kind == "qrcode":
                    expected += b"\x1d\x6b\x20\x00\x01" + arg.encode("gbk") + b"\x00"
                elif kind == "cut":
                    expected += {"0": b"\x1b\x69", "1": b"\x1b\x6d", "2": b"\x1c\x0c"}[arg]
                else:
                    self.fail("unknown job step " + kind)
        expected += b"\r\n"
        self.assertEqual(out("job.call"), bytes(expected))


if __name__ == "__main__":
    stamp = os.path.join(data_dir, "out", "VERIFIED")
    if os.path.exists(stamp):
        os.remove(stamp)
    result = unittest.main(argv=[sys.argv[0]], exit=False, verbosity=1).result
    if not result.wasSuccessful():
        sys.exit(1)
    with open(stamp, "w") as f:
        f.write("checked against the test suite's references\n")
