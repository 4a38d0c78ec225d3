"""The picture pipeline's reductions, scaling and raster layout, each against
an independent reference:

- Floyd-Steinberg against Pillow's Image.convert("1") of the same grey plane,
  dot for dot;
- Atkinson and the ordered dither against references written here from the
  published kernel and the 8 x 8 Bayer matrix;
- the scaling against Pillow's bicubic resize of the same plane, value for
  value, and the dots of a scaled photo against Pillow's dither of Pillow's
  resize;
- the GS v 0 blocks against a decoder written here with numpy, and against
  what the virtual printer draws of them.
"""
import os
import subprocess
import tempfile
import unittest

import numpy as np
from PIL import Image

from printer_session import zekora

BUILD = os.environ.get("ZEKORA_BUILD_DIR", "build")
VP = os.path.join(BUILD, "zekora-virtual-printer")
N = zekora.native


# --------------------------------------------------------------------------
# The dots the library makes of a grey plane, read back from its raster
# layout with a decoder of its own.

def decode_raster(test, data, width, height):
    """Dots (height, width) of a run of GS v 0 blocks; every block is at most
    ZK_RASTER_BLOCK_ROWS rows and the padding bits are blank."""
    row_bytes = (width + 7) // 8
    rows, pos, blocks = [], 0, 0
    while pos < len(data):
        test.assertEqual(data[pos:pos + 4], b"\x1d\x76\x30\x00")
        test.assertEqual(data[pos + 4] | data[pos + 5] << 8, row_bytes)
        n = data[pos + 6] | data[pos + 7] << 8
        test.assertTrue(1 <= n <= N.ZK_RASTER_BLOCK_ROWS, n)
        pos += 8
        block = np.frombuffer(data[pos:pos + n * row_bytes], dtype=np.uint8).reshape(n, row_bytes)
        pos += n * row_bytes
        rows.append(block)
        blocks += 1
    bits = np.unpackbits(np.vstack(rows), axis=1)
    test.assertFalse(bits[:, width:].any(), "dots past a row's end")
    test.assertEqual(bits.shape[0], height)
    return bits[:, :width].astype(bool), blocks


def library_dots(test, grey, dither, width=None, scale_up=False):
    receipt = zekora.Receipt()
    receipt.image(grey, dither=dither, raster=True, width=width, scale_up=scale_up)
    data = bytes(receipt)
    receipt.release()
    row_bytes = int.from_bytes(data[4:6], "little")
    height = 0
    pos = 0
    while pos < len(data):
        n = data[pos + 6] | data[pos + 7] << 8
        height += n
        pos += 8 + n * row_bytes
    w = width if width and (grey.shape[1] > width or scale_up) else grey.shape[1]
    return decode_raster(test, data, w, height)[0]


# --------------------------------------------------------------------------
# References.

def atkinson_reference(grey):
    """Atkinson: an eighth of the error (truncated toward zero) to the next
    two pixels, the three below and the one two rows below; a value below
    128 is a dot."""
    h, w = grey.shape
    v = grey.astype(np.int64)
    dots = np.zeros((h, w), dtype=bool)
    for y in range(h):
        for x in range(w):
            value = int(v[y, x])
            dot = value < 128
            dots[y, x] = dot
            share = int((value - (0 if dot else 255)) / 8)
            for dy, dx in ((0, 1), (0, 2), (1, -1), (1, 0), (1, 1), (2, 0)):
                yy, xx = y + dy, x + dx
                if yy < h and 0 <= xx < w:
                    v[yy, xx] += share
    return dots


def bayer(n):
    if n == 1:
        return np.zeros((1, 1), dtype=np.int64)
    m = bayer(n // 2)
    return np.block([[4 * m, 4 * m + 2], [4 * m + 3, 4 * m + 1]])


BAYER8 = bayer(8)


def ordered_reference(grey):
    """A dot where grey / 255 < (M + 1/2) / 64 for the matrix entry M."""
    h, w = grey.shape
    m = np.tile(BAYER8, (h // 8 + 1, w // 8 + 1))[:h, :w]
    return grey.astype(np.int64) * 128 < 255 * (2 * m + 1)


def pillow_floyd_steinberg(grey):
    return np.array(Image.fromarray(grey, "L").convert("1")) == 0


# --------------------------------------------------------------------------
# Pictures.

def photo(h, w):
    """Smooth shapes and noise, as a photograph has them."""
    rng = np.random.default_rng(h * 10007 + w)
    y, x = np.mgrid[0:h, 0:w].astype(np.float64)
    v = 128 + 90 * np.sin(x / 13.0 + y / 29.0) * np.cos(y / 17.0 - x / 41.0) + rng.normal(0, 12, (h, w))
    return np.clip(np.rint(v), 0, 255).astype(np.uint8)


def pictures():
    rng = np.random.default_rng(19)
    table = {
        "1x1 dark": np.array([[40]], dtype=np.uint8),
        "1x1 light": np.array([[200]], dtype=np.uint8),
        "1xN": rng.integers(0, 256, (1, 37), dtype=np.uint8),
        "Nx1": rng.integers(0, 256, (41, 1), dtype=np.uint8),
        "Nx2": rng.integers(0, 256, (41, 2), dtype=np.uint8),
        "2xN": rng.integers(0, 256, (2, 41), dtype=np.uint8),
        "3xN": rng.integers(0, 256, (3, 40), dtype=np.uint8),
        "odd widths": rng.integers(0, 256, (23, 13), dtype=np.uint8),
        "ramp": np.tile(np.arange(256, dtype=np.uint8), (24, 1)),
        "vertical ramp": np.tile(np.arange(0, 256, 2, dtype=np.uint8)[:, None], (1, 29)),
        "photo": photo(120, 203),
    }
    for g in (0, 1, 64, 127, 128, 129, 200, 254, 255):
        table["flat %d" % g] = np.full((17, 33), g, dtype=np.uint8)
    return table


class Dithering(unittest.TestCase):
    def test_floyd_steinberg_gives_pillows_dots(self):
        for name, grey in pictures().items():
            with self.subTest(picture=name):
                np.testing.assert_array_equal(library_dots(self, grey, "floyd-steinberg"),
                                              pillow_floyd_steinberg(grey))

    def test_atkinson_and_ordered_follow_their_kernels(self):
        for name, grey in pictures().items():
            for dither, reference in (("atkinson", atkinson_reference), ("ordered", ordered_reference)):
                with self.subTest(picture=name, dither=dither):
                    np.testing.assert_array_equal(library_dots(self, grey, dither), reference(grey))

    def test_threshold_is_the_dark_rule(self):
        grey = photo(50, 77)
        for t in (1, 100, 128, 255):
            with self.subTest(threshold=t):
                receipt = zekora.Receipt().image(grey, threshold=t, raster=True)
                dots, _ = decode_raster(self, bytes(receipt), 77, 50)
                np.testing.assert_array_equal(dots, grey < t)

    def test_flat_grey_density(self):
        # Floyd-Steinberg and the ordered dither: within 1 percentage point
        # of (255 - g) / 255 for every level. Atkinson drops a quarter of the
        # error, so greys of 218 and above give no dot and those of 37 and
        # below all dots; from 48 to 207 it stays within 10 points (in the
        # two steps between, it turns from one to the other).
        worst = {"floyd-steinberg": 0.0, "ordered": 0.0, "atkinson": 0.0}
        for g in range(256):
            grey = np.full((128, 128), g, dtype=np.uint8)
            expected = (255 - g) / 255
            for dither in worst:
                density = library_dots(self, grey, dither).mean()
                if dither != "atkinson" or 48 <= g <= 207:
                    worst[dither] = max(worst[dither], abs(density - expected))
                elif g >= 218:
                    self.assertEqual(density, 0.0, g)
                elif g <= 37:
                    self.assertEqual(density, 1.0, g)
        self.assertLess(worst["floyd-steinberg"], 0.01, worst)
        self.assertLess(worst["ordered"], 0.01, worst)
        self.assertLess(worst["atkinson"], 0.10, worst)

    def test_ramp_density_rises_with_every_method(self):
        # A ramp from white to black down the page in 33 steps of about 8
        # grey levels, 32 rows each: every step carries more dots than the
        # one above it (or as many, where Atkinson has none or all).
        levels = np.rint(np.linspace(255, 0, 33)).astype(np.uint8)
        grey = np.repeat(levels, 32)[:, None].repeat(128, axis=1)
        for dither in ("threshold", "floyd-steinberg", "atkinson", "ordered"):
            with self.subTest(dither=dither):
                dots = library_dots(self, grey, dither)
                steps = dots.reshape(33, -1).mean(axis=1)
                self.assertTrue(np.all(np.diff(steps) >= 0), steps)
                if dither in ("floyd-steinberg", "ordered"):
                    self.assertTrue(np.all(np.diff(steps) > 0), steps)
                self.assertEqual(steps[0], 0.0)
                self.assertEqual(steps[-1], 1.0)


class Scaling(unittest.TestCase):
    # The library's resampler works as Pillow's Image.resize(..., BICUBIC)
    # does on an "L" picture: the scaled planes are the same, value for value.
    SCALE_PLANE = os.path.join(BUILD, "tests", "scale_plane")

    def scaled(self, grey, width, height):
        h, w = grey.shape
        out = subprocess.run([self.SCALE_PLANE, str(w), str(h), str(width), str(height)], input=grey.tobytes(),
                             capture_output=True, check=True, timeout=120).stdout
        return np.frombuffer(out, np.uint8).reshape(height, width)

    def test_scaled_planes_are_pillows_bicubic(self):
        # (input height, width) -> (output height, width): shrinking by much
        # and by one column, a single row and a single column, odd sizes,
        # enlarging, both sides at once, and a picture with hard black and
        # white edges (where each pass clamps).
        edges = np.where((np.mgrid[0:90, 0:301].sum(axis=0) // 7) % 2 == 0, 0, 255).astype(np.uint8)
        cases = [
            ("2000 to 576", photo(700, 2000), (201, 576)),
            ("577 to 576", photo(120, 577), (120, 576)),
            ("10000 x 1", photo(1, 10000), (1, 576)),
            ("1 x 10000", photo(10000, 1), (576, 1)),
            ("odd widths", photo(77, 333), (44, 191)),
            ("odd, enlarged", photo(31, 97), (117, 383)),
            ("down only", photo(1001, 64), (333, 64)),
            ("across only", photo(50, 999), (50, 101)),
            ("hard edges", edges, (37, 123)),
            ("to one pixel", photo(5, 7), (1, 1)),
            ("from one pixel", photo(1, 1), (7, 3)),
        ]
        for name, grey, (height, width) in cases:
            with self.subTest(name):
                pillow = np.array(Image.fromarray(grey, "L").resize((width, height), Image.BICUBIC))
                np.testing.assert_array_equal(self.scaled(grey, width, height), pillow)

    def library_plane(self, grey, width, scale_up=False):
        # The threshold rule at every level tells the grey value of each
        # scaled pixel: it is dark at t exactly when its grey is below t.
        dark = None
        for t in range(1, 256):
            receipt = zekora.Receipt().image(grey, threshold=t, raster=True, width=width, scale_up=scale_up)
            data = bytes(receipt)
            receipt.release()
            height = 0
            row_bytes = int.from_bytes(data[4:6], "little")
            pos = 0
            while pos < len(data):
                n = data[pos + 6] | data[pos + 7] << 8
                height += n
                pos += 8 + n * row_bytes
            dots, _ = decode_raster(self, data, width, height)
            dark = dots.astype(np.int32) if dark is None else dark + dots
        return 255 - dark

    def test_wide_picture_fits_the_width_in_proportion(self):
        # Through the public pipeline, in blocks of 240 rows: the grey values
        # are Pillow's resize of the whole plane.
        grey = photo(1700, 2000)
        plane = self.library_plane(grey, 576)
        self.assertEqual(plane.shape, (round(1700 * 576 / 2000), 576))
        pillow = np.array(Image.fromarray(grey, "L").resize((576, plane.shape[0]), Image.BICUBIC), dtype=np.int32)
        np.testing.assert_array_equal(plane, pillow)

    def test_scaled_photo_dithers_to_pillows_dots(self):
        grey = photo(3000, 1500)
        height = round(3000 * 576 / 1500)
        dots = library_dots(self, grey, "floyd-steinberg", width=576)
        pillow = Image.fromarray(grey, "L").resize((576, height), Image.BICUBIC)
        np.testing.assert_array_equal(dots, pillow_floyd_steinberg(np.array(pillow)))

    def test_narrow_picture_is_scaled_up_only_when_asked(self):
        grey = photo(30, 100)
        self.assertEqual(library_dots(self, grey, "threshold", width=384).shape, (30, 100))
        self.assertEqual(library_dots(self, grey, "threshold", width=384, scale_up=True).shape, (115, 384))


class RasterOnTheVirtualPrinter(unittest.TestCase):
    def test_long_picture_goes_in_blocks_and_the_virtual_printer_draws_the_same_dots(self):
        grey = photo(20000, 576)
        receipt = zekora.Receipt().image(grey, dither="floyd-steinberg", raster=True)
        data = bytes(receipt)
        dots, blocks = decode_raster(self, data, 576, 20000)
        self.assertEqual(blocks, -(-20000 // N.ZK_RASTER_BLOCK_ROWS))
        np.testing.assert_array_equal(dots, pillow_floyd_steinberg(grey))
        with tempfile.TemporaryDirectory() as out:
            job = os.path.join(out, "job.bin")
            with open(job, "wb") as f:
                f.write(data)
            subprocess.run([VP, "--profile", "zekora", "--input", job, "--out", out], check=True, capture_output=True, timeout=120)
            drawn = np.array(Image.open(os.path.join(out, "receipt-0001.png")).convert("L")) < 128
        self.assertGreaterEqual(drawn.shape[0], 20000)
        np.testing.assert_array_equal(drawn[:20000, :576], dots)
        self.assertFalse(drawn[20000:].any())


if __name__ == "__main__":
    unittest.main()
