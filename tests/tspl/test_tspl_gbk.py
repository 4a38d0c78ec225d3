"""The GBK fields of the TSPL lines checked against Python's own gbk codec.

TEXT (both families) and the buffered QRCODE carry their string in GBK,
with each double quote written as TSPL's escape \\["]; the immediate QRCODE
and BARCODE carry their string unconverted.
"""
import unittest

import printer_session
from printer_session import zekora

ESCAPE = b'\\["]'
PAGE = b"SIZE 40 mm,30 mm\r\nGAP 2 mm,0 mm\r\nCLS\r\n"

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


class TsplGbkFields(printer_session.SessionTestCase):
    def test_buffered_text(self):
        for name, text in TEXTS.items():
            with self.subTest(name):
                label = zekora.Label(40, 30).text(10, 10, text)
                self.assertEqual(bytes(label),
                                 PAGE + b'TEXT 10,10,"TSS24.BF2",0,1,1,"' + quoted_gbk(text) + b'"\r\n')

    def test_buffered_qrcode(self):
        for name, text in TEXTS.items():
            with self.subTest(name):
                label = zekora.Label(40, 30).qr(5, 6, text, ecc="M", cell=4)
                self.assertEqual(bytes(label), PAGE + b'QRCODE 5,6,M,4,A,0,M2,S7,"' + quoted_gbk(text) + b'"\r\n')

    def test_immediate_text(self):
        for name, text in TEXTS.items():
            with self.subTest(name):
                error, sent = self.session.capture(
                    lambda p: p.label.text(0, 1, text, font="字体", rotation=90, x_scale=2, y_scale=3))
                self.assertIsNone(error)
                self.assertEqual(sent, b'TEXT 0,1,"' + "字体".encode() + b'",90,2,3,"' + quoted_gbk(text)
                                 + b'"\r\n')

    def test_immediate_qrcode_is_unconverted(self):
        for name, text in TEXTS.items():
            with self.subTest(name):
                error, sent = self.session.capture(lambda p: p.label.qr(5, 6, text, ecc="Q", cell=4))
                self.assertIsNone(error)
                self.assertEqual(sent, b'QRCODE 5,6,Q,4,A,0,M1,S1,"' + text.encode().replace(b'"', ESCAPE)
                                 + b'"\r\n')


if __name__ == "__main__":
    unittest.main()
