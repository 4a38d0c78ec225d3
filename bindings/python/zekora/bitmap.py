"""Pictures turned into TSPL bitmaps without a printer."""
from __future__ import annotations

import ctypes
from dataclasses import dataclass
from typing import Tuple

from . import _args as a
from . import native
from .errors import error_for


@dataclass(frozen=True)
class TsplBitmap:
    """Rows top to bottom of ``width_bytes`` bytes, leftmost dot in bit 7,
    a 0 bit for each dot that prints (padding bits are 1)."""

    width_bytes: int
    height: int
    data: bytes

    def hex(self) -> str:
        """The rows as the uppercase hexadecimal digits of a BITMAP line."""
        return self.data.hex().upper()


def tspl_bitmap(path: a.PathArg, threshold: int = 128) -> TsplBitmap:
    """Decodes a picture file; pixels whose grey value is below
    ``threshold`` become dots (0 or less means 128). Raises ResourceError
    when the file cannot be decoded."""
    raw_path = a.path("tspl_bitmap", path)
    width_bytes, height, length = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
    block = native.lib.zk_convert_image_to_tspl_bitmap_binary(
        raw_path, a.integer("tspl_bitmap", "threshold", threshold),
        ctypes.byref(width_bytes), ctypes.byref(height), ctypes.byref(length))
    if not block:
        raise error_for(native.ZK_ERR_RESOURCE, "zk_convert_image_to_tspl_bitmap_binary",
                        "%s cannot be decoded" % raw_path.decode(errors="replace"))
    try:
        return TsplBitmap(width_bytes.value, height.value, ctypes.string_at(block, length.value))
    finally:
        native.libc.free(block)


def tspl_bitmap_hex(path: a.PathArg, threshold: int = 128) -> Tuple[int, int, str]:
    """As :func:`tspl_bitmap`, as the library's uppercase hexadecimal text:
    ``(width_bytes, height, digits)``."""
    raw_path = a.path("tspl_bitmap_hex", path)
    width_bytes, height = ctypes.c_int(), ctypes.c_int()
    block = native.lib.zk_convert_image_to_tspl_bitmap(
        raw_path, a.integer("tspl_bitmap_hex", "threshold", threshold),
        ctypes.byref(width_bytes), ctypes.byref(height))
    if not block:
        raise error_for(native.ZK_ERR_RESOURCE, "zk_convert_image_to_tspl_bitmap",
                        "%s cannot be decoded" % raw_path.decode(errors="replace"))
    try:
        digits = ctypes.string_at(block).decode("ascii")
    finally:
        native.libc.free(block)
    return width_bytes.value, height.value, digits
