"""The GBK conversion step checked against Python's own gbk codec.

zk_cmd_add_text_gbk must queue exactly what Python's codec makes of each
text, and zk_print_text_gbk must send it; texts that GBK cannot hold or that
are not complete UTF-8 must queue and send nothing.
"""
import ctypes
import os
import socket
import threading
import unittest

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
    lib.zk_create_command_buffer.restype = ctypes.POINTER(CommandBuffer)
    lib.zk_create_command_buffer.argtypes = [ctypes.c_int]
    lib.zk_destroy_command_buffer.argtypes = [ctypes.POINTER(CommandBuffer)]
    lib.zk_clear_command_buffer.argtypes = [ctypes.POINTER(CommandBuffer)]
    lib.zk_cmd_add_text_gbk.argtypes = [ctypes.POINTER(CommandBuffer), ctypes.c_char_p]
    lib.zk_cmd_print_qrcode.argtypes = [ctypes.POINTER(CommandBuffer), ctypes.c_uint8, ctypes.c_uint8,
                                        ctypes.c_char_p]
    lib.zk_cmd_init.argtypes = [ctypes.POINTER(CommandBuffer)]
    lib.zk_connect_net_printer.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_int]
    lib.zk_write.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
    lib.zk_print_text_gbk.argtypes = [ctypes.c_int, ctypes.c_char_p]
    lib.zk_print_formatted_text_gbk.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.c_int,
                                                ctypes.c_int, ctypes.c_int]
    lib.zk_close.argtypes = [ctypes.c_int]
    lib.zk_close.restype = ctypes.c_bool
    return lib


LIB = load_library()

# Texts that GBK holds, as UTF-8 strings.
CONVERTIBLE = {
    "report title": "测试报告\n",
    "Chinese with full-width punctuation": "这是中文QR码：你好世界！",
    "Chinese punctuation": "，。、；：？！“”‘’（）【】《》〈〉「」『』…—～·〃々",
    "full-width forms": "".join(chr(c) for c in range(0xFF01, 0xFF5F)) + "\u3000",
    "ASCII": "".join(chr(c) for c in range(1, 128)),
    "traditional characters": "繁體中文測試，臺灣與香港",
    "GBK extension characters": "丂丄丅丆丏丒丗丟丠両丣並丩丮丯丱",
    "numbers and symbols": "〇㈠㈡㈢ⅰⅱⅲ①②③㊣№℃¤§¨°±×÷",
    "Greek, Cyrillic, box drawing": "αβγΑΒΓабвАБВ─│┌┐└┘",
    "mixed receipt line": "商品: 可乐 x2 ￥6.00\t合计: ￥12.00\r\n",
    "long text": "欢迎光临Zekora打印机！" * 300,
}

# Byte strings that must be refused whole.
REFUSED = {
    "check mark GBK lacks": "✓".encode(),
    "text before a character GBK lacks": "ABC你好✓".encode(),
    "emoji": "票据😀".encode(),
    "cut off inside a three-byte character": "测试".encode()[:-1],
    "cut off after two bytes": b"\xe6\xb5",
    "not UTF-8": b"A\xffB",
    "overlong encoding": b"\xc0\x80",
    "encoded surrogate": b"\xed\xa0\x80",
}


def python_refuses(raw):
    try:
        raw.decode("utf-8").encode("gbk")
    except (UnicodeDecodeError, UnicodeEncodeError):
        return True
    return False


class Buffer:
    def __init__(self, capacity=0):
        self.ptr = LIB.zk_create_command_buffer(capacity)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        LIB.zk_destroy_command_buffer(self.ptr)

    def contents(self):
        b = self.ptr.contents
        return ctypes.string_at(b.data, b.length)


class Printer:
    """A loopback network printer that collects what it receives."""

    MARKER = b"\xa5\x5a\xc3\x3c\x96\x69"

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


class GbkAgainstPythonCodec(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.printer = Printer()
        assert cls.printer.handle > 0

    @classmethod
    def tearDownClass(cls):
        cls.printer.close()

    def test_reference_table_is_sound(self):
        for name, raw in REFUSED.items():
            with self.subTest(name):
                self.assertTrue(python_refuses(raw))

    def test_buffered_text_matches_codec(self):
        for name, text in CONVERTIBLE.items():
            with self.subTest(name), Buffer(16) as buf:
                self.assertEqual(LIB.zk_cmd_add_text_gbk(buf.ptr, text.encode()), ZK_OK)
                self.assertEqual(buf.contents(), text.encode("gbk"))

    def test_direct_text_matches_codec(self):
        for name, text in CONVERTIBLE.items():
            with self.subTest(name):
                rc, sent = self.printer.capture(lambda h: LIB.zk_print_text_gbk(h, text.encode()))
                self.assertEqual(rc, ZK_OK)
                self.assertEqual(sent, text.encode("gbk"))

    def test_formatted_text_matches_codec(self):
        text = CONVERTIBLE["Chinese punctuation"]
        rc, sent = self.printer.capture(lambda h: LIB.zk_print_formatted_text_gbk(h, text.encode(), 1, 0, 2, 2))
        self.assertEqual(rc, ZK_OK)
        self.assertEqual(sent, b"\x1b\x21\x08\x1b\x2d\x00\x1b\x58\x02\x02" + text.encode("gbk"))

    def test_qrcode_data_matches_codec(self):
        text = CONVERTIBLE["Chinese with full-width punctuation"]
        with Buffer() as buf:
            self.assertEqual(LIB.zk_cmd_print_qrcode(buf.ptr, 0, 1, text.encode()), ZK_OK)
            self.assertEqual(buf.contents(), b"\x1d\x6b\x20\x00\x01" + text.encode("gbk") + b"\x00")

    def test_refused_text_queues_nothing(self):
        for name, raw in REFUSED.items():
            with self.subTest(name), Buffer(4) as buf:
                self.assertEqual(LIB.zk_cmd_init(buf.ptr), ZK_OK)
                self.assertEqual(LIB.zk_cmd_add_text_gbk(buf.ptr, raw), ZK_ERR_RESOURCE)
                self.assertEqual(buf.contents(), b"\x1b\x40")
                self.assertEqual(LIB.zk_cmd_print_qrcode(buf.ptr, 0, 0, raw), ZK_ERR_RESOURCE)
                self.assertEqual(buf.contents(), b"\x1b\x40")

    def test_refused_text_sends_nothing(self):
        for name, raw in REFUSED.items():
            with self.subTest(name):
                rc, sent = self.printer.capture(lambda h: LIB.zk_print_text_gbk(h, raw))
                self.assertEqual(rc, ZK_ERR_RESOURCE)
                self.assertEqual(sent, b"")
                rc, sent = self.printer.capture(
                    lambda h: LIB.zk_print_formatted_text_gbk(h, raw, 1, 1, 1, 1))
                self.assertEqual(rc, ZK_ERR_RESOURCE)
                self.assertEqual(sent, b"")

    def test_empty_and_absent_text(self):
        with Buffer() as buf:
            self.assertEqual(LIB.zk_cmd_add_text_gbk(buf.ptr, b""), ZK_ERR_PARAM)
            self.assertEqual(LIB.zk_cmd_add_text_gbk(buf.ptr, None), ZK_ERR_PARAM)
            self.assertEqual(buf.contents(), b"")
        rc, sent = self.printer.capture(lambda h: LIB.zk_print_text_gbk(h, b""))
        self.assertEqual((rc, sent), (ZK_ERR_PARAM, b""))
        rc, sent = self.printer.capture(lambda h: LIB.zk_print_text_gbk(h, None))
        self.assertEqual((rc, sent), (ZK_ERR_PARAM, b""))


if __name__ == "__main__":
    unittest.main(verbosity=2)
