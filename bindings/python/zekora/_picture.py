"""Pictures for the library's picture pipeline: the options record, and the
source a Python caller hands over (a path, a picture file's bytes, a Pillow
image or a numpy array) as one of the library's three sources.

Neither Pillow nor numpy is needed: an object is taken for what it offers.
A Pillow image in mode "L" and an 8-bit grey array go to the library as a
grey plane; other pictures go as the bytes of an uncompressed picture file
(PPM for RGB, TGA for RGBA), so that the library forms the grey values and
treats transparency as it does for every picture file.
"""
from __future__ import annotations

import ctypes
import operator
import os
import struct
from typing import Any, Optional, Tuple

from . import _args as a
from . import native
from .errors import refuse

DITHERS = {
    "threshold": native.ZK_DITHER_THRESHOLD,
    "floyd-steinberg": native.ZK_DITHER_FLOYD_STEINBERG,
    "floyd_steinberg": native.ZK_DITHER_FLOYD_STEINBERG,
    "atkinson": native.ZK_DITHER_ATKINSON,
    "ordered": native.ZK_DITHER_ORDERED,
    "bayer": native.ZK_DITHER_ORDERED,
}
MAX_WIDTH = 16384
MAX_HEIGHT = 65536


def options(call: str, dither: Any = "threshold", threshold: Optional[int] = None, width: Optional[int] = None,
            scale_up: bool = False, layout: int = native.ZK_LAYOUT_BANDS, x: int = 0, y: int = 0,
            mode: int = 0) -> native.PictureOptions:
    """A filled ``zk_picture_options``, each value checked."""
    record = native.PictureOptions()
    native.lib.zk_picture_options_init(ctypes.byref(record))
    record.dither = a.choice(call, "dither", dither, DITHERS)
    if record.dither not in DITHERS.values():
        raise refuse(call, "dither must be one of %s, not %r" % (", ".join(sorted(DITHERS)), dither))
    if threshold is not None:
        record.threshold = a.integer(call, "threshold", threshold, 1, 255)
    if width is not None:
        record.width = a.integer(call, "width", width, 0, MAX_WIDTH)
    record.scale_up = a.flag(scale_up)
    record.layout = layout
    record.x = a.integer(call, "x", x, 0)
    record.y = a.integer(call, "y", y, 0)
    record.tspl_mode = a.integer(call, "mode", mode, 0, 2)
    return record


# A source is ("file", path), ("memory", bytes) or ("grey", keep, address,
# width, height, stride), where `keep` holds the memory the address is in.
Source = Tuple[Any, ...]


def _ppm(width: int, height: int, rgb: bytes) -> bytes:
    return b"P6\n%d %d\n255\n" % (width, height) + rgb


def _tga(width: int, height: int, bgra: bytes) -> bytes:
    # Uncompressed true colour, 32 bits a pixel with 8 of alpha, top row first.
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 0x28)
    return header + bgra


def _dimensions(call: str, width: Any, height: Any) -> Tuple[int, int]:
    """The picture's size as the object claims it, checked: whole numbers
    the library takes."""
    checked = []
    for name, value in (("width", width), ("height", height)):
        try:
            if isinstance(value, bool):
                raise TypeError
            checked.append(operator.index(value))
        except TypeError:
            raise refuse(call, "the picture's %s must be a whole number, not %r" % (name, value)) from None
    width, height = checked
    if width <= 0 or height <= 0:
        raise refuse(call, "the picture has no pixels (%d x %d)" % (width, height))
    if width > MAX_WIDTH or height > MAX_HEIGHT:
        raise refuse(call, "the picture is %d x %d, larger than %d x %d" % (width, height, MAX_WIDTH, MAX_HEIGHT))
    return width, height


def _pixel_bytes(call: str, raw: Any, width: int, height: int, per_pixel: int) -> bytes:
    """The bytes an object gave for its pixels, exactly as many as its size
    claims: the library reads that many."""
    if not isinstance(raw, (bytes, bytearray)):
        raise refuse(call, "the picture gave %s for its pixels, not bytes" % type(raw).__name__)
    want = width * height * per_pixel
    if len(raw) != want:
        raise refuse(call, "the picture claims %d x %d pixels (%d bytes) but gives %d bytes"
                     % (width, height, want, len(raw)))
    return bytes(raw)


def _grey_bytes(call: str, raw: Any, width: Any, height: Any) -> Source:
    width, height = _dimensions(call, width, height)
    raw = _pixel_bytes(call, raw, width, height, 1)
    keep = ctypes.create_string_buffer(raw, len(raw))
    return ("grey", keep, ctypes.addressof(keep), width, height, width)


def _from_pillow(call: str, image: Any) -> Source:
    try:
        width, height = image.size
    except (TypeError, ValueError):
        raise refuse(call, "the picture's size must be (width, height), not %r" % (image.size,)) from None
    width, height = _dimensions(call, width, height)
    mode = image.mode
    if mode == "1":
        image, mode = image.convert("L"), "L"
    if mode == "L":
        return _grey_bytes(call, image.tobytes(), width, height)
    if mode == "LA":
        # Grey with alpha: transparent (alpha below 128) is white, as the
        # library reads a grey-alpha file.
        grey, alpha = image.split()
        opaque = alpha.point(lambda v: 255 if v >= 128 else 0)
        white = grey.point(lambda v: 255)
        white.paste(grey, (0, 0), opaque)
        return _grey_bytes(call, white.tobytes(), width, height)
    if mode == "RGB":
        return ("memory", _ppm(width, height, _pixel_bytes(call, image.tobytes(), width, height, 3)))
    if mode != "RGBA":
        image = image.convert("RGBA")
    return ("memory", _tga(width, height, _pixel_bytes(call, image.tobytes("raw", "BGRA"), width, height, 4)))


def _from_array(call: str, array: Any) -> Source:
    if str(array.dtype) != "uint8":
        raise TypeError("%s: a picture array must be of dtype uint8, not %s" % (call, array.dtype))
    shape = tuple(array.shape)
    if len(shape) == 3 and shape[2] == 1:
        array, shape = array[:, :, 0], shape[:2]
    if len(shape) == 2:
        height, width = shape
        return _grey_bytes(call, array.tobytes(), width, height)
    if len(shape) != 3 or shape[2] not in (2, 3, 4):
        raise refuse(call, "a picture array is (height, width) grey or (height, width, 2|3|4) "
                           "grey-alpha, RGB or RGBA, not of shape %s" % (shape,))
    height, width, channels = shape
    width, height = _dimensions(call, width, height)
    # What the array holds, before it is taken apart.
    _pixel_bytes(call, array.tobytes(), width, height, channels)
    if channels == 3:
        return ("memory", _ppm(width, height, _pixel_bytes(call, array.tobytes(), width, height, 3)))
    if channels == 2:
        # Grey with alpha: transparent (alpha below 128) is white, as the
        # library reads a grey-alpha file.
        grey = array[:, :, 0].copy()
        grey[array[:, :, 1] < 128] = 255
        return _grey_bytes(call, grey.tobytes(), width, height)
    return ("memory", _tga(width, height, _pixel_bytes(call, array[:, :, [2, 1, 0, 3]].tobytes(), width, height, 4)))


def source(call: str, picture: Any) -> Source:
    """The library source for what the caller gave."""
    if isinstance(picture, (str, os.PathLike)) or isinstance(picture, bytes):
        raw = a.path(call, picture)
        shown = os.fsdecode(raw)
        if not os.path.exists(raw):
            raise refuse(call, "no such picture file: %s" % shown)
        if os.path.isdir(raw):
            raise refuse(call, "%s is a directory, not a picture file" % shown)
        if not os.access(raw, os.R_OK):
            raise refuse(call, "the picture file %s cannot be read (permission denied)" % shown)
        return ("file", raw)
    if isinstance(picture, (bytearray, memoryview)):
        raw = bytes(picture)
        if not raw:
            raise refuse(call, "the picture file's bytes are empty")
        return ("memory", raw)
    if hasattr(picture, "read"):
        raw = picture.read()
        if not isinstance(raw, (bytes, bytearray)) or not raw:
            raise refuse(call, "the file object gave no picture bytes")
        return ("memory", bytes(raw))
    if hasattr(picture, "tobytes") and hasattr(picture, "size") and hasattr(picture, "mode"):
        return _from_pillow(call, picture)
    if hasattr(picture, "dtype") and hasattr(picture, "shape") and hasattr(picture, "tobytes"):
        return _from_array(call, picture)
    raise TypeError("%s: a picture is a path, a file's bytes (bytearray or memoryview), a file object, "
                    "a Pillow image or a numpy array, not %s" % (call, type(picture).__name__))


# The library functions for each kind of source: sent at once, or queued.
_PRINT = {"file": "zk_print_picture_file", "memory": "zk_print_picture_memory", "grey": "zk_print_picture_grey"}
_QUEUE = {"file": "zk_cmd_picture_file", "memory": "zk_cmd_picture_memory", "grey": "zk_cmd_picture_grey"}


def arguments(src: Source, record: native.PictureOptions, queued: bool) -> Tuple[Any, Tuple[Any, ...]]:
    """The library function for the source (a zk_print_picture_ function,
    or with `queued` a zk_cmd_picture_ one) and its arguments after the
    handle or buffer."""
    kind = src[0]
    function = getattr(native.lib, (_QUEUE if queued else _PRINT)[kind])
    if kind == "file":
        return function, (src[1], ctypes.byref(record))
    if kind == "memory":
        return function, (src[1], len(src[1]), ctypes.byref(record))
    _, _keep, address, width, height, stride = src
    return function, (address, width, height, stride, ctypes.byref(record))
