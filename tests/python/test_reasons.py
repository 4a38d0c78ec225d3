"""zk_last_error_message: a failure's reason names the file, handle or
device and the cause, per thread; Python's exceptions carry it."""
import ctypes
import os
import socket
import tempfile
import threading

import pytest

import printer_session
from printer_session import SOURCE_DIR, zekora

LIB = zekora.native.lib
REGRESSIONS = os.path.join(SOURCE_DIR, "tests", "picture", "regressions")


def reason():
    return LIB.zk_last_error_message().decode()


def closed_port():
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


@pytest.fixture(scope="module")
def handle():
    remote = printer_session.LoopbackPrinter()
    printer = remote.connect()
    yield printer.handle
    printer.close()
    remote.finish()


def test_each_failure_says_what_and_why(handle):
    scratch = tempfile.mkdtemp()
    truncated = os.path.join(scratch, "cut.png")
    with open(os.path.join(REGRESSIONS, "png-short-4000.png"), "rb") as f:
        data = f.read()
    from PIL import Image
    import io
    whole = io.BytesIO()
    Image.radial_gradient("L").save(whole, "PNG")
    with open(truncated, "wb") as f:
        f.write(whole.getvalue()[:len(whole.getvalue()) // 2])
    port = closed_port()
    options = zekora.native.PictureOptions()
    LIB.zk_picture_options_init(ctypes.byref(options))
    cases = [
        ("a missing file", lambda: LIB.zk_print_picture_file(handle, os.path.join(scratch, "none.png").encode(),
                                                             ctypes.byref(options)),
         "cannot read picture %s: no such file" % os.path.join(scratch, "none.png")),
        ("a text file as a picture", lambda: LIB.zk_print_picture_file(handle, b"/etc/hostname", ctypes.byref(options)),
         "picture /etc/hostname: not a picture file (PNG, JPEG, BMP, GIF, TGA, PSD, PNM, HDR)"),
        ("a truncated PNG", lambda: LIB.zk_print_picture_file(handle, truncated.encode(), ctypes.byref(options)),
         "picture %s: damaged or cut short (" % truncated),
        ("a picture beyond the limits", lambda: LIB.zk_print_picture_memory(handle, data, len(data),
                                                                            ctypes.byref(options)),
         "the picture in memory: "),
        ("an unknown handle", lambda: LIB.zk_write(4321, b"x", 1), "handle 4321 names no open connection"),
        ("a refused option", lambda: LIB.zk_set_model(handle, b"tm-9000"),
         'no printer model "tm-9000" (zekora models lists them)'),
        ("a refused connection", lambda: LIB.zk_connect_net_printer(b"127.0.0.1", port, 1000),
         "cannot connect to 127.0.0.1:%d: connection refused" % port),
        ("no address", lambda: LIB.zk_connect_net_printer(b"printer.local", 9100, 1000),
         '"printer.local" is no dotted IPv4 address'),
        ("a missing serial port", lambda: LIB.zk_open_serial(b"/dev/ttyNOSUCH0", 9600),
         "cannot open serial port /dev/ttyNOSUCH0: no such device"),
        ("no serial port", lambda: LIB.zk_open_serial(b"/dev/null", 9600), "/dev/null is not a serial port"),
        ("invalid barcode data", lambda: LIB.zk_write_barcode(handle, 2, b"40063813339X"),
         '"40063813339X" is not data a EAN-13 barcode holds'),
    ]
    with printer_session.console():
        for name, call, expected in cases:
            assert call() < 0, name
            assert reason().startswith(expected), (name, reason())
    # A success leaves the last reason as it was.
    assert LIB.zk_set_model(handle, b"zekora") == 0
    assert reason().startswith('"40063813339X"')


def test_reasons_are_per_thread(handle):
    LIB.zk_write(1111, b"x", 1)
    seen = {}

    def other():
        LIB.zk_write(2222, b"x", 1)
        seen["other"] = reason()
    t = threading.Thread(target=other)
    t.start()
    t.join()
    assert seen["other"] == "handle 2222 names no open connection"
    assert reason() == "handle 1111 names no open connection"


def test_python_exceptions_carry_the_reason():
    port = closed_port()
    with pytest.raises(zekora.OpenError) as caught:
        zekora.connect("127.0.0.1", port)
    assert "cannot connect to 127.0.0.1:%d: connection refused" % port in str(caught.value)
    with printer_session.console(), pytest.raises(zekora.OpenError) as caught:
        zekora.open_serial("/dev/null", 9600)
    assert "/dev/null is not a serial port" in str(caught.value)
    with pytest.raises(zekora.ParamError) as caught:
        zekora.Receipt(model="epson-tm-t20iii").barcode("123", symbology="ean13")
    assert "not data a ean13 barcode holds" in str(caught.value)


@pytest.mark.parametrize("call, words", [
    (lambda: zekora.Receipt().barcode("A1", type=73, width=9), "width must be 2..6, not 9"),
    (lambda: zekora.Receipt().barcode("A1", type=73, height=0), "height must be 1..255, not 0"),
    (lambda: zekora.Label(40, 30).text(0, 0, "x", rotation=400), "rotation must be 0..270, not 400"),
    (lambda: zekora.Label(40, 30).text(0, 0, "x", x_scale=11), "x_scale must be 1..10, not 11"),
    (lambda: zekora.Label(40, 30).qr(0, 0, "x", cell=0), "cell must be 1..10, not 0"),
    (lambda: zekora.Label(40, 30).barcode(-1, 0, "1"), "x must be 0.."),
    (lambda: zekora.Label(40, 30).settings(speed=13), "speed must be 1..12, not 13"),
    (lambda: zekora.Label(40, 30).print(0), "sets must be 1.."),
])
def test_ranges_are_named(call, words):
    with pytest.raises(zekora.ParamError) as caught:
        call()
    assert words in str(caught.value)
