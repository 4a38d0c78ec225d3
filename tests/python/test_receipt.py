"""Receipts: the bytes each builder queues, compared with stored ESC/POS
sequences, and a receipt sent in one write."""
import pytest

from printer_session import zekora

R = zekora.Receipt

BUILDERS = [
    (lambda r: r.init(), "1b40"),
    (lambda r: r.form_feed(), "0c"),
    (lambda r: r.line_feed(), "0a"),
    (lambda r: r.carriage_return(), "0d"),
    (lambda r: r.feed_dots(200), "1b4ac8"),
    (lambda r: r.feed_lines(3), "1b6403"),
    (lambda r: r.peripheral_mode(1), "1b3d01"),
    (lambda r: r.reverse_print(0), "1b6300"),
    (lambda r: r.tab(), "09"),
    (lambda r: r.tab_stops([8, 0, 16]), "1b44081000"),
    (lambda r: r.upperline(), "1b2d01"),
    (lambda r: r.underline(False), "1b2e00"),
    (lambda r: r.bold(True), "1b2108"),
    (lambda r: r.bold(False), "1b2100"),
    (lambda r: r.reverse(), "1d4201"),
    (lambda r: r.rotation(270), "1c4903"),
    (lambda r: r.position(300), "1b242c01"),
    (lambda r: r.left_margin(5), "1b6c05"),
    (lambda r: r.right_margin(6), "1b5106"),
    (lambda r: r.line_spacing(30), "1b311e"),
    (lambda r: r.character_spacing(2), "1b2002"),
    (lambda r: r.align("center"), "1b6101"),
    (lambda r: r.align("right"), "1b6102"),
    (lambda r: r.align(0), "1b6100"),
    (lambda r: r.superscript_subscript(1), "1c7201"),
    (lambda r: r.font_size(2, 3), "1b580203"),
    (lambda r: r.print_depth(4), "1b732b04"),
    (lambda r: r.print_depth(4, darker=False), "1b732d04"),
    (lambda r: r.printer_image(), "1b19"),
    (lambda r: r.bit_image_row(b"\xff\x00\x81"), "1b2a010300ff0081"),
    (lambda r: r.feed_after_image(), "1b4a001b69"),
    (lambda r: r.cut(), "1b69"),
    (lambda r: r.cut(1), "1b6d"),
    (lambda r: r.cut(2), "1c0c"),
    (lambda r: r.barcode("123456789012"),
     "1d6850" "1d7703" "1d4802" "1d6b490e7b42" + b"123456789012".hex()),
    (lambda r: r.barcode("HIGH_BARCODE", height=120, width=2, hri="above"),
     "1d6878" "1d7702" "1d4801" "1d6b490e7b42" + b"HIGH_BARCODE".hex()),
    (lambda r: r.code128(b""), "1d6b49027b42"),
    (lambda r: r.code128("AB"), "1d6b49047b424142"),
    (lambda r: r.barcode_height(80), "1d6850"),
    (lambda r: r.barcode_width(3), "1d7703"),
    (lambda r: r.barcode_hri("both"), "1d4803"),
    (lambda r: r.barcode_position(5000), "1d51ff02"),
    (lambda r: r.qr("Small QR", size=3), "1d5703" "1d6b200000" + b"Small QR".hex() + "00"),
    (lambda r: r.qr("", option_b=2), "1d6b20000200"),
    (lambda r: r.qr_data(b"\x00\xff", option_a=1), "1d6e200100" "00ff" "00"),
    (lambda r: r.qr_size(8), "1d5708"),
    (lambda r: r.qr_position(300, 2), "1d6c2c010200"),
    (lambda r: r.mixed_barcode("123456789012"), "126e49087b43" "0c22384e5a0c"),
    (lambda r: r.mixed_barcode("12345678901"), "126e49077b43" "0c22384e5a"),
    (lambda r: r.mixed_barcode_position(1, 258), "126b01000201"),
    (lambda r: r.mixed_barcode_direction(1), "126a01"),
    (lambda r: r.raw(b"\x1b\x40\x00"), "1b4000"),
    (lambda r: r.line("合计"), "合计".encode("gbk").hex() + "0a"),
]


@pytest.mark.parametrize("build, expected", BUILDERS, ids=range(len(BUILDERS)))
def test_builder_queues_its_command(build, expected):
    receipt = R()
    assert build(receipt) is receipt
    assert bytes(receipt) == bytes.fromhex(expected)
    assert len(receipt) == len(expected) // 2


REFUSED = [
    lambda r: r.feed_dots(256),
    lambda r: r.feed_lines(-1),
    lambda r: r.cut(3),
    lambda r: r.align("middle"),
    lambda r: r.align(3),
    lambda r: r.rotation(45),
    lambda r: r.barcode("1", width=7),
    lambda r: r.barcode("1", height=0),
    lambda r: r.barcode("1", hri="under"),
    lambda r: r.barcode("1" * 254),
    lambda r: r.barcode("条码"),
    lambda r: r.code128("1" * 254),
    lambda r: r.qr("x", size=17),
    lambda r: r.qr("x", size=0),
    lambda r: r.qr("x", option_a=41),
    lambda r: r.qr("x", option_b=4),
    lambda r: r.qr_data(b"x", option_b=4),
    lambda r: r.qr_size(0),
    lambda r: r.font_size(9, 9),
    lambda r: r.font_size(0, 1),
    lambda r: r.qr("x" * 507),
    lambda r: r.qr("a\0b"),
    lambda r: r.qr_data(b"x" * 507),
    lambda r: r.mixed_barcode("12ab"),
    lambda r: r.position(65536),
    lambda r: r.tab_stops([256]),
]


@pytest.mark.parametrize("build", REFUSED, ids=range(len(REFUSED)))
def test_refused_arguments_queue_nothing(build):
    receipt = R().init()
    with pytest.raises(zekora.ParamError) as caught:
        build(receipt)
    assert caught.value.code == -1 and caught.value.name == "ZK_ERR_PARAM"
    assert isinstance(caught.value, ValueError)
    assert bytes(receipt) == b"\x1b\x40"


def test_chained_receipt_and_send_in_one_write(session):
    receipt = (R().init().align("center").bold(True).text("小票").bold(False).line_feed()
               .qr("https://example.com/r/42", size=6).cut())
    expected = (b"\x1b\x40\x1b\x61\x01\x1b\x21\x08" + "小票".encode("gbk") + b"\x1b\x21\x00\x0a"
                + b"\x1d\x57\x06\x1d\x6b\x20\x00\x00https://example.com/r/42\x00\x1b\x69")
    assert bytes(receipt) == expected
    error, sent = session.capture(lambda p: p.send(receipt))
    assert error is None
    assert sent == expected + b"\r\n"
    assert bytes(receipt) == b""
    # An empty receipt sends nothing, and the receipt can be filled again.
    assert session.capture(lambda p: p.send(receipt)) == (None, b"")
    assert session.capture(lambda p: p.send(receipt.init())) == (None, b"\x1b\x40\r\n")


def test_clear_and_release():
    receipt = R().init().text("x")
    assert bytes(receipt.clear()) == b""
    with R() as job:
        job.init()
    with pytest.raises(zekora.ParamError):
        job.init()
    with pytest.raises(zekora.ParamError):
        bytes(job)


def test_a_refused_range_is_named():
    with pytest.raises(zekora.ParamError, match="width must be 1..8, not 9"):
        zekora.Receipt().font_size(9, 9)
    with pytest.raises(zekora.ParamError, match="option_b must be 0..3, not 4"):
        zekora.Receipt().qr("x", option_b=4)
