"""Zekora: ESC/POS receipt printers and TSPL label printers over USB, serial
ports and the network, through the libZekora C library.

::

    import zekora

    with zekora.connect("192.168.1.50") as printer:
        printer.send(zekora.Receipt().init().align("center").text("谢谢惠顾\\n").cut())

Open a printer with :func:`open_usb`, :func:`open_serial` or
:func:`connect`; build jobs with :class:`Receipt` and :class:`Label`; every
failure raises a :class:`ZekoraError` subclass. The library's console lines
can be silenced with :func:`quiet`. :mod:`zekora.native` is the C interface
itself.
"""
from __future__ import annotations

from .bitmap import TsplBitmap, tspl_bitmap, tspl_bitmap_hex
from .console import log_to_logging, log_to_stdout, quiet
from .errors import (InitError, OpenError, ParamError, ReadError, ResourceError, WriteError,
                     ZekoraError)
from .label import Label, LabelCommands
from .printer_models import Model, RealtimeStatus, measure, model, models
from .printer import Endpoints, Printer, Status, TsplStatus, connect, open_serial, open_usb
from .receipt import CODE128, Receipt

__version__ = "1.0.0"

__all__ = [
    "CODE128", "Endpoints", "InitError", "Label", "LabelCommands", "Model", "OpenError", "ParamError",
    "RealtimeStatus", "measure", "model", "models",
    "Printer", "ReadError", "Receipt", "ResourceError", "Status", "TsplBitmap", "TsplStatus", "WriteError",
    "ZekoraError", "connect", "log_to_logging", "log_to_stdout", "open_serial", "open_usb", "quiet",
    "tspl_bitmap", "tspl_bitmap_hex",
    "__version__",
]
