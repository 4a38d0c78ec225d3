"""The GBK conversion step checked against Python's own gbk codec.

Receipt.text must queue exactly what Python's codec makes of each text, and
Printer.text must send it; texts that GBK cannot hold or that are not
complete UTF-8 must queue and send nothing.
"""
import unittest

import printer_session
from printer_session import zekora

LIB = zekora.native.lib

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

# The refused texts a Python str can hold (a lone surrogate reaches the
# library as its invalid UTF-8 form).
REFUSED_STR = {
    "check mark GBK lacks": "✓",
    "text before a character GBK lacks": "ABC你好✓",
    "emoji": "票据😀",
    "lone surrogate": "测试\ud800",
}


def python_refuses(raw):
    try:
        raw.decode("utf-8").encode("gbk")
    except (UnicodeDecodeError, UnicodeEncodeError):
        return True
    return False


class GbkAgainstPythonCodec(printer_session.SessionTestCase):
    def test_reference_table_is_sound(self):
        for name, raw in REFUSED.items():
            with self.subTest(name):
                self.assertTrue(python_refuses(raw))
        for name, text in REFUSED_STR.items():
            with self.subTest(name):
                self.assertTrue(python_refuses(text.encode("utf-8", "surrogatepass")))

    def test_buffered_text_matches_codec(self):
        for name, text in CONVERTIBLE.items():
            with self.subTest(name):
                self.assertEqual(bytes(zekora.Receipt().text(text)), text.encode("gbk"))

    def test_direct_text_matches_codec(self):
        for name, text in CONVERTIBLE.items():
            with self.subTest(name):
                error, sent = self.session.capture(lambda p: p.text(text))
                self.assertIsNone(error)
                self.assertEqual(sent, text.encode("gbk"))

    def test_formatted_text_matches_codec(self):
        text = CONVERTIBLE["Chinese punctuation"]
        error, sent = self.session.capture(lambda p: p.styled_text(text, bold=True, width=2, height=2))
        self.assertIsNone(error)
        self.assertEqual(sent, b"\x1b\x21\x08\x1b\x2d\x00\x1b\x58\x02\x02" + text.encode("gbk"))

    def test_qrcode_data_matches_codec(self):
        text = CONVERTIBLE["Chinese with full-width punctuation"]
        job = zekora.Receipt().qr(text, option_a=0, option_b=1)
        self.assertEqual(bytes(job), b"\x1d\x6b\x20\x00\x01" + text.encode("gbk") + b"\x00")

    def test_refused_bytes_queue_nothing(self):
        for name, raw in REFUSED.items():
            with self.subTest(name):
                job = zekora.Receipt().init()
                self.assertEqual(LIB.zk_cmd_add_text_gbk(job.native_buffer, raw), zekora.native.ZK_ERR_RESOURCE)
                self.assertEqual(bytes(job), b"\x1b\x40")
                self.assertEqual(LIB.zk_cmd_print_qrcode(job.native_buffer, 0, 0, raw),
                                 zekora.native.ZK_ERR_RESOURCE)
                self.assertEqual(bytes(job), b"\x1b\x40")

    def test_refused_bytes_send_nothing(self):
        for name, raw in REFUSED.items():
            with self.subTest(name):
                _, sent = self.session.capture(
                    lambda p: self.assertEqual(LIB.zk_print_text_gbk(p.handle, raw), zekora.native.ZK_ERR_RESOURCE))
                self.assertEqual(sent, b"")
                _, sent = self.session.capture(lambda p: self.assertEqual(
                    LIB.zk_print_formatted_text_gbk(p.handle, raw, 1, 1, 1, 1), zekora.native.ZK_ERR_RESOURCE))
                self.assertEqual(sent, b"")

    def test_refused_str_raises_and_sends_nothing(self):
        for name, text in REFUSED_STR.items():
            with self.subTest(name):
                job = zekora.Receipt().init()
                with self.assertRaises(zekora.ResourceError) as caught:
                    job.text(text)
                self.assertEqual((caught.exception.code, caught.exception.name), (-6, "ZK_ERR_RESOURCE"))
                with self.assertRaises(zekora.ResourceError):
                    job.qr(text)
                self.assertEqual(bytes(job), b"\x1b\x40")
                for call in (lambda p: p.text(text), lambda p: p.styled_text(text, bold=True),
                             lambda p: p.qr(text)):
                    error, sent = self.session.capture(call)
                    self.assertIsInstance(error, zekora.ResourceError)
                    self.assertEqual(sent, b"")

    def test_lossy_text_replaces_what_gbk_lacks(self):
        # Valid UTF-8: Python's codec with errors="replace" is the reference.
        texts = dict(CONVERTIBLE)
        texts.update({name: text for name, text in REFUSED_STR.items() if name != "lone surrogate"})
        texts["several misses"] = "✓ok✗ 票据😀😀 ♥"
        for name, text in texts.items():
            with self.subTest(name):
                expected = text.encode("gbk", errors="replace")
                misses = sum(1 for c in text if python_refuses(c.encode()))
                job = zekora.Receipt()
                self.assertEqual(bytes(job.text(text, errors="replace")), expected)
                self.assertEqual(job.replaced, misses)
                error, sent = self.session.capture(lambda p: p.text(text, errors="replace"))
                self.assertIsNone(error)
                self.assertEqual(sent, expected)

    def test_lossy_text_replaces_bytes_that_are_not_utf8(self):
        import ctypes
        cases = {
            "stray byte": (b"A\xffB", b"A?B", 1),
            "cut off inside a three-byte character": ("测试".encode()[:-1], "测".encode("gbk") + b"?", 1),
            "cut off after two bytes": (b"\xe6\xb5", b"?", 1),
            "overlong encoding": (b"\xc0\x80", b"??", 2),
            "encoded surrogate": (b"\xed\xa0\x80x", b"?x", 1),
            "lead byte without its continuation": (b"\xe6A\xe6", b"?A?", 2),
        }
        for name, (raw, expected, count) in cases.items():
            with self.subTest(name):
                job = zekora.Receipt()
                replaced = ctypes.c_int(-1)
                self.assertEqual(LIB.zk_cmd_add_text_gbk_lossy(job.native_buffer, raw, ctypes.byref(replaced)),
                                 zekora.native.ZK_OK)
                self.assertEqual((bytes(job), replaced.value), (expected, count))
                replaced.value = -1
                _, sent = self.session.capture(lambda p: self.assertEqual(
                    LIB.zk_print_text_gbk_lossy(p.handle, raw, ctypes.byref(replaced)), zekora.native.ZK_OK))
                self.assertEqual((sent, replaced.value), (expected, count))
        # The count is given also when the write fails (here: no such handle).
        replaced = ctypes.c_int(-1)
        self.assertEqual(LIB.zk_print_text_gbk_lossy(12345, "a✓b✓".encode(), ctypes.byref(replaced)),
                         zekora.native.ZK_ERR_PARAM)
        self.assertEqual(replaced.value, 2)
        job = zekora.Receipt()
        self.assertEqual(LIB.zk_cmd_add_text_gbk_lossy(job.native_buffer, b"", None), zekora.native.ZK_ERR_PARAM)
        self.assertEqual(LIB.zk_cmd_add_text_gbk_lossy(job.native_buffer, None, None), zekora.native.ZK_ERR_PARAM)
        self.assertEqual(LIB.zk_cmd_add_text_gbk_lossy(None, b"x", None), zekora.native.ZK_ERR_PARAM)
        # The strict functions keep refusing, also after a lossy conversion
        # on the same thread.
        self.assertEqual(LIB.zk_cmd_add_text_gbk(job.native_buffer, "✓".encode()), zekora.native.ZK_ERR_RESOURCE)
        self.assertEqual(bytes(job), b"")

    def test_empty_and_absent_text(self):
        job = zekora.Receipt()
        self.assertEqual(LIB.zk_cmd_add_text_gbk(job.native_buffer, b""), zekora.native.ZK_ERR_PARAM)
        self.assertEqual(LIB.zk_cmd_add_text_gbk(job.native_buffer, None), zekora.native.ZK_ERR_PARAM)
        self.assertEqual(bytes(job.text("")), b"")
        for raw in (b"", None):
            _, sent = self.session.capture(
                lambda p: self.assertEqual(LIB.zk_print_text_gbk(p.handle, raw), zekora.native.ZK_ERR_PARAM))
            self.assertEqual(sent, b"")
        self.assertEqual(self.session.capture(lambda p: p.text("")), (None, b""))


if __name__ == "__main__":
    unittest.main(verbosity=2)
