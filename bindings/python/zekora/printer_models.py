"""The printer models the library knows, and what the package needs of
them: their facts, barcode symbologies by name and the real-time status.

::

    for m in zekora.models():
        print(m.name, m.dots_80mm, [page for page, _ in m.code_pages])

    receipt = zekora.Receipt(model="epson-tm-t20iii")
    printer = zekora.connect("192.168.1.50", model="pos-8360")
"""
from __future__ import annotations

import ctypes
from dataclasses import dataclass
from typing import List, Optional, Tuple

from . import native
from .errors import refuse

LIB = native.lib


@dataclass(frozen=True)
class Model:
    """One row of the library's table of printer models."""

    name: str
    description: str
    sources: str
    language: str               #: "zekora" or "escpos"
    dots_58mm: int              #: dots a line on 58 mm paper (0: takes none)
    dots_80mm: int              #: dots a line on 80 mm paper (0: takes none)
    font_a: Tuple[int, int]     #: cell width and height in dots
    font_b: Tuple[int, int]
    code_pages: Tuple[Tuple[str, int], ...]  #: (Python codec name, ESC t number), in the order tried
    starts_chinese: bool        #: reads GB18030 two-byte text at power-on
    chinese_mode: bool
    utf8_mode: bool
    full_cut: bool
    partial_cut: bool
    qr_code: bool
    pdf417: bool
    raster_pictures: bool       #: GS v 0 (else ESC * columns)
    realtime_status: bool       #: answers DLE EOT
    auto_status: bool           #: sends automatic status back (GS a)
    buzzer: bool

    def columns(self, paper_mm: int = 80, font: str = "A") -> int:
        """Characters a line of the font on the paper."""
        dots = self.dots_80mm if paper_mm == 80 else self.dots_58mm
        return dots // (self.font_a if font == "A" else self.font_b)[0]


def _model_at(index: int) -> Model:
    info = native.ModelInfo()
    if LIB.zk_get_model_info(index, ctypes.byref(info)) != native.ZK_OK:
        raise refuse("models", "no model at %d" % index)
    pages = []
    for k in range(info.code_page_count):
        page, number = ctypes.c_char_p(), ctypes.c_int()
        LIB.zk_model_code_page(index, k, ctypes.byref(page), ctypes.byref(number))
        pages.append((page.value.decode(), number.value))
    return Model(info.name.decode(), info.description.decode(), info.sources.decode(),
                 "zekora" if info.language == 0 else "escpos", info.dots_58mm, info.dots_80mm,
                 (info.font_a_width, info.font_a_height), (info.font_b_width, info.font_b_height), tuple(pages),
                 bool(info.starts_chinese), bool(info.chinese_mode), bool(info.utf8_mode), bool(info.cutter & 1),
                 bool(info.cutter & 2), bool(info.qr_code), bool(info.pdf417), info.pictures == 1,
                 bool(info.status_commands & 2), bool(info.status_commands & 4), bool(info.buzzer))


def models() -> List[Model]:
    """Every model of the table; the first is the library's own printers."""
    return [_model_at(i) for i in range(LIB.zk_model_count())]


def model(name: str) -> Model:
    """The model of that name; ParamError names the known ones otherwise."""
    return _model_at(_index("model", name))


def _index(call: str, name: object) -> int:
    if not isinstance(name, str):
        raise refuse(call, "model must be a model's name (str), not %r" % (name,))
    index = LIB.zk_find_model(name.encode())
    if index < 0:
        known = ", ".join(m.name for m in models())
        raise refuse(call, "no printer model %r (known: %s)" % (name, known))
    return index


def measure(text: str, model: str = "zekora") -> int:
    """The columns ``text`` takes on a line of the model, as the printer
    lays it out: one for a character of a code page, two for a two-byte
    character (every non-ASCII GBK character on the library's own
    printers), two for a wide character and none for a combining mark in
    the UTF-8 mode, one for the "?" of a character the model lacks."""
    _index("measure", model)
    columns = LIB.zk_text_columns(model.encode(), text.encode("utf-8", "surrogatepass"))
    if columns < 0:
        raise refuse("measure", "cannot measure %r" % (text,))
    return columns


def checked_name(call: str, name: Optional[str]) -> Optional[str]:
    """None, or a known model's name."""
    if name is not None:
        _index(call, name)
    return name


#: Barcode symbologies by name, for barcode(data, symbology=...).
SYMBOLOGIES = {
    "upca": 0, "upc-a": 0, "upce": 1, "upc-e": 1, "ean13": 2, "ean-13": 2, "ean8": 3, "ean-8": 3,
    "code39": 4, "itf": 5, "codabar": 6, "code93": 7, "code128": 8, "gs1-128": 9, "gs1_128": 9,
}

#: The GS k system numbers of the earlier barcode(type=...) and their symbology.
SYSTEMS = {65: 0, 66: 1, 67: 2, 68: 3, 69: 4, 70: 5, 71: 6, 72: 7, 73: 8, 74: 9}

QR_LEVELS = {"L": 0, "M": 1, "Q": 2, "H": 3, "l": 0, "m": 1, "q": 2, "h": 3, 0: 0, 1: 1, 2: 2, 3: 3}


def symbology(call: str, value: object) -> int:
    if isinstance(value, str) and value.lower() in SYMBOLOGIES:
        return SYMBOLOGIES[value.lower()]
    raise refuse(call, "symbology must be one of %s, not %r" % (", ".join(sorted(set(SYMBOLOGIES))), value))


def unprintable(model_name: str, text: str) -> Optional[str]:
    """The first character of `text` that the model cannot print, if any."""
    buffer = LIB.zk_create_command_buffer(64)
    if not buffer:
        return None
    try:
        LIB.zk_cmd_set_model(buffer, model_name.encode())
        for c in text:
            if LIB.zk_cmd_add_text(buffer, c.encode("utf-8", "surrogatepass"), 0, None) != native.ZK_OK:
                return c
            buffer.contents.length = 0
    finally:
        LIB.zk_destroy_command_buffer(buffer)
    return None


@dataclass(frozen=True)
class RealtimeStatus:
    """What DLE EOT 1 to 4 (or an automatic status message) reported."""

    online: bool
    drawer_open: bool
    cover_open: bool
    feed_button: bool
    paper_near_end: bool
    paper_out: bool
    waiting_recovery: bool
    recoverable_error: bool
    cutter_error: bool
    unrecoverable_error: bool
    auto_recoverable_error: bool
    raw: bytes

    @classmethod
    def from_record(cls, record: "native.RealtimeStatus") -> "RealtimeStatus":
        fields = [f for f, _ in native.RealtimeStatus._fields_ if f not in ("size", "raw")]
        return cls(*(bool(getattr(record, f)) for f in fields), raw=bytes(record.raw))

    @classmethod
    def parse(cls, data: bytes, automatic: bool = False) -> "RealtimeStatus":
        """The four DLE EOT answers, or one automatic message, read as the
        library reads them; ParamError when they do not have the form."""
        record = native.RealtimeStatus()
        record.size = ctypes.sizeof(record)
        if len(data) != 4 or LIB.zk_parse_realtime_status(bytes(data), int(automatic), ctypes.byref(record)) != 0:
            raise refuse("RealtimeStatus.parse", "not four status bytes of that kind: %r" % (bytes(data),))
        return cls.from_record(record)
