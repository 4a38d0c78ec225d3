#!/usr/bin/python3
"""The virtual printer's generic profile against independent references:
text in every code page it holds against Python's codecs, GB18030 with its
four-byte sequences, and the symbols of the generic commands (GS1 DataBar,
Micro QR, MaxiCode, PDF417, the older GS Z / ESC Z command, TSPL QRCODE in
manual mode, ITF14) read back by zbarimg or zxing-cpp.

ZEKORA_BUILD_DIR names the build with the virtual printer (default build)."""
import os
import re
import subprocess
import tempfile
import unittest

import numpy as np

from test_vp_peers import render, zbar_symbols, zxing_symbols

# ESC t n and Python's codec for the same page.
CODE_PAGES = [(0, "cp437"), (2, "cp850"), (3, "cp860"), (4, "cp863"), (5, "cp865"), (13, "cp857"), (14, "cp737"),
              (15, "iso8859_7"), (16, "cp1252"), (17, "cp866"), (18, "cp852"), (19, "cp858"), (20, "tis_620"),
              (33, "cp775"), (34, "cp855"), (35, "cp861"), (36, "cp862"), (38, "cp869"), (39, "iso8859_2"),
              (40, "iso8859_15"), (44, "cp1125"), (45, "cp1250"), (46, "cp1251"), (47, "cp1253"), (48, "cp1254"),
              (49, "cp1255"), (50, "cp1256"), (51, "cp1257"), (52, "cp1258")]

TEXT = re.compile(r'^\d{8} +\d+  .*?  text "(.*)"( \(bytes that are no .* character drawn as boxes\))?$')


def stream_of(data):
    f = tempfile.NamedTemporaryFile(suffix=".bin", delete=False)
    f.write(data)
    f.close()
    return f.name


def printed_text(data, profile="generic"):
    path = stream_of(data)
    try:
        lines, pictures = render(path, profile)
    finally:
        os.unlink(path)
    return "".join(m.group(1) for m in map(TEXT.match, lines) if m), lines, pictures


def symbols(data, profile="generic"):
    path = stream_of(data)
    try:
        lines, pictures = render(path, profile)
    finally:
        os.unlink(path)
    zbar, zxing = set(), set()
    for p in pictures:
        zbar |= zbar_symbols(p)
        zxing |= zxing_symbols(p)
    return zbar, zxing, lines


def gs_k(cn, fn, data=b""):
    body = bytes([cn, fn]) + data
    return b"\x1d(k" + bytes([len(body) & 0xFF, len(body) >> 8]) + body


class CodePages(unittest.TestCase):
    def test_every_code_page_reads_as_pythons_codec_reads_it(self):
        upper = bytes(range(0x80, 0x100))
        for n, codec in CODE_PAGES:
            with self.subTest(table=n, codec=codec):
                got, _, _ = printed_text(b"\x1b@\x1bt" + bytes([n]) + upper + b"\n")
                want = upper.decode(codec, errors="replace")
                # Bytes Python's table leaves to the control characters
                # are no printable character on a printer either.
                want = "".join("\ufffd" if ord(c) < 0x20 or 0x7F <= ord(c) < 0xA0 else c for c in want)
                # PC857 as the printers hold it has the euro sign at D5.
                if codec == "cp857":
                    want = want[:0x55] + "€" + want[0x56:]
                diff = [(hex(0x80 + i), w, g) for i, (w, g) in enumerate(zip(want, got)) if w != g]
                self.assertEqual(len(got), len(want))
                self.assertEqual(diff, [])

    def test_chinese_mode_reads_gb18030_with_its_four_byte_sequences(self):
        sample = "合计 ¥12.50 € 𠀀 ÀÉ"
        got, lines, _ = printed_text(b"\x1b@\x1c&" + sample.encode("gb18030") + b"\n")
        self.assertEqual(got, sample, lines)
        # After FS . the code page is back: é in PC437.
        got, _, _ = printed_text(b"\x1b@\x1c&\xd6\xd0\x1c.\x82\n")
        self.assertEqual(got, "中é")

    def test_the_zekora_profile_reads_gbk_as_the_library_printers_do(self):
        got, _, _ = printed_text("收据 ".encode("gbk") + b"\x80\n", "zekora")
        self.assertEqual(got, "收据 €")


def tspl_barcode(kind, content):
    return ('SIZE 60 mm,30 mm\r\nCLS\r\nBARCODE 30,10,"%s",80,0,0,2,4,"%s"\r\nPRINT 1\r\n' % (kind, content)).encode()


class GenericSymbols(unittest.TestCase):
    def test_symbols_of_the_generic_commands_read_back(self):
        cases = [
            ("GS1 DataBar", b"\x1dk\x4b\x0d0950110153000", "zbar", "DataBar:GS1:0109501101530003"),
            ("GS1-128", b"\x1dk\x4a\x100109501101530003", "zbar", "CODE-128:GS1:0109501101530003"),
            # Identifiers in parentheses delimit the element strings, as
            # printers take them; the parentheses are not encoded.
            ("GS1-128, identifiers in parentheses", b"\x1dk\x4a\x12(01)09501101530003", "zbar",
             "CODE-128:GS1:0109501101530003"),
            ("GS1 DataBar Expanded, identifiers in parentheses", b"\x1dw\x01\x1dk\x4e\x1a(01)09501101530003(10)AB12",
             "zbar", "DataBar-Exp:GS1:010950110153000310AB12"),
            ("CODE128 with FNC1", b"\x1dw\x02\x1dk\x49\x14{C{1" + bytes([1, 9, 50, 11, 1, 53, 0, 3]) + b"{B10AB12",
             "zbar",
             "CODE-128:GS1:010950110153000310AB12"),
            ("ITF", b"\x1dk\x46\x0e12345678901231", "zbar", "I2/5:12345678901231"),
            ("Micro QR", gs_k(0x31, 0x41, b"\x33\x00") + gs_k(0x31, 0x43, b"\x06") + gs_k(0x31, 0x50, b"\x3012345") +
             gs_k(0x31, 0x51, b"\x30"), "zxing", "MicroQR:12345"),
            ("PDF417", gs_k(0x30, 0x50, b"\x30Zekora 417") + gs_k(0x30, 0x51, b"\x30"), "zxing", "PDF417:Zekora 417"),
            ("MaxiCode", gs_k(0x32, 0x41, b"\x34") + gs_k(0x32, 0x50, b"\x30Zekora MaxiCode") + gs_k(0x32, 0x51, b"\x30"),
             "zxing", "MaxiCode:Zekora MaxiCode"),
            ("ESC Z QR", b"\x1dZ\x02\x1bZ\x00M\x06\x0b\x00ESC Z QR 42", "zbar", "QR-Code:ESC Z QR 42"),
            ("ESC Z PDF417", b"\x1dZ\x00\x1bZ\x04\x02\x03\x09\x00PDF via Z", "zxing", "PDF417:PDF via Z"),
            ("TSPL QRCODE manual", b'SIZE 40 mm,30 mm\r\nCLS\r\nQRCODE 10,10,M,4,M,0,"A0123ABC!B0003x y!N42"\r\n'
             b"PRINT 1\r\n", "zbar", "QR-Code:0123ABCx y42"),
            ("TSPL ITF14", b'SIZE 60 mm,30 mm\r\nCLS\r\nBARCODE 30,10,"ITF14",80,0,0,2,6,"1540014128876"\r\nPRINT 1\r\n',
             "zbar", "I2/5:15400141288763"),
            ("TSPL EAN8 with its check digit", b'SIZE 40 mm,30 mm\r\nCLS\r\nBARCODE 30,10,"EAN8",80,0,0,2,2,"96385074"\r\n'
             b"PRINT 1\r\n", "zbar", "EAN-8:96385074"),
            # 25C and 39C print their check character (mod 10 weighted 3-1,
            # and mod 43), which a scanner reads as part of the data.
            ("TSPL 25C", tspl_barcode("25C", "1234567"), "zbar", "I2/5:12345670"),
            ("TSPL 39C", tspl_barcode("39C", "ZEKORA"), "zbar", "CODE-39:ZEKORA1"),
            # The add-on's digits end the data; the main symbol reads alone.
            ("TSPL EAN13+5", tspl_barcode("EAN13+5", "97802013796212345"), "zbar", "EAN-13:9780201379624"),
            ("TSPL UPCA+2", tspl_barcode("UPCA+2", "72345678901412"), "zbar", "UPC-A:723456789014"),
            # EAN14 is a GS1-128 symbol of the GTIN's identifier, (01).
            ("TSPL EAN14", tspl_barcode("EAN14", "1234567890123"), "zbar", "CODE-128:GS1:0112345678901231"),
        ]
        for name, data, reader, want in cases:
            with self.subTest(symbol=name):
                zbar, zxing, lines = symbols(data)
                self.assertIn(want, zbar if reader == "zbar" else zxing, (zbar, zxing, lines))

    def test_tspl_symbologies_zint_draws_are_drawn_with_their_payload(self):
        # No reader of ours decodes these: the printer's record holds what
        # each symbol carries, as a scanner would read it.
        for kind, content, payload in (("PLESSEY", "12345", "12345"), ("TELEPEN", "ZK42", "ZK42"),
                                       ("MSIC", "1234", "12344"), ("EAN13+2", "978020137962412", "9780201379624+12")):
            with self.subTest(kind=kind):
                _, lines, _ = printed_text(tspl_barcode(kind, content))
                drawn = [l for l in lines if "BARCODE" in l]
                self.assertTrue(drawn and "modules" in drawn[0] and "not" not in drawn[0], lines)
                self.assertIn(payload, drawn[0])

    def test_tspl_postnet_and_code49_are_drawn_as_their_bars_stand(self):
        narrow = 3
        # POSTNET, read from the picture as a sorting machine reads it: a
        # tall bar is 1, a short one 0, five to a digit between two frame
        # bars, and a check digit that makes the sum a multiple of ten.
        digits = {"11000": "0", "00011": "1", "00101": "2", "00110": "3", "01001": "4", "01010": "5",
                  "01100": "6", "10001": "7", "10010": "8", "10100": "9"}
        _, lines, pictures = printed_text(tspl_barcode("POSTNET", "12345").replace(b",2,4,", b",%d,%d," % (narrow, narrow)))
        dots = np.array(pictures[0]) < 128
        every, tall = dots[10 + 80 - 2], dots[10 + 2]
        starts = [x for x in range(1, dots.shape[1]) if every[x] and not every[x - 1]]
        self.assertTrue(all(every[x:x + narrow].all() and not every[x + narrow] for x in starts), lines)
        bits = "".join("1" if tall[x] else "0" for x in starts)
        self.assertEqual((bits[0], bits[-1], len(bits)), ("1", "1", 2 + 5 * 6), bits)
        read = "".join(digits[bits[k:k + 5]] for k in range(1, len(bits) - 1, 5))
        self.assertEqual(read[:5], "12345")
        self.assertEqual(sum(map(int, read)) % 10, 0, read)
        # CODE49: each row of bars as zint's own dump of the symbol has it,
        # with a rule above, between and below the rows.
        _, lines, pictures = printed_text(tspl_barcode("CODE49", "ZEKORA 49").replace(b",2,4,", b",%d,%d," % (narrow, narrow)))
        dump = subprocess.run(["zint", "-b", "24", "-d", "ZEKORA 49", "--dump"], capture_output=True, text=True,
                              check=True).stdout.splitlines()
        dots = np.array(pictures[0]) < 128
        columns = np.flatnonzero(dots.any(axis=0))
        x0, width = columns[0], columns[-1] + 1 - columns[0]
        self.assertEqual(width % narrow, 0)
        modules = width // narrow
        rows_of_bits = []
        for line in dump:
            bits = "".join(format(int(b, 16), "08b") for b in line.split())
            rows_of_bits.append(bits[:modules])
        self.assertGreaterEqual(len(rows_of_bits), 2)
        symbol = dots[:, x0:x0 + width]
        rules = [y for y in range(symbol.shape[0]) if symbol[y].all()]
        bands = [(a + 1, b) for a, b in zip(rules, rules[1:]) if b > a + 1]
        self.assertEqual(len(bands), len(rows_of_bits), lines)
        for (top, bottom), want in zip(bands, rows_of_bits):
            row = symbol[(top + bottom) // 2]
            self.assertEqual("".join("1" if row[c * narrow + narrow // 2] else "0" for c in range(modules)), want)
        self.assertTrue(any("CODE49" in l and "%d rows" % len(rows_of_bits) in l for l in lines), lines)

    def test_qr_data_are_shown_as_the_bytes_mean_them(self):
        for payload, shown in ((b"caf\xc3\xa9", "café"), (b"caf\xe9", "café")):
            with self.subTest(payload=payload):
                _, lines, _ = printed_text(gs_k(0x31, 0x50, b"\x30" + payload) + gs_k(0x31, 0x51, b"\x30"))
                self.assertTrue(any('"%s"' % shown in l for l in lines), lines)


class ReadAsPrintersReadThem(unittest.TestCase):
    """Commands other software sends that ESC/POS printers read their own
    way, each in both profiles."""

    def test_esc_4_and_esc_5_are_two_bytes_without_effect(self):
        # An italic in other printer languages: no byte of the text is
        # taken, and the text prints upright, as without them.
        for profile in ("generic", "zekora"):
            with self.subTest(profile=profile):
                got, lines, pictures = printed_text(b"\x1b@\x1b4Italic text\x1b5 after\n", profile)
                self.assertEqual(got, "Italic text after", lines)
                _, _, plain = printed_text(b"\x1b@Italic text after\n", profile)
                self.assertEqual([p.tobytes() for p in pictures], [p.tobytes() for p in plain])

    def test_code128_without_a_code_set_ends_the_command_and_its_data_print_as_text(self):
        for profile in ("generic", "zekora"):
            with self.subTest(profile=profile):
                data = b"\x1b@\x1dk\x49\x0512345\nafter\n\x1dk\x49\x06{BZK42\n"
                got, lines, _ = printed_text(data, profile)
                self.assertEqual(got, "12345after", lines)
                zbar, _, _ = symbols(data, profile)
                self.assertIn("CODE-128:ZK42", zbar)


    def test_esc_r_puts_the_sets_characters_at_their_ascii_places(self):
        # Each as a printer prints it, and drawn as the same character
        # written in a code page that holds it (PC437, or PC850 for ¤).
        for n, ascii, want, page, encoded in ((8, b"\\100", "¥100", 0, "¥100".encode("cp437")),
                                              (13, b"\\5", "₩5", None, None),
                                              (12, b"[]{}|", "¡¿íóñ", 0, "¡¿íóñ".encode("cp437")),
                                              (2, b"[\\]{|}~", "ÄÖÜäöüß", 0, "ÄÖÜäöüß".encode("cp437")),
                                              (5, b"$@", "¤É", 2, "¤É".encode("cp850"))):
            with self.subTest(set=n):
                got, lines, pictures = printed_text(b"\x1b@\x1bR" + bytes([n]) + ascii + b"\n")
                self.assertEqual(got, want, lines)
                if page is not None:
                    _, _, same = printed_text(b"\x1b@\x1bt" + bytes([page]) + encoded + b"\n")
                    self.assertEqual([p.tobytes() for p in pictures], [p.tobytes() for p in same])
        # ESC @ goes back to the USA set.
        got, _, _ = printed_text(b"\x1b@\x1bR\x08\x1b@\\\n")
        self.assertEqual(got, "\\")

    def test_bitmap_data_are_raw_bytes_except_on_the_librarys_printers(self):
        # "F00F" as the data of a 1 x 2 byte bitmap: a TSPL printer takes
        # the bytes 46 30 (the first two digits), the rest of the line is
        # the next command; the library's printers read the digits F0 0F.
        data = b"SIZE 20 mm,10 mm\r\nCLS\r\nBITMAP 0,0,1,2,0,F00F\r\nPRINT 1\r\n"
        for profile, rows in (("generic", (0x46, 0x30)), ("zekora", (0xF0, 0x0F))):
            with self.subTest(profile=profile):
                _, lines, pictures = printed_text(data, profile)
                ink = np.array(pictures[0]) < 128
                want = ~np.unpackbits(np.array(rows, dtype=np.uint8)).reshape(2, 8).astype(bool)
                np.testing.assert_array_equal(ink[:2, :8], want)
                self.assertFalse(ink[2:].any() or ink[:, 8:].any())
                hint = [l for l in lines if "takes raw bytes" in l]
                self.assertEqual(len(hint), 1 if profile == "generic" else 0, lines)

    def test_a_downloaded_file_and_program_are_stored_not_run(self):
        # A font file's bytes that spell commands, and a program file's
        # lines up to EOP: nothing of them is drawn or printed.
        data = (b'SIZE 40 mm,30 mm\r\nCLS\r\nDOWNLOAD "F.TTF",12,CLS\r\nPRINT 9\r\n'
                b'DOWNLOAD "DEMO.BAS"\r\nCLS\r\nTEXT 10,10,"3",0,1,1,"STORED"\r\nPRINT 1\r\nEOP\r\n'
                b'TEXT 10,10,"3",0,1,1,"SHOWN"\r\nPRINT 1\r\n')
        for profile in ("generic", "zekora"):
            with self.subTest(profile=profile):
                _, lines, pictures = printed_text(data, profile)
                drawn = [l for l in lines if ': text "' in l]
                self.assertEqual(len(drawn), 1, lines)
                self.assertIn('text "SHOWN"', drawn[0])
                self.assertEqual(len(pictures), 1, lines)

    def test_a_download_larger_than_the_printer_holds_and_one_without_a_name(self):
        # 5 MiB of file data that spell a label (more than the printer
        # keeps, so passed over as it arrives, across many reads), then a
        # DOWNLOAD with no name: neither prints, and the label after does.
        label = b'CLS\r\nTEXT 10,10,"3",0,1,1,"HIDDEN"\r\nPRINT 1\r\n'
        payload = (label * (5 * 2 ** 20 // len(label) + 1))[:5 * 2 ** 20]
        data = (b'SIZE 40 mm,30 mm\r\nDOWNLOAD "BIG.TTF",%d,' % len(payload) + payload +
                b'DOWNLOAD\r\nCLS\r\nTEXT 10,10,"3",0,1,1,"SHOWN"\r\nPRINT 1\r\n')
        _, lines, pictures = printed_text(data)
        self.assertEqual([l for l in lines if ': text "' in l and "SHOWN" not in l], [], lines[:12])
        self.assertEqual(len(pictures), 1, lines[:12])
        self.assertTrue(any('DOWNLOAD "BIG.TTF" of 5242880 bytes' in l for l in lines), lines[:12])
        self.assertTrue(any("DOWNLOAD without a file name: ignored" in l for l in lines), lines)
        self.assertTrue(any('text "SHOWN"' in l for l in lines), lines)


if __name__ == "__main__":
    unittest.main()
