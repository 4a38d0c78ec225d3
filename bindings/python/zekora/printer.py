"""Printer connections and the commands sent to them at once."""
from __future__ import annotations

import ctypes
import ipaddress
import socket
import threading
from dataclasses import dataclass
from typing import Any, Callable, Optional, Union

from . import _args as a
from . import _picture
from . import printer_models as m
from . import native
from ._buffer import CommandJob
from .console import ordered
from .errors import ZekoraError, check, error_for, reason_text, refuse
from .label import LabelCommands
from .receipt import CODE128, Receipt

BAUD_RATES = (9600, 19200, 38400, 57600, 115200)
MAX_CONNECTIONS = 10
IMAGE_METHODS = ("auto", "bands", "rows", "raster")


@dataclass(frozen=True, init=False)
class Status:
    """The four flags of the printer's status byte (bits 0 to 3).

    ``paper_out`` is the name the label status (:class:`TsplStatus`) uses
    for the same fact; ``no_paper``, the earlier name, still works, as a
    keyword of the constructor and as an attribute."""

    paper_out: bool
    printing: bool
    buffer_full: bool
    error: bool

    def __init__(self, paper_out: Optional[bool] = None, printing: bool = False, buffer_full: bool = False,
                 error: bool = False, *, no_paper: Optional[bool] = None) -> None:
        if paper_out is not None and no_paper is not None and bool(paper_out) != bool(no_paper):
            raise TypeError("Status: paper_out and no_paper name one flag: give one of them")
        object.__setattr__(self, "paper_out", bool(no_paper if paper_out is None else paper_out))
        object.__setattr__(self, "printing", bool(printing))
        object.__setattr__(self, "buffer_full", bool(buffer_full))
        object.__setattr__(self, "error", bool(error))

    @property
    def no_paper(self) -> bool:
        """The earlier name of :attr:`paper_out`."""
        return self.paper_out


@dataclass(frozen=True)
class TsplStatus:
    """The answer of a TSPL label printer to ESC ! ? (each True when set)."""

    head_open: bool
    paper_jam: bool
    paper_out: bool
    ribbon_out: bool
    paused: bool
    printing: bool
    cover_open: bool
    raw: int


@dataclass(frozen=True)
class Endpoints:
    """The bulk endpoint addresses a USB connection uses."""

    out: int
    in_: int


# How long drain() and close() let the printer take nothing before the job
# fails: long enough for a paper change.
STALL_TIMEOUT_MS = 120000


def _not_taken(call: str, code: int, delivered: int) -> ZekoraError:
    error = error_for(code, call, "the printer did not take every byte: it took %d" % delivered)
    error.delivered = delivered
    return error


class Printer:
    """One open connection to a printer; made by :func:`open_usb`,
    :func:`open_serial` or :func:`connect`.

    Use it as a context manager, or call :meth:`close`::

        with zekora.connect("192.168.1.50") as printer:
            printer.init()
            printer.text("你好\\n")      # 1B 40, then C4 E3 BA C3 0A
            printer.cut()               # 1B 69

    Every method raises a :class:`zekora.ZekoraError` subclass when the
    library reports a failure, and ParamError once the printer is closed.
    The library serialises calls on one printer; :meth:`close` may come from
    another thread at any time and ends a read that is waiting (the read
    returns what it has). :meth:`close` and leaving a ``with`` block wait
    until the printer has taken the whole job and raise WriteError when it
    did not; a printer no longer referenced is closed without waiting. TSPL commands sent
    at once are under :attr:`label`.
    """

    def __init__(self, handle: int, kind: str, target: str, model: Optional[str] = None) -> None:
        self._handle: Optional[int] = handle
        self.kind = kind
        self.target = target
        self._lock = threading.RLock()
        self.label = LabelCommands(self)
        #: The printer model (None: the library's own printers, as before).
        self.model: Optional[str] = None
        if model is not None:
            self.set_model(model)

    def set_model(self, model: str) -> None:
        """Chooses the printer's model (:func:`zekora.models`): text, cut,
        barcodes, QR codes and settings then go out as that model reads
        them, and :meth:`realtime_status` asks as it answers."""
        m.checked_name("set_model", model)
        self.call(native.lib.zk_set_model, model.encode())
        self.model = model

    # -- life ----------------------------------------------------------------
    @property
    def handle(self) -> int:
        """The library's handle number (for :mod:`zekora.native`)."""
        if self._handle is None:
            raise refuse("handle", "the printer is closed")
        return self._handle

    @property
    def closed(self) -> bool:
        return self._handle is None

    def drain(self, timeout_ms: int = STALL_TIMEOUT_MS) -> int:
        """Waits until the printer has taken every byte written so far (on
        the network: acknowledged them) and gives how many it took over the
        connection's life. Raises WriteError, with the count as
        ``delivered``, when the printer took nothing for ``timeout_ms`` or
        the connection failed first."""
        timeout_ms = a.integer("drain", "timeout_ms", timeout_ms, 1)
        delivered = ctypes.c_uint64(0)
        with self._lock:
            handle = self._handle
        if handle is None:
            raise refuse("drain", "the printer is closed")
        with ordered():
            result = native.lib.zk_drain(handle, timeout_ms, ctypes.byref(delivered))
        if result < 0:
            raise _not_taken("zk_drain", result, delivered.value)
        return delivered.value

    def close(self, wait: bool = True, timeout_ms: int = STALL_TIMEOUT_MS) -> None:
        """Closes the connection; closing again does nothing.

        By default the job is ended first and the close waits until the
        printer has taken every byte and ended its side, as a file's close
        flushes: WriteError, with the count as ``delivered``, when it did
        not (a reset, or nothing taken for ``timeout_ms``); the connection is
        closed either way. ``wait=False`` closes without asking. A call in
        progress on another thread is not waited for: the library ends it
        and then closes."""
        timeout_ms = a.integer("close", "timeout_ms", timeout_ms, 1)
        with self._lock:
            handle, self._handle = self._handle, None
        if handle is None:
            return
        delivered = ctypes.c_uint64(0)
        with ordered():
            if not wait:
                native.lib.zk_close(handle)
                return
            result = native.lib.zk_close_job(handle, timeout_ms, ctypes.byref(delivered))
        if result < 0:
            raise _not_taken("zk_close_job", result, delivered.value)

    def __enter__(self) -> "Printer":
        return self

    def __exit__(self, exc_type: object, *exc: object) -> None:
        if exc_type is None:
            self.close()
            return
        # An error already on its way is not hidden by the close's own.
        try:
            self.close()
        except ZekoraError:
            pass

    def __del__(self) -> None:
        # A printer nobody closed is closed without waiting.
        try:
            self.close(wait=False)
        except Exception:  # interpreter shutting down
            pass

    def __repr__(self) -> str:
        state = "closed" if self._handle is None else "handle %d" % self._handle
        return "<zekora.Printer %s %s, %s>" % (self.kind, self.target, state)

    def call(self, function: Callable[..., int], *args: Any) -> int:
        """Runs a library function (from :mod:`zekora.native`) with this
        printer's handle as its first argument; gives its result, and raises
        the matching :class:`~zekora.ZekoraError` for a negative one. The
        lock covers reading the handle only: the library serialises the
        calls themselves, and a close from another thread must not wait for
        a call in progress. ``printer.label`` sends through it."""
        name = function.__name__
        with self._lock:
            handle = self._handle
        if handle is None:
            raise refuse(name, "the printer is closed")
        before = reason_text()
        with ordered():
            result = function(handle, *args)
        if result == native.ZK_ERR_PARAM and self._handle is None:
            raise refuse(name, "the printer was closed during the call")
        return check(result, name, before)

    # -- raw I/O ---------------------------------------------------------------
    def write(self, data: bytes) -> int:
        """Sends the bytes as they are; gives the number written."""
        raw = a.data("write", data)
        if not raw:
            return 0
        return self.call(native.lib.zk_write, raw, a.integer("write", "length", len(raw)))

    def read(self, size: int = 1) -> bytes:
        """Receives up to ``size`` bytes (b"" when none arrived in time)."""
        buffer = (ctypes.c_uint8 * a.integer("read", "size", size, 1))()
        count = self.call(native.lib.zk_read, buffer, size)
        return bytes(buffer[:count])

    def status(self) -> Status:
        """Sends 1B 76 and reads the status byte. Raises ReadError when the
        printer does not answer."""
        record = native.PrinterStatus()
        self.call(native.lib.zk_get_printer_status, ctypes.byref(record))
        return Status(bool(record.paper_status), bool(record.work_status), bool(record.buffer_status),
                      bool(record.error_status))

    def tspl_status(self) -> TsplStatus:
        """Sends ESC ! ? (1B 21 3F) to a TSPL label printer and reads its
        status byte. Raises ReadError when the printer does not answer."""
        record = native.TsplStatus()
        self.call(native.lib.zk_get_tspl_printer_status, ctypes.byref(record))
        return TsplStatus(bool(record.head_open), bool(record.paper_jam), bool(record.paper_out),
                          bool(record.ribbon_out), bool(record.paused), bool(record.printing),
                          bool(record.cover_open), int(record.raw))

    def endpoints(self) -> Endpoints:
        """The bulk OUT and IN endpoints of a USB connection (ParamError for
        other kinds)."""
        out_ep, in_ep = ctypes.c_uint8(), ctypes.c_uint8()
        self.call(native.lib.zk_get_usb_endpoints, ctypes.byref(out_ep), ctypes.byref(in_ep))
        return Endpoints(out_ep.value, in_ep.value)

    def send(self, job: CommandJob) -> None:
        """Sends a :class:`Receipt` or :class:`Label` with 0D 0A appended, in
        one write, and empties it (whether the write succeeded or not)."""
        if not isinstance(job, CommandJob):
            raise TypeError("send takes a Receipt or a Label, not %s" % type(job).__name__)
        if len(job) == 0:
            return
        job.hand_over(lambda buffer: self.call(native.lib.zk_send_command_buffer, buffer))

    # -- text and paper ----------------------------------------------------------
    def init(self) -> None:
        """1B 40."""
        self.call(native.lib.zk_init_printer)

    def text(self, text: str, errors: str = "strict") -> int:
        """The text in GBK, in one write ("中" sends D6 D0). With
        ``errors="strict"`` a character GBK lacks raises ResourceError and
        nothing is sent; with ``errors="replace"`` it is sent as "?". Gives
        the number of characters replaced; "" sends nothing."""
        raw = a.text("text", text)
        lossy = a.choice("text", "errors", errors, {"strict": 0, "replace": 1})
        if not raw:
            return 0
        if self.model is not None:
            count = ctypes.c_int(0)
            try:
                self.call(native.lib.zk_write_text, raw, lossy, ctypes.byref(count))
            except ZekoraError as exc:
                if exc.code != native.ZK_ERR_PARAM:
                    raise
                c = m.unprintable(self.model, text)
                raise refuse("text", "the model %s cannot print %r (U+%04X): nothing was sent "
                             "(errors=\"replace\" prints \"?\")" % (self.model, c, ord(c))
                             if c else "not UTF-8 text") from None
            return count.value
        if not lossy:
            self.call(native.lib.zk_print_text_gbk, raw)
            return 0
        replaced = ctypes.c_int(0)
        self.call(native.lib.zk_print_text_gbk_lossy, raw, ctypes.byref(replaced))
        return replaced.value

    def line(self, text: str = "", errors: str = "strict") -> int:
        """The text in GBK, then 0A; gives the number of characters replaced."""
        replaced = self.text(text, errors)
        self.newline()
        return replaced

    def raw_text(self, data: bytes) -> None:
        """Text bytes sent unconverted (up to a NUL byte)."""
        raw = a.ascii_or_bytes("raw_text", data)
        if raw:
            self.call(native.lib.zk_print_text, raw)

    def styled_text(self, text: str, bold: bool = False, upperline: bool = False, width: int = 1,
                    height: int = 1) -> None:
        """1B 21 (08 when bold), 1B 2D (01 with an upper line), 1B 58 w h
        (1..8), then the text in GBK; the settings stay in force."""
        self.call(native.lib.zk_print_formatted_text_gbk, a.text("styled_text", text), a.flag(bold),
                   a.flag(upperline), a.integer("styled_text", "width", width, 1, 8),
                   a.integer("styled_text", "height", height, 1, 8))

    def text_format(self, bold: bool = False, double_height: bool = False, double_width: bool = False) -> None:
        """1B 21 n with n = 08 bold + 10 double height + 20 double width."""
        self.call(native.lib.zk_set_text_format, a.flag(bold), a.flag(double_height), a.flag(double_width))

    def align(self, alignment: Union[str, int]) -> None:
        """1B 61 n: "left" (0), "center" (1) or "right" (2)."""
        self.call(native.lib.zk_set_alignment, a.choice("align", "alignment", alignment, a.ALIGNMENTS))

    def line_spacing(self, dots: int) -> None:
        """1B 33 n, 0..255."""
        self.call(native.lib.zk_set_line_spacing, a.integer("line_spacing", "dots", dots, 0, 255))

    def newline(self) -> None:
        """0A."""
        self.call(native.lib.zk_print_with_lf)

    def carriage_return(self) -> None:
        """0D."""
        self.call(native.lib.zk_print_with_cr)

    def feed(self, dots: int) -> None:
        """1B 4A n: print and feed 0..255 dots."""
        self.call(native.lib.zk_print_with_feed, a.integer("feed", "dots", dots, 0, 255))

    def cut(self, mode: Union[int, str] = 0, feed: int = 0) -> None:
        """Mode 0 sends 1B 69, 1 sends 1B 6D, 2 sends 1C 0C. With a model,
        "full" (0) or "partial" (1) after ``feed`` dots, as the model cuts."""
        if self.model is None and feed == 0 and not isinstance(mode, str):
            self.call(native.lib.zk_cut_paper_v2, a.integer("cut", "mode", mode, 0, 2))
            return
        self.call(native.lib.zk_cut, a.choice("cut", "mode", mode, {"full": 0, "partial": 1}),
                  a.integer("cut", "feed", feed, 0, 255))

    def _send_built(self, build: Callable[[Receipt], Any]) -> None:
        """What a receipt of the printer's model queues for `build`, in one
        write (no line end after it)."""
        job = Receipt(64, model=self.model or "zekora")
        try:
            build(job)
            data = bytes(job)
        finally:
            job.release()
        if data:
            self.write(data)

    def set(self, bold: Optional[bool] = None, size: Any = None, underline: Any = None,
            align: Union[None, str, int] = None, upside_down: Optional[bool] = None,
            line_height: Optional[int] = None) -> None:
        """Text settings for the printer's model, as :meth:`Receipt.set`."""
        self._send_built(lambda r: r.set(bold=bold, size=size, underline=underline, align=align,
                                         upside_down=upside_down, line_height=line_height))

    def drawer(self, pin: int = 2, on_ms: int = 100, off_ms: int = 500) -> None:
        """ESC p: opens the cash drawer on pin 2 or 5."""
        self.call(native.lib.zk_open_drawer, a.choice("drawer", "pin", pin, {"2": 2, "5": 5}),
                  a.integer("drawer", "on_ms", on_ms, 2, 510), a.integer("drawer", "off_ms", off_ms, 2, 510))

    def beep(self, times: int = 1, duration: int = 2) -> None:
        """ESC B n t, on models with a buzzer."""
        self.call(native.lib.zk_beep, a.integer("beep", "times", times, 1, 9),
                  a.integer("beep", "duration", duration, 1, 9))

    def realtime_status(self, timeout_ms: int = 2000) -> "m.RealtimeStatus":
        """Asks DLE EOT 1 to 4 (ESC/POS models): online, cover, paper near end
        and out, drawer, feed button and the errors. ReadError when the
        printer does not answer within ``timeout_ms``."""
        if self.model is None or m.model(self.model).realtime_status is False:
            raise refuse("realtime_status", "needs a model that answers DLE EOT (set_model)")
        record = native.RealtimeStatus()
        record.size = ctypes.sizeof(record)
        self.call(native.lib.zk_get_realtime_status, ctypes.byref(record),
                  a.integer("realtime_status", "timeout_ms", timeout_ms, 1, 60000))
        return m.RealtimeStatus.from_record(record)

    def enable_auto_status(self, on: bool = True) -> None:
        """GS a: the printer then reports every change of its drawer, online
        state, errors and paper (read with :meth:`read_auto_status`)."""
        self.call(native.lib.zk_enable_auto_status, 15 if on else 0)

    def read_auto_status(self, timeout_ms: int = 5000) -> "m.RealtimeStatus":
        """The next automatic status message (kept ones first); ReadError
        when none comes in time."""
        record = native.RealtimeStatus()
        record.size = ctypes.sizeof(record)
        self.call(native.lib.zk_read_auto_status, ctypes.byref(record),
                  a.integer("read_auto_status", "timeout_ms", timeout_ms, 1, 600000))
        return m.RealtimeStatus.from_record(record)

    # -- symbols -----------------------------------------------------------------
    def barcode(self, data: Union[str, bytes], type: Optional[int] = None, height: int = 80, width: int = 3,
                hri: Union[str, int] = "below", symbology: Optional[str] = None) -> None:
        """1D 68 height, 1D 77 width, 1D 48 hri, then the barcode, in one
        write: as :meth:`Receipt.barcode` with a symbology (CODE128 unless
        ``symbology`` says otherwise), the data checked and the length byte
        sent. With ``type`` alone (the earlier form) it is 1D 6B type and the
        data unconverted, in four writes: no length byte and no code-set
        prefix, the data in the form the printer expects for ``type``."""
        if type is None or symbology is not None or self.model is not None:
            kind = symbology if symbology is not None else ("code128" if type is None else None)
            self._send_built(lambda r: r.barcode(data, type=type, height=height, width=width, hri=hri,
                                                 symbology=kind))
            return
        self.call(native.lib.zk_print_barcode, a.u8("barcode", "type", type),
                   a.integer("barcode", "height", height, 1, 255), a.integer("barcode", "width", width, 2, 6),
                   a.choice("barcode", "hri", hri, a.HRI_POSITIONS), a.ascii_or_bytes("barcode", data))

    def qr(self, text: str, size: int = 6, ecc: Union[str, int] = "M", version: int = 0) -> None:
        """A QR code of the text in GBK: model 2 (1D 28 6B 04 00 31 41 32 00),
        module size 1..16 (... 31 43 s), error correction L, M, Q or H
        (... 31 45 30..33), the store command and the print command
        (1D 28 6B 03 00 31 51 30); five writes. ``version`` 0..40 is checked
        only."""
        if self.model is not None:
            self._send_built(lambda r: r.qr(text, size=size, level=ecc if isinstance(ecc, str) else "LMQH"[ecc]))
            return
        self.call(native.lib.zk_print_qrcode, a.integer("qr", "version", version, 0, 40),
                   a.choice("qr", "ecc", ecc, a.QR_LEVELS), a.integer("qr", "size", size, 1, 16), a.text("qr", text))

    # -- pictures ------------------------------------------------------------------
    def image(self, picture: Any, threshold: Optional[int] = None, method: str = "auto",
              dither: Optional[str] = None, width: Optional[int] = None, raster: bool = False,
              scale_up: bool = False,
              progress: Optional[Callable[[int, int], None]] = None) -> None:
        """Prints a picture: a path of a picture file (PNG, JPEG, BMP, GIF,
        ...), a file's bytes (bytearray or memoryview), a file object, a
        Pillow image or a numpy array ((h, w) grey, or (h, w, 2|3|4)).

        ``dither`` reduces it to dots: ``"threshold"`` (pixels whose grey
        value is below ``threshold``, default 128, print), ``"floyd-steinberg"``,
        ``"atkinson"`` or ``"ordered"``. ``width`` fits it to that many dots
        (a wider picture is scaled down keeping its shape; a narrower one up
        only with ``scale_up``). ``raster=True`` (or ``method="raster"``)
        sends GS v 0 raster blocks for generic ESC/POS printers instead of the
        library's 24-dot bands. ``progress(rows_done, rows_total)`` is called
        after each block. These print nothing on standard output.

        A path with none of those options keeps the library's first picture
        printers: ``method="bands"`` sends 24-dot ESC * bands in one write,
        ``"rows"`` one-dot rows (1B 2A 01) in paced batches of 8, ``"auto"``
        bands for pictures up to 24 rows high and rows otherwise (always at
        threshold 128); they print their progress on standard output (see
        :func:`zekora.quiet`)."""
        if method not in IMAGE_METHODS:
            raise refuse("image", "method must be one of %s, not %r" % (", ".join(IMAGE_METHODS), method))
        src = _picture.source("image", picture)
        pipeline = (src[0] != "file" or dither is not None or width is not None or raster or scale_up
                    or progress is not None or method == "raster")
        if not pipeline:
            raw = src[1]
            if method == "bands":
                self.call(native.lib.zk_print_image_1b2a, raw,
                           128 if threshold is None else a.integer("image", "threshold", threshold, 1, 255))
            elif method == "rows":
                self.call(native.lib.zk_print_image_universal, raw,
                           128 if threshold is None else a.integer("image", "threshold", threshold, 0, 255))
            else:
                if threshold not in (None, 128):
                    raise refuse("image", "method 'auto' prints at threshold 128; choose 'bands' or 'rows'")
                self.call(native.lib.zk_print_image_simple, raw)
            return
        if method == "rows":
            raise refuse("image", "method 'rows' prints through the threshold rule alone; "
                                  "dithering, width and raster take 'bands' or 'raster'")
        layout = native.ZK_LAYOUT_RASTER if raster or method == "raster" else native.ZK_LAYOUT_BANDS
        record = _picture.options("image", dither or "threshold", threshold, width, scale_up, layout)
        callback = None
        if progress is not None:
            callback = native.PictureProgress(lambda _data, done, total: progress(done, total))
            record.progress = callback
        function, args = _picture.arguments(src, record, queued=False)
        self.call(function, *args)

    def bmp(self, path: a.PathArg, width: int = 0) -> None:
        """Prints a 1-bit BMP file top row first, as :meth:`bit_rows` does;
        ``width`` in dots (0: the picture's own)."""
        self.call(native.lib.zk_print_image, a.path("bmp", path), a.integer("bmp", "width", width))

    def bit_rows(self, width: int, height: int, data: bytes) -> None:
        """Prints rows of packed bits, (width + 7) // 8 bytes a row, bit 7
        leftmost: 1B 33 00, then per row 1B 2A 00 n, the bytes and 0A, then
        1B 32."""
        raw = a.data("bit_rows", data)
        width = a.integer("bit_rows", "width", width, 1)
        height = a.integer("bit_rows", "height", height, 1)
        needed = (width + 7) // 8 * height
        if len(raw) < needed:
            raise refuse("bit_rows", "%d x %d dots need %d bytes, not %d" % (width, height, needed, len(raw)))
        self.call(native.lib.zk_print_image_data, width, height, raw)


def _opened(result: int, call: str, kind: str, target: str, before: Optional[bytes] = None) -> Printer:
    if result < 0 and before is not None:
        after = reason_text()
        if after and after != before:
            raise error_for(result, call, after.decode("utf-8", "replace"))
    if result == native.ZK_ERR_PARAM:
        # The arguments were checked here: the library refuses for a full
        # table alone.
        raise error_for(result, call, "cannot open %s printer %s: all %d connections are open; close one first"
                        % (kind, target, MAX_CONNECTIONS))
    if result <= 0:
        raise error_for(result if result < 0 else native.ZK_ERR_OPEN, call,
                        "cannot open %s printer %s" % (kind, target))
    return Printer(result, kind, target)


def _with_model(printer: Printer, model: Optional[str]) -> Printer:
    if model is not None:
        try:
            printer.set_model(model)
        except ZekoraError:
            printer.close()
            raise
    return printer


def open_usb(vid: Optional[int] = None, pid: Optional[int] = None, index: Optional[int] = None,
             model: Optional[str] = None) -> Printer:
    """Opens a USB printer: the first one a scan finds (the scan is reported
    on standard output), the device with ``vid`` and ``pid``, or the
    ``index``-th printer (from 0, silently). Raises OpenError when none can be
    opened and claimed, InitError when libusb cannot start. ``model``: as
    :meth:`Printer.set_model`."""
    m.checked_name("open_usb", model)
    return _with_model(_open_usb(vid, pid, index), model)


def _open_usb(vid: Optional[int], pid: Optional[int], index: Optional[int]) -> Printer:
    if index is not None:
        if vid is not None or pid is not None:
            raise refuse("open_usb", "give index or vid and pid, not both")
        index = a.integer("open_usb", "index", index, 0)
        with ordered():
            return _opened(native.lib.zk_open_usb_ex(index), "zk_open_usb_ex", "usb", "#%d" % index)
    if (vid is None) != (pid is None):
        raise refuse("open_usb", "give vid and pid together")
    if vid is not None and pid is not None:
        vid = a.u16("open_usb", "vid", vid)
        pid = a.u16("open_usb", "pid", pid)
        with ordered():
            before = reason_text()
            return _opened(native.lib.zk_open_usb_by_vid_pid(vid, pid), "zk_open_usb_by_vid_pid", "usb",
                           "%04x:%04x" % (vid, pid), before)
    with ordered():
        before = reason_text()
        return _opened(native.lib.zk_open_usb(), "zk_open_usb", "usb", "(first found)", before)


def open_serial(path: a.PathArg, baud: int = 115200, model: Optional[str] = None) -> Printer:
    """Opens a serial printer in raw 8N1 mode at 9600, 19200, 38400, 57600 or
    115200 baud; the port's settings are put back on close. ``model``: as
    :meth:`Printer.set_model`."""
    raw = a.path("open_serial", path)
    if baud not in BAUD_RATES:
        raise refuse("open_serial", "baud must be one of %s, not %r" % (", ".join(map(str, BAUD_RATES)), baud))
    m.checked_name("open_serial", model)
    with ordered():
        before = reason_text()
        printer = _opened(native.lib.zk_open_serial(raw, baud), "zk_open_serial", "serial",
                          raw.decode(errors="replace"), before)
    return _with_model(printer, model)


def _ipv4(host: str) -> str:
    try:
        return str(ipaddress.IPv4Address(host))
    except ValueError:
        pass
    try:
        return socket.getaddrinfo(host, None, socket.AF_INET, socket.SOCK_STREAM)[0][4][0]
    except (OSError, UnicodeError) as exc:
        raise error_for(native.ZK_ERR_OPEN, "connect", "cannot resolve %r: %s" % (host, exc)) from None


def connect(host: str, port: int = 9100, timeout_ms: int = 3000, model: Optional[str] = None) -> Printer:
    """Connects to a network printer (IPv4; a host name is resolved first).
    The connect waits at most 5 s; ``timeout_ms`` bounds later sends and
    reads (0: no limit). Raises OpenError when refused or unreachable.
    ``model``: the printer's model, as :meth:`Printer.set_model`."""
    if not isinstance(host, str) or not host:
        raise refuse("connect", "host must be a non-empty str")
    port = a.integer("connect", "port", port, 1, 65535)
    timeout_ms = a.integer("connect", "timeout_ms", timeout_ms, 0)
    m.checked_name("connect", model)
    address = _ipv4(host)
    with ordered():
        before = reason_text()
        printer = _opened(native.lib.zk_connect_net_printer(address.encode(), port, timeout_ms),
                          "zk_connect_net_printer", "net", "%s:%d" % (host, port), before)
    return _with_model(printer, model)
