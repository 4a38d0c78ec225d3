#!/usr/bin/python3
"""The virtual printer with streams from third-party encoders
(tests/virtual_printer/peers/, made by make_peer_streams.mjs), read back by
independent tools: every symbol by zbarimg (with its symbology and GS1
flag) or, for those zbar cannot read, by zxing-cpp; text by tesseract in
the streams' languages; pictures dot by dot.

ZEKORA_BUILD_DIR names the build with the virtual printer (default build)."""
import difflib
import json
import os
import re
import subprocess
import tempfile
import unittest

import numpy
from PIL import Image, ImageOps

import zxingcpp

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
BUILD = os.environ.get("ZEKORA_BUILD_DIR", os.path.join(SOURCE, "build"))
VP = os.path.join(BUILD, "zekora-virtual-printer")
PEERS = os.path.join(HERE, "peers")
with open(os.path.join(PEERS, "expected.json"), encoding="utf-8") as f:
    EXPECTED = json.load(f)

# zxing-cpp's names for the symbologies, as zbarimg names them.
ZXING_NAMES = {"EAN8": "EAN-8", "EAN13": "EAN-13", "UPCA": "UPC-A", "Code128": "CODE-128", "Code39": "CODE-39",
               "QRCode": "QR-Code", "PDF417": "PDF417", "MaxiCode": "MaxiCode", "MicroQRCode": "MicroQR", "MircoQRCode": "MicroQR",
               "DataBar": "DataBar", "DataBarExpanded": "DataBar-Exp", "DataMatrix": "DataMatrix", "ITF": "I2/5"}
# What zbar does not read.
ZXING_ONLY = ("PDF417", "MaxiCode", "MicroQR", "DataMatrix")


def render(stream, profile="generic"):
    """The transcript's lines and the pictures of a stream file."""
    with tempfile.TemporaryDirectory() as out, open(stream, "rb") as data:
        subprocess.run([VP, "--profile", profile, "--out", out, "--input", "-"], stdin=data, check=True,
                       capture_output=True, timeout=60)
        with open(os.path.join(out, "transcript.txt"), encoding="utf-8") as f:
            lines = f.read().splitlines()
        pictures = []
        for name in sorted(os.listdir(out)):
            if name.endswith(".png"):
                with Image.open(os.path.join(out, name)) as im:
                    pictures.append(im.convert("L"))
        return lines, pictures


def peer(name):
    return os.path.join(PEERS, name + ".bin")


def zbar_symbols(picture):
    """"TYPE:data" for each symbol zbarimg reads, "TYPE:GS1:data" where it
    carries the GS1 marker."""
    with tempfile.NamedTemporaryFile(suffix=".png") as f:
        ImageOps.expand(picture, border=24, fill=255).save(f.name)
        r = subprocess.run(["zbarimg", "-q", "--xml", "-Supca.enable", f.name], capture_output=True, timeout=60)
    found = set()
    for m in re.finditer(r"<symbol ([^>]*)><data><!\[CDATA\[(.*?)\]\]>", r.stdout.decode("utf-8"), re.S):
        attributes = dict(re.findall(r"(\w+)='([^']*)'", m.group(1)))
        gs1 = "GS1" in attributes.get("modifiers", "")
        found.add(attributes["type"] + (":GS1" if gs1 else "") + ":" + m.group(2))
    return found


def bands(picture, gap=8):
    """The picture cut into bands of ink between blank rows."""
    ink = (numpy.asarray(picture) < 128).any(axis=1)
    out, start, blank = [], None, 0
    for y, row in enumerate(list(ink) + [False] * gap):
        if row:
            start = y if start is None else start
            blank = 0
        elif start is not None:
            blank += 1
            if blank >= gap:
                out.append(picture.crop((0, start, picture.width, y - blank + 1)))
                start = None
    return out


def zxing_symbols(picture):
    found = set()
    for band in bands(picture):
        for r in zxingcpp.read_barcodes(ImageOps.expand(band, border=24, fill=255)):
            kind = ZXING_NAMES.get(str(r.format).split(".")[-1], str(r.format))
            found.add(kind + (":GS1" if r.symbology_identifier in ("]C1", "]e0") else "") + ":" + r.text)
    return found


def tesseract(picture, lang, psm):
    with tempfile.NamedTemporaryFile(suffix=".png") as f:
        ImageOps.expand(picture, border=16, fill=255).save(f.name)
        r = subprocess.run(["tesseract", f.name, "-", "-l", lang, "--psm", str(psm)], capture_output=True,
                           timeout=120)
    return r.stdout.decode("utf-8").strip()


def ocr(picture, lang):
    """The lines tesseract reads in the whole picture, and in each line of
    print on its own (lines that touch, or touch a symbol, are cut at the
    character height)."""
    read = [tesseract(picture, lang, 3)]
    for band in bands(picture, gap=1):
        if band.height < 12:
            continue  # rules and cut marks
        step = 24 if band.height > 36 else band.height
        for top in range(0, min(band.height, 40 * 24), step):
            read.append(tesseract(band.crop((0, top, band.width, min(band.height, top + step))), lang, 7))
    return "\n".join(read) + "\n"


def likeness(line, read):
    """How near what OCR read comes to `line`: for each of its words the
    closest word read, on average (1.0: all there). OCR misreads a letter
    here and there; text in the wrong code page has none of the words."""
    tokens = read.split()
    words = line.split()
    return sum(max((difflib.SequenceMatcher(None, w, t).ratio() for t in tokens), default=0.0)
               for w in words) / len(words)


class Symbols(unittest.TestCase):
    def test_every_symbol_of_the_third_party_streams_reads_back(self):
        for name, what in EXPECTED.items():
            if "symbols" not in what:
                continue
            with self.subTest(stream=name):
                _, pictures = render(peer(name))
                zbar, zxing = set(), set()
                for p in pictures:
                    zbar |= zbar_symbols(p)
                    zxing |= zxing_symbols(p)
                for symbol in what["symbols"]:
                    reader = zxing if symbol.split(":")[0] in ZXING_ONLY else zbar
                    self.assertIn(symbol, reader, "%s: zbar read %s, zxing-cpp %s" % (name, zbar, zxing))


class Text(unittest.TestCase):
    def test_text_in_several_code_pages_reads_back(self):
        for name, what in EXPECTED.items():
            if "text" not in what:
                continue
            with self.subTest(stream=name):
                lines, pictures = render(peer(name))
                self.assertFalse([l for l in lines if "drawn as boxes" in l], name)
                read = "".join(ocr(p, what["lang"]) for p in pictures)
                for line in what["text"]:
                    self.assertGreaterEqual(likeness(line, read), 0.7, "%s: %r, OCR read %r" % (name, line, read))
                # Read as the library's printers read text, the same stream
                # gives other characters: the check tells the two apart.
                if what.get("not_gbk"):
                    _, pictures = render(peer(name), "zekora")
                    misread = "".join(ocr(p, what["lang"]) for p in pictures)
                    self.assertLess(likeness(what["not_gbk"], misread), likeness(what["not_gbk"], read) - 0.3,
                                    misread)

    def test_an_upside_down_line_is_turned_as_a_whole(self):
        what = EXPECTED["ntp-receipt"]
        _, pictures = render(peer("ntp-receipt"))
        upright = ocr(pictures[0], "eng")
        turned = ocr(pictures[0].rotate(180), "eng")
        self.assertIn(what["upside_down"], turned)
        self.assertNotIn(what["upside_down"], upright)


class Pictures(unittest.TestCase):
    def test_column_and_raster_pictures_give_the_same_dots(self):
        want = numpy.zeros((96, 128), dtype=bool)
        for y in range(96):
            for x in range(128):
                want[y, x] = ((x >> 4) + (y >> 4)) % 2 == 1
        for mode in ("column", "raster"):
            with self.subTest(mode=mode):
                _, pictures = render(peer("rpe-picture-" + mode))
                ink = numpy.asarray(pictures[0]) < 128
                rows, cols = numpy.nonzero(ink[:-6])  # the cut mark aside
                top, left = rows.min(), cols.min()
                got = ink[top:top + 96, left:left + 128]
                self.assertEqual(got.shape, want.shape)
                self.assertTrue((got == want).all(), "%d dots differ" % (got != want).sum())


class Profiles(unittest.TestCase):
    def test_the_transcript_names_the_profile_and_notes_other_meanings_once(self):
        for profile, other in (("generic", "zekora"), ("zekora", "generic")):
            with self.subTest(profile=profile):
                lines, _ = render(peer("rpe-code-pages"), profile)
                self.assertIn(", profile %s, " % profile, lines[0])
                # The first line names the printer played and how it starts.
                self.assertTrue(lines[0].endswith(", model zekora (text in GBK)" if profile == "zekora" else
                                                  ", no model: Epson's table of code pages (starts in PC437)"),
                                lines[0])
                # A job that switches code pages, on the library's printers,
                # gets one hint of the option that reads it.
                hints = [l for l in lines if "--profile generic" in l]
                self.assertEqual(len(hints), 1 if profile == "zekora" else 0, hints)
                notes = [l for l in lines if "in the %s profile it is" % other in l]
                self.assertEqual(len(notes), len(set(notes)), notes)

    def test_a_generic_stream_on_the_zekora_profile_misreads_as_the_library_printer_would(self):
        lines, _ = render(peer("rpe-code-pages"), "zekora")
        self.assertTrue(any("character table 17 (text is read as GBK)" in l for l in lines), lines)
        lines, _ = render(peer("rpe-code-pages"), "generic")
        self.assertTrue(any("character table 17: PC866" in l for l in lines), lines)


if __name__ == "__main__":
    unittest.main()
