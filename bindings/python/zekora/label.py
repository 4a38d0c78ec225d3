"""TSPL labels: :class:`Label` builds a job in a command buffer,
:class:`LabelCommands` (``printer.label``) sends each command at once.

Both speak the same vocabulary, so a job moves from one to the other by
changing its receiver. Every command is one TSPL line ending in 0D 0A;
strings that hold CR or LF are refused, and a double quote inside a quoted
field is sent as ``\\["]``.
"""
from __future__ import annotations

import weakref
from typing import TYPE_CHECKING, Any, Callable, Optional, Tuple, TypeVar, Union

from . import _args as a
from . import _picture
from . import native
from ._buffer import CommandJob
from .errors import refuse

if TYPE_CHECKING:
    from .printer import Printer

DEFAULT_FONT = "TSS24.BF2"


def _page(width_mm: int, height_mm: int, gap_mm: int, gap_offset_mm: int) -> Tuple[int, ...]:
    return tuple(a.integer("size", n, v) for n, v in
                 (("width_mm", width_mm), ("height_mm", height_mm), ("gap_mm", gap_mm),
                  ("gap_offset_mm", gap_offset_mm)))


def _text(x: int, y: int, text: str, font: str, rotation: int, x_scale: int,
          y_scale: int) -> Tuple[Any, ...]:
    return (a.integer("text", "x", x, 0), a.integer("text", "y", y, 0), a.text("text", font, "font"),
            a.integer("text", "rotation", rotation, 0, 270), a.integer("text", "x_scale", x_scale, 1, 10),
            a.integer("text", "y_scale", y_scale, 1, 10), a.text("text", text))


def _barcode(x: int, y: int, content: Union[str, bytes], type: str, height: int, readable: int,
             rotation: int, narrow: int, wide: int) -> Tuple[Any, ...]:
    return (a.integer("barcode", "x", x, 0), a.integer("barcode", "y", y, 0), a.text("barcode", type, "type"),
            a.integer("barcode", "height", height, 1), a.integer("barcode", "readable", readable, 0, 1),
            a.integer("barcode", "rotation", rotation, 0, 270), a.integer("barcode", "narrow", narrow, 1, 10),
            a.integer("barcode", "wide", wide, 1, 30), a.ascii_or_bytes("barcode", content, "content"))


def _qr(x: int, y: int, content: str, ecc: str, cell: int) -> Tuple[Any, ...]:
    if not isinstance(ecc, str) or ecc.upper() not in ("L", "M", "Q", "H"):
        raise refuse("qr", "ecc must be 'L', 'M', 'Q' or 'H', not %r" % (ecc,))
    return (a.integer("qr", "x", x, 0), a.integer("qr", "y", y, 0), ecc.upper().encode(),
            a.integer("qr", "cell", cell, 1, 10), a.text("qr", content, "content"))


def _bitmap_shape(x: int, y: int, width_bytes: int, data: bytes, mode: int) -> Tuple[int, int, int, int, int]:
    a.integer("bitmap", "width_bytes", width_bytes, 1)
    if not data or len(data) % width_bytes:
        raise refuse("bitmap", "data must be whole rows of %d bytes, not %d bytes" % (width_bytes, len(data)))
    return (a.integer("bitmap", "x", x, 0), a.integer("bitmap", "y", y, 0), width_bytes,
            len(data) // width_bytes, a.integer("bitmap", "mode", mode, 0, 2))


def _image(x: int, y: int, path: a.PathArg, threshold: int, mode: int) -> Tuple[Any, ...]:
    return (a.path("image", path), a.integer("image", "x", x, 0), a.integer("image", "y", y, 0),
            a.integer("image", "threshold", threshold), a.integer("image", "mode", mode, 0, 2))


def _picture_call(x: int, y: int, picture: Any, threshold: int, mode: int, dither: Optional[str],
                  width: Optional[int], scale_up: bool, queued: bool) -> Optional[Tuple[Any, Tuple[Any, ...], Any]]:
    """None for a path with none of the pipeline's options (the library's
    first TSPL picture functions take it); otherwise the pipeline's function,
    its arguments and the source (kept alive through the call)."""
    src = _picture.source("image", picture)
    if src[0] == "file" and dither is None and width is None and not scale_up:
        return None
    record = _picture.options("image", dither or "threshold", threshold, width, scale_up,
                              native.ZK_LAYOUT_TSPL, x, y, mode)
    function, args = _picture.arguments(src, record, queued)
    return function, args, src


def _counts(sets: int, copies: int) -> Tuple[int, int]:
    return a.integer("print", "sets", sets, 1), a.integer("print", "copies", copies, 1)


V = TypeVar("V")


class _Vocabulary:
    """The TSPL commands :class:`Label` and :class:`LabelCommands` both
    speak, each written once. A receiver puts a command through
    :meth:`_tspl` by its name in the library (``"draw_text"``: the buffered
    ``zk_cmd_tspl_draw_text`` or the immediate ``zk_tspl_draw_text``) and
    gives back what its methods return (the label, for chaining, or None)."""

    _queued = True  # a command buffer (zk_cmd_tspl_*) or the printer at once (zk_tspl_*)

    def _tspl(self: V, name: str, *args: Any) -> V:
        raise NotImplementedError

    def _native(self: V, function: Callable[..., int], *args: Any) -> V:
        raise NotImplementedError

    def settings(self: V, speed: int = 4, density: int = 8, direction: int = 0) -> V:
        """``SPEED s``, ``DENSITY d``, ``DIRECTION r`` (1..12, 0..15, 0..1)."""
        return self._tspl("set_print_param", a.integer("settings", "speed", speed, 1, 12),
                          a.integer("settings", "density", density, 0, 15), a.integer("settings", "direction", direction, 0, 1))

    def clear_page(self: V) -> V:
        """``CLS``: clear the printer's page."""
        return self._tspl("clear")

    def reference(self: V, x: int, y: int) -> V:
        """``REFERENCE x,y``."""
        return self._tspl("set_reference", a.integer("reference", "x", x, 0), a.integer("reference", "y", y, 0))

    def text(self: V, x: int, y: int, text: str, font: str = DEFAULT_FONT, rotation: int = 0,
             x_scale: int = 1, y_scale: int = 1) -> V:
        """``TEXT x,y,"font",rotation,xs,ys,"text"`` with the text in GBK."""
        return self._tspl("draw_text", *_text(x, y, text, font, rotation, x_scale, y_scale))

    def barcode(self: V, x: int, y: int, content: Union[str, bytes], type: str = "128", height: int = 80,
                readable: int = 1, rotation: int = 0, narrow: int = 2, wide: int = 2) -> V:
        """``BARCODE x,y,"type",height,readable,rotation,narrow,wide,"content"``."""
        return self._tspl("draw_barcode", *_barcode(x, y, content, type, height, readable, rotation, narrow, wide))

    def qr(self: V, x: int, y: int, content: str, ecc: str = "M", cell: int = 4) -> V:
        """A QR code: buffered, ``QRCODE x,y,ecc,cell,A,0,M2,S7,"content"``
        with the content in GBK; at once, ``...,A,0,M1,S1,...`` with the
        content unconverted (UTF-8), as the library's two forms differ."""
        return self._tspl("draw_qrcode", *_qr(x, y, content, ecc, cell))

    def image(self: V, x: int, y: int, picture: Any, threshold: int = 128, mode: int = 0,
              dither: Optional[str] = None, width: Optional[int] = None, scale_up: bool = False) -> V:
        """A picture as a BITMAP: a path of a picture file (PNG, JPEG, BMP,
        ...), a file's bytes, a file object, a Pillow image or a numpy
        array. With ``dither="threshold"`` (the default) pixels darker than
        ``threshold`` print; ``"floyd-steinberg"``, ``"atkinson"`` and
        ``"ordered"`` dither it; ``width`` fits it to that many dots. A path
        with none of these options goes through the library's first picture
        functions (buffered: raw bytes; at once: one hexadecimal line)."""
        call = _picture_call(x, y, picture, threshold, mode, dither, width, scale_up, queued=self._queued)
        if call is None:
            return self._tspl("print_image_bitmap", *_image(x, y, picture, threshold, mode))
        function, args, _src = call
        return self._native(function, *args)

    def print(self: V, sets: int = 1, copies: int = 1) -> V:
        """``PRINT sets,copies``."""
        return self._tspl("print", *_counts(sets, copies))


class Label(_Vocabulary, CommandJob):
    """A TSPL label job. The constructor queues the page size, the gap and
    ``CLS``::

        label = (zekora.Label(40, 30)
                 .text(16, 16, "品名: 可乐")
                 .qr(16, 60, "SKU-0001", cell=4)
                 .box(8, 8, 312, 232, thickness=2)
                 .print(copies=2))
        printer.send(label)

    queues ``SIZE 40 mm,30 mm``, ``GAP 2 mm,0 mm``, ``CLS``,
    ``TEXT 16,16,"TSS24.BF2",0,1,1,"..."`` (the text in GBK),
    ``QRCODE 16,60,M,4,A,0,M2,S7,"SKU-0001"``, ``BOX 8,8,312,232,2`` and
    ``PRINT 1,2``, each line ending in 0D 0A. Positions are in dots.
    """

    _lib = native.lib
    _queued = True

    def __init__(self, width_mm: int, height_mm: int, gap_mm: int = 2, gap_offset_mm: int = 0) -> None:
        super().__init__()
        self._tspl("set_page_size", *_page(width_mm, height_mm, gap_mm, gap_offset_mm))
        self.clear_page()

    def _tspl(self, name: str, *args: Any) -> "Label":
        return self._queue(getattr(self._lib, "zk_cmd_tspl_" + name), *args)

    def _native(self, function: Callable[..., int], *args: Any) -> "Label":
        return self._queue(function, *args)

    # -- only buffered -------------------------------------------------------
    def shift(self, dots: int) -> "Label":
        """``SHIFT n``."""
        return self._tspl("set_shift", a.integer("shift", "dots", dots, 0))

    def line(self, x: int, y: int, width: int, height: int) -> "Label":
        """``BAR x,y,width,height``: a filled bar (a line when thin)."""
        return self._tspl("draw_line", a.integer("line", "x", x, 0), a.integer("line", "y", y, 0),
                          a.integer("line", "width", width, 0), a.integer("line", "height", height, 0))

    def box(self, x: int, y: int, x_end: int, y_end: int, thickness: int = 1) -> "Label":
        """``BOX x,y,x_end,y_end,thickness``."""
        return self._tspl("draw_box", a.integer("box", "x", x, 0), a.integer("box", "y", y, 0),
                          a.integer("box", "x_end", x_end, 1), a.integer("box", "y_end", y_end, 1),
                          a.integer("box", "thickness", thickness))

    def bitmap(self, x: int, y: int, width_bytes: int, data: bytes, mode: int = 0, hex: bool = False) -> "Label":
        """A bitmap of rows of ``width_bytes`` bytes (leftmost dot in bit 7,
        0 bit = dot): ``BITMAP x,y,width_bytes,rows,mode,`` followed by the
        raw bytes and no line end, or with ``hex=True`` the line
        ``BITMAP ...,mode,<hex digits>``."""
        raw = a.data("bitmap", data)
        shape = _bitmap_shape(x, y, width_bytes, raw, mode)
        if hex:
            return self._tspl("draw_bitmap", *shape, raw.hex().upper().encode())
        return self._tspl("draw_bitmap_binary", *shape, raw, len(raw))


class LabelCommands(_Vocabulary):
    """``printer.label``: the TSPL commands sent at once, one write each.
    The same methods as :class:`Label`, without chaining::

        printer.label.size(40, 30)
        printer.label.clear_page()
        printer.label.text(16, 16, "品名: 可乐")
        printer.label.print()

    The immediate QRCODE line differs from the buffered one: its content is
    sent unconverted (UTF-8) with the fields ``A,0,M1,S1``.
    """

    _lib = native.lib
    _queued = False

    def __init__(self, printer: "Printer") -> None:
        # A weak reference: the printer holds its label commands, and a
        # strong one back would keep a dropped printer (and its connection)
        # alive until the garbage collector ran.
        self._printer = weakref.ref(printer)

    def _tspl(self, name: str, *args: Any) -> None:
        self._native(getattr(self._lib, "zk_tspl_" + name), *args)

    def _native(self, function: Callable[..., int], *args: Any) -> None:
        printer = self._printer()
        if printer is None:
            raise refuse(function.__name__, "the printer is gone")
        printer.call(function, *args)

    def size(self, width_mm: int, height_mm: int, gap_mm: int = 2, gap_offset_mm: int = 0) -> None:
        """``SIZE w mm,h mm`` and ``GAP g mm,o mm``."""
        self._tspl("set_page_size", *_page(width_mm, height_mm, gap_mm, gap_offset_mm))

    def bitmap(self, x: int, y: int, width_bytes: int, data: bytes, mode: int = 0) -> None:
        """``BITMAP x,y,width_bytes,rows,mode,<hex digits>``."""
        raw = a.data("bitmap", data)
        self._tspl("draw_bitmap", *_bitmap_shape(x, y, width_bytes, raw, mode), raw.hex().upper().encode())
