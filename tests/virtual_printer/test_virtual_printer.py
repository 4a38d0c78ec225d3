#!/usr/bin/python3
"""The virtual printer program against the real samples: USB samples through
its fake USB printer, sample_serial through its pseudo-terminal, a client on
its TCP port. What it draws is read back by independent means: zbarimg for
every barcode and QR code, the unifont.hex file for text, numpy for the
binarized source pictures."""
import contextlib
import ctypes
import os
import struct
import re
import socket
import subprocess
import tempfile
import time
import unittest

import numpy as np
from PIL import Image, ImageOps

BUILD = os.environ.get("ZEKORA_BUILD_DIR", "build")
SOURCE = os.environ.get("ZEKORA_SOURCE_DIR", ".")
VP = os.path.join(BUILD, "zekora-virtual-printer")
UNIFONT = "/usr/share/unifont/unifont.hex"
SPAN = re.compile(r"^(\d{8}) +(\d+)  ")
MEANING = 8 + 1 + 6 + 2 + 39 + 2  # where the meaning starts in a transcript line


def run_usb(out, sample, *args):
    r = subprocess.run([VP, "--profile", "zekora", "--out", out, "--usb", "--", os.path.join(BUILD, sample), *args],
                       capture_output=True, timeout=60)
    if r.returncode != 0:
        raise AssertionError(f"{sample}: exit {r.returncode}\n{r.stdout.decode()}\n{r.stderr.decode()}")
    return r


def transcript(out):
    with open(os.path.join(out, "transcript.txt"), encoding="utf-8") as f:
        return f.read().splitlines()


def spans(lines):
    return [(int(m.group(1)), int(m.group(2))) for m in map(SPAN.match, lines) if m]


def dots(path):
    """The picture as a boolean array, True = a printed dot."""
    with Image.open(path) as im:
        return np.asarray(im.convert("L")) < 128


def size(path):
    with Image.open(path) as im:
        return im.size


def zbar(path, *options):
    """zbarimg's bytes for the picture, with a white margin as paper has."""
    with tempfile.NamedTemporaryFile(suffix=".png") as padded:
        with Image.open(path) as im:
            ImageOps.expand(im.convert("L"), 40, 255).save(padded.name)
        r = subprocess.run(["zbarimg", "--nodbus", "-q", *options, padded.name], capture_output=True, timeout=60)
        return r.stdout


def binarized(path, threshold=128):
    """The library's dark rule: single-precision luminance below the threshold,
    alpha below 128 white."""
    with Image.open(path) as im:
        rgba = np.asarray(im.convert("RGBA")).astype(np.float32)
    r, g, b, a = (rgba[..., k] for k in range(4))
    t = r * np.float32(0.299)
    t = t + g * np.float32(0.587)
    t = b * np.float32(0.114) + t
    grey = np.trunc(t)
    grey[a < 128] = 255
    return grey < threshold


def font_cell(cp, glyphs):
    """The 24x24 (or 12x24) cell the printer should draw for a character,
    computed here from unifont.hex: nearest neighbour by 3/2."""
    bits = glyphs[cp]
    w = len(bits) * 4 // 16
    src = np.array([[(int(bits[y * w // 4:(y + 1) * w // 4], 16) >> (w - 1 - x)) & 1 for x in range(w)]
                    for y in range(16)], dtype=bool)
    ys = np.arange(24) * 2 // 3
    xs = np.arange(w * 3 // 2) * 2 // 3
    return src[np.ix_(ys, xs)]


def load_unifont(cps):
    glyphs = {}
    want = {f"{cp:04X}" for cp in cps}
    with open(UNIFONT, encoding="ascii") as f:
        for line in f:
            code, _, bits = line.strip().partition(":")
            if code in want:
                glyphs[int(code, 16)] = bits
    return glyphs


@contextlib.contextmanager
def printer(*args):
    """The virtual printer running in the background; killed if the test
    leaves it running."""
    vp = subprocess.Popen([VP, "--profile", "zekora", *args], stdout=subprocess.PIPE, text=True)
    try:
        yield vp
    finally:
        if vp.poll() is None:
            vp.kill()
            vp.wait()
        vp.stdout.close()


def make_logo(path):
    subprocess.run(["/usr/bin/python3", os.path.join(SOURCE, "tools", "make-demo-picture.py"), path], check=True)


class Samples(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = cls.tmp.name

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def out(self, name):
        return os.path.join(self.dir, name)

    def test_escpos_api_receipt(self):
        out = self.out("escpos_api")
        run_usb(out, "sample_escpos_api")
        receipt = os.path.join(out, "receipt-0001.png")
        self.assertEqual(size(receipt)[0], 576)

        # Every barcode and QR code reads back with the data sent.
        codes = zbar(receipt, "-Sqrcode.disable").decode().split()
        self.assertEqual(sorted(codes), ["CODE-128:123456789012", "CODE-128:HIGH_BARCODE"])
        qr = zbar(receipt, "-Sbinary", "-Scode128.disable", "-Sean13.disable")
        expected = [b"Small QR", b"Medium QR Code", b"Large QR Code", "这是中文QR码：你好世界！".encode("gbk")]
        for data in expected:
            self.assertIn(data, qr)
        self.assertEqual(len(qr), sum(map(len, expected)))

        # The first line, "=== 简化API测试报告 ===", cell by cell from the font.
        text = "=== 简化API测试报告 ==="
        glyphs = load_unifont(map(ord, text))
        page = dots(receipt)
        x = 0
        for ch in text:
            cell = font_cell(ord(ch), glyphs)
            w = 24 if ord(ch) > 0x7F else 12
            got = page[0:24, x:x + w]
            if cell.shape[1] < w:  # not expected here: every character has its own width
                cell = np.pad(cell, ((0, 0), (0, w - cell.shape[1])))
            self.assertTrue((got == cell).all(), f"character {ch!r} at x={x}")
            x += w

        # The transcript accounts for every byte, in order, up to the CR LF
        # that follows the cut.
        lines = transcript(out)
        s = spans(lines)
        self.assertEqual(s[0][0], 0)
        for (o1, n1), (o2, _) in zip(s, s[1:]):
            self.assertEqual(o1 + n1, o2)
        byte_lines = [l for l in lines if SPAN.match(l)]
        self.assertIn("1B 69", byte_lines[-3])
        self.assertIn("0D ", byte_lines[-2])
        self.assertIn("0A ", byte_lines[-1])
        self.assertTrue(any('text "左对齐文本"' in l for l in lines))

    def test_tspl_buffer_label(self):
        out = self.out("tspl_buffer")
        run_usb(out, "sample_tspl_buffer")
        label = os.path.join(out, "label-0001.png")
        self.assertEqual(size(label), (440, 640))  # 55 x 80 mm at 8 dots per mm
        self.assertEqual(zbar(label, "-Sqrcode.disable").decode().split(), ["CODE-128:DEFGH"])
        qr = zbar(label, "-Sbinary", "-Scode128.disable")
        for data in (b"Macro API Test", "QR 测试".encode("gbk")):
            self.assertIn(data, qr)
        self.assertEqual(len(qr), len(b"Macro API Test") + len("QR 测试".encode("gbk")))

        lines = [l for l in transcript(out) if SPAN.match(l)]
        names = [l[MEANING:].split(" ")[0].rstrip(":") for l in lines]
        self.assertEqual(names, ["SIZE", "GAP", "SPEED", "DENSITY", "DIRECTION", "CLS", "REFERENCE", "TEXT", "TEXT",
                                 "BARCODE", "QRCODE", "QRCODE", "BAR", "BOX", "PRINT", "empty"], lines)

        # The bar and the box where the commands put them.
        page = dots(label)
        self.assertTrue(page[200:205, 0:190].all())
        self.assertFalse(page[205:210, 0:190].any())
        self.assertTrue(page[260:262, 0:180].all() and page[318:320, 0:180].all())
        self.assertTrue(page[260:320, 0:2].all() and page[260:320, 178:180].all())
        self.assertFalse(page[262:318, 2:178].any())

    def test_pictures_dot_for_dot(self):
        logo = self.out("logo.png")
        make_logo(logo)
        src = binarized(logo)
        h, w = src.shape

        out = self.out("picture")
        run_usb(out, "sample_picture", logo)
        page = dots(os.path.join(out, "receipt-0001.png"))
        self.assertTrue((page[:h, :w] == src).all())
        self.assertFalse(page[:, w:].any())
        self.assertFalse(page[h:, :].any())

        out = self.out("tspl_picture")
        run_usb(out, "sample_tspl_picture", logo, "128")
        label = dots(os.path.join(out, "label-0001.png"))
        self.assertEqual(label.shape, (560, 464))  # 58 x 70 mm
        padded_w = (w + 7) // 8 * 8
        self.assertTrue((label[10:10 + h, 10:10 + w] == src).all())
        label[10:10 + h, 10:10 + padded_w] = False
        self.assertFalse(label.any())

    def test_status_sample_gets_the_status_byte(self):
        out = self.out("status")
        r = subprocess.run([VP, "--profile", "zekora", "--out", out, "--status", "0x05", "--usb", "--", os.path.join(BUILD, "sample_status")],
                           capture_output=True, timeout=60)
        text = r.stdout.decode()
        self.assertEqual(r.returncode, 0, text)
        self.assertIn("纸张状态: 无纸", text)
        self.assertIn("缓存状态: 已满", text)
        self.assertTrue(any("status request: answered 05" in l for l in transcript(out)))
        self.assertFalse(os.path.exists(os.path.join(out, "receipt-0001.png")))

    def test_serial_sample_through_the_pty(self):
        out = self.out("serial")
        tty = os.path.join(self.dir, "ttyZekora")
        with printer("--out", out, "--pty", tty, "--jobs", "1") as vp:
            for _ in range(200):
                if os.path.islink(tty):
                    break
                time.sleep(0.02)
            r = subprocess.run([os.path.join(BUILD, "sample_serial"), tty, "115200"], capture_output=True,
                               timeout=60)
            self.assertEqual(r.returncode, 0, r.stdout.decode())
            self.assertIn("✓ 状态查询成功", r.stdout.decode())
            self.assertEqual(vp.wait(timeout=30), 0)
        lines = transcript(out)
        self.assertTrue(any('text "Hello, Serial Printer!"' in l for l in lines))
        self.assertTrue(any('text "测试中文打印"' in l for l in lines))
        # Step 6's three line feeds come after the status request, up to the close.
        status = next(k for k, l in enumerate(lines) if "status request: answered 00" in l)
        self.assertEqual(sum("LF: feed one line" in l for l in lines[status:]), 3)
        self.assertTrue(os.path.exists(os.path.join(out, "receipt-0001.png")))

    def test_tcp_connections_one_after_another(self):
        out = self.out("tcp")
        with printer("--out", out, "--tcp", "127.0.0.1:0", "--jobs", "2", "--status", "0x0C", "--width", "384") as vp:
            port = int(vp.stdout.readline().rsplit(":", 1)[1])
            with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
                s.sendall(b"\x1b@\x1bv")
                self.assertEqual(s.recv(1), b"\x0c")
                s.sendall(b"\x1ba\x01Zekora\n\x1dV\x00")
            with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
                s.sendall(b"SIZE 30 mm,20 mm\r\nCLS\r\nBAR 8,8,16,16\r\nPRINT 1,3\r\n")
            self.assertEqual(vp.wait(timeout=30), 0)
        receipt = dots(os.path.join(out, "receipt-0001.png"))
        self.assertEqual(receipt.shape[1], 384)
        cols = np.nonzero(receipt[:24].any(axis=0))[0]
        self.assertEqual((cols.min() + cols.max() + 1) // 2, 192, "centred text")  # 6 cells of 12
        label = dots(os.path.join(out, "label-0001.png"))
        self.assertEqual(label.shape, (160, 240))
        self.assertTrue(label[8:24, 8:24].all())
        self.assertEqual(int(label.sum()), 256)
        self.assertTrue(any("1 set of 3 copies" in l for l in transcript(out)))

    def test_bad_command_lines_and_hostile_input(self):
        for args in (["--tcp", "127.0.0.1:99999"], ["--jobs", "0"], ["--usb"], ["--bogus"],
                     ["--input", "a", "--tcp", "1"]):
            r = subprocess.run([VP, "--profile", "zekora", *args], capture_output=True, timeout=30)
            self.assertEqual(r.returncode, 2, args)
            self.assertIn(b"usage", r.stderr)
        oversized = b"\x1d\x76\x30\x00\xff\xff\xff\xff" + bytes(range(256)) * 40
        misread = b"\x1d\x6b\x49" + b"123456789012"
        for k, (stream, why) in enumerate(((oversized, "larger than the picture limit"),
                                           (misread, "read as the length"))):
            out = self.out(f"input{k}")
            r = subprocess.run([VP, "--profile", "zekora", "--out", out, "--input", "-"], input=stream, capture_output=True, timeout=60)
            self.assertEqual(r.returncode, 0, r.stderr)
            lines = transcript(out)
            self.assertTrue(any(why in l for l in lines), lines)
            self.assertEqual(sum(n for _, n in spans(lines)), len(stream))

def one_bit_bmp(path, bits):
    """A bottom-up 1-bit BMP whose set bits are dark (palette 0 white, 1 black)."""
    h, w = bits.shape
    stride = (w + 31) // 32 * 4
    rows = []
    for y in reversed(range(h)):
        packed = np.packbits(bits[y]).tobytes()
        rows.append(packed + bytes(stride - len(packed)))
    pixels = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 62 + len(pixels), 0, 0, 62)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 1, 0, len(pixels), 2835, 2835, 2, 2)
    with open(path, "wb") as f:
        f.write(header + info + bytes([255, 255, 255, 0, 0, 0, 0, 0]) + pixels)


class LibraryPicturePaths(unittest.TestCase):
    """The library's own picture functions, over TCP, drawn back dot for dot."""

    def test_every_picture_function(self):
        ctypes.CDLL("libusb-1.0.so.0", mode=ctypes.RTLD_GLOBAL)
        lib = ctypes.CDLL(os.path.join(BUILD, "libZekora.so"))
        rng = np.random.default_rng(11)
        bits = rng.random((40, 100)) < 0.4
        with tempfile.TemporaryDirectory() as tmp:
            bmp = os.path.join(tmp, "rows.bmp")
            one_bit_bmp(bmp, bits)
            png = os.path.join(tmp, "rows.png")
            Image.fromarray(np.where(bits, 0, 255).astype(np.uint8)).save(png)
            packed = np.packbits(bits[:, :20], axis=1).tobytes()
            out = os.path.join(tmp, "out")

            calls = [
                lambda h: lib.zk_print_image(h, bmp.encode(), 0),                 # BMP rows, count in bytes
                lambda h: lib.zk_print_image_data(h, 20, 40, packed),            # caller rows, count in dots
                lambda h: lib.zk_print_image_universal(h, png.encode(), 128),    # row records 1B 2A 01
                lambda h: lib.zk_print_image_1b2a(h, png.encode(), 128),         # 24-dot bands
                lambda h: (lib.zk_tspl_set_page_size(h, 20, 10, 0, 0) or lib.zk_tspl_clear(h) or
                           lib.zk_tspl_print_image_bitmap(h, png.encode(), 10, 10, 128, 0) or
                           lib.zk_tspl_print(h, 1, 1)),                          # hexadecimal BITMAP
            ]
            with printer("--out", out, "--tcp", "127.0.0.1:0", "--jobs", str(len(calls))) as vp:
                port = int(vp.stdout.readline().rsplit(":", 1)[1])
                for call in calls:
                    h = lib.zk_connect_net_printer(b"127.0.0.1", port, 2000)
                    self.assertGreater(h, 0)
                    self.assertEqual(call(h), 0)
                    lib.zk_close(h)
                self.assertEqual(vp.wait(timeout=60), 0)

            def check(name, want, x, y):
                page = dots(os.path.join(out, name))
                hh, ww = want.shape
                self.assertTrue((page[y:y + hh, x:x + ww] == want).all(), name)
                page[y:y + hh, x:x + ww] = False
                self.assertFalse(page.any(), name + ": dots outside the picture")

            check("receipt-0001.png", bits[:, :96], 0, 0)   # 100 dots: 12 whole bytes a row
            check("receipt-0002.png", bits[:, :20], 0, 0)
            check("receipt-0003.png", bits, 0, 0)
            check("receipt-0004.png", bits, 0, 0)
            check("label-0001.png", bits, 10, 10)


if __name__ == "__main__":
    unittest.main()
