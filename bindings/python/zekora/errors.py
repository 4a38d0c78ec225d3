"""Exceptions for the library's negative result codes.

Every negative code becomes a :class:`ZekoraError`, raised as the subclass
for that code; the package itself raises :class:`ParamError` for arguments it
refuses before calling the library.
"""
from __future__ import annotations

from typing import Dict, Optional, Type

from . import native

# The result codes' names, as the header's zk_result_name() gives them, from
# the constants the package mirrors (tests/python/test_package.py checks
# the mirror against the header).
NAMES: Dict[int, str] = {getattr(native, name): name for name in dir(native) if name.startswith("ZK_ERR_")}

MEANINGS: Dict[int, str] = {
    native.ZK_ERR_PARAM: "bad argument, unknown handle or connection table full",
    native.ZK_ERR_INIT: "the USB library cannot be started",
    native.ZK_ERR_OPEN: "the printer cannot be opened or connected",
    native.ZK_ERR_WRITE: "sending to the printer failed",
    native.ZK_ERR_READ: "receiving failed, or no status answer",
    native.ZK_ERR_RESOURCE: "no memory, text not convertible to GBK, unreadable BMP row "
                            "or picture not convertible",
}


class ZekoraError(Exception):
    """A call failed with a negative result code.

    ``code`` is the code (``-1`` .. ``-6``), ``name`` its name in ``zekora.h``
    (``"ZK_ERR_OPEN"``), ``call`` the call that failed.
    """

    code: int = 0
    # The bytes the printer took, where a job did not get out whole.
    delivered: Optional[int] = None

    def __init__(self, code: int, call: str, detail: Optional[str] = None) -> None:
        self.code = code
        self.name = NAMES.get(code, "result %d" % code)
        self.call = call
        self.detail = detail or MEANINGS.get(code, "unknown result code")
        super().__init__("%s: %s (%d): %s" % (call, self.name, code, self.detail))


class ParamError(ZekoraError, ValueError):
    """``ZK_ERR_PARAM``: an argument outside its accepted values, a closed
    printer, or the table of 10 connections full."""

    code = native.ZK_ERR_PARAM


class InitError(ZekoraError):
    """``ZK_ERR_INIT``: the USB library cannot be started."""

    code = native.ZK_ERR_INIT


class OpenError(ZekoraError):
    """``ZK_ERR_OPEN``: the printer cannot be opened or connected."""

    code = native.ZK_ERR_OPEN


class WriteError(ZekoraError):
    """``ZK_ERR_WRITE``: sending to the printer failed."""

    code = native.ZK_ERR_WRITE


class ReadError(ZekoraError):
    """``ZK_ERR_READ``: receiving failed, or the printer gave no status."""

    code = native.ZK_ERR_READ


class ResourceError(ZekoraError):
    """``ZK_ERR_RESOURCE``: no memory, a text GBK cannot hold, an unreadable
    BMP row or a picture that cannot be converted."""

    code = native.ZK_ERR_RESOURCE


CLASSES: Dict[int, Type[ZekoraError]] = {
    cls.code: cls for cls in (ParamError, InitError, OpenError, WriteError, ReadError, ResourceError)
}


def error_for(code: int, call: str, detail: Optional[str] = None) -> ZekoraError:
    """The exception for a negative result code."""
    return CLASSES.get(code, ZekoraError)(code, call, detail)


def check(result: int, call: str, before: Optional[bytes] = None) -> int:
    """Gives back a non-negative result; raises for a negative one. With
    ``before`` (the thread's reason text taken before the call, see
    :func:`reason_text`), a reason the call left is the exception's detail."""
    if result < 0:
        detail = None
        if before is not None:
            after = reason_text()
            if after and after != before:
                detail = after.decode("utf-8", "replace")
        raise error_for(result, call, detail)
    return result


def reason_text() -> bytes:
    """The library's reason for this thread's last failed call
    (zk_last_error_message)."""
    return native.lib.zk_last_error_message() or b""


def refuse(call: str, detail: str) -> ParamError:
    """The ParamError for an argument the package refuses itself."""
    return ParamError(native.ZK_ERR_PARAM, call, detail)
