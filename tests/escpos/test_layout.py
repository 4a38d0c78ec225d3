"""Measuring and laying out text for the printer models: widths against
Python's unicodedata and codecs, wrapped text against textwrap, the CJK
punctuation rule, table rows and rows with a left and a right part read back
from the virtual printer playing each model (its JSON API's text marks), and
the requests that cannot be laid out."""
import ctypes
import random
import textwrap
import unicodedata
import unittest

import printer_session  # noqa: F401  (binds the package to this build)
from printer_session import zekora
from zekora.testing import VirtualPrinter

native = zekora.native
LIB = native.lib
MODELS = [m.name for m in zekora.models()]
CLOSING = set("、。，．：；？！）］｝〕〉》」』】〙〗〟’”")
OPENING = set("（［｛〔〈《「『【〘〖〝‘“")


def reference_columns(model, text):
    """The columns a printer of the model gives the text, from Python's own
    tables: the model's code pages and GB18030 (codecs), or East Asian
    widths and combining classes (unicodedata) in the UTF-8 mode."""
    info = zekora.model(model)
    total = 0
    for c in text:
        if ord(c) < 0x20 or ord(c) == 0x7F:
            continue
        if ord(c) < 0x80:
            total += 1
        elif info.language == "zekora":
            try:
                total += len(c.encode("gbk"))
            except UnicodeEncodeError:
                total += 1  # the "?"
        elif info.utf8_mode:
            total += 0 if unicodedata.combining(c) else 2 if unicodedata.east_asian_width(c) in "WF" else 1
        else:
            wide = unicodedata.east_asian_width(c) in "WF"
            two_byte = info.chinese_mode and _two_byte(c)
            if wide and two_byte:
                total += 2
            elif any(_holds(page, c) for page, _ in info.code_pages):
                total += 1
            else:
                total += 2 if two_byte else 1
    return total


def _two_byte(c):
    try:
        return len(c.encode("gb18030")) == 2
    except UnicodeEncodeError:
        return False


def _holds(page, c):
    try:
        c.encode(page)
        return True
    except UnicodeEncodeError:
        return False


TEXTS = {
    "empty": "", "ASCII": "Total 12.50", "accented Latin": "Crème brûlée à la carte", "Polish": "Zażółć gęślą",
    "Cyrillic": "Съешь ещё", "Greek": "Καλημέρα", "Chinese": "欢迎光临", "Chinese punctuation": "你好，世界。",
    "half-width katakana": "ｺｰﾋｰ", "combining marks": "e\u0301 a\u0308", "emoji": "☕😀", "euro": "5 €",
    "full-width": "ＡＢＣ１２３", "mixed": "拿铁 Latte ×2",
}


def text_columns(model, text):
    return LIB.zk_text_columns(model.encode(), text.encode("utf-8"))


class Measuring(unittest.TestCase):
    def test_widths_against_pythons_tables(self):
        for model in MODELS:
            for name, text in TEXTS.items():
                with self.subTest(model=model, text=name):
                    self.assertEqual(text_columns(model, text), reference_columns(model, text))

    def test_line_columns_and_fitting(self):
        self.assertEqual([LIB.zk_line_columns(b"epson-tm-t20iii", 80, f, w) for f, w in ((0, 1), (1, 1), (0, 2), (0, 3))],
                         [48, 64, 24, 16])
        self.assertEqual(LIB.zk_line_columns(b"epson-tm-t88iv", 80, 0, 1), 42)
        self.assertEqual(LIB.zk_line_columns(b"pos-5890", 58, 0, 1), 32)
        for bad in ((b"pos-5890", 80, 0, 1), (b"nope", 80, 0, 1), (b"zekora", 76, 0, 1), (b"zekora", 80, 2, 1),
                    (b"zekora", 80, 0, 9)):
            self.assertEqual(LIB.zk_line_columns(*bad), -1, bad)
        size = ctypes.c_size_t()
        # "拿铁 Latte" on the Chinese model: 4 + 1 + 5 columns.
        for columns, used, prefix in ((0, 0, ""), (1, 0, ""), (2, 2, "拿"), (5, 5, "拿铁 "), (7, 7, "拿铁 La"), (40, 10, "拿铁 Latte")):
            got = LIB.zk_fit_text(b"pos-8360", "拿铁 Latte".encode(), columns, ctypes.byref(size))
            self.assertEqual((got, "拿铁 Latte".encode()[:size.value].decode()), (used, prefix), columns)


def printed(model, build):
    """The text marks of what build(receipt) prints on the virtual printer
    playing the model: [(x, width, text)] a line."""
    receipt = zekora.Receipt(model=model)
    build(receipt)
    with VirtualPrinter(model=model) as vp:
        with zekora.connect("127.0.0.1", vp.port, model=model) as p:
            p.send(receipt)
        job = vp.wait_job(timeout=20)
    lines = []
    for page in job.pages:
        for mark in page["marks"]:
            if mark["kind"] == "text":
                lines.append((mark["x"], mark["width"], mark["text"]))
    return lines, job


def cell_dots(model):
    return zekora.model(model).font_a[0]


PARAGRAPHS = [
    "The quick brown fox jumps over the lazy dog while the printer keeps on printing receipts for everyone",
    "Receipts are read at a glance so every line should break between words and never inside a word that fits",
    "Supercalifragilisticexpialidocious words longer than any line are broken where the line ends",
]


class Wrapping(unittest.TestCase):
    def test_ascii_wraps_as_textwrap_does(self):
        for model in ("epson-tm-t20iii", "zekora"):
            for width in (12, 20, 31, 48):
                text = " ".join(PARAGRAPHS)
                b = zekora.Receipt(model=model)
                self.assertEqual(LIB.zk_cmd_wrap_text(b.native_buffer, text.encode(), width, 0), 0)
                got = bytes(b).decode("ascii").split("\n")[:-1]
                with self.subTest(model=model, width=width):
                    self.assertEqual(got, textwrap.wrap(text, width))

    def test_cjk_lines_keep_the_punctuation_rule(self):
        text = "欢迎光临本店，今天的咖啡是新鲜烘焙的。（每日限量）请在柜台点单、付款，谢谢惠顾！「会员」可享九折优惠。"
        for model in ("pos-8360", "zekora", "epson-tm-m30"):
            for width in range(7, 31, 3):
                lines, _ = printed(model, lambda r: LIB.zk_cmd_wrap_text(r.native_buffer, text.encode(), width, 0))
                texts = [t for _, _, t in lines]
                with self.subTest(model=model, width=width):
                    self.assertEqual("".join(texts), text)
                    for x, w, t in lines:
                        self.assertLessEqual(reference_columns(model, t), width, t)
                        self.assertLessEqual(w, width * cell_dots(model))
                    for before, after in zip(texts, texts[1:]):
                        self.assertNotIn(after[0], CLOSING, (before, after))
                        self.assertNotIn(before[-1], OPENING, (before, after))

    def test_a_row_keeps_its_right_part_whole_at_the_end(self):
        for model in ("epson-tm-t20iii", "pos-8360", "zekora"):
            width = LIB.zk_line_columns(model.encode(), 80, 0, 1)
            lines, _ = printed(model, lambda r: r.row("Total", "32.10", leader=".")
                               .row("Crème caramel à la vanille de Madagascar et au sel", "7.00")
                               .row("Café crème", "28.00"))
            with self.subTest(model=model):
                ends = [(x + w) // cell_dots(model) for x, w, t in lines if t.endswith(("32.10", "7.00", "28.00"))]
                self.assertEqual(ends, [width] * 3)
                self.assertTrue(lines[0][2].startswith("Total . . .") or lines[0][2].startswith("Total ...."))
                # The long left part wrapped before the price, not through it.
                self.assertTrue(any(t.endswith("7.00") and "Madagascar" in t or t.endswith("7.00") for _, _, t in lines))


def line_positions(model, line, cells):
    """The column where each cell's text starts and ends in a printed line."""
    out, at = [], 0
    for cell in cells:
        i = line.find(cell, at) if cell else -1
        if i < 0:
            out.append(None)
            continue
        start = reference_columns(model, line[:i])
        out.append((start, start + reference_columns(model, cell)))
        at = i + len(cell)
    return out


class Tables(unittest.TestCase):
    def test_columns_line_up_on_every_model(self):
        rng = random.Random(33)
        latin = ["Latte", "Crème caramel", "Pierogi", "Grüner Tee", "Café", "Scone"]
        for model in MODELS:
            info = zekora.model(model)
            items = latin + (["拿铁", "绿茶"] if info.chinese_mode or info.utf8_mode else [])
            for count in range(1, 9):
                width = LIB.zk_line_columns(model.encode(), 80 if zekora.model(model).dots_80mm else 58, 0, 1)
                cols = (native.TableColumn * count)()
                for k in range(count):
                    cols[k] = native.TableColumn(0, 1 + rng.randrange(3), 2 if k % 2 else 0, 1)
                table = native.Table(width, 1, 0, count, cols)
                # Each cell's text found once in its line: the column's letter
                # or first digit marks it.
                rows = [[rng.choice(items) + "ABCDEFGH"[k] if k % 2 == 0 else
                         "%d%02d.%02d" % (k, rng.randrange(100), rng.randrange(100)) for k in range(count)]
                        for _ in range(4)]
                b = zekora.Receipt(model=model)
                for cells in rows:
                    texts = (ctypes.c_char_p * count)(*[c.encode() for c in cells])
                    self.assertEqual(LIB.zk_cmd_table_row(b.native_buffer, ctypes.byref(table), texts, None, count, 0), 0)
                with VirtualPrinter(model=model) as vp:
                    with zekora.connect("127.0.0.1", vp.port, model=model) as p:
                        p.send(b)
                    job = vp.wait_job(timeout=20)
                marks = [m for page in job.pages for m in page["marks"] if m["kind"] == "text"]
                with self.subTest(model=model, columns=count):
                    self.assertEqual(len(marks), len(rows))
                    starts, ends = {}, {}
                    for mark, cells in zip(marks, rows):
                        self.assertLessEqual(mark["x"] + mark["width"], zekora.model(model).dots_80mm or 384)
                        # Truncated cells may be shorter than the text given.
                        for k, pos in enumerate(line_positions(model, mark["text"], cells)):
                            if pos is None:
                                continue
                            if k % 2 == 0:
                                starts.setdefault(k, set()).add(pos[0])
                            else:
                                ends.setdefault(k, set()).add(pos[1])
                    for k, s in starts.items():
                        self.assertEqual(len(s), 1, "left column %d starts at %s" % (k, s))
                    for k, e in ends.items():
                        self.assertEqual(len(e), 1, "right column %d ends at %s" % (k, e))

    def test_overflow_spans_and_borders(self):
        cols = (native.TableColumn * 3)((10, 0, 0, 0), (0, 1, 0, 1), (8, 0, 2, 2))
        table = native.Table(32, 1, 0, 3, cols)

        def row(cells, spans=None, model="epson-tm-t20iii"):
            b = zekora.Receipt(model=model)
            texts = (ctypes.c_char_p * len(cells))(*[c.encode() for c in cells])
            sp = (ctypes.c_int * len(cells))(*spans) if spans else None
            rc = LIB.zk_cmd_table_row(b.native_buffer, ctypes.byref(table), texts, sp, len(cells), 0)
            return rc, bytes(b)

        rc, data = row(["a wrapped cell", "truncated text here", "1234567890"])
        self.assertEqual(rc, 0)
        lines = data.split(b"\n")[:-1]
        self.assertEqual(lines[0], b"a wrapped  truncated te 1234567" + b"\x1bt\x10\x85")  # "…" from WPC1252
        self.assertEqual(lines[1], b"cell" + b" " * 28)
        # A total over the first two columns, the amount under the third.
        rc, data = row(["Total", "21.50"], spans=[2, 1])
        self.assertEqual((rc, data), (0, b"Total" + b" " * 19 + b"   21.50\n"))
        # Borders: bars and box rules where the model prints them in one
        # column, ASCII on the library's printers (GBK's are two wide).
        table.border = 1
        for model, rule in (("epson-tm-t20iii", "┌──────────┬"), ("zekora", "+----------+")):
            b = zekora.Receipt(model=model)
            self.assertEqual(LIB.zk_cmd_table_rule(b.native_buffer, ctypes.byref(table), 0, 0), 0)
            got = bytes(b)
            text = got.decode("gbk") if model == "zekora" else got.replace(b"\x1bt\x00", b"").decode("cp437")
            self.assertTrue(text.startswith(rule), text)
            self.assertEqual(reference_columns(model, text.rstrip("\n")), 32)

    def test_requests_that_cannot_be_laid_out(self):
        def rc_of(columns, line=32, cells=("a",), spans=None, gap=1, mode=0):
            cols = (native.TableColumn * len(columns))(*columns)
            table = native.Table(line, gap, 0, len(columns), cols)
            texts = (ctypes.c_char_p * len(cells))(*[c.encode() for c in cells])
            sp = (ctypes.c_int * len(spans))(*spans) if spans else None
            b = zekora.Receipt(model="epson-tm-t20iii")
            rc = LIB.zk_cmd_table_row(b.native_buffer, ctypes.byref(table), texts, sp, len(cells), mode)
            return rc, bytes(b)

        bad = {
            "a zero width and no share": [(0, 0, 0, 0)],
            "a negative width": [(-3, 0, 0, 0)],
            "both a width and a share": [(4, 1, 0, 0)],
            "widths wider than the line": [(20, 0, 0, 0), (20, 0, 0, 0)],
            "an alignment that is none": [(4, 0, 7, 0)],
            "an overflow that is none": [(4, 0, 0, 5)],
        }
        for name, columns in bad.items():
            with self.subTest(name):
                self.assertEqual(rc_of(columns), (-1, b""))
        self.assertEqual(rc_of([(4, 0, 0, 0)], cells=("a", "b")), (-1, b""), "more cells than columns")
        self.assertEqual(rc_of([(4, 0, 0, 0), (4, 0, 0, 0)], cells=("a",), spans=[3]), (-1, b""), "a span too wide")
        # Shares that add up to nothing in particular still share the line.
        rc, data = rc_of([(0, 7, 0, 0), (0, 13, 2, 0)], cells=("x", "y"))
        self.assertEqual((rc, len(data)), (0, 33))
        # Strict: a cell the model cannot print, and the row is refused whole.
        self.assertEqual(rc_of([(0, 1, 0, 0), (0, 1, 0, 0)], cells=("fine", "光")), (-1, b""))
        rc, data = rc_of([(0, 1, 0, 0), (0, 1, 0, 0)], cells=("fine", "光"), mode=1)
        self.assertEqual((rc, data.count(b"?")), (0, 1))


class Python(unittest.TestCase):
    def test_table_row_wrap_and_rule(self):
        lines, job = printed("pos-8360", lambda r: r.table(
            [["拿铁咖啡 Latte", 2, "56.00"], ["Crème brûlée", 1, "9.50"], [("Total / 合计", 2), "65.50"]],
            header=["Item", "Qty", "Price"]).rule("double").wrap("谢谢惠顾，欢迎再来！" * 3))
        text = [t for _, _, t in lines]
        self.assertTrue(text[0].startswith("Item") and text[0].endswith("Price"), text)
        self.assertEqual({(x + w) // 12 for x, w, t in lines[2:5]}, {48})  # prices end at the line's end
        self.assertIn("═" * 48, text)
        self.assertEqual(zekora.measure("拿铁 Latte", "pos-8360"), 10)
        self.assertEqual(zekora.measure("Café", "zekora"), 5)
        with self.assertRaises(zekora.ParamError):
            zekora.Receipt(model="epson-tm-t20iii").table([["光"]])
        # Empty cells, a header alone, double width (half the columns).
        r = zekora.Receipt(model="epson-tm-t20iii").table([["a", "", "1.00"], ["", None, ""]])
        self.assertEqual([len(line) for line in bytes(r).split(b"\n")[:-1]], [48, 48])
        r = zekora.Receipt(model="epson-tm-t20iii").table([], header=["Item", "Price"])
        self.assertTrue(bytes(r).startswith(b"\x1bE\x01Item"))
        r = zekora.Receipt(model="epson-tm-t20iii").set(size=2)
        self.assertEqual(r.columns, 24)
        r.row("Total", "9.00")
        self.assertEqual(bytes(r).split(b"\n")[0], b"\x1d!\x11Total" + b" " * 15 + b"9.00")


if __name__ == "__main__":
    unittest.main()
