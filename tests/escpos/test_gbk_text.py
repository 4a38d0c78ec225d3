"""The GBK conversion step checked against Python's own gbk codec.

zk_cmd_add_text_gbk must queue exactly what Python's codec makes of each
text, and zk_print_text_gbk must send it; texts that GBK cannot hold or that
are not complete UTF-8 must queue and send nothing.
"""
import unittest

import printer_session
from zekora_lib import LIB, ZK_ERR_PARAM, ZK_ERR_RESOURCE, ZK_OK, Buffer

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


class GbkAgainstPythonCodec(printer_session.SessionTestCase):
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
