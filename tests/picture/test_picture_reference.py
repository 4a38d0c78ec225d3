"""Pictures printed through every path, decoded back dot for dot and compared
with an independent numpy float32 model of the grey value and the dark rule.

Fixtures are made here with Pillow (random RGB, RGBA, grey and grey-alpha
pictures); the bytes a printer receives are caught by the loopback printer
of tests/support.
"""
import os
import tempfile
import unittest

import numpy as np
from PIL import Image

from printer_session import run_on_printer, zekora

W_R = np.float32(0.299)
W_G = np.float32(0.587)
W_B = np.float32(0.114)

# (v, v, v) pixels whose single-precision grey value is v - 1.
GREY_BELOW = {37, 61, 74, 93, 111, 122, 148, 186, 215, 222, 233, 244, 253}


# --------------------------------------------------------------------------
# The reference: grey value and dark rule in numpy single precision.

def grey_reference(pixels):
    """Grey values (h, w) of an (h, w, c) uint8 array, c = 1..4."""
    c = pixels.shape[2]
    if c <= 2:
        grey = pixels[..., 0].astype(np.int32)
    else:
        r, g, b = (pixels[..., i].astype(np.float32) for i in range(3))
        t = r * W_R
        t = t + g * W_G
        t = b * W_B + t
        assert t.dtype == np.float32
        grey = np.trunc(t).astype(np.int32)
    if c in (2, 4):
        grey = np.where(pixels[..., c - 1] < 128, 255, grey)
    return np.clip(grey, 0, 255)


def dots_reference(pixels, threshold):
    return grey_reference(pixels) < threshold


# --------------------------------------------------------------------------
# Fixtures.

MODES = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4}


def random_pixels(rng, mode, width, height):
    c = MODES[mode]
    pixels = rng.integers(0, 256, size=(height, width, c), dtype=np.uint8)
    if c in (2, 4):
        # Alpha around the 127/128 edge as often as fully opaque or clear.
        pixels[..., c - 1] = rng.choice(np.array([0, 126, 127, 128, 129, 255], dtype=np.uint8),
                                        size=(height, width))
    return pixels


def save_picture(path, pixels, fmt="PNG"):
    mode = {1: "L", 2: "LA", 3: "RGB", 4: "RGBA"}[pixels.shape[2]]
    data = pixels[..., 0] if mode == "L" else pixels
    Image.fromarray(data, mode).save(path, fmt)
    return path


def print_bands(printer, path, threshold):
    """Bands at a threshold; 0 (which the library reads as 128) goes through
    the C call itself, since the package offers no such spelling."""
    if threshold == 0:
        return zekora.native.lib.zk_print_image_1b2a(printer.handle, path.encode(), 0)
    printer.image(path, threshold, method="bands")
    return zekora.native.ZK_OK


# --------------------------------------------------------------------------
# Decoders: what a printer makes of the bytes it receives.

def decode_bands(test, data, width, height):
    test.assertEqual(data[:2], b"\x1b\x40")
    dots = np.zeros((height, width), dtype=bool)
    pos = 2
    for y0 in range(0, height, 24):
        n = min(24, height - y0)
        test.assertEqual(data[pos:pos + 8], bytes([0x1B, 0x63, 0x00, 0x1B, 0x2A, 0x21, width & 0xFF, width >> 8]))
        pos += 8
        columns = np.frombuffer(data[pos:pos + 3 * width], dtype=np.uint8).reshape(width, 3)
        pos += 3 * width
        bits = np.unpackbits(columns, axis=1)  # (width, 24): dot 0 at the top
        test.assertFalse(bits[:, n:].any(), "dots below a short last band")
        dots[y0:y0 + n, :] = bits[:, :n].T.astype(bool)
        test.assertEqual(data[pos], 0x0D)
        pos += 1
    test.assertEqual(pos, len(data))
    return dots


def decode_row_records(test, data, width, height):
    test.assertEqual(data[:2], b"\x1b\x40")
    row_bytes = (width + 7) // 8
    dots = np.zeros((height, width), dtype=bool)
    pos = 2
    for y in range(height):
        test.assertEqual(data[pos:pos + 5], bytes([0x1B, 0x2A, 0x01, row_bytes & 0xFF, row_bytes >> 8]))
        pos += 5
        bits = np.unpackbits(np.frombuffer(data[pos:pos + row_bytes], dtype=np.uint8))
        test.assertFalse(bits[width:].any(), "dots past the row's end")
        dots[y] = bits[:width].astype(bool)
        pos += row_bytes
        test.assertEqual(data[pos:pos + 2], b"\r\n")
        pos += 2
    test.assertEqual(pos, len(data))
    return dots


def convert_tspl(path, threshold):
    """(width_bytes, height, raw bytes)."""
    bitmap = zekora.tspl_bitmap(path, threshold)
    return bitmap.width_bytes, bitmap.height, bitmap.data


def decode_tspl(test, raw, width_bytes, width, height):
    test.assertEqual(len(raw), width_bytes * height)
    bits = np.unpackbits(np.frombuffer(raw, dtype=np.uint8)).reshape(height, width_bytes * 8)
    test.assertTrue(bits[:, width:].all(), "padding bits must be 1")
    return bits[:, :width] == 0


def library_grey(path, width):
    """The library's exact grey values of a one-row picture: a pixel is dark
    at threshold t exactly when its grey value is below t, so over t = 1..256
    it is dark 256 - grey times."""
    dark_count = np.zeros(width, dtype=np.int32)
    for t in range(1, 257):
        wb, h, raw = convert_tspl(path, t)
        dark_count += decode_tspl(unittest.TestCase(), raw, wb, width, h)[0]
    return 256 - dark_count


# --------------------------------------------------------------------------

class GreyValue(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.rng = np.random.default_rng(20240605)

    def tearDown(self):
        self.dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def test_reference_grey_rgb_cases(self):
        v = np.arange(256, dtype=np.uint8)
        grey = grey_reference(np.stack([v, v, v], axis=-1)[None, :, :])[0]
        below = {int(i) for i in np.nonzero(grey != v)[0]}
        self.assertEqual(below, GREY_BELOW)
        self.assertTrue(all(grey[i] == i - 1 for i in below))
        named = np.array([[[255, 255, 255], [0, 0, 0], [255, 0, 0], [0, 255, 0], [0, 0, 255], [200, 150, 100]]],
                         dtype=np.uint8)
        self.assertEqual(grey_reference(named)[0].tolist(), [255, 0, 76, 149, 29, 159])

    def test_library_grey_of_every_grey_rgb(self):
        v = np.arange(256, dtype=np.uint8)
        pixels = np.stack([v, v, v], axis=-1)[None, :, :]
        path = save_picture(self.path("greys.png"), pixels)
        got = library_grey(path, 256)
        np.testing.assert_array_equal(got, grey_reference(pixels)[0])
        self.assertEqual({int(i) for i in np.nonzero(got != v)[0]}, GREY_BELOW)

    def test_library_grey_of_random_pictures(self):
        for mode in MODES:
            with self.subTest(mode=mode):
                pixels = random_pixels(self.rng, mode, 97, 1)
                path = save_picture(self.path("random_%s.png" % mode), pixels)
                np.testing.assert_array_equal(library_grey(path, 97), grey_reference(pixels)[0])

    def test_every_lossless_format_gives_the_same_dots(self):
        pixels = random_pixels(self.rng, "RGB", 19, 11)
        expected = dots_reference(pixels, 128)
        for fmt, ext in (("PNG", "png"), ("BMP", "bmp"), ("TGA", "tga"), ("PPM", "ppm")):
            with self.subTest(format=fmt):
                path = save_picture(self.path("format." + ext), pixels, fmt)
                wb, h, raw = convert_tspl(path, 128)
                np.testing.assert_array_equal(decode_tspl(self, raw, wb, 19, h), expected)


class PrintedDots(unittest.TestCase):
    """Each printing path, decoded back, equals the reference dots."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.rng = np.random.default_rng(7)

    def tearDown(self):
        self.dir.cleanup()

    def picture(self, mode, width, height, name="p.png"):
        pixels = random_pixels(self.rng, mode, width, height)
        return pixels, save_picture(os.path.join(self.dir.name, name), pixels)

    def test_bands(self):
        # 53 rows: two full bands and a last band of 5 rows.
        for mode in MODES:
            for threshold, used in ((0, 128), (1, 1), (90, 90), (255, 255)):
                with self.subTest(mode=mode, threshold=threshold):
                    pixels, path = self.picture(mode, 37, 53)
                    result, console, data = run_on_printer(lambda p: print_bands(p, path, threshold))
                    self.assertEqual(result, zekora.native.ZK_OK)
                    self.assertIn("图片信息: 宽度=37, 高度=53, 通道数=%d\n" % MODES[mode], console)
                    self.assertEqual(len(data), 2 + 3 * (3 * 37 + 9))
                    np.testing.assert_array_equal(decode_bands(self, data, 37, 53), dots_reference(pixels, used))

    def test_row_batches(self):
        for mode, threshold in (("L", 128), ("LA", 200), ("RGB", 0), ("RGBA", 128)):
            with self.subTest(mode=mode, threshold=threshold):
                pixels, path = self.picture(mode, 21, 17)
                _, console, data = run_on_printer(lambda p: p.image(path, threshold, method="rows"))
                self.assertIn("发送第 16-16 行数据，大小=10 bytes\n", console)
                np.testing.assert_array_equal(decode_row_records(self, data, 21, 17),
                                              dots_reference(pixels, threshold))

    def test_automatic_choice(self):
        for height, decode in ((24, decode_bands), (25, decode_row_records)):
            with self.subTest(height=height):
                pixels, path = self.picture("RGBA", 30, height)
                _, _, data = run_on_printer(lambda p: p.image(path))
                np.testing.assert_array_equal(decode(self, data, 30, height), dots_reference(pixels, 128))

    def test_tspl_bitmaps(self):
        for mode in MODES:
            for threshold, used in ((-5, 128), (0, 128), (77, 77), (300, 300)):
                with self.subTest(mode=mode, threshold=threshold):
                    pixels, path = self.picture(mode, 29, 6)
                    wb, h, raw = convert_tspl(path, threshold)
                    self.assertEqual((wb, h), (4, 6))
                    np.testing.assert_array_equal(decode_tspl(self, raw, wb, 29, h), dots_reference(pixels, used))
                    self.assertEqual(zekora.tspl_bitmap_hex(path, threshold), (4, 6, raw.hex().upper()))

    def test_one_bit_bmp_rows_top_first(self):
        # Pillow writes 1-bit BMPs bottom-up; the rows must come out top
        # first, each as the stored bits, dots past the last full byte dropped.
        for width in (64, 70):
            with self.subTest(width=width):
                bits = self.rng.integers(0, 2, size=(5, width), dtype=np.uint8).astype(bool)
                path = os.path.join(self.dir.name, "mono.bmp")
                Image.fromarray(bits).convert("1").save(path, "BMP")
                _, console, data = run_on_printer(lambda p: p.bmp(path))
                self.assertEqual(console, "")
                sent = width // 8
                expected = b"\x1b\x33\x00" + b"".join(
                    bytes([0x1B, 0x2A, 0x00, sent]) + np.packbits(row)[:sent].tobytes() + b"\n" for row in bits
                ) + b"\x1b\x32"
                self.assertEqual(data, expected)

    def test_packed_rows_as_given(self):
        rows = self.rng.integers(0, 256, size=(3, 5), dtype=np.uint8)
        _, _, data = run_on_printer(lambda p: p.bit_rows(37, 3, rows.tobytes()))
        expected = b"\x1b\x33\x00" + b"".join(bytes([0x1B, 0x2A, 0x00, 37]) + r.tobytes() + b"\n" for r in rows)
        self.assertEqual(data, expected + b"\x1b\x32")


if __name__ == "__main__":
    unittest.main(verbosity=2)
