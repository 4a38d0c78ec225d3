"""TSPL labels, buffered and immediate, against stored command lines."""
import pytest
from PIL import Image

from printer_session import zekora

PAGE = b"SIZE 40 mm,30 mm\r\nGAP 2 mm,0 mm\r\nCLS\r\n"


def test_label_job(session):
    label = (zekora.Label(40, 30)
             .settings(speed=4, density=8, direction=1)
             .reference(0, 0)
             .shift(3)
             .text(16, 16, "品名: 可乐")
             .barcode(16, 60, "SKU-0001", height=50)
             .qr(200, 60, "SKU-0001", ecc="h", cell=4)
             .line(0, 150, 320, 2)
             .box(8, 8, 312, 232, thickness=2)
             .print(copies=2))
    expected = (PAGE + b"SPEED 4\r\nDENSITY 8\r\nDIRECTION 1\r\nREFERENCE 0,0\r\nSHIFT 3\r\n"
                + b'TEXT 16,16,"TSS24.BF2",0,1,1,"' + "品名: 可乐".encode("gbk") + b'"\r\n'
                + b'BARCODE 16,60,"128",50,1,0,2,2,"SKU-0001"\r\n'
                + b'QRCODE 200,60,H,4,A,0,M2,S7,"SKU-0001"\r\n'
                + b"BAR 0,150,320,2\r\nBOX 8,8,312,232,2\r\nPRINT 1,2\r\n")
    assert bytes(label) == expected
    error, sent = session.capture(lambda p: p.send(label))
    assert error is None and sent == expected + b"\r\n"


def test_label_page_arguments():
    assert bytes(zekora.Label(60, 40, gap_mm=3, gap_offset_mm=1)) == \
        b"SIZE 60 mm,40 mm\r\nGAP 3 mm,1 mm\r\nCLS\r\n"
    with pytest.raises(zekora.ParamError):
        zekora.Label(0, 30)


def test_bitmaps():
    rows = b"\x0f\xf0\xaa\x55"
    assert bytes(zekora.Label(40, 30).bitmap(8, 9, 2, rows)) == PAGE + b"BITMAP 8,9,2,2,0," + rows
    assert bytes(zekora.Label(40, 30).bitmap(8, 9, 2, rows, mode=1, hex=True)) == \
        PAGE + b"BITMAP 8,9,2,2,1,0FF0AA55\r\n"
    with pytest.raises(zekora.ParamError):
        zekora.Label(40, 30).bitmap(0, 0, 3, rows)


@pytest.fixture
def picture(tmp_path):
    path = tmp_path / "bar.png"
    image = Image.new("L", (12, 2), 255)
    for x in range(4):
        image.putpixel((x, 0), 0)
    image.save(path)
    return path


def test_picture_on_a_label(session, picture):
    # 12 dots wide: 2 bytes a row, 0 bit = dot, padding bits 1.
    data = bytes.fromhex("0fff" "ffff")
    assert zekora.tspl_bitmap(picture) == zekora.TsplBitmap(2, 2, data)
    assert zekora.tspl_bitmap_hex(picture) == (2, 2, "0FFFFFFF")
    assert bytes(zekora.Label(40, 30).image(5, 6, picture)) == PAGE + b"BITMAP 5,6,2,2,0," + data
    error, sent = session.capture(lambda p: p.label.image(5, 6, picture, mode=2))
    assert error is None and sent == b"BITMAP 5,6,2,2,2,0FFFFFFF\r\n"


def test_unconvertible_picture(tmp_path):
    bad = tmp_path / "bad.png"
    bad.write_bytes(b"\x89PNG broken")
    with pytest.raises(zekora.ResourceError):
        zekora.tspl_bitmap(bad)
    with pytest.raises(zekora.ResourceError):
        zekora.Label(40, 30).image(0, 0, bad)


IMMEDIATE = [
    (lambda l: l.size(40, 30), b"SIZE 40 mm,30 mm\r\nGAP 2 mm,0 mm\r\n"),
    (lambda l: l.settings(12, 15, 0), b"SPEED 12\r\nDENSITY 15\r\nDIRECTION 0\r\n"),
    (lambda l: l.clear_page(), b"CLS\r\n"),
    (lambda l: l.reference(3, 4), b"REFERENCE 3,4\r\n"),
    (lambda l: l.text(1, 2, '"中"', rotation=180, x_scale=10, y_scale=2),
     b'TEXT 1,2,"TSS24.BF2",180,10,2,"\\["]' + "中".encode("gbk") + b'\\["]"\r\n'),
    (lambda l: l.barcode(1, 2, "12345", type="EAN8", height=40, readable=0, rotation=90, narrow=1, wide=30),
     b'BARCODE 1,2,"EAN8",40,0,90,1,30,"12345"\r\n'),
    (lambda l: l.qr(5, 6, "中", ecc="L", cell=10), b'QRCODE 5,6,L,10,A,0,M1,S1,"' + "中".encode() + b'"\r\n'),
    (lambda l: l.bitmap(0, 0, 1, b"\x00\xff"), b"BITMAP 0,0,1,2,0,00FF\r\n"),
    (lambda l: l.print(2, 3), b"PRINT 2,3\r\n"),
]


@pytest.mark.parametrize("call, expected", IMMEDIATE, ids=range(len(IMMEDIATE)))
def test_immediate_commands(session, call, expected):
    error, sent = session.capture(lambda p: call(p.label))
    assert error is None and sent == expected


@pytest.mark.parametrize("call", [
    lambda l: l.text(0, 0, "line\nbreak"),
    lambda l: l.text(-1, 0, "x"),
    lambda l: l.barcode(0, 0, "1", readable=2),
    lambda l: l.qr(0, 0, "x", cell=11),
    lambda l: l.qr(0, 0, "x", ecc="X"),
    lambda l: l.settings(speed=13),
    lambda l: l.print(0, 1),
], ids=range(7))
def test_immediate_refusals_send_nothing(session, call):
    error, sent = session.capture(lambda p: call(p.label))
    assert isinstance(error, zekora.ParamError) and sent == b""
