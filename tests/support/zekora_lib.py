"""The Zekora library for the Python tests, loaded through ctypes.

LIB is libZekora.so of the build under test ($ZEKORA_BUILD_DIR) with the
signatures of the functions the tests call; LIBC frees what the library
hands out. Buffer owns a command buffer for a `with` block.
"""
import ctypes
import os

ZK_OK = 0
ZK_ERR_PARAM = -1
ZK_ERR_RESOURCE = -6


class CommandBuffer(ctypes.Structure):
    _fields_ = [("data", ctypes.POINTER(ctypes.c_uint8)), ("size", ctypes.c_int32),
                ("length", ctypes.c_int32), ("capacity", ctypes.c_int32)]


def load_library():
    # The library leaves the libusb functions to the program that loads it.
    ctypes.CDLL("libusb-1.0.so.0", mode=ctypes.RTLD_GLOBAL)
    lib = ctypes.CDLL(os.path.join(os.environ["ZEKORA_BUILD_DIR"], "libZekora.so"))
    buf = ctypes.POINTER(CommandBuffer)
    i, s, u8 = ctypes.c_int, ctypes.c_char_p, ctypes.c_uint8
    int_p = ctypes.POINTER(ctypes.c_int)

    # Connections and raw writes.
    lib.zk_connect_net_printer.argtypes = [s, i, i]
    lib.zk_write.argtypes = [i, s, i]
    lib.zk_close.argtypes = [i]
    lib.zk_close.restype = ctypes.c_bool

    # Command buffers and the buffered ESC/POS and TSPL builders.
    lib.zk_create_command_buffer.restype = buf
    lib.zk_create_command_buffer.argtypes = [i]
    lib.zk_destroy_command_buffer.argtypes = [buf]
    lib.zk_clear_command_buffer.argtypes = [buf]
    lib.zk_cmd_init.argtypes = [buf]
    lib.zk_cmd_add_text_gbk.argtypes = [buf, s]
    lib.zk_cmd_print_qrcode.argtypes = [buf, u8, u8, s]
    lib.zk_cmd_tspl_draw_text.argtypes = [buf, i, i, s, i, i, i, s]
    lib.zk_cmd_tspl_draw_qrcode.argtypes = [buf, i, i, s, i, s]

    # Direct ESC/POS and TSPL printing.
    lib.zk_print_text_gbk.argtypes = [i, s]
    lib.zk_print_formatted_text_gbk.argtypes = [i, s, i, i, i, i]
    lib.zk_tspl_draw_text.argtypes = [i, i, i, s, i, i, i, s]
    lib.zk_tspl_draw_qrcode.argtypes = [i, i, i, s, i, s]

    # Pictures.
    for name in ("zk_print_image_1b2a", "zk_print_image_universal"):
        getattr(lib, name).argtypes = [i, s, i]
    lib.zk_print_image_simple.argtypes = [i, s]
    lib.zk_print_image.argtypes = [i, s, i]
    lib.zk_print_image_data.argtypes = [i, i, i, s]
    lib.zk_convert_image_to_tspl_bitmap_binary.argtypes = [s, i, int_p, int_p, int_p]
    lib.zk_convert_image_to_tspl_bitmap_binary.restype = ctypes.c_void_p
    lib.zk_convert_image_to_tspl_bitmap.argtypes = [s, i, int_p, int_p]
    lib.zk_convert_image_to_tspl_bitmap.restype = ctypes.c_void_p
    return lib


LIB = load_library()
LIBC = ctypes.CDLL(None)
LIBC.free.argtypes = [ctypes.c_void_p]
LIBC.fflush.argtypes = [ctypes.c_void_p]


class Buffer:
    """A command buffer, destroyed when the `with` block ends."""

    def __init__(self, capacity=0):
        self.ptr = LIB.zk_create_command_buffer(capacity)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        LIB.zk_destroy_command_buffer(self.ptr)

    def contents(self):
        b = self.ptr.contents
        return ctypes.string_at(b.data, b.length)
