"""Printers for the Python tests: the zekora package bound to the build under
test, a network printer on 127.0.0.1, a serial printer on a pseudo-terminal,
and sessions that tell which bytes each call sent.

Importing this module puts bindings/python first on sys.path and points
ZEKORA_LIBRARY at $ZEKORA_BUILD_DIR/libZekora.so.1 (when set), so `zekora`
is the package and library of this checkout.

A session keeps one connection open: after each call a marker follows on the
same connection, and everything before the marker is what the call wrote.
"""
import contextlib
import os
import socket
import sys
import tempfile
import threading
import tty
import unittest

SOURCE_DIR = os.environ.get("ZEKORA_SOURCE_DIR") or os.path.dirname(os.path.dirname(
    os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE_DIR, "bindings", "python"))
if os.environ.get("ZEKORA_BUILD_DIR"):
    os.environ.setdefault("ZEKORA_LIBRARY", os.path.join(os.environ["ZEKORA_BUILD_DIR"], "libZekora.so.1"))

import zekora  # noqa: E402

MARKER = b"\xa5\x5a\xc3\x3c\x96\x69"


class _Collector:
    """Bytes received by a reader thread, waited on with a condition."""

    def __init__(self):
        self.data = bytearray()
        self.cond = threading.Condition()

    def _add(self, chunk):
        with self.cond:
            self.data += chunk
            self.cond.notify_all()

    def wait_for(self, predicate, timeout=5):
        with self.cond:
            return self.cond.wait_for(lambda: predicate(self.data), timeout=timeout)


class LoopbackPrinter(_Collector):
    """Accepts one connection on 127.0.0.1 and keeps every byte received;
    reply() sends bytes back to the library."""

    def __init__(self):
        super().__init__()
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(1)
        self.server.settimeout(10)
        self.port = self.server.getsockname()[1]
        self.conn = None
        self.accepted = threading.Event()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        try:
            conn, _ = self.server.accept()
        except OSError:
            return
        self.conn = conn
        self.accepted.set()
        conn.settimeout(30)
        with conn:
            while True:
                try:
                    chunk = conn.recv(65536)
                except OSError:
                    return
                if not chunk:
                    return
                self._add(chunk)

    def connect(self, timeout_ms=2000):
        return zekora.connect("127.0.0.1", self.port, timeout_ms)

    def reply(self, data):
        assert self.accepted.wait(5), "no connection"
        self.conn.sendall(data)

    def finish(self):
        """Waits for the library to close its end; gives all bytes received."""
        self.thread.join(30)
        self.server.close()
        return bytes(self.data)


class PtyPrinter(_Collector):
    """A pseudo-terminal in raw mode: the library opens `path`, the test reads
    what it writes from the other side and can reply()."""

    def __init__(self):
        super().__init__()
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                return
            if not chunk:
                return
            self._add(chunk)

    def reply(self, data):
        os.write(self.master, data)

    def close(self):
        os.close(self.slave)
        self.thread.join(5)
        os.close(self.master)


def capture_sent(printer, collector, call):
    """Runs call(printer); gives (exception or None, bytes the call sent).
    Only ZekoraError is caught."""
    with collector.cond:
        start = len(collector.data)
    error = None
    try:
        call(printer)
    except zekora.ZekoraError as exc:
        error = exc
    printer.write(MARKER)
    ok = collector.wait_for(lambda d: len(d) >= start + len(MARKER) and d.endswith(MARKER))
    assert ok, "marker never arrived"
    with collector.cond:
        sent = bytes(collector.data[start:-len(MARKER)])
    return error, sent


class PrinterSession:
    """A LoopbackPrinter with one open zekora.Printer, as `printer`."""

    def __init__(self):
        self.remote = LoopbackPrinter()
        self.printer = self.remote.connect()

    def capture(self, call):
        """Runs call(printer); gives (ZekoraError or None, bytes it sent)."""
        return capture_sent(self.printer, self.remote, call)

    def close(self):
        self.printer.close()
        self.remote.finish()


class SessionTestCase(unittest.TestCase):
    """Test cases that share one PrinterSession, opened for the class."""

    @classmethod
    def setUpClass(cls):
        cls.session = PrinterSession()

    @classmethod
    def tearDownClass(cls):
        cls.session.close()


@contextlib.contextmanager
def console():
    """Catches what the library prints to standard output; the text is in
    .text of the yielded object once the block ends."""
    class Output:
        text = ""
    out = Output()
    with tempfile.TemporaryFile() as file:
        with zekora.quiet(file):
            yield out
        file.seek(0)
        out.text = file.read().decode("utf-8")


def run_on_printer(call):
    """Runs call(printer) against a fresh network printer:
    (result, console text, every byte received)."""
    remote = LoopbackPrinter()
    printer = remote.connect(1000)
    with console() as out:
        result = call(printer)
    printer.close()
    return result, out.text, remote.finish()
