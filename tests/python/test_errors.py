"""Each error class raised by the case that produces it."""
import socket

import pytest

import printer_session
from printer_session import zekora


def test_codes_map_to_classes():
    classes = {-1: zekora.ParamError, -2: zekora.InitError, -3: zekora.OpenError, -4: zekora.WriteError,
               -5: zekora.ReadError, -6: zekora.ResourceError}
    for code, cls in classes.items():
        error = zekora.errors.error_for(code, "zk_call")
        assert type(error) is cls and isinstance(error, zekora.ZekoraError)
        assert error.code == code and error.name in str(error) and "zk_call" in str(error)
    unknown = zekora.errors.error_for(-99, "zk_call")
    assert type(unknown) is zekora.ZekoraError and unknown.code == -99


def test_refused_port_is_open_error():
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    with pytest.raises(zekora.OpenError) as caught:
        zekora.connect("127.0.0.1", port)
    assert caught.value.code == -3 and caught.value.name == "ZK_ERR_OPEN"


@pytest.mark.parametrize("host, port, cls", [
    ("127.0.0.1", 0, zekora.ParamError),
    ("127.0.0.1", 65536, zekora.ParamError),
    ("", 9100, zekora.ParamError),
    ("no-such-host.invalid", 9100, zekora.OpenError),
])
def test_bad_addresses(host, port, cls):
    with pytest.raises(cls):
        zekora.connect(host, port)


def test_closed_printer_raises(remote):
    printer = remote.connect()
    handle = printer.handle
    with printer:
        printer.init()
    assert printer.closed
    printer.close()  # closing again does nothing
    for call in (lambda: printer.write(b"x"), lambda: printer.text("x"), printer.status,
                 lambda: printer.label.clear_page(), lambda: printer.send(zekora.Receipt().init())):
        with pytest.raises(zekora.ParamError, match="closed"):
            call()
    # The library itself refuses the handle: handles are never reused.
    stale = zekora.Printer(handle, "net", "stale")
    with pytest.raises(zekora.ParamError) as caught:
        stale.write(b"x")
    assert caught.value.call == "zk_write"
    with pytest.raises(zekora.WriteError):
        stale.status()
    assert remote.finish() == b"\x1b\x40"


@pytest.mark.parametrize("call", [
    lambda p: p.text("✓"),
    lambda p: p.qr("😀"),
    lambda p: p.send(zekora.Receipt().text("✓")),
    lambda p: p.label.text(0, 0, "✓"),
    lambda p: p.send(zekora.Label(40, 30).text(0, 0, "✓")),
], ids=["text", "qr", "receipt", "label text", "label job"])
def test_unconvertible_text_is_resource_error(session, call):
    error, sent = session.capture(call)
    assert isinstance(error, zekora.ResourceError) and error.code == -6
    assert sent == b""


def test_full_table_is_param_error():
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(32)  # connections complete in the backlog
    port = server.getsockname()[1]
    printers = []
    try:
        with pytest.raises(zekora.ParamError) as caught:
            for _ in range(11):
                printers.append(zekora.connect("127.0.0.1", port))
        assert caught.value.call == "zk_connect_net_printer"
        assert 0 < len(printers) <= 10
        printers.pop().close()
        printers.append(zekora.connect("127.0.0.1", port))
    finally:
        for printer in printers:
            printer.close()
        server.close()


def test_silent_printer_is_read_error(remote):
    with remote.connect(timeout_ms=200) as printer, zekora.quiet():
        with pytest.raises(zekora.ReadError):
            printer.status()
        with pytest.raises(zekora.ReadError):
            printer.read(4)


def test_reset_connection_is_write_error(remote):
    printer = remote.connect()
    assert remote.accepted.wait(5)
    remote.conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
    remote.conn.shutdown(socket.SHUT_RDWR)
    remote.conn.close()
    with pytest.raises(zekora.WriteError):
        for _ in range(100):
            printer.write(b"x" * 1024)
    # The close reports the job lost too, with what the printer took.
    with pytest.raises(zekora.WriteError) as lost:
        printer.close()
    assert lost.value.delivered is not None and lost.value.delivered < 100 * 1024
    assert printer.closed


def test_read_and_status_answers(remote):
    with remote.connect() as printer:
        remote.reply(b"\x05")
        with printer_session.console() as out:
            status = printer.status()
            assert status == zekora.Status(no_paper=True, printing=False, buffer_full=True, error=False)
            # One name with the label status for the same fact; the old one still works.
            assert status.paper_out and status.no_paper
            assert status == zekora.Status(paper_out=True, printing=False, buffer_full=True, error=False)
        assert "0x05 (二进制: 00000101)" in out.text
        remote.reply(b"\x0a\x0b")
        assert remote.wait_for(lambda d: d == b"\x1b\x76")
        data = b""
        while len(data) < 2:
            data += printer.read(8)
        assert data == b"\x0a\x0b"
        with pytest.raises(zekora.ParamError):
            printer.endpoints()
        with pytest.raises(zekora.ParamError):
            printer.read(0)


def test_drain_and_the_ways_to_close(remote):
    """drain() gives the count; its and close()'s limits are checked; a reset
    fails the drain with the count, and close(wait=False) closes without
    asking."""
    printer = remote.connect()
    assert remote.accepted.wait(5)
    printer.write(b"z" * 1000)
    assert printer.drain(timeout_ms=5000) == 1000
    for bad, error in ((0, zekora.ParamError), (-1, zekora.ParamError), ("soon", TypeError)):
        with pytest.raises(error):
            printer.drain(timeout_ms=bad)
        with pytest.raises(error):
            printer.close(timeout_ms=bad)
    assert not printer.closed
    remote.conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
    remote.conn.close()
    with pytest.raises(zekora.WriteError) as lost:
        for _ in range(100):
            printer.write(b"x" * 1024)
            printer.drain(timeout_ms=5000)
    assert lost.value.delivered is None or lost.value.delivered >= 1000
    printer.close(wait=False)
    assert printer.closed
    printer.close()  # closing again does nothing
    with pytest.raises(zekora.ParamError):
        printer.drain()
