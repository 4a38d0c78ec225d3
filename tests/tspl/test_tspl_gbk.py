"""The GBK fields of the TSPL lines checked against Python's own gbk codec.

TEXT (both families) and the buffered QRCODE carry their string in GBK,
with each double quote written as TSPL's escape \\["]; the immediate QRCODE
and BARCODE carry their string unconverted.
"""
import ctypes
import os
import socket
import threading
import unittest

ZK_OK = 0
ZK_ERR_PARAM = -1

ESCAPE = b'\\["]'


class CommandBuffer(ctypes.Structure):
    _fields_ = [("data", ctypes.POINTER(ctypes.c_uint8)), ("size", ctypes.c_int32),
                ("length", ctypes.c_int32), ("capacity", ctypes.c_int32)]


def load_library():
    # The library leaves the libusb functions to the program that loads it.
    ctypes.CDLL("libusb-1.0.so.0", mode=ctypes.RTLD_GLOBAL)
    lib = ctypes.CDLL(os.path.join(os.environ["ZEKORA_BUILD_DIR"], "libZekora.so"))
    buf = ctypes.POINTER(CommandBuffer)
    lib.zk_create_command_buffer.restype = buf
    lib.zk_create_command_buffer.argtypes = [ctypes.c_int]
    lib.zk_destroy_command_buffer.argtypes = [buf]
    i, s = ctypes.c_int, ctypes.c_char_p
    lib.zk_cmd_tspl_draw_text.argtypes = [buf, i, i, s, i, i, i, s]
    lib.zk_cmd_tspl_draw_qrcode.argtypes = [buf, i, i, s, i, s]
    lib.zk_tspl_draw_text.argtypes = [i, i, i, s, i, i, i, s]
    lib.zk_tspl_draw_qrcode.argtypes = [i, i, i, s, i, s]
    lib.zk_connect_net_printer.argtypes = [s, i, i]
    lib.zk_write.argtypes = [i, s, i]
    lib.zk_close.argtypes = [i]
    lib.zk_close.restype = ctypes.c_bool
    return lib


LIB = load_library()

TEXTS = {
    "label title": "简洁API测试",
    "QR caption": "QR 测试",
    "one character": "中",
    "quoted name": '品名: "可乐" 330ml',
    "traditional and punctuation": "繁體中文，「標籤」！",
    "GBK extension characters": "丂丄丅丆丏",
    "long text": "欢迎光临标签打印" * 200,
}


def quoted_gbk(text):
    return text.encode("gbk").replace(b'"', ESCAPE)


class Buffer:
    def __init__(self):
        self.ptr = LIB.zk_create_command_buffer(16)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        LIB.zk_destroy_command_buffer(self.ptr)

    def contents(self):
        b = self.ptr.contents
        return ctypes.string_at(b.data, b.length)


class Printer:
    """A loopback network printer that collects what it receives."""

    MARKER = b"#MARK#"

    def __init__(self):
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(1)
        self.received = bytearray()
        self.cond = threading.Condition()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()
        self.handle = LIB.zk_connect_net_printer(b"127.0.0.1", self.server.getsockname()[1], 2000)

    def _serve(self):
        conn, _ = self.server.accept()
        with conn:
            while True:
                chunk = conn.recv(65536)
                if not chunk:
                    return
                with self.cond:
                    self.received += chunk
                    self.cond.notify_all()

    def capture(self, call):
        """Runs call(handle); gives its result and the bytes it sent."""
        with self.cond:
            start = len(self.received)
        result = call(self.handle)
        assert LIB.zk_write(self.handle, self.MARKER, len(self.MARKER)) == len(self.MARKER)
        with self.cond:
            ok = self.cond.wait_for(lambda: len(self.received) >= start + len(self.MARKER)
                                    and self.received.endswith(self.MARKER), timeout=5)
            assert ok, "marker never arrived"
            sent = bytes(self.received[start:-len(self.MARKER)])
        return result, sent

    def close(self):
        LIB.zk_close(self.handle)
        self.thread.join(timeout=5)
        self.server.close()


class TsplGbkFields(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.printer = Printer()
        assert cls.printer.handle > 0

    @classmethod
    def tearDownClass(cls):
        cls.printer.close()

    def test_buffered_text(self):
        for name, text in TEXTS.items():
            with self.subTest(name), Buffer() as buf:
                rc = LIB.zk_cmd_tspl_draw_text(buf.ptr, 10, 10, b"TSS24.BF2", 0, 1, 1, text.encode())
                self.assertEqual(rc, ZK_OK)
                self.assertEqual(buf.contents(),
                                 b'TEXT 10,10,"TSS24.BF2",0,1,1,"' + quoted_gbk(text) + b'"\r\n')

    def test_buffered_qrcode(self):
        for name, text in TEXTS.items():
            with self.subTest(name), Buffer() as buf:
                self.assertEqual(LIB.zk_cmd_tspl_draw_qrcode(buf.ptr, 5, 6, b"M", 4, text.encode()), ZK_OK)
                self.assertEqual(buf.contents(), b'QRCODE 5,6,M,4,A,0,M2,S7,"' + quoted_gbk(text) + b'"\r\n')

    def test_immediate_text(self):
        for name, text in TEXTS.items():
            with self.subTest(name):
                rc, sent = self.printer.capture(
                    lambda h: LIB.zk_tspl_draw_text(h, 0, 1, "字体".encode(), 90, 2, 3, text.encode()))
                self.assertEqual(rc, ZK_OK)
                self.assertEqual(sent, b'TEXT 0,1,"' + "字体".encode() + b'",90,2,3,"' + quoted_gbk(text)
                                 + b'"\r\n')

    def test_immediate_qrcode_is_unconverted(self):
        for name, text in TEXTS.items():
            with self.subTest(name):
                rc, sent = self.printer.capture(lambda h: LIB.zk_tspl_draw_qrcode(h, 5, 6, b"Q", 4, text.encode()))
                self.assertEqual(rc, ZK_OK)
                self.assertEqual(sent, b'QRCODE 5,6,Q,4,A,0,M1,S1,"' + text.encode().replace(b'"', ESCAPE)
                                 + b'"\r\n')


if __name__ == "__main__":
    unittest.main()
