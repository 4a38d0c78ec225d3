"""The printer models: the table, text in each model's code pages, the
model-aware builders, barcodes by symbology, QR and PDF417, and the
real-time and automatic status.

Expected bytes are written here from the ESC/POS command reference, not
taken from the library's constants; code pages are checked against Python's
codecs, symbols read back by zbarimg from the virtual printer's pages.
"""
import codecs
import ctypes
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import unittest

import printer_session
from printer_session import zekora
from zekora.testing import VirtualPrinter

native = zekora.native
LIB = native.lib
ESC, GS, FS, DLE = b"\x1b", b"\x1d", b"\x1c", b"\x10"

ESCPOS_MODELS = ["epson-tm-t88iv", "epson-tm-t20iii", "epson-tm-m30", "pos-5890", "pos-8360"]
ALL_MODELS = ["zekora"] + ESCPOS_MODELS


def model_index(name):
    index = LIB.zk_find_model(name.encode())
    assert index >= 0, name
    return index


def model_info(name):
    info = native.ModelInfo()
    assert LIB.zk_get_model_info(model_index(name), ctypes.byref(info)) == 0
    return info


def code_pages(name):
    """[(page name, ESC t number)] in the model's order."""
    info = model_info(name)
    pages = []
    for k in range(info.code_page_count):
        page, number = ctypes.c_char_p(), ctypes.c_int()
        assert LIB.zk_model_code_page(model_index(name), k, ctypes.byref(page), ctypes.byref(number)) == 0
        pages.append((page.value.decode(), number.value))
    return pages


class Buffer:
    def __init__(self, model):
        self.pointer = LIB.zk_create_command_buffer(0)
        assert self.pointer
        assert LIB.zk_cmd_set_model(self.pointer, model.encode()) == 0

    def bytes(self):
        return ctypes.string_at(self.pointer.contents.data, self.pointer.contents.length)

    def close(self):
        LIB.zk_destroy_command_buffer(self.pointer)


def built(model, function, *args):
    """(result, bytes queued) of one builder on a fresh buffer of the model."""
    b = Buffer(model)
    try:
        rc = getattr(LIB, function)(b.pointer, *args)
        return rc, b.bytes()
    finally:
        b.close()


def text_bytes(model, text, mode=0):
    b = Buffer(model)
    try:
        replaced = ctypes.c_int(-1)
        rc = LIB.zk_cmd_add_text(b.pointer, text.encode("utf-8", "surrogatepass"), mode, ctypes.byref(replaced))
        return rc, b.bytes(), replaced.value
    finally:
        b.close()


def read_back(model, data):
    """The text a printer of the model prints from `data`: ESC t n selects
    the model's page n (Python's codec), FS & and FS . switch GB18030's
    two-byte mode, FS ( C 02 00 30 02 UTF-8. Written from the reference,
    independently of the encoder."""
    pages = dict((number, name) for name, number in code_pages(model))
    info = model_info(model)
    page, chinese, utf8 = None, bool(info.starts_chinese), False
    out, i = [], 0
    while i < len(data):
        if data[i:i + 2] == ESC + b"t":
            page = pages[data[i + 2]]
            i += 3
        elif data[i:i + 2] == FS + b"&":
            chinese, i = True, i + 2
        elif data[i:i + 2] == FS + b".":
            chinese, i = False, i + 2
        elif data[i:i + 7] == FS + b"(C\x02\x000\x02":
            utf8, i = True, i + 7
        elif utf8:
            out.append(data[i:].decode("utf-8"))
            break
        elif data[i] < 0x80:
            out.append(chr(data[i]))
            i += 1
        elif chinese:
            out.append(data[i:i + 2].decode("gb18030"))
            i += 2
        else:
            assert page is not None, "a byte above 7F before any ESC t: %r" % data
            out.append(bytes([data[i]]).decode(page))
            i += 1
    return "".join(out)


def page_text(page):
    """Every character Python's codec has in the page's upper half."""
    chars = []
    for b in range(0x80, 0x100):
        try:
            c = bytes([b]).decode(page)
        except UnicodeDecodeError:
            continue
        if ord(c) >= 0xA0:  # not the C1 controls of the ISO pages
            chars.append(c)
    return "".join(chars)


class TheTable(unittest.TestCase):
    def test_models_and_their_facts(self):
        names = [model_info_at(i).name.decode() for i in range(LIB.zk_model_count())]
        self.assertEqual(names[0], "zekora")
        for name in ALL_MODELS:
            self.assertIn(name, names)
        for name in names:
            info = model_info(name)
            with self.subTest(model=name):
                self.assertTrue(info.description and info.sources)
                self.assertTrue(info.dots_58mm or info.dots_80mm)
                self.assertEqual(info.language, 0 if name == "zekora" else 1)
                for page, number in code_pages(name):
                    codecs.lookup(page)  # every page is one Python knows
                    self.assertTrue(0 <= number <= 255)
                numbers = [n for _, n in code_pages(name)]
                self.assertEqual(len(numbers), len(set(numbers)), "a number twice")
        # The facts that differ between the makers.
        self.assertIn(("cp1252", 16), code_pages("epson-tm-t20iii"))
        self.assertIn(("cp1251", 46), code_pages("epson-tm-t20iii"))
        self.assertIn(("cp1251", 23), code_pages("pos-5890"))
        self.assertIn(("cp1253", 7), code_pages("pos-8360"))
        self.assertIn(("cp1253", 90), code_pages("pos-5890"))
        self.assertTrue(model_info("pos-5890").starts_chinese and not model_info("epson-tm-t20iii").starts_chinese)
        self.assertTrue(model_info("epson-tm-m30").utf8_mode)
        self.assertEqual(model_info("pos-5890").cutter, 0)
        self.assertEqual(model_info("epson-tm-t20iii").dots_80mm // model_info("epson-tm-t20iii").font_a_width, 48)

    def test_unknown_names_and_indexes(self):
        self.assertEqual(LIB.zk_find_model(b"epson-tm-t1000"), -1)
        self.assertEqual(LIB.zk_find_model(None), -1)
        info = native.ModelInfo()
        self.assertEqual(LIB.zk_get_model_info(LIB.zk_model_count(), ctypes.byref(info)), -1)
        self.assertEqual(LIB.zk_model_code_page(0, 0, None, None), -1)  # the library's printers: GBK, no pages
        b = Buffer("pos-5890")
        try:
            self.assertEqual(LIB.zk_cmd_set_model(b.pointer, b"no-such-printer"), -1)
            self.assertEqual(LIB.zk_get_model_name(b.pointer, 0), b"pos-5890")  # unchanged
        finally:
            b.close()
        self.assertEqual(LIB.zk_set_model(12345, b"pos-5890"), -1)
        self.assertIsNone(LIB.zk_get_model_name(None, 12345))


def model_info_at(i):
    info = native.ModelInfo()
    assert LIB.zk_get_model_info(i, ctypes.byref(info)) == 0
    return info


# builder, arguments, {model or "escpos": expected bytes}
BUILDERS = [
    ("zk_cmd_set_char_size", (2, 3), {"escpos": GS + b"!\x12", "zekora": ESC + b"X\x02\x03"}),
    ("zk_cmd_set_char_size", (8, 8), {"escpos": GS + b"!\x77", "zekora": ESC + b"X\x08\x08"}),
    ("zk_cmd_set_char_size", (1, 1), {"escpos": GS + b"!\x00", "zekora": ESC + b"X\x01\x01"}),
    ("zk_cmd_set_emphasis", (1,), {"escpos": ESC + b"E\x01", "zekora": ESC + b"!\x08"}),
    ("zk_cmd_set_emphasis", (0,), {"escpos": ESC + b"E\x00", "zekora": ESC + b"!\x00"}),
    ("zk_cmd_set_underline_mode", (2,), {"escpos": ESC + b"-\x02", "zekora": ESC + b".\x01"}),
    ("zk_cmd_set_underline_mode", (0,), {"escpos": ESC + b"-\x00", "zekora": ESC + b".\x00"}),
    ("zk_cmd_set_upside_down", (1,), {"escpos": ESC + b"{\x01", "zekora": FS + b"I\x02"}),
    ("zk_cmd_set_line_height", (30,), {"escpos": ESC + b"3\x1e", "zekora": ESC + b"3\x1e"}),
    ("zk_cmd_set_line_height", (-1,), {"escpos": ESC + b"2", "zekora": ESC + b"2"}),
    ("zk_cmd_open_drawer", (2, 100, 500), {"escpos": ESC + b"p\x00\x32\xfa", "zekora": ESC + b"p\x00\x32\xfa"}),
    ("zk_cmd_open_drawer", (5, 3, 2), {"escpos": ESC + b"p\x01\x02\x01", "zekora": ESC + b"p\x01\x02\x01"}),
    # Cutting: full and partial, with a feed first; the TM-T88 and TM-m30
    # cut partially only, the 58 mm printer has no cutter.
    ("zk_cmd_cut", (0, 0), {"epson-tm-t20iii": GS + b"V\x00", "pos-8360": GS + b"V\x00",
                            "epson-tm-t88iv": GS + b"V\x01", "epson-tm-m30": GS + b"V\x01",
                            "pos-5890": b"", "zekora": ESC + b"i"}),
    ("zk_cmd_cut", (1, 0), {"escpos": GS + b"V\x01", "pos-5890": b"", "zekora": ESC + b"m"}),
    ("zk_cmd_cut", (0, 40), {"epson-tm-t20iii": GS + b"VA\x28", "pos-8360": GS + b"VA\x28",
                             "epson-tm-t88iv": GS + b"VB\x28", "epson-tm-m30": GS + b"VB\x28",
                             "pos-5890": ESC + b"J\x28", "zekora": ESC + b"J\x28" + ESC + b"i"}),
    ("zk_cmd_beep", (3, 2), {"pos-8360": ESC + b"B\x03\x02", "escpos": None, "zekora": None}),
    ("zk_cmd_qr_code", (b"hello-qr", 8, 6, 1),
     {"escpos": GS + b"(k\x04\x001A2\x00" + GS + b"(k\x03\x001C\x06" + GS + b"(k\x03\x001E1"
      + GS + b"(k\x0b\x001P0hello-qr" + GS + b"(k\x03\x001Q0"}),
    ("zk_cmd_pdf417", (b"PDF-417", 7, 4, 3, 3, 2),
     {"escpos": GS + b"(k\x03\x000A\x04" + GS + b"(k\x03\x000C\x03" + GS + b"(k\x03\x000D\x03"
      + GS + b"(k\x04\x000E02" + GS + b"(k\x0a\x000P0PDF-417" + GS + b"(k\x03\x000Q0", "zekora": None}),
]

# Arguments every builder refuses (nothing queued).
REFUSED = [
    ("zk_cmd_set_char_size", (0, 1)), ("zk_cmd_set_char_size", (9, 1)), ("zk_cmd_set_char_size", (1, 9)),
    ("zk_cmd_set_emphasis", (2,)), ("zk_cmd_set_underline_mode", (3,)), ("zk_cmd_set_upside_down", (-1,)),
    ("zk_cmd_set_line_height", (256,)), ("zk_cmd_set_line_height", (-2,)), ("zk_cmd_cut", (2, 0)),
    ("zk_cmd_cut", (0, 256)), ("zk_cmd_open_drawer", (3, 100, 100)), ("zk_cmd_open_drawer", (2, 0, 100)),
    ("zk_cmd_open_drawer", (2, 100, 600)), ("zk_cmd_beep", (0, 1)), ("zk_cmd_beep", (1, 10)),
    ("zk_cmd_qr_code", (b"x", 1, 0, 1)), ("zk_cmd_qr_code", (b"x", 1, 17, 1)), ("zk_cmd_qr_code", (b"x", 1, 4, 4)),
    ("zk_cmd_qr_code", (b"x", 0, 4, 1)), ("zk_cmd_qr_code", (b"x" * 2332, 2332, 4, 1)),
    ("zk_cmd_qr_code", (b"x" * 1274, 1274, 4, 3)),
    ("zk_cmd_pdf417", (b"x", 1, 31, 3, 3, 1)), ("zk_cmd_pdf417", (b"x", 1, 0, 1, 3, 1)),
    ("zk_cmd_pdf417", (b"x", 1, 0, 3, 3, 9)), ("zk_cmd_pdf417", (b"x" * 1025, 1025, 0, 3, 3, 1)),
]


class Builders(unittest.TestCase):
    def test_bytes_for_each_model(self):
        for function, args, expected in BUILDERS:
            for model in ALL_MODELS:
                want = expected.get(model, expected.get("escpos" if model != "zekora" else "zekora", "missing"))
                if want == "missing":
                    continue
                with self.subTest(function=function, args=args[:3], model=model):
                    rc, data = built(model, function, *args)
                    if want is None:
                        self.assertEqual((rc, data), (-1, b""))
                    else:
                        self.assertEqual((rc, data), (0, want))

    def test_refused_arguments_queue_nothing(self):
        for function, args in REFUSED:
            for model in ("epson-tm-t20iii", "pos-8360"):
                with self.subTest(function=function, args=args[:4], model=model):
                    self.assertEqual(built(model, function, *args), (-1, b""))

    def test_the_largest_qr_codes_are_taken(self):
        for level, capacity in enumerate((2953, 2331, 1663, 1273)):
            rc, data = built("epson-tm-t20iii", "zk_cmd_qr_code", b"7" * capacity, capacity, 4, level)
            self.assertEqual(rc, 0)
            self.assertIn(GS + b"(k" + bytes([(capacity + 3) & 0xFF, (capacity + 3) >> 8]) + b"1P0", data)

    def test_a_buffer_keeps_its_model_until_it_is_destroyed(self):
        b = Buffer("epson-tm-t20iii")
        LIB.zk_cmd_set_char_size(b.pointer, 2, 2)
        self.assertEqual(b.bytes(), GS + b"!\x11")
        self.assertEqual(LIB.zk_get_model_name(b.pointer, 0), b"epson-tm-t20iii")
        b.close()
        # A new buffer (perhaps at the same address) starts as the library's printers.
        fresh = LIB.zk_create_command_buffer(0)
        try:
            self.assertEqual(LIB.zk_get_model_name(fresh, 0), b"zekora")
        finally:
            LIB.zk_destroy_command_buffer(fresh)


class Text(unittest.TestCase):
    def test_each_page_of_each_model_against_pythons_codec(self):
        for model in ESCPOS_MODELS:
            if model_info(model).utf8_mode:
                continue
            for page, number in code_pages(model):
                text = page_text(page)
                with self.subTest(model=model, page=page):
                    rc, data, _ = text_bytes(model, text)
                    self.assertEqual(rc, 0)
                    self.assertEqual(read_back(model, data), text)
                    # Alone, a character of the page that no page before it
                    # holds goes out as ESC t n and Python's byte for it.
                    earlier = [p for p, _ in code_pages(model)[:code_pages(model).index((page, number))]]
                    for c in text:
                        if any(_holds(p, c) for p in earlier):
                            continue
                        rc, data, _ = text_bytes(model, c)
                        prefix = FS + b"." if model_info(model).chinese_mode else b""
                        self.assertEqual(data, prefix + ESC + b"t" + bytes([number]) + c.encode(page), c)
                        break

    def test_mixed_languages(self):
        french, german, polish = "Crème brûlée à l'œuvre", "Grüße aus Köln, Maß", "Zażółć gęślą jaźń"
        russian, greek, chinese = "Съешь же ещё этих булок", "Καλημέρα κόσμε", "欢迎光临，谢谢惠顾"
        mixed = " | ".join([french, german, polish, russian, greek, chinese])
        for model in ("pos-5890", "pos-8360", "epson-tm-m30"):
            with self.subTest(model=model):
                rc, data, _ = text_bytes(model, mixed)
                self.assertEqual(rc, 0)
                self.assertEqual(read_back(model, data), mixed)
        latin = " | ".join([french, german, polish, russian, greek])
        rc, data, _ = text_bytes("epson-tm-t20iii", latin)
        self.assertEqual((rc, read_back("epson-tm-t20iii", data)), (0, latin))
        # Chinese on a printer without the two-byte mode: refused whole, or
        # a "?" each.
        self.assertEqual(text_bytes("epson-tm-t20iii", mixed)[:2], (-1, b""))
        rc, data, replaced = text_bytes("epson-tm-t20iii", mixed, 1)
        self.assertEqual((rc, replaced), (0, len(chinese)))  # the full-width comma too
        self.assertEqual(read_back("epson-tm-t20iii", data), latin + " | " + "?" * len(chinese))
        # The older TM-T88 lacks Polish and Greek pages.
        rc, data, replaced = text_bytes("epson-tm-t88iv", polish + greek, 1)
        printed = read_back("epson-tm-t88iv", data)
        self.assertEqual((rc, len(printed)), (0, len(polish + greek)))
        self.assertEqual(printed[:len(polish)], polish)  # cp852 is among its pages
        self.assertTrue(all(a == b or a == "?" for a, b in zip(printed, polish + greek)))
        self.assertEqual(replaced, printed.count("?"))
        self.assertGreater(replaced, 0)

    def test_the_virtual_printer_reads_each_page(self):
        # The virtual printer plays each model (--model), page numbers and
        # Chinese mode included, so each model's texts come back as given.
        mixed = "Grüße, Zażółć, Съешь, Καλημέρα"
        for model in ESCPOS_MODELS:
            lines = [page_text(page) for page, _ in code_pages(model)]
            if model_info(model).chinese_mode or model_info(model).utf8_mode:
                lines.append(mixed + " 欢迎光临")
            with self.subTest(model=model), VirtualPrinter(model=model) as vp:
                p = zekora.connect("127.0.0.1", vp.port)
                try:
                    LIB.zk_set_model(p.handle, model.encode())
                    for line in lines:
                        self.assertEqual(LIB.zk_write_text(p.handle, (line + "\n").encode(), 0, None), 0)
                finally:
                    p.close()
                # The printer wraps its lines at its width.
                printed = "".join(t.rstrip("\n") for t in vp.wait_job(timeout=20).text)
                for line in lines:
                    self.assertIn(line.rstrip("\xa0 "), printed)

    @unittest.skipUnless(shutil.which("tesseract"), "tesseract is not installed")
    def test_tesseract_reads_the_mixed_text(self):
        # Each language on a line of its own, printed for the Chinese-market
        # model and read from the virtual printer's page by tesseract in
        # that language.
        import sys
        sys.path.insert(0, os.path.join(printer_session.SOURCE_DIR, "tests", "virtual_printer"))
        from test_vp_peers import likeness, ocr  # noqa: E402
        from PIL import Image
        import io
        lines = [("deu", "Grüße aus Köln, schöne Maße"), ("pol", "Zażółć gęślą jaźń"),
                 ("rus", "Съешь же ещё этих мягких булок"), ("chi_sim", "欢迎光临，谢谢惠顾")]
        with VirtualPrinter(model="pos-8360") as vp:
            p = zekora.connect("127.0.0.1", vp.port, model="pos-8360")
            try:
                for _, line in lines:
                    self.assertEqual(LIB.zk_write_text(p.handle, (line + "\n\n").encode(), 0, None), 0)
            finally:
                p.close()
            page = Image.open(io.BytesIO(vp.wait_job(timeout=20).png())).convert("L")
        for lang, line in lines:
            read = ocr(page, lang)
            if lang == "chi_sim":
                found = sum(c in read for c in line if c != "，") / (len(line) - 1)
            else:
                found = likeness(line, read)
            self.assertGreaterEqual(found, 0.75, "%s: %r in %r" % (lang, line, read[:300]))

    def test_the_virtual_printer_starts_as_the_model(self):
        chinese = "欢迎".encode("gb18030")
        for model, expected in (("pos-5890", "欢迎"), ("epson-tm-t20iii", chinese.decode("cp437"))):
            with self.subTest(model=model), VirtualPrinter(model=model) as vp:
                with socket.create_connection(("127.0.0.1", vp.port)) as s:
                    s.sendall(chinese + b"\n" + ESC + b"@" + chinese + b"\n")
                text = [t.strip() for t in vp.wait_job(timeout=20).text if t.strip()]
                self.assertEqual(text, [expected, expected])  # and again after ESC @

    def test_switches_only_where_the_page_changes(self):
        rc, data, _ = text_bytes("epson-tm-t20iii", "éèàç ü")
        self.assertEqual(data, ESC + b"t\x00" + "éèàç ü".encode("cp437"))
        rc, data, _ = text_bytes("pos-5890", "Café 咖啡 thé")
        self.assertEqual(data, b"Caf" + FS + b"." + ESC + b"t\x00\x82 " + FS + b"&" + "咖啡".encode("gb18030")
                         + b" th" + FS + b"." + b"\x82")
        # ASCII alone: no command on any model.
        for model in ALL_MODELS:
            self.assertEqual(text_bytes(model, "Total 12.50\n")[1], b"Total 12.50\n")

    def test_the_library_printers_keep_gbk(self):
        text = "Café Lumière 光咖啡"
        self.assertEqual(text_bytes("zekora", text), (0, text.encode("gbk"), 0))

    def test_bad_text(self):
        for model in ALL_MODELS:
            with self.subTest(model=model):
                self.assertEqual(text_bytes(model, "")[:2], (-1, b""))
                b = Buffer(model)
                try:
                    for bad in (b"A\xffB", b"\xe6\xb5", b"\xc0\x80"):
                        self.assertEqual(LIB.zk_cmd_add_text(b.pointer, bad, 0, None), -1)
                    self.assertEqual(LIB.zk_cmd_add_text(b.pointer, b"abc", 2, None), -1)
                    self.assertEqual(b.bytes(), b"")
                    replaced = ctypes.c_int()
                    self.assertEqual(LIB.zk_cmd_add_text(b.pointer, b"A\xffB", 1, ctypes.byref(replaced)), 0)
                    self.assertEqual((b.bytes(), replaced.value), (b"A?B", 1))
                finally:
                    b.close()
        self.assertEqual(text_bytes("pos-8360", "票据😀")[:2], (-1, b""))  # no two-byte code, no page


def _holds(page, c):
    try:
        c.encode(page)
        return True
    except UnicodeEncodeError:
        return False


# symbology, data, GS k system, the data bytes sent
BARCODES = [
    (2, "400638133393", 67, b"4006381333931"),
    (2, "4006381333931", 67, b"4006381333931"),
    (3, "9638507", 68, b"96385074"),
    (0, "03600029145", 65, b"036000291452"),
    (1, "0123457", 66, b"01234572"),     # the UPC-A 01234500007, check digit 2
    (1, "654321", 66, b"06543217"),
    (5, "1234567890", 70, b"1234567890"),
    (4, "CODE-39 $/+%", 69, b"CODE-39 $/+%"),
    (6, "A40156B", 71, b"A40156B"),
    (7, "Code 93!", 72, b"Code 93!"),
    (8, "A1024", 73, b"{BA{C\x0a\x18"),
    (8, "1234567890", 73, b"{C\x0c\x22\x38\x4e\x5a"),
    (8, "ab{c", 73, b"{Bab{{c"),
    (8, "\tX", 73, b"{A\tX"),
    (9, "(01)09501101530003(17)250101(10)ABC123", 73,
     b"{C{1" + bytes([1, 9, 50, 11, 1, 53, 0, 3, 17, 25, 1, 1, 10]) + b"{BABC123"),
]

BAD_BARCODES = [
    (2, "400638133392"[:11]), (2, "4006381333932"), (2, "40063813339A"), (3, "96385075"), (0, "0360002914"),
    (0, "036000291453"), (1, "01234573"), (1, "21234567"), (5, "12345"), (5, ""), (4, "lower"), (4, "A*B"),
    (6, "40156"), (6, "A40156"), (7, "é"), (8, ""), (8, "é"), (8, "x" * 300), (9, "0109501101530003"),
    (9, "(01)09501101530004"), (9, "(01)123"), (9, "(1)23"), (9, "(10)"), (10, "123"), (-1, "123"),
]


class Barcodes(unittest.TestCase):
    def test_data_and_check_digits(self):
        for symbology, data, system, sent in BARCODES:
            with self.subTest(data=data):
                rc, got = built("epson-tm-t20iii", "zk_cmd_barcode", symbology, data.encode())
                self.assertEqual(rc, 0)
                self.assertEqual(got[:3], GS + b"k" + bytes([system]))
                self.assertEqual(got[3], len(got) - 4)
                self.assertEqual(got[4:], sent)

    def test_invalid_data_queue_nothing(self):
        for symbology, data in BAD_BARCODES:
            with self.subTest(symbology=symbology, data=data[:20]):
                self.assertEqual(built("epson-tm-t20iii", "zk_cmd_barcode", symbology, data.encode()), (-1, b""))


def zbar(png_bytes):
    with tempfile.NamedTemporaryFile(suffix=".png") as f:
        f.write(png_bytes)
        f.flush()
        out = subprocess.run(["zbarimg", "-q", "--raw", "-Sean13.enable", f.name], capture_output=True)
        return out.stdout.decode("utf-8", "replace").split("\n")


@unittest.skipUnless(shutil.which("zbarimg"), "zbarimg is not installed")
class SymbolsOnPaper(unittest.TestCase):
    """Each symbol printed through the virtual printer (an Epson-class
    generic printer) and read back from its page by zbarimg."""

    def test_zbarimg_reads_every_symbol(self):
        cases = [(2, "400638133393", "4006381333931"), (3, "9638507", "96385074"), (0, "03600029145", "036000291452"),
                 (8, "A1024", "A1024"), (8, "Zekora-1234567890", "Zekora-1234567890"), (4, "CODE39", "CODE39"),
                 (5, "12345678", "12345678"), (9, "(01)09501101530003(10)AB12", "010950110153000310AB12"),
                 (9, "(10)AB12(21)XY", "10AB12\x1d21XY")]
        with VirtualPrinter(profile="generic") as vp:
            p = zekora.connect("127.0.0.1", vp.port)
            try:
                self.assertEqual(LIB.zk_set_model(p.handle, b"epson-tm-t20iii"), 0)
                for symbology, data, _ in cases:
                    p.write(GS + b"h\x50" + GS + b"w\x02")
                    self.assertEqual(LIB.zk_write_barcode(p.handle, symbology, data.encode()), 0)
                    p.write(b"\n\n")
                self.assertEqual(LIB.zk_write_qr_code(p.handle, b"https://example.test/r/42", 25, 6, 1), 0)
                p.write(b"\n")
            finally:
                p.close()
            job = vp.wait_job(timeout=20)
            read = [line for page in range(len(job.pages)) for line in zbar(job.png(page)) if line]
        for symbology, _, expected in cases:
            # zbarimg reports a UPC-A as the EAN-13 it is part of: 0 before it.
            if symbology == 0:
                expected = "0" + expected
            self.assertIn(expected, read)
        self.assertIn("https://example.test/r/42", read)


class Status(unittest.TestCase):
    def status(self):
        s = native.RealtimeStatus()
        s.size = ctypes.sizeof(s)
        return s

    def test_each_answer_bit_maps_to_its_field(self):
        cases = [  # the four answers, the fields that must be set
            (b"\x12\x12\x12\x12", {"online"}),
            (b"\x16\x12\x12\x12", {"online", "drawer_open"}),
            (b"\x1a\x12\x12\x12", set()),                      # offline
            (b"\x32\x12\x12\x12", {"online", "waiting_recovery"}),
            (b"\x52\x12\x12\x12", {"online", "feed_button"}),
            (b"\x1a\x16\x12\x12", {"cover_open"}),
            (b"\x1a\x32\x12\x12", {"paper_out"}),
            (b"\x12\x12\x16\x12", {"online", "recoverable_error"}),
            (b"\x12\x12\x1a\x12", {"online", "cutter_error"}),
            (b"\x12\x12\x32\x12", {"online", "unrecoverable_error"}),
            (b"\x12\x12\x52\x12", {"online", "auto_recoverable_error"}),
            (b"\x12\x12\x12\x1e", {"online", "paper_near_end"}),
            (b"\x12\x12\x12\x72", {"online", "paper_out"}),
        ]
        flags = [f for f, _ in native.RealtimeStatus._fields_ if f not in ("size", "raw")]
        for answers, expected in cases:
            s = self.status()
            with self.subTest(answers=answers):
                self.assertEqual(LIB.zk_parse_realtime_status(answers, 0, ctypes.byref(s)), 0)
                self.assertEqual({f for f in flags if getattr(s, f)}, expected)
                self.assertEqual(bytes(s.raw), answers)
        messages = [(b"\x10\x00\x00\x00", {"online"}), (b"\x18\x00\x00\x00", set()),
                    (b"\x30\x00\x00\x00", {"online", "cover_open"}), (b"\x14\x08\x00\x00", {"online", "drawer_open", "cutter_error"}),
                    (b"\x10\x00\x0c\x00", {"online", "paper_out"}), (b"\x10\x40\x03\x00", {"online", "auto_recoverable_error", "paper_near_end"})]
        for message, expected in messages:
            s = self.status()
            self.assertEqual(LIB.zk_parse_realtime_status(message, 1, ctypes.byref(s)), 0)
            self.assertEqual({f for f in flags if getattr(s, f)}, expected, message)
        s = self.status()
        self.assertEqual(LIB.zk_parse_realtime_status(b"\x00\x12\x12\x12", 0, ctypes.byref(s)), -1)
        self.assertEqual(LIB.zk_parse_realtime_status(b"\x12\x12\x12\x12", 1, ctypes.byref(s)), -1)
        s.size = 0
        self.assertEqual(LIB.zk_parse_realtime_status(b"\x12\x12\x12\x12", 0, ctypes.byref(s)), -1)

    def test_a_shorter_record_gets_what_fits(self):
        s = self.status()
        s.size = 3 * ctypes.sizeof(ctypes.c_int)  # size, online, drawer_open
        s.cover_open = 7
        self.assertEqual(LIB.zk_parse_realtime_status(b"\x16\x16\x12\x12", 0, ctypes.byref(s)), 0)
        self.assertEqual((s.size, s.online, s.drawer_open, s.cover_open), (12, 1, 1, 7))

    def test_the_virtual_printer_answers(self):
        with VirtualPrinter(profile="generic") as vp:
            p = zekora.connect("127.0.0.1", vp.port)
            try:
                LIB.zk_set_model(p.handle, b"epson-tm-t20iii")
                s = self.status()
                self.assertEqual(LIB.zk_get_realtime_status(p.handle, ctypes.byref(s), 5000), 0)
                self.assertEqual((s.online, s.paper_out), (1, 0))
                vp.status = 0x01  # out of paper
                self.assertEqual(LIB.zk_get_realtime_status(p.handle, ctypes.byref(s), 5000), 0)
                self.assertEqual((s.online, s.paper_out), (1, 1))
            finally:
                p.close()

    def test_automatic_messages_are_kept_among_the_answers(self):
        for kind in ("tcp", "pty"):
            with self.subTest(kind=kind):
                if kind == "tcp":
                    remote = printer_session.LoopbackPrinter()
                    p = remote.connect()
                else:
                    remote = printer_session.PtyPrinter()
                    p = zekora.open_serial(remote.path, 9600)
                try:
                    LIB.zk_set_model(p.handle, b"epson-tm-t20iii")
                    self.assertEqual(LIB.zk_enable_auto_status(p.handle, 15), 0)
                    self.assertTrue(remote.wait_for(lambda d: GS + b"a\x0f" in d))
                    # The printer's message on switching on, then the answers,
                    # with a second message between them.
                    remote.reply(b"\x10\x00\x00\x00")
                    answered = threading.Thread(target=lambda: self._answer(remote))
                    answered.start()
                    s = self.status()
                    self.assertEqual(LIB.zk_get_realtime_status(p.handle, ctypes.byref(s), 5000), 0)
                    answered.join()
                    self.assertEqual((s.online, s.cover_open, s.paper_near_end), (1, 1, 1))
                    m = self.status()
                    self.assertEqual(LIB.zk_read_auto_status(p.handle, ctypes.byref(m), 1000), 0)
                    self.assertEqual(bytes(m.raw), b"\x10\x00\x00\x00")
                    self.assertEqual(LIB.zk_read_auto_status(p.handle, ctypes.byref(m), 1000), 0)
                    self.assertEqual((bytes(m.raw), m.cover_open), (b"\x30\x00\x00\x00", 1))
                    # And one that comes later, while the job prints.
                    p.write(b"printing\n")
                    remote.reply(b"\x10\x00\x0c\x00")
                    self.assertEqual(LIB.zk_read_auto_status(p.handle, ctypes.byref(m), 5000), 0)
                    self.assertEqual(m.paper_out, 1)
                finally:
                    p.close()
                    if kind == "tcp":
                        remote.finish()
                    else:
                        remote.close()

    def _answer(self, remote):
        # One answer for each question, as it comes.
        for n, answer in ((1, b"\x12"), (2, b"\x16"), (3, b"\x12"), (4, b"\x1e")):
            assert remote.wait_for(lambda d, n=n: d.count(DLE + b"\x04") >= n)
            if n == 2:
                remote.reply(b"\x30\x00\x00\x00")
            remote.reply(answer)

    def test_a_silent_printer_gives_the_time_out(self):
        remote = printer_session.LoopbackPrinter()
        p = remote.connect()
        try:
            LIB.zk_set_model(p.handle, b"pos-8360")
            s = self.status()
            start = time.monotonic()
            self.assertEqual(LIB.zk_get_realtime_status(p.handle, ctypes.byref(s), 300), -5)
            self.assertGreaterEqual(time.monotonic() - start, 0.29)
            m = self.status()
            self.assertEqual(LIB.zk_read_auto_status(p.handle, ctypes.byref(m), 200), -5)
            # A model that sends no automatic status is refused it.
            self.assertEqual(LIB.zk_enable_auto_status(p.handle, 15), -1)
            self.assertEqual(LIB.zk_get_realtime_status(p.handle, ctypes.byref(s), 0), -1)
        finally:
            p.close()
            remote.finish()


if __name__ == "__main__":
    unittest.main()
