"""The package over a serial port (a pseudo-terminal) and over USB (the fake
printer under the real libusb)."""
import pytest

import printer_session
from printer_session import zekora

RECEIPT = b"\x1b\x40" + "串口".encode("gbk") + b"\x1b\x69"


def receipt():
    return zekora.Receipt().init().text("串口").cut()


def test_serial_printer(pty):
    with printer_session.console() as out:
        printer = zekora.open_serial(pty.path, baud=9600)
    assert printer.kind == "serial"
    with printer:
        error, sent = printer_session.capture_sent(printer, pty, lambda p: p.send(receipt()))
        assert error is None and sent == RECEIPT + b"\r\n"
        error, sent = printer_session.capture_sent(printer, pty, lambda p: p.label.print(1, 1))
        assert error is None and sent == b"PRINT 1,1\r\n"
        pty.reply(b"\x08")
        with printer_session.console():
            assert printer.status() == zekora.Status(False, False, False, True)
        pty.reply(b"ok")
        data = b""
        while len(data) < 2:
            data += printer.read(2)
        assert data == b"ok"
    assert printer.closed
    assert pty.path in out.text


@pytest.mark.parametrize("path, baud, cls", [
    ("/nonexistent/tty", 115200, zekora.OpenError),
    ("/dev/null", 115200, zekora.OpenError),   # not a terminal
    (None, 14400, zekora.ParamError),           # a speed the port cannot run
])
def test_serial_refusals(pty, path, baud, cls):
    with printer_session.console(), pytest.raises(cls):
        zekora.open_serial(path or pty.path, baud=baud)


@pytest.mark.parametrize("how", ["scan", "vid_pid", "index"])
def test_usb_printer(usb, how):
    with printer_session.console() as out:
        printer = {"scan": lambda: zekora.open_usb(),
                   "vid_pid": lambda: zekora.open_usb(vid=0x1234, pid=0x5678),
                   "index": lambda: zekora.open_usb(index=0)}[how]()
    if how == "scan":
        assert "VID=0x1234, PID=0x5678" in out.text
    with printer:
        expected = zekora.Endpoints(0x02, 0x81) if how == "index" else zekora.Endpoints(0x01, 0x82)
        assert printer.endpoints() == expected
        if how == "index":
            return  # the fake printer has no endpoint 0x02
        printer.send(receipt())
        printer.write(b"\x1b\x40")
        printer.label.clear_page()
        usb.answer(b"\x03")
        with printer_session.console():
            assert printer.status() == zekora.Status(True, True, False, False)
        assert usb.transfers == [RECEIPT + b"\r\n", b"\x1b\x40", b"CLS\r\n", b"\x1b\x76"]


def test_usb_refusals(usb):
    with printer_session.console():
        with pytest.raises(zekora.OpenError):
            zekora.open_usb(vid=0xDEAD, pid=0xBEEF)
        with pytest.raises(zekora.OpenError):
            zekora.open_usb(index=5)
    with pytest.raises(zekora.ParamError):
        zekora.open_usb(vid=0x1234)
    with pytest.raises(zekora.ParamError):
        zekora.open_usb(index=0, vid=1, pid=2)
    with pytest.raises(zekora.ParamError):
        zekora.open_usb(vid=0x10000, pid=1)
