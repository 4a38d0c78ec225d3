"""A network printer on 127.0.0.1 with one library connection to it, that
tells which bytes each call sent: after the call a marker follows on the same
connection, and everything before the marker is what the call wrote.

SessionTestCase gives the tests of a class one such session, as cls.printer.
"""
import socket
import threading
import unittest

from zekora_lib import LIB


class PrinterSession:
    MARKER = b"\xa5\x5a\xc3\x3c\x96\x69"

    def __init__(self):
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(1)
        self.received = bytearray()
        self.cond = threading.Condition()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()
        self.handle = LIB.zk_connect_net_printer(b"127.0.0.1", self.server.getsockname()[1], 2000)

    def _serve(self):
        conn, _ = self.server.accept()
        with conn:
            while True:
                chunk = conn.recv(65536)
                if not chunk:
                    return
                with self.cond:
                    self.received += chunk
                    self.cond.notify_all()

    def capture(self, call):
        """Runs call(handle); gives its result and the bytes it sent."""
        with self.cond:
            start = len(self.received)
        result = call(self.handle)
        assert LIB.zk_write(self.handle, self.MARKER, len(self.MARKER)) == len(self.MARKER)
        with self.cond:
            ok = self.cond.wait_for(lambda: len(self.received) >= start + len(self.MARKER)
                                    and self.received.endswith(self.MARKER), timeout=5)
            assert ok, "marker never arrived"
            sent = bytes(self.received[start:-len(self.MARKER)])
        return result, sent

    def close(self):
        LIB.zk_close(self.handle)
        self.thread.join(timeout=5)
        self.server.close()


class SessionTestCase(unittest.TestCase):
    """Test cases that share one PrinterSession, opened for the class."""

    @classmethod
    def setUpClass(cls):
        cls.printer = PrinterSession()
        assert cls.printer.handle > 0

    @classmethod
    def tearDownClass(cls):
        cls.printer.close()
