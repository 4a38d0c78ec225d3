"""Turning Python arguments into what the C functions take, refusing with
ParamError what C would silently truncate, wrap or misread."""
from __future__ import annotations

import os
from typing import Mapping, Union

from .errors import refuse

PathArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
BytesLike = Union[bytes, bytearray, memoryview]

INT_MIN = -(1 << 31)
INT_MAX = (1 << 31) - 1


def text(call: str, value: str, name: str = "text") -> bytes:
    """A str as the NUL-terminated UTF-8 the library converts to GBK.

    Lone surrogates are passed on as their (invalid) UTF-8 form, which the
    library refuses with ZK_ERR_RESOURCE like any other text it cannot
    convert."""
    if not isinstance(value, str):
        raise TypeError("%s: %s must be str, not %s" % (call, name, type(value).__name__))
    raw = value.encode("utf-8", "surrogatepass")
    if b"\0" in raw:
        raise refuse(call, "%s holds a NUL character" % name)
    return raw


def ascii_or_bytes(call: str, value: Union[str, BytesLike], name: str = "data") -> bytes:
    """Data sent unconverted: bytes as they are, str only when it is ASCII."""
    if isinstance(value, str):
        try:
            raw = value.encode("ascii")
        except UnicodeEncodeError:
            raise refuse(call, "%s is sent unconverted: give ASCII text or bytes" % name) from None
    else:
        raw = data(call, value, name)
    if b"\0" in raw:
        raise refuse(call, "%s holds a NUL byte" % name)
    return raw


def data(call: str, value: BytesLike, name: str = "data") -> bytes:
    if not isinstance(value, (bytes, bytearray, memoryview)):
        raise TypeError("%s: %s must be bytes, not %s" % (call, name, type(value).__name__))
    return bytes(value)


def path(call: str, value: PathArg) -> bytes:
    raw = os.fsencode(value)
    if not raw or b"\0" in raw:
        raise refuse(call, "path is empty or holds a NUL byte")
    return raw


def integer(call: str, name: str, value: int, low: int = INT_MIN, high: int = INT_MAX) -> int:
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError("%s: %s must be int, not %s" % (call, name, type(value).__name__))
    if not low <= value <= high:
        raise refuse(call, "%s must be %d..%d, not %d" % (name, low, high, value))
    return value


def u8(call: str, name: str, value: int) -> int:
    return integer(call, name, value, 0, 255)


def u16(call: str, name: str, value: int) -> int:
    return integer(call, name, value, 0, 65535)


def flag(value: object) -> int:
    return 1 if value else 0


def choice(call: str, name: str, value: Union[str, int], names: Mapping[str, int]) -> int:
    """A value given by name (from names) or as its number."""
    if isinstance(value, str):
        try:
            return names[value.lower()]
        except KeyError:
            raise refuse(call, "%s must be one of %s, not %r" % (name, ", ".join(sorted(names)), value)) from None
    return integer(call, name, value)


ALIGNMENTS = {"left": 0, "center": 1, "centre": 1, "right": 2}
HRI_POSITIONS = {"none": 0, "above": 1, "below": 2, "both": 3}
QR_LEVELS = {"l": 0, "m": 1, "q": 2, "h": 3}
