"""Every picture format the library documents as read decodes, dot for dot
as Pillow (an independent decoder) sees the file; the formats it refuses are
refused by name. The files are the fuzzers' seed pictures (small pictures of
every format and variant, made by tests/fuzz/make_seeds.py).
"""
import ctypes
import os
import sys
import tempfile
import unittest

import numpy as np
from PIL import Image

from printer_session import SOURCE_DIR, zekora

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "fuzz"))
import make_seeds  # noqa: E402

THRESHOLD = 128
W_R, W_G, W_B = np.float32(0.299), np.float32(0.587), np.float32(0.114)

READ = {
    "png": make_seeds.pictures_png, "jpeg": make_seeds.pictures_jpeg, "bmp": make_seeds.pictures_bmp,
    "gif": make_seeds.pictures_gif, "tga": make_seeds.pictures_tga, "pnm": make_seeds.pictures_pnm,
}
REFUSED = {
    "Photoshop PSD": make_seeds.pictures_psd, "Radiance HDR": make_seeds.pictures_hdr,
    "Softimage PIC": make_seeds.pictures_pic,
}
# Variants the decoder does not read, whatever the format: run-length BMP.
NOT_READ = {"rle8.bmp"}
# Lossy, reduced from 16 bits or read in a way two decoders need not agree
# on dot for dot (the fourth byte of a plain 32-bit BMP is reserved, which
# one decoder takes as alpha and the other not).
APPROXIMATE = {"jpeg"}
SIZE_ONLY = {"grey16.png", "rgba16.png", "grey16.pgm", "cmyk.jpg", "rgba32.bmp"}


def pillow_dots(path):
    """Dots (h, w) of the file as Pillow decodes it, by the library's grey
    rule on RGBA: alpha below 128 is white, otherwise the single-precision
    luminance. (At threshold 128 a grey pixel v gives the same dot whether
    it is taken as grey or as (v, v, v): the luminance is v or v - 1, and
    v - 1 only for values other than 128.)"""
    with Image.open(path) as img:
        img.seek(0)
        rgba = np.asarray(img.convert("RGBA"), dtype=np.uint8)
    r, g, b = (rgba[..., i].astype(np.float32) for i in range(3))
    t = r * W_R
    t = t + g * W_G
    t = b * W_B + t
    grey = np.where(rgba[..., 3] < 128, 255, np.trunc(t).astype(np.int32))
    return grey < THRESHOLD


def library_dots(path):
    bitmap = zekora.tspl_bitmap(path, THRESHOLD)
    raw = np.frombuffer(bitmap.data, dtype=np.uint8)
    bits = np.unpackbits(raw).reshape(bitmap.height, bitmap.width_bytes * 8)
    return bits == 0, bitmap


class PictureFormats(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def write(self, name, data):
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_formats_read_decode_as_pillow_sees_them(self):
        for fmt, pictures in READ.items():
            for name, data in pictures():
                with self.subTest(file=name):
                    path = self.write(name, data)
                    if name in NOT_READ:
                        with self.assertRaises(zekora.ZekoraError):
                            zekora.tspl_bitmap(path, THRESHOLD)
                        continue
                    dots, bitmap = library_dots(path)
                    expected = pillow_dots(path)
                    h, w = expected.shape
                    self.assertEqual((bitmap.height, bitmap.width_bytes), (h, (w + 7) // 8))
                    self.assertFalse(dots[:, w:].any(), "bits past the row are not dots")
                    if name in SIZE_ONLY:
                        continue
                    differ = np.count_nonzero(dots[:, :w] != expected)
                    if fmt in APPROXIMATE:
                        self.assertLessEqual(differ, expected.size // 10)
                    else:
                        self.assertEqual(differ, 0)

    def test_refused_formats_are_named(self):
        lib = zekora.native.lib
        for label, pictures in REFUSED.items():
            for name, data in pictures():
                with self.subTest(file=name):
                    path = self.write(name, data)
                    with self.assertRaises(zekora.ZekoraError):
                        zekora.tspl_bitmap(path, THRESHOLD)
                    out = os.path.join(self.dir.name, "console")
                    rc = _console_of(lambda: lib.zk_print_image_1b2a(987654, path.encode(), 128), out)
                    self.assertEqual(rc[0], zekora.native.ZK_ERR_PARAM)
                    self.assertIn(("加载图片失败: unsupported format: %s\n" % label).encode(), rc[1])


def _console_of(call, scratch):
    """(result, bytes written to standard output) of call()."""
    sys.stdout.flush()
    libc = ctypes.CDLL(None)
    saved = os.dup(1)
    with open(scratch, "wb") as f:
        os.dup2(f.fileno(), 1)
        try:
            result = call()
            libc.fflush(None)
        finally:
            os.dup2(saved, 1)
            os.close(saved)
    with open(scratch, "rb") as f:
        return result, f.read()


if __name__ == "__main__":
    unittest.main()
