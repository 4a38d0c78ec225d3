"""The C interface of libZekora as ctypes sees it: the one mirror of
``zekora.h`` in Python.

``lib`` is the loaded library with the argument and result types of every
exported function set, so a call such as ``lib.zk_write(handle, data, len(data))``
returns the plain result code of the C function. The rest of the package
builds on this module; use it directly only for what the classes do not offer.

Where the library comes from, first match wins:

1. ``$ZEKORA_LIBRARY``, when set: that file and nothing else.
2. When the package is imported from a Zekora checkout
   (``<checkout>/bindings/python/zekora``): ``<checkout>/build/libZekora.so.1``,
   the library that ``make`` builds.
3. When the package was installed with the library (``cmake --install``,
   under any prefix): the library of that install.
4. The installed library, by its name ``libZekora.so.1`` (the dynamic
   loader's search path).

libZekora leaves the libusb functions to the program that loads it, so
``libusb-1.0.so.0`` is loaded first, with its symbols made global.
"""
from __future__ import annotations

import ctypes
import os
from pathlib import Path
from typing import Dict, List, Optional, Sequence, Tuple

SONAME = "libZekora.so.1"
LIBUSB = "libusb-1.0.so.0"

ZK_OK = 0
ZK_ERR_PARAM = -1
ZK_ERR_INIT = -2
ZK_ERR_OPEN = -3
ZK_ERR_WRITE = -4
ZK_ERR_READ = -5
ZK_ERR_RESOURCE = -6

ZK_DEVICE_USB = 1
ZK_DEVICE_SERIAL = 2
ZK_DEVICE_NET = 3


class CommandBuffer(ctypes.Structure):
    """``zk_command_buffer``."""

    _fields_ = [
        ("data", ctypes.POINTER(ctypes.c_uint8)),
        ("size", ctypes.c_int32),
        ("length", ctypes.c_int32),
        ("capacity", ctypes.c_int32),
    ]


class PrinterStatus(ctypes.Structure):
    """``zk_printer_status``."""

    _fields_ = [
        ("paper_status", ctypes.c_int),
        ("work_status", ctypes.c_int),
        ("buffer_status", ctypes.c_int),
        ("error_status", ctypes.c_int),
    ]


class TsplStatus(ctypes.Structure):
    """``zk_tspl_status``."""

    _fields_ = [
        ("head_open", ctypes.c_int),
        ("paper_jam", ctypes.c_int),
        ("paper_out", ctypes.c_int),
        ("ribbon_out", ctypes.c_int),
        ("paused", ctypes.c_int),
        ("printing", ctypes.c_int),
        ("cover_open", ctypes.c_int),
        ("raw", ctypes.c_int),
    ]


ZK_DITHER_THRESHOLD = 0
ZK_DITHER_FLOYD_STEINBERG = 1
ZK_DITHER_ATKINSON = 2
ZK_DITHER_ORDERED = 3

ZK_LAYOUT_BANDS = 0
ZK_LAYOUT_RASTER = 1
ZK_LAYOUT_TSPL = 2

ZK_RASTER_BLOCK_ROWS = 240

PictureProgress = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int, ctypes.c_int)
MessageCallback = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int, ctypes.c_char_p)


class PictureOptions(ctypes.Structure):
    """``zk_picture_options``."""

    _fields_ = [
        ("struct_size", ctypes.c_uint32),
        ("dither", ctypes.c_int),
        ("threshold", ctypes.c_int),
        ("width", ctypes.c_int),
        ("scale_up", ctypes.c_int),
        ("layout", ctypes.c_int),
        ("x", ctypes.c_int),
        ("y", ctypes.c_int),
        ("tspl_mode", ctypes.c_int),
        ("progress", PictureProgress),
        ("progress_data", ctypes.c_void_p),
    ]


class ModelInfo(ctypes.Structure):
    """``zk_model_info``."""

    _fields_ = [
        ("name", ctypes.c_char_p),
        ("description", ctypes.c_char_p),
        ("sources", ctypes.c_char_p),
        ("language", ctypes.c_int),
        ("dots_58mm", ctypes.c_int),
        ("dots_80mm", ctypes.c_int),
        ("font_a_width", ctypes.c_int),
        ("font_a_height", ctypes.c_int),
        ("font_b_width", ctypes.c_int),
        ("font_b_height", ctypes.c_int),
        ("code_page_count", ctypes.c_int),
        ("starts_chinese", ctypes.c_int),
        ("chinese_mode", ctypes.c_int),
        ("utf8_mode", ctypes.c_int),
        ("cutter", ctypes.c_int),
        ("qr_code", ctypes.c_int),
        ("pdf417", ctypes.c_int),
        ("pictures", ctypes.c_int),
        ("status_commands", ctypes.c_int),
        ("buzzer", ctypes.c_int),
    ]


class RealtimeStatus(ctypes.Structure):
    """``zk_realtime_status``."""

    _fields_ = [
        ("size", ctypes.c_int),
        ("online", ctypes.c_int),
        ("drawer_open", ctypes.c_int),
        ("cover_open", ctypes.c_int),
        ("feed_button", ctypes.c_int),
        ("paper_near_end", ctypes.c_int),
        ("paper_out", ctypes.c_int),
        ("waiting_recovery", ctypes.c_int),
        ("recoverable_error", ctypes.c_int),
        ("cutter_error", ctypes.c_int),
        ("unrecoverable_error", ctypes.c_int),
        ("auto_recoverable_error", ctypes.c_int),
        ("raw", ctypes.c_uint8 * 4),
    ]


class TableColumn(ctypes.Structure):
    """``zk_table_column``."""

    _fields_ = [("width", ctypes.c_int), ("share", ctypes.c_int), ("align", ctypes.c_int), ("overflow", ctypes.c_int)]


class TextLine(ctypes.Structure):
    """``zk_text_line``."""

    _fields_ = [("offset", ctypes.c_size_t), ("length", ctypes.c_size_t), ("columns", ctypes.c_int)]


class Table(ctypes.Structure):
    """``zk_table``."""

    _fields_ = [("line_columns", ctypes.c_int), ("gap", ctypes.c_int), ("border", ctypes.c_int),
                ("column_count", ctypes.c_int), ("columns", ctypes.POINTER(TableColumn))]


_i = ctypes.c_int
_u8 = ctypes.c_uint8
_u16 = ctypes.c_uint16
_str = ctypes.c_char_p    # NUL-terminated string
_data = ctypes.c_char_p   # bytes with a separate count (may hold NUL)
_out8 = ctypes.POINTER(ctypes.c_uint8)
_outi = ctypes.POINTER(ctypes.c_int)
_buf = ctypes.POINTER(CommandBuffer)

# name: (result type, argument types), in the order of zekora.h.
FUNCTIONS: Dict[str, Tuple[object, Sequence[object]]] = {
    # Connections, raw I/O and status
    "zk_last_error_message": (_str, ()),
    "zk_open_usb": (_i, ()),
    "zk_open_usb_by_vid_pid": (_i, (_i, _i)),
    "zk_open_usb_ex": (_i, (_i,)),
    "zk_open_serial": (_i, (_str, _i)),
    "zk_connect_net_printer": (_i, (_str, _i, _i)),
    "zk_write": (_i, (_i, _data, _i)),
    "zk_read": (_i, (_i, _out8, _i)),
    "zk_close": (ctypes.c_bool, (_i,)),
    "zk_drain": (_i, (_i, _i, ctypes.POINTER(ctypes.c_uint64))),
    "zk_close_job": (_i, (_i, _i, ctypes.POINTER(ctypes.c_uint64))),
    "zk_set_message_callback": (None, (MessageCallback, ctypes.c_void_p)),
    "zk_get_usb_endpoints": (_i, (_i, _out8, _out8)),
    "zk_get_printer_status": (_i, (_i, ctypes.POINTER(PrinterStatus))),
    "zk_get_tspl_printer_status": (_i, (_i, ctypes.POINTER(TsplStatus))),
    # Command buffer
    "zk_create_command_buffer": (_buf, (_i,)),
    "zk_destroy_command_buffer": (None, (_buf,)),
    "zk_clear_command_buffer": (None, (_buf,)),
    "zk_add_command_to_buffer": (_i, (_buf, _data, _i)),
    "zk_send_command_buffer": (_i, (_i, _buf)),
    # ESC/POS control and text-format builders
    "zk_cmd_init": (_i, (_buf,)),
    "zk_cmd_form_feed": (_i, (_buf,)),
    "zk_cmd_line_feed": (_i, (_buf,)),
    "zk_cmd_carriage_return": (_i, (_buf,)),
    "zk_cmd_feed_dots": (_i, (_buf, _u8)),
    "zk_cmd_feed_lines": (_i, (_buf, _u8)),
    "zk_cmd_set_mode": (_i, (_buf, _u8)),
    "zk_cmd_reverse_print": (_i, (_buf, _u8)),
    "zk_cmd_horizontal_tab": (_i, (_buf,)),
    "zk_cmd_set_horizontal_tabs": (_i, (_buf, _data, _u8)),
    "zk_cmd_set_upperline": (_i, (_buf, _u8)),
    "zk_cmd_set_underline": (_i, (_buf, _u8)),
    "zk_cmd_set_bold": (_i, (_buf, _u8)),
    "zk_cmd_set_reverse": (_i, (_buf, _u8)),
    "zk_cmd_set_rotation": (_i, (_buf, _u8)),
    "zk_cmd_set_absolute_position": (_i, (_buf, _u8, _u8)),
    "zk_cmd_set_left_margin": (_i, (_buf, _u8)),
    "zk_cmd_set_right_margin": (_i, (_buf, _u8)),
    "zk_cmd_set_line_spacing": (_i, (_buf, _u8)),
    "zk_cmd_set_character_spacing": (_i, (_buf, _u8)),
    "zk_cmd_set_alignment": (_i, (_buf, _u8)),
    "zk_cmd_set_superscript_subscript": (_i, (_buf, _u8)),
    "zk_cmd_set_font_size": (_i, (_buf, _u8, _u8)),
    "zk_cmd_set_print_depth": (_i, (_buf, _u8, _u8)),
    "zk_cmd_set_printer_image": (_i, (_buf,)),
    "zk_cmd_image_command": (_i, (_buf, _u8, _u8)),
    "zk_cmd_feed_after_image": (_i, (_buf,)),
    "zk_cmd_cut_paper": (_i, (_buf, _i)),
    # ESC/POS barcode and QR code builders
    "zk_cmd_set_barcode_height": (_i, (_buf, _u8)),
    "zk_cmd_set_barcode_width": (_i, (_buf, _u8)),
    "zk_cmd_set_barcode_hri_position": (_i, (_buf, _u8)),
    "zk_cmd_set_barcode_horizontal_position": (_i, (_buf, _u16)),
    "zk_cmd_print_barcode": (_i, (_buf, _data, _u8)),
    "zk_cmd_print_barcode_all": (_i, (_buf, _i, _i, _i, _i, _str)),
    "zk_cmd_set_qrcode_size": (_i, (_buf, _u8)),
    "zk_cmd_set_qrcode_position": (_i, (_buf, _u16, _u16)),
    "zk_cmd_print_qrcode": (_i, (_buf, _u8, _u8, _str)),
    "zk_cmd_print_qrcode_all": (_i, (_buf, _u8, _u8, _u8, _str)),
    "zk_cmd_mixed_print_qrcode": (_i, (_buf, _u8, _u8, _data, _u16)),
    "zk_cmd_set_mixed_barcode_position": (_i, (_buf, _u16, _u16)),
    "zk_cmd_set_mixed_barcode_direction": (_i, (_buf, _u8)),
    "zk_cmd_print_mixed_barcode": (_i, (_buf, _data, _u8)),
    # GBK text builder
    "zk_cmd_add_text_gbk": (_i, (_buf, _str)),
    "zk_cmd_add_text_gbk_lossy": (_i, (_buf, _str, _outi)),
    # Direct ESC/POS text and paper control
    "zk_init_printer": (_i, (_i,)),
    "zk_set_text_format": (_i, (_i, _u8, _u8, _u8)),
    "zk_set_alignment": (_i, (_i, _i)),
    "zk_set_line_spacing": (_i, (_i, _i)),
    "zk_print_text": (_i, (_i, _str)),
    "zk_print_text_gbk": (_i, (_i, _str)),
    "zk_print_text_gbk_lossy": (_i, (_i, _str, _outi)),
    "zk_print_formatted_text_gbk": (_i, (_i, _str, _i, _i, _i, _i)),
    "zk_print_with_lf": (_i, (_i,)),
    "zk_print_with_cr": (_i, (_i,)),
    "zk_print_with_feed": (_i, (_i, _i)),
    "zk_cut_paper_v2": (_i, (_i, _i)),
    # Direct barcode and QR code printing
    "zk_print_barcode": (_i, (_i, _i, _i, _i, _i, _str)),
    "zk_print_qrcode": (_i, (_i, _i, _i, _i, _str)),
    # Picture printing (ESC/POS)
    "zk_print_image_1b2a": (_i, (_i, _str, _i)),
    "zk_print_image_universal": (_i, (_i, _str, _i)),
    "zk_print_image_simple": (_i, (_i, _str)),
    "zk_print_image_data": (_i, (_i, _i, _i, _data)),
    "zk_print_image": (_i, (_i, _str, _i)),
    # TSPL bitmap conversion (the results are malloc blocks: keep the address)
    "zk_convert_image_to_tspl_bitmap_binary": (ctypes.c_void_p, (_str, _i, _outi, _outi, _outi)),
    "zk_convert_image_to_tspl_bitmap": (ctypes.c_void_p, (_str, _i, _outi, _outi)),
    # TSPL immediate commands
    "zk_tspl_set_page_size": (_i, (_i, _i, _i, _i, _i)),
    "zk_tspl_set_print_param": (_i, (_i, _i, _i, _i)),
    "zk_tspl_clear": (_i, (_i,)),
    "zk_tspl_set_reference": (_i, (_i, _i, _i)),
    "zk_tspl_draw_text": (_i, (_i, _i, _i, _str, _i, _i, _i, _str)),
    "zk_tspl_draw_barcode": (_i, (_i, _i, _i, _str, _i, _i, _i, _i, _i, _str)),
    "zk_tspl_draw_qrcode": (_i, (_i, _i, _i, _str, _i, _str)),
    "zk_tspl_draw_bitmap": (_i, (_i, _i, _i, _i, _i, _i, _str)),
    "zk_tspl_print": (_i, (_i, _i, _i)),
    # TSPL buffered commands
    "zk_cmd_tspl_set_page_size": (_i, (_buf, _i, _i, _i, _i)),
    "zk_cmd_tspl_set_print_param": (_i, (_buf, _i, _i, _i)),
    "zk_cmd_tspl_clear": (_i, (_buf,)),
    "zk_cmd_tspl_set_reference": (_i, (_buf, _i, _i)),
    "zk_cmd_tspl_set_shift": (_i, (_buf, _i)),
    "zk_cmd_tspl_draw_text": (_i, (_buf, _i, _i, _str, _i, _i, _i, _str)),
    "zk_cmd_tspl_draw_barcode": (_i, (_buf, _i, _i, _str, _i, _i, _i, _i, _i, _str)),
    "zk_cmd_tspl_draw_qrcode": (_i, (_buf, _i, _i, _str, _i, _str)),
    "zk_cmd_tspl_draw_line": (_i, (_buf, _i, _i, _i, _i)),
    "zk_cmd_tspl_draw_box": (_i, (_buf, _i, _i, _i, _i, _i)),
    "zk_cmd_tspl_draw_bitmap": (_i, (_buf, _i, _i, _i, _i, _i, _str)),
    "zk_cmd_tspl_draw_bitmap_binary": (_i, (_buf, _i, _i, _i, _i, _i, _data, _i)),
    "zk_cmd_tspl_print": (_i, (_buf, _i, _i)),
    # TSPL picture printing
    "zk_tspl_print_image_bitmap": (_i, (_i, _str, _i, _i, _i, _i)),
    "zk_cmd_tspl_print_image_bitmap": (_i, (_buf, _str, _i, _i, _i, _i)),
    # Pictures: dithering, fitting the paper, raster and TSPL layouts
    "zk_picture_options_init": (None, (ctypes.POINTER(PictureOptions),)),
    "zk_print_picture_file": (_i, (_i, _str, ctypes.POINTER(PictureOptions))),
    "zk_print_picture_memory": (_i, (_i, _data, ctypes.c_size_t, ctypes.POINTER(PictureOptions))),
    "zk_print_picture_grey": (_i, (_i, ctypes.c_void_p, _i, _i, _i, ctypes.POINTER(PictureOptions))),
    "zk_cmd_picture_file": (_i, (_buf, _str, ctypes.POINTER(PictureOptions))),
    "zk_cmd_picture_memory": (_i, (_buf, _data, ctypes.c_size_t, ctypes.POINTER(PictureOptions))),
    "zk_cmd_picture_grey": (_i, (_buf, ctypes.c_void_p, _i, _i, _i, ctypes.POINTER(PictureOptions))),
    # Printer models
    "zk_model_count": (_i, ()),
    "zk_get_model_info": (_i, (_i, ctypes.POINTER(ModelInfo))),
    "zk_find_model": (_i, (_str,)),
    "zk_model_code_page": (_i, (_i, _i, ctypes.POINTER(ctypes.c_char_p), _outi)),
    "zk_cmd_set_model": (_i, (_buf, _str)),
    "zk_set_model": (_i, (_i, _str)),
    "zk_get_model_name": (_str, (_buf, _i)),
    # Text, settings, paper and peripherals for the model
    "zk_cmd_add_text": (_i, (_buf, _str, _i, _outi)),
    "zk_write_text": (_i, (_i, _str, _i, _outi)),
    "zk_cmd_set_char_size": (_i, (_buf, _i, _i)),
    "zk_set_char_size": (_i, (_i, _i, _i)),
    "zk_cmd_set_emphasis": (_i, (_buf, _i)),
    "zk_set_emphasis": (_i, (_i, _i)),
    "zk_cmd_set_underline_mode": (_i, (_buf, _i)),
    "zk_set_underline_mode": (_i, (_i, _i)),
    "zk_cmd_set_upside_down": (_i, (_buf, _i)),
    "zk_set_upside_down": (_i, (_i, _i)),
    "zk_cmd_set_line_height": (_i, (_buf, _i)),
    "zk_set_line_height": (_i, (_i, _i)),
    "zk_cmd_cut": (_i, (_buf, _i, _i)),
    "zk_cut": (_i, (_i, _i, _i)),
    "zk_cmd_open_drawer": (_i, (_buf, _i, _i, _i)),
    "zk_open_drawer": (_i, (_i, _i, _i, _i)),
    "zk_cmd_beep": (_i, (_buf, _i, _i)),
    "zk_beep": (_i, (_i, _i, _i)),
    # Barcodes and two-dimensional symbols for the model
    "zk_cmd_barcode": (_i, (_buf, _i, _str)),
    "zk_write_barcode": (_i, (_i, _i, _str)),
    "zk_cmd_qr_code": (_i, (_buf, _data, _i, _i, _i)),
    "zk_write_qr_code": (_i, (_i, _data, _i, _i, _i)),
    "zk_cmd_pdf417": (_i, (_buf, _data, _i, _i, _i, _i, _i)),
    "zk_write_pdf417": (_i, (_i, _data, _i, _i, _i, _i, _i)),
    # Real-time and automatic status
    "zk_get_realtime_status": (_i, (_i, ctypes.POINTER(RealtimeStatus), _i)),
    "zk_parse_realtime_status": (_i, (_data, _i, ctypes.POINTER(RealtimeStatus))),
    "zk_enable_auto_status": (_i, (_i, _i)),
    "zk_read_auto_status": (_i, (_i, ctypes.POINTER(RealtimeStatus), _i)),
    # Measuring and laying out text for the model
    "zk_text_columns": (_i, (_str, _str)),
    "zk_line_columns": (_i, (_str, _i, _i, _i)),
    "zk_fit_text": (_i, (_str, _str, _i, ctypes.POINTER(ctypes.c_size_t))),
    "zk_wrap_lines": (_i, (_str, _str, _i, ctypes.POINTER(TextLine), _i)),
    "zk_cmd_wrap_text": (_i, (_buf, _str, _i, _i)),
    "zk_write_wrapped_text": (_i, (_i, _str, _i, _i)),
    "zk_cmd_text_row": (_i, (_buf, _str, _str, _str, _i, _i)),
    "zk_write_text_row": (_i, (_i, _str, _str, _str, _i, _i)),
    "zk_cmd_rule": (_i, (_buf, _i, _i)),
    "zk_write_rule": (_i, (_i, _i, _i)),
    "zk_cmd_table_row": (_i, (_buf, ctypes.POINTER(Table), ctypes.POINTER(ctypes.c_char_p), _outi, _i, _i)),
    "zk_write_table_row": (_i, (_i, ctypes.POINTER(Table), ctypes.POINTER(ctypes.c_char_p), _outi, _i, _i)),
    "zk_cmd_table_rule": (_i, (_buf, ctypes.POINTER(Table), _i, _i)),
    "zk_write_table_rule": (_i, (_i, ctypes.POINTER(Table), _i, _i)),
}


def _tree_library() -> Optional[Path]:
    """build/libZekora.so.1 of the checkout this package lies in, if any."""
    package = Path(__file__).resolve().parent
    if package.parent.name != "python" or package.parent.parent.name != "bindings":
        return None
    checkout = package.parents[2]
    if not (checkout / "include" / "zekora.h").is_file():
        return None
    candidate = checkout / "build" / SONAME
    return candidate if candidate.is_file() else None


def _installed_library() -> Optional[Path]:
    """The library installed with this package, if it was (see _installed.py)."""
    try:
        from . import _installed
    except ImportError:
        return None
    candidate = (Path(__file__).resolve().parent / _installed.LIBRARY).resolve()
    return candidate if candidate.is_file() else None


def library_candidates() -> List[str]:
    """The files or names tried for libZekora, in order."""
    explicit = os.environ.get("ZEKORA_LIBRARY")
    if explicit:
        return [explicit]
    found = [p for p in (_tree_library(), _installed_library()) if p]
    return [str(p) for p in found] + [SONAME]


def _load() -> Tuple[ctypes.CDLL, str]:
    try:
        ctypes.CDLL(LIBUSB, mode=ctypes.RTLD_GLOBAL)
    except OSError as exc:
        raise ImportError(
            "zekora needs libusb 1.0 (%s), which could not be loaded: %s. "
            "Install it, e.g. the Debian package libusb-1.0-0." % (LIBUSB, exc)) from exc
    failures = []
    for candidate in library_candidates():
        try:
            return ctypes.CDLL(candidate), candidate
        except OSError as exc:
            failures.append(str(exc))
    if os.environ.get("ZEKORA_LIBRARY"):
        hint = "ZEKORA_LIBRARY names a file that cannot be loaded; point it at libZekora.so.1"
    else:
        hint = ("install the Zekora library (in a checkout: `make`, then `sudo make install` and "
                "`sudo ldconfig`), or set ZEKORA_LIBRARY to the path of libZekora.so.1")
    raise ImportError("zekora cannot load %s (%s): %s" % (SONAME, "; ".join(failures), hint))


def _declare(library: ctypes.CDLL) -> None:
    for name, (restype, argtypes) in FUNCTIONS.items():
        try:
            function = getattr(library, name)
        except AttributeError as exc:
            raise ImportError("%s lacks %s: it is not a matching Zekora library" % (path, name)) from exc
        function.restype = restype
        function.argtypes = list(argtypes)


lib, path = _load()
_declare(lib)

libc = ctypes.CDLL(None)
libc.fflush.argtypes = [ctypes.c_void_p]
libc.fflush.restype = ctypes.c_int
libc.free.argtypes = [ctypes.c_void_p]
libc.free.restype = None
