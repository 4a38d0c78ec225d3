"""Receipts built in a command buffer and sent as one job."""
from __future__ import annotations

import ctypes
from typing import Any, Dict, List, Optional, Sequence, Tuple, Union

from . import _args as a
from . import _picture
from . import printer_models as m
from . import native
from ._buffer import CommandJob
from .errors import check, refuse

CODE128 = 73
"""The GS k barcode system number of CODE128."""

ROTATIONS = {0: 0, 90: 1, 180: 2, 270: 3}
# The most data bytes the library takes for a CODE128 barcode (the count
# byte holds them with the two of "{B") and for a QR code (the header's
# limits of zk_cmd_print_barcode/zk_cmd_print_qrcode_data).
CODE128_MOST_BYTES = 253
QR_MOST_BYTES = 506


class Receipt(CommandJob):
    """An ESC/POS job: every builder queues its command and returns the
    receipt, so calls chain::

        job = (zekora.Receipt().init().align("center").bold(True)
               .text("欢迎光临\\n").bold(False).qr("https://example.com/r/42", size=6)
               .cut())
        printer.send(job)

    ``bytes(job)`` gives the queued bytes; :meth:`zekora.Printer.send` sends
    them followed by 0D 0A in one write and empties the receipt. The byte
    sequences below are those each builder queues (hex) for the library's
    own printers.

    ``Receipt(model="epson-tm-t20iii")`` builds for another printer
    (:func:`zekora.models` lists them): :meth:`text` goes out in the
    model's code pages (its Chinese or UTF-8 mode where it has one), and
    :meth:`set`, :meth:`font_size`, :meth:`bold`, :meth:`underline`,
    :meth:`cut`, :meth:`barcode` and :meth:`qr` send the commands that
    model reads. Without a model, every builder queues what it always did.
    """

    _lib = native.lib
    replaced = 0
    """Characters queued as "?" by :meth:`text` with ``errors="replace"``."""

    def __init__(self, capacity: int = 1024, model: Optional[str] = None, paper_mm: Optional[int] = None) -> None:
        self.model = m.checked_name("Receipt", model)
        if paper_mm is None:  # the model's widest paper
            paper_mm = 80 if m.model(model or "zekora").dots_80mm else 58
        if paper_mm not in (58, 80):
            raise refuse("Receipt", "paper_mm must be 58 or 80, not %r" % (paper_mm,))
        self.paper_mm = paper_mm
        self._width_factor = 1
        super().__init__(capacity)
        if model is not None:
            check(self._lib.zk_cmd_set_model(self.native_buffer, model.encode()), "zk_cmd_set_model")

    # -- control ---------------------------------------------------------
    def init(self) -> "Receipt":
        """1B 40: reset the printer's settings."""
        return self._queue(self._lib.zk_cmd_init)

    def form_feed(self) -> "Receipt":
        """0C."""
        return self._queue(self._lib.zk_cmd_form_feed)

    def line_feed(self) -> "Receipt":
        """0A: print the line and start a new one."""
        return self._queue(self._lib.zk_cmd_line_feed)

    def carriage_return(self) -> "Receipt":
        """0D."""
        return self._queue(self._lib.zk_cmd_carriage_return)

    def feed_dots(self, dots: int) -> "Receipt":
        """1B 4A n: print and feed ``dots`` (0..255) dots."""
        return self._queue(self._lib.zk_cmd_feed_dots, a.u8("feed_dots", "dots", dots))

    def feed_lines(self, lines: int) -> "Receipt":
        """1B 64 n: print and feed ``lines`` (0..255) lines."""
        return self._queue(self._lib.zk_cmd_feed_lines, a.u8("feed_lines", "lines", lines))

    def peripheral_mode(self, mode: int) -> "Receipt":
        """1B 3D n: select the peripheral mode."""
        return self._queue(self._lib.zk_cmd_set_mode, a.u8("peripheral_mode", "mode", mode))

    def reverse_print(self, value: int) -> "Receipt":
        """1B 63 n."""
        return self._queue(self._lib.zk_cmd_reverse_print, a.u8("reverse_print", "value", value))

    def tab(self) -> "Receipt":
        """09: move to the next tab stop."""
        return self._queue(self._lib.zk_cmd_horizontal_tab)

    def tab_stops(self, positions: Sequence[int]) -> "Receipt":
        """1B 44, the non-zero stops among the first 20 positions, 00."""
        stops = bytes(a.u8("tab_stops", "position", p) for p in positions)
        return self._queue(self._lib.zk_cmd_set_horizontal_tabs, stops or None, len(stops))

    def cut(self, mode: Union[int, str] = 0, feed: int = 0) -> "Receipt":
        """Cut the paper: mode 0 queues 1B 69, 1 queues 1B 6D, 2 queues 1C 0C.
        With a model, "full" (0) or "partial" (1), after ``feed`` dots
        (GS V on ESC/POS models; a model without a cutter only feeds)."""
        if self.model is None and feed == 0 and not isinstance(mode, str):
            return self._queue(self._lib.zk_cmd_cut_paper, a.integer("cut", "mode", mode, 0, 2))
        how = a.choice("cut", "mode", mode, {"full": 0, "partial": 1})
        return self._queue(self._lib.zk_cmd_cut, how, a.integer("cut", "feed", feed, 0, 255))

    def drawer(self, pin: int = 2, on_ms: int = 100, off_ms: int = 500) -> "Receipt":
        """ESC p: a pulse on the cash drawer's pin 2 or 5, on for ``on_ms``
        and off for ``off_ms`` (2..510 ms each)."""
        return self._queue(self._lib.zk_cmd_open_drawer, a.choice("drawer", "pin", pin, {"2": 2, "5": 5}),
                           a.integer("drawer", "on_ms", on_ms, 2, 510), a.integer("drawer", "off_ms", off_ms, 2, 510))

    def beep(self, times: int = 1, duration: int = 2) -> "Receipt":
        """ESC B n t: ``times`` beeps (1..9) of ``duration`` x 50 ms (1..9),
        on models with a buzzer."""
        self._need_model("beep")
        return self._queue(self._lib.zk_cmd_beep, a.integer("beep", "times", times, 1, 9),
                           a.integer("beep", "duration", duration, 1, 9))

    def set(self, bold: Optional[bool] = None, size: Union[None, int, Sequence[int]] = None,
            underline: Union[None, bool, int] = None, align: Union[None, str, int] = None,
            upside_down: Optional[bool] = None, line_height: Optional[int] = None) -> "Receipt":
        """Text settings for the receipt's model, each only when given:
        ``bold``, ``size`` (n or (width, height), 1..8), ``underline``
        (False, True or 0..2 dots), ``align`` ("left", "center", "right"),
        ``upside_down`` and ``line_height`` (dots, or -1 for the default)."""
        with self._lock:
            if bold is not None:
                self._queue(self._lib.zk_cmd_set_emphasis, a.flag(bold))
            if size is not None:
                w, h = (size, size) if isinstance(size, int) else tuple(size)
                self._queue(self._lib.zk_cmd_set_char_size, a.integer("set", "width", w, 1, 8),
                            a.integer("set", "height", h, 1, 8))
                self._width_factor = w
            if underline is not None:
                self._queue(self._lib.zk_cmd_set_underline_mode, a.integer("set", "underline", int(underline), 0, 2))
            if align is not None:
                self.align(align)
            if upside_down is not None:
                self._queue(self._lib.zk_cmd_set_upside_down, a.flag(upside_down))
            if line_height is not None:
                self._queue(self._lib.zk_cmd_set_line_height, a.integer("set", "line_height", line_height, -1, 255))
        return self

    # -- layout --------------------------------------------------------------------
    @property
    def columns(self) -> int:
        """Columns a line holds now: the model's paper, font A and the
        character width set last (:meth:`set` or :meth:`font_size`)."""
        return check(self._lib.zk_line_columns(self._layout_model(), self.paper_mm, 0, self._width_factor),
                     "zk_line_columns")

    def _layout_model(self) -> bytes:
        return (self.model or "zekora").encode()

    def _laid_out(self, call: str, function: Any, *args: Any) -> "Receipt":
        rc = function(self._pointer(call), *args)
        if rc == native.ZK_ERR_PARAM:
            raise refuse(call, "cannot be laid out or printed on %s (nothing was queued)" % (self.model or "zekora"))
        check(rc, function.__name__)
        return self

    def wrap(self, text: str, errors: str = "strict") -> "Receipt":
        """The text wrapped at the line's columns: words kept whole where they
        fit, Chinese broken between characters (never before closing or after
        opening punctuation), each line ended by 0A."""
        raw = a.text("wrap", text)
        lossy = a.choice("wrap", "errors", errors, {"strict": 0, "replace": 1})
        with self._lock:
            return self._laid_out("wrap", self._lib.zk_cmd_wrap_text, raw, self.columns, lossy)

    def row(self, left: str, right: str, leader: Optional[str] = None, errors: str = "strict") -> "Receipt":
        """A line with ``left`` at the start and ``right`` at the end
        ("Total ...... 32.10" with ``leader="."``); the right part is kept
        whole, the left part wraps before it."""
        lossy = a.choice("row", "errors", errors, {"strict": 0, "replace": 1})
        with self._lock:
            return self._laid_out("row", self._lib.zk_cmd_text_row, left.encode("utf-8"), right.encode("utf-8"),
                                  leader.encode("utf-8") if leader else None, self.columns, lossy)

    def rule(self, style: str = "single") -> "Receipt":
        """A rule across the line: ─ (═ with "double") where the model prints
        it, - (=) where not."""
        kind = a.choice("rule", "style", style, {"single": 0, "double": 1})
        with self._lock:
            return self._laid_out("rule", self._lib.zk_cmd_rule, self.columns, kind)

    def table(self, rows: Sequence[Sequence[Any]], columns: Optional[Sequence[Any]] = None,
              header: Optional[Sequence[Any]] = None, border: bool = False, gap: int = 1,
              errors: str = "strict") -> "Receipt":
        """A table in the printer's column grid, queued whole or not at all.

        ``rows`` are sequences of cells; a cell is a str (or a number) or
        ``(text, span)`` for a cell over ``span`` columns. ``columns`` gives
        each column as a dict: ``width`` (columns) or ``share`` (a weight of
        what the widths leave), ``align`` ("left", "center", "right") and
        ``overflow`` ("wrap", "truncate", "ellipsis"). Without it the widths
        follow the content (shared out when it is wider than the line) and
        columns of numbers align right. ``header`` is a row printed bold,
        with a rule below it; ``border`` draws bars and box rules."""
        lossy = a.choice("table", "errors", errors, {"strict": 0, "replace": 1})
        rows = [list(r) for r in rows]
        all_rows = ([list(header)] if header else []) + rows
        if not all_rows:
            raise refuse("table", "a table needs a row or a header")
        count = max(sum(_cell(c)[1] for c in r) for r in all_rows)
        if columns is None:
            columns = self._columns_for(all_rows, count, border, gap, 1 if header else 0)
        if len(columns) < count:
            raise refuse("table", "%d columns given for rows of %d cells" % (len(columns), count))
        column_table = (native.TableColumn * len(columns))()
        for k, col in enumerate(columns):
            width, share = int(col.get("width", 0) or 0), int(col.get("share", 0) or 0)
            if not width and not share:
                share = 1
            column_table[k] = native.TableColumn(width, share, a.choice("table", "align", col.get("align", "left"),
                                                                a.ALIGNMENTS),
                                         a.choice("table", "overflow", col.get("overflow", "wrap"),
                                                  {"wrap": 0, "truncate": 1, "ellipsis": 2}))
        table = native.Table(self.columns, a.integer("table", "gap", gap, 0, 16), a.flag(border), len(columns), column_table)
        with self._lock:
            buffer = self._pointer("table")
            start = buffer.contents.length
            try:
                if border:
                    self._laid_out("table", self._lib.zk_cmd_table_rule, ctypes.byref(table), 0, 0)
                for index, cells in enumerate(all_rows):
                    is_header = header is not None and index == 0
                    texts = (ctypes.c_char_p * len(cells))(*[str(_cell(c)[0]).encode("utf-8") for c in cells])
                    spans = (ctypes.c_int * len(cells))(*[_cell(c)[1] for c in cells])
                    if is_header:
                        self.set(bold=True) if self.model is not None else self.bold(True)
                    self._laid_out("table", self._lib.zk_cmd_table_row, ctypes.byref(table), texts, spans,
                                   len(cells), lossy)
                    if is_header:
                        self.set(bold=False) if self.model is not None else self.bold(False)
                        self._laid_out("table", self._lib.zk_cmd_table_rule, ctypes.byref(table), 1, 0)
                if border:
                    self._laid_out("table", self._lib.zk_cmd_table_rule, ctypes.byref(table), 2, 0)
            except BaseException:
                buffer.contents.length = start
                raise
        return self

    def _columns_for(self, rows: List[List[Any]], count: int, border: bool, gap: int,
                     headers: int) -> List[Dict[str, Any]]:
        """Widths after the content: each column as wide as its widest cell;
        when that is wider than the line, shares after the content. Columns
        whose body cells are all numbers align right."""
        model = self._layout_model()
        widest = [1] * count
        numeric = [True] * count
        for index, r in enumerate(rows):
            k = 0
            for c in r:
                text, span = _cell(c)
                if span == 1:
                    widest[k] = max(widest[k], max(self._lib.zk_text_columns(model, t.encode("utf-8"))
                                                   for t in str(text).split("\n")))
                    if index >= headers:
                        numeric[k] = numeric[k] and _number(str(text))
                k += span
        separators = (count + 1) if border else gap * (count - 1)
        room = self.columns - separators
        if sum(widest) <= room:
            cols = [{"width": w} for w in widest]
            cols[-1] = {"share": 1}  # the last column takes the rest of the line
        else:
            cols = [{"share": max(1, w)} for w in widest]
        for k, col in enumerate(cols):
            col["align"] = "right" if numeric[k] else "left"
        return cols

    def _need_model(self, call: str) -> None:
        if self.model is None:
            raise refuse(call, "needs a printer model: Receipt(model=...)")

    # -- text and its format ----------------------------------------------
    def text(self, text: str, errors: str = "strict") -> "Receipt":
        """The text in GBK, nothing else (``"中"`` queues D6 D0). With
        ``errors="strict"`` a text GBK cannot hold raises ResourceError and
        queues nothing; with ``errors="replace"`` each character GBK lacks is
        queued as "?", and :attr:`replaced` counts them. "" queues nothing."""
        raw = a.text("text", text)
        lossy = a.choice("text", "errors", errors, {"strict": 0, "replace": 1})
        if not raw:
            return self
        if self.model is not None:
            count = ctypes.c_int(0)
            with self._lock:
                rc = self._lib.zk_cmd_add_text(self._pointer("text"), raw, lossy, ctypes.byref(count))
                if rc == native.ZK_ERR_PARAM:
                    c = m.unprintable(self.model, text)
                    raise refuse("text", "the model %s cannot print %r (U+%04X): nothing was queued "
                                 "(errors=\"replace\" prints \"?\")" % (self.model, c, ord(c))
                                 if c else "not UTF-8 text")
                check(rc, "zk_cmd_add_text")
                self.replaced += count.value
            return self
        if not lossy:
            return self._queue(self._lib.zk_cmd_add_text_gbk, raw)
        count = ctypes.c_int(0)
        with self._lock:
            self._queue(self._lib.zk_cmd_add_text_gbk_lossy, raw, ctypes.byref(count))
            self.replaced += count.value
        return self

    def line(self, text: str = "", errors: str = "strict") -> "Receipt":
        """The text in GBK followed by 0A."""
        return self.text(text, errors).line_feed()

    def bold(self, on: bool = True) -> "Receipt":
        """1B 21 08 on, 1B 21 00 off (the whole print-mode byte); ESC E n
        on ESC/POS models."""
        if self.model is not None:
            return self._queue(self._lib.zk_cmd_set_emphasis, a.flag(on))
        return self._queue(self._lib.zk_cmd_set_bold, a.flag(on))

    def underline(self, on: bool = True) -> "Receipt":
        """1B 2E n; ESC - n on ESC/POS models."""
        if self.model is not None:
            return self._queue(self._lib.zk_cmd_set_underline_mode, a.flag(on))
        return self._queue(self._lib.zk_cmd_set_underline, a.flag(on))

    def upperline(self, on: bool = True) -> "Receipt":
        """1B 2D n."""
        return self._queue(self._lib.zk_cmd_set_upperline, a.flag(on))

    def reverse(self, on: bool = True) -> "Receipt":
        """1D 42 n: white on black."""
        return self._queue(self._lib.zk_cmd_set_reverse, a.flag(on))

    def rotation(self, degrees: int) -> "Receipt":
        """1C 49 n: 0, 90, 180 or 270 degrees (n = 0..3)."""
        if degrees not in ROTATIONS:
            raise refuse("rotation", "degrees must be 0, 90, 180 or 270, not %r" % (degrees,))
        return self._queue(self._lib.zk_cmd_set_rotation, ROTATIONS[degrees])

    def font_size(self, width: int = 1, height: int = 1) -> "Receipt":
        """1B 58 w h: character width and height factors, each 1..8 (the
        printer misreads other values); GS ! n on ESC/POS models."""
        function = self._lib.zk_cmd_set_char_size if self.model is not None else self._lib.zk_cmd_set_font_size
        if 1 <= width <= 8:
            self._width_factor = width
        return self._queue(function, a.integer("font_size", "width", width, 1, 8),
                           a.integer("font_size", "height", height, 1, 8))

    def superscript_subscript(self, value: int) -> "Receipt":
        """1C 72 n."""
        return self._queue(self._lib.zk_cmd_set_superscript_subscript,
                           a.u8("superscript_subscript", "value", value))

    def print_depth(self, amount: int, darker: bool = True) -> "Receipt":
        """1B 73 2B n (darker) or 1B 73 2D n (lighter)."""
        return self._queue(self._lib.zk_cmd_set_print_depth, a.flag(darker),
                           a.u8("print_depth", "amount", amount))

    # -- layout ------------------------------------------------------------
    def align(self, alignment: Union[str, int]) -> "Receipt":
        """1B 61 n: "left" (0), "center" (1) or "right" (2)."""
        value = a.choice("align", "alignment", alignment, a.ALIGNMENTS)
        return self._queue(self._lib.zk_cmd_set_alignment, a.integer("align", "alignment", value, 0, 2))

    def position(self, dots: int) -> "Receipt":
        """1B 24 nL nH: print position ``dots`` from the left."""
        dots = a.u16("position", "dots", dots)
        return self._queue(self._lib.zk_cmd_set_absolute_position, dots & 0xFF, dots >> 8)

    def left_margin(self, dots: int) -> "Receipt":
        """1B 6C n."""
        return self._queue(self._lib.zk_cmd_set_left_margin, a.u8("left_margin", "dots", dots))

    def right_margin(self, dots: int) -> "Receipt":
        """1B 51 n."""
        return self._queue(self._lib.zk_cmd_set_right_margin, a.u8("right_margin", "dots", dots))

    def line_spacing(self, dots: int) -> "Receipt":
        """1B 31 n."""
        return self._queue(self._lib.zk_cmd_set_line_spacing, a.u8("line_spacing", "dots", dots))

    def character_spacing(self, dots: int) -> "Receipt":
        """1B 20 n."""
        return self._queue(self._lib.zk_cmd_set_character_spacing,
                           a.u8("character_spacing", "dots", dots))

    # -- pictures ------------------------------------------------------------
    def printer_image(self) -> "Receipt":
        """1B 19."""
        return self._queue(self._lib.zk_cmd_set_printer_image)

    def bit_image_row(self, row: bytes) -> "Receipt":
        """1B 2A 01 nL nH and the ``n`` bytes of ``row``."""
        raw = a.data("bit_image_row", row, "row")
        size = a.u16("bit_image_row", "row length", len(raw))
        self._queue(self._lib.zk_cmd_image_command, size & 0xFF, size >> 8)
        return self.raw(raw)

    def feed_after_image(self) -> "Receipt":
        """1B 4A 00 1B 69."""
        return self._queue(self._lib.zk_cmd_feed_after_image)

    def image(self, picture: Any, dither: str = "threshold", threshold: Optional[int] = None,
              width: Optional[int] = None, raster: bool = False, scale_up: bool = False) -> "Receipt":
        """Queues a picture (a path, a file's bytes, a file object, a Pillow
        image or a numpy array) reduced to dots by ``dither`` (``"threshold"``,
        ``"floyd-steinberg"``, ``"atkinson"`` or ``"ordered"``), fitted to
        ``width`` dots, as 24-dot bands or, with ``raster=True``, GS v 0
        raster blocks. See :meth:`zekora.Printer.image`."""
        src = _picture.source("image", picture)
        layout = native.ZK_LAYOUT_RASTER if raster else native.ZK_LAYOUT_BANDS
        record = _picture.options("image", dither, threshold, width, scale_up, layout)
        function, args = _picture.arguments(src, record, queued=True)
        return self._queue(function, *args)

    # -- barcodes ------------------------------------------------------------
    def barcode(self, data: Union[str, bytes], type: Optional[int] = None, height: int = 80, width: int = 3,
                hri: Union[str, int] = "below", symbology: Optional[str] = None) -> "Receipt":
        """1D 68 height, 1D 77 width, 1D 48 hri, then the symbol. ``hri`` is
        where the digits go: "none", "above", "below" or "both" (0..3).

        With ``symbology`` ("ean13", "ean8", "upca", "upce", "code39", "itf",
        "codabar", "code93", "code128", "gs1-128"), or with a model, the
        symbol is 1D 6B m n and the data checked for the symbology: EAN/UPC
        check digits computed when left out and checked when given, CODE128
        code sets chosen for the shortest symbol, GS1-128 from "(01)...(10)..."
        element strings; data the symbology cannot hold raise ParamError.
        Otherwise (the earlier form) it is 1D 6B type L 7B 42 and the data
        unconverted (CODE128 code set B, L = length + 2, at most
        CODE128_MOST_BYTES, 253)."""
        raw = a.ascii_or_bytes("barcode", data)
        if symbology is not None or self.model is not None:
            if symbology is None:
                kind = m.SYSTEMS.get(CODE128 if type is None else type)
                if kind is None:
                    raise refuse("barcode", "type %r is no barcode system the models know; give symbology=" % (type,))
            else:
                kind = m.symbology("barcode", symbology)
            height = a.u8("barcode", "height", height)
            width = a.integer("barcode", "width", width, 2, 6)
            position = a.integer("barcode", "hri", a.choice("barcode", "hri", hri, a.HRI_POSITIONS), 0, 3)
            with self._lock:
                # The settings and the symbol go in whole or not at all.
                buffer = self._pointer("barcode")
                start = buffer.contents.length
                try:
                    self._queue(self._lib.zk_cmd_set_barcode_height, height)
                    self._queue(self._lib.zk_cmd_set_barcode_width, width)
                    self._queue(self._lib.zk_cmd_set_barcode_hri_position, position)
                    rc = self._lib.zk_cmd_barcode(buffer, kind, raw)
                    if rc == native.ZK_ERR_PARAM:
                        raise refuse("barcode", "%r is not data a %s barcode holds" % (data, symbology or "CODE128"))
                    check(rc, "zk_cmd_barcode")
                except BaseException:
                    buffer.contents.length = start
                    raise
            return self
        return self._queue(self._lib.zk_cmd_print_barcode_all, a.u8("barcode", "type", CODE128 if type is None else type),
                           a.integer("barcode", "height", height, 1, 255), a.integer("barcode", "width", width, 2, 6),
                           a.choice("barcode", "hri", hri, a.HRI_POSITIONS), raw)

    def code128(self, data: Union[str, bytes]) -> "Receipt":
        """1D 6B 49 L 7B 42 and the data, under the barcode settings in force."""
        raw = a.ascii_or_bytes("code128", data)
        if len(raw) > CODE128_MOST_BYTES:
            raise refuse("code128", "at most %d bytes of data, not %d" % (CODE128_MOST_BYTES, len(raw)))
        return self._queue(self._lib.zk_cmd_print_barcode, raw or None, len(raw))

    def barcode_height(self, dots: int) -> "Receipt":
        """1D 68 n."""
        return self._queue(self._lib.zk_cmd_set_barcode_height, a.u8("barcode_height", "dots", dots))

    def barcode_width(self, module: int) -> "Receipt":
        """1D 77 n."""
        return self._queue(self._lib.zk_cmd_set_barcode_width, a.u8("barcode_width", "module", module))

    def barcode_hri(self, position: Union[str, int]) -> "Receipt":
        """1D 48 n: "none", "above", "below" or "both"."""
        value = a.choice("barcode_hri", "position", position, a.HRI_POSITIONS)
        return self._queue(self._lib.zk_cmd_set_barcode_hri_position, a.u8("barcode_hri", "position", value))

    def barcode_position(self, dots: int) -> "Receipt":
        """1D 51 nL nH (above 767 queued as 767)."""
        return self._queue(self._lib.zk_cmd_set_barcode_horizontal_position,
                           a.u16("barcode_position", "dots", dots))

    # -- QR codes ------------------------------------------------------------
    def qr(self, text: str, size: Optional[int] = None, option_a: int = 0, option_b: int = 0,
           level: Optional[str] = None) -> "Receipt":
        """A QR code in the library's printers' own command: 1D 57 size (when
        given), then 1D 6B 20 a b, the text in GBK (at most QR_MOST_BYTES,
        506) and 00.

        ``size`` is the module size in dots, 1..16 (None: the printer's
        current one). ``option_a`` is the symbol's version, 0..40 (0: the
        smallest that holds the text). ``option_b`` is the error-correction
        level, 0..3: 0 L (7% of the symbol restored), 1 M (15%), 2 Q (25%),
        3 H (30%). For other ESC/POS printers use Printer.qr, which sends
        the standard GS ( k commands."""
        if self.model is not None:
            # The standard GS ( k commands: the text in UTF-8, level L, M, Q
            # or H (``level``, else ``option_b``), module size 6 unless given.
            raw = text.encode("utf-8") if isinstance(text, str) else a.text("qr", text)
            ecc = m.QR_LEVELS.get(level if level is not None else option_b)
            if ecc is None:
                raise refuse("qr", "level must be L, M, Q or H, not %r" % (level,))
            module = a.integer("qr", "size", 6 if size is None else size, 1, 16)
            with self._lock:
                rc = self._lib.zk_cmd_qr_code(self._pointer("qr"), raw, len(raw), module, ecc)
                if rc == native.ZK_ERR_PARAM:
                    raise refuse("qr", "the model %s prints no QR code of %d bytes at level %s"
                                 % (self.model, len(raw), "LMQH"[ecc]))
                check(rc, "zk_cmd_qr_code")
            return self
        raw = a.text("qr", text)
        opts = (a.integer("qr", "option_a", option_a, 0, 40), a.integer("qr", "option_b", option_b, 0, 3))
        if size is None:
            return self._queue(self._lib.zk_cmd_print_qrcode, *opts, raw)
        return self._queue(self._lib.zk_cmd_print_qrcode_all, a.integer("qr", "size", size, 1, 16), *opts, raw)

    def qr_data(self, data: bytes, option_a: int = 0, option_b: int = 0) -> "Receipt":
        """1D 6E 20 a b, the bytes unconverted (at most QR_MOST_BYTES), 00:
        a QR code of any bytes. ``option_a`` (version 0..40) and ``option_b``
        (error-correction level 0..3) mean what they mean for :meth:`qr`."""
        raw = a.data("qr_data", data)
        if len(raw) > QR_MOST_BYTES:
            raise refuse("qr_data", "at most %d bytes of data, not %d" % (QR_MOST_BYTES, len(raw)))
        return self._queue(self._lib.zk_cmd_mixed_print_qrcode, a.integer("qr_data", "option_a", option_a, 0, 40),
                           a.integer("qr_data", "option_b", option_b, 0, 3), raw or None, len(raw))

    def qr_size(self, size: int) -> "Receipt":
        """1D 57 n: the QR module size in dots, 1..16."""
        return self._queue(self._lib.zk_cmd_set_qrcode_size, a.integer("qr_size", "size", size, 1, 16))

    def qr_position(self, x: int, y: int) -> "Receipt":
        """1D 6C xL xH yL yH."""
        return self._queue(self._lib.zk_cmd_set_qrcode_position, a.u16("qr_position", "x", x),
                           a.u16("qr_position", "y", y))

    # -- the DC2 family --------------------------------------------------------
    def mixed_barcode(self, digits: str) -> "Receipt":
        """12 6E 49 L 7B 43 and one byte per pair of decimal digits (an odd
        last digit is dropped)."""
        raw = a.ascii_or_bytes("mixed_barcode", digits, "digits")
        if not raw.isdigit() and raw:
            raise refuse("mixed_barcode", "digits must be decimal digits")
        if len(raw) > 255:
            raise refuse("mixed_barcode", "at most 255 digits, not %d" % len(raw))
        return self._queue(self._lib.zk_cmd_print_mixed_barcode, raw or None, len(raw))

    def mixed_barcode_position(self, x: int, y: int) -> "Receipt":
        """12 6B xL xH yL yH."""
        return self._queue(self._lib.zk_cmd_set_mixed_barcode_position,
                           a.u16("mixed_barcode_position", "x", x), a.u16("mixed_barcode_position", "y", y))

    def mixed_barcode_direction(self, direction: int) -> "Receipt":
        """12 6A n."""
        return self._queue(self._lib.zk_cmd_set_mixed_barcode_direction,
                           a.u8("mixed_barcode_direction", "direction", direction))


def _cell(cell: Any) -> Tuple[Any, int]:
    """(text, span) of a table cell given as text or as (text, span)."""
    if isinstance(cell, tuple):
        if len(cell) != 2 or not isinstance(cell[1], int) or cell[1] < 1:
            raise refuse("table", "a spanning cell is (text, span), span 1 or more, not %r" % (cell,))
        return cell
    return ("" if cell is None else cell), 1


def _number(text: str) -> bool:
    t = text.strip().replace(",", "").replace("%", "")
    for sign in ("¥", "￥", "€", "$", "£"):
        t = t.replace(sign, "")
    try:
        float(t)
        return True
    except ValueError:
        return text.strip() == ""
