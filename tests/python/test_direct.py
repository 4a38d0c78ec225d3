"""Commands sent at once: the bytes each Printer method writes, caught by a
network printer on 127.0.0.1 and compared with stored sequences."""
import os

import pytest
from PIL import Image

from printer_session import zekora

QR_MODEL = "1d286b0400314132" "00"
QR_PRINT = "1d286b0300315130"

DIRECT = [
    (lambda p: p.init(), "1b40"),
    (lambda p: p.text("中文"), "中文".encode("gbk").hex()),
    (lambda p: p.line("A"), "410a"),
    (lambda p: p.raw_text(b"\x1b\x40raw"), "1b40" + b"raw".hex()),
    (lambda p: p.text_format(bold=True, double_height=True, double_width=True), "1b2138"),
    (lambda p: p.text_format(double_width=True), "1b2120"),
    (lambda p: p.styled_text("A", upperline=True, width=8, height=1), "1b2100" "1b2d01" "1b580801" "41"),
    (lambda p: p.align("center"), "1b6101"),
    (lambda p: p.line_spacing(255), "1b33ff"),
    (lambda p: p.newline(), "0a"),
    (lambda p: p.carriage_return(), "0d"),
    (lambda p: p.feed(0), "1b4a00"),
    (lambda p: p.cut(), "1b69"),
    (lambda p: p.cut(2), "1c0c"),
    (lambda p: p.barcode("123456789012", type=73, height=80, width=3, hri="below"),
     "1d6850" "1d7703" "1d4802" "1d6b49" + b"123456789012".hex()),
    (lambda p: p.barcode(b"", type=0x2C, hri=0), "1d6850" "1d7703" "1d4800" "1d6b2c"),
    (lambda p: p.qr("AB"), QR_MODEL + "1d286b030031430" "6" "1d286b0300314531" "1d286b050031503041" "42"
     + QR_PRINT),
    (lambda p: p.qr("中文", size=16, ecc="H", version=40),
     QR_MODEL + "1d286b0300314310" "1d286b0300314533" "1d286b07003150" "30" + "中文".encode("gbk").hex()
     + QR_PRINT),
    (lambda p: p.write(b"\x00\x01\x02"), "000102"),
]


@pytest.mark.parametrize("call, expected", DIRECT, ids=range(len(DIRECT)))
def test_direct_command_bytes(session, call, expected):
    error, sent = session.capture(call)
    assert error is None
    assert sent == bytes.fromhex(expected)


REFUSED = [
    lambda p: p.align(3),
    lambda p: p.align("middle"),
    lambda p: p.line_spacing(256),
    lambda p: p.feed(-1),
    lambda p: p.cut(3),
    lambda p: p.styled_text("A", width=9),
    lambda p: p.barcode("1", width=1),
    lambda p: p.barcode("1", hri=4),
    lambda p: p.barcode("1", type=300),
    lambda p: p.qr("x", size=0),
    lambda p: p.qr("x", version=41),
    lambda p: p.qr("x", ecc="X"),
    lambda p: p.bit_rows(9, 2, b"\x00\x00\x00"),
    lambda p: p.image("x.png", threshold=100),
    lambda p: p.image("x.png", method="dither"),
    lambda p: p.text("a\0b"),
]


@pytest.mark.parametrize("call", REFUSED, ids=range(len(REFUSED)))
def test_refused_arguments_send_nothing(session, call):
    error, sent = session.capture(call)
    assert isinstance(error, zekora.ParamError)
    assert sent == b""


@pytest.fixture
def picture(tmp_path):
    """A 10 x 3 picture: the left half black, the right half white."""
    path = tmp_path / "half.png"
    image = Image.new("L", (10, 3), 255)
    for x in range(5):
        for y in range(3):
            image.putpixel((x, y), 0)
    image.save(path)
    return path


def test_picture_methods(session, picture):
    # Bands: one band of 10 columns, 3 dots each.
    with zekora.quiet():
        error, sent = session.capture(lambda p: p.image(picture, method="bands"))
    assert error is None
    assert sent[:10] == bytes.fromhex("1b40" "1b6300" "1b2a210a00")
    assert len(sent) == 10 + 30 + 1
    with zekora.quiet():
        error, sent = session.capture(lambda p: p.image(os.fspath(picture), threshold=1, method="rows"))
    assert error is None
    # Threshold 1: no pixel is darker than grey 0 < 1 except the black ones.
    assert sent == b"\x1b\x40" + b"".join(b"\x1b\x2a\x01\x02\x00\xf8\x00\r\n" for _ in range(3))
    with zekora.quiet():
        error, sent = session.capture(lambda p: p.image(picture))
    assert error is None and sent.startswith(bytes.fromhex("1b40" "1b6300"))


def test_undecodable_picture(session, tmp_path):
    bad = tmp_path / "bad.png"
    bad.write_bytes(b"not a picture")
    with zekora.quiet():
        error, sent = session.capture(lambda p: p.image(bad))
    assert isinstance(error, zekora.ParamError) and sent == b""
    error, sent = session.capture(lambda p: p.bmp(bad))
    assert isinstance(error, zekora.ParamError) and sent == b""


def test_bit_rows(session):
    error, sent = session.capture(lambda p: p.bit_rows(9, 2, b"\x80\x01\xff\x80"))
    assert error is None
    assert sent == bytes.fromhex("1b3300" "1b2a0009" "8001" "0a" "1b2a0009" "ff80" "0a" "1b32")
