"""The package across threads and object lifetimes: a receipt shared by
threads keeps every line, a close from another thread ends a waiting read,
a dropped printer frees its connection at once, and failures say what
failed."""
import gc
import os
import socket
import threading
import time

import pytest

from printer_session import zekora


class PrinterPort:
    """A printer's port on 127.0.0.1: accepts every connection, reads it to
    its end and closes it, as a printer does."""

    def __init__(self):
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(64)
        self.server.settimeout(0.1)
        self.port = self.server.getsockname()[1]
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.serve)
        self.thread.start()

    def serve(self):
        while not self.stop.is_set():
            try:
                conn, _ = self.server.accept()
            except OSError:
                continue
            threading.Thread(target=self.read_to_end, args=(conn,), daemon=True).start()

    @staticmethod
    def read_to_end(conn):
        with conn:
            while conn.recv(65536):
                pass

    def close(self):
        self.stop.set()
        self.thread.join()
        self.server.close()


def test_a_receipt_shared_by_eight_threads_keeps_every_line():
    lines = 20000
    for run in range(int(os.environ.get("ZEKORA_THREAD_RUNS", "2"))):
        job = zekora.Receipt()

        def add(k):
            for i in range(lines):
                job.text("%d:%05d\n" % (k, i))

        threads = [threading.Thread(target=add, args=(k,)) for k in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        queued = bytes(job).decode().splitlines()
        assert len(queued) == 8 * lines, run
        assert sorted(queued) == sorted("%d:%05d" % (k, i) for k in range(8) for i in range(lines))
        # Each thread's lines keep their order.
        for k in range(8):
            mine = [q for q in queued if q.startswith("%d:" % k)]
            assert mine == sorted(mine)
        job.release()


def test_close_from_another_thread_ends_a_waiting_read(remote):
    printer = remote.connect(timeout_ms=0)  # reads wait without limit
    outcome = {}

    def read():
        start = time.monotonic()
        try:
            outcome["data"] = printer.read(1)
        except zekora.ZekoraError as exc:
            outcome["error"] = exc
        outcome["waited"] = time.monotonic() - start

    reader = threading.Thread(target=read)
    reader.start()
    time.sleep(0.3)
    closing = time.monotonic()
    printer.close()
    reader.join(5)
    assert not reader.is_alive()
    assert time.monotonic() - closing < 1.0
    assert outcome.get("data", b"") == b"" or isinstance(outcome.get("error"), zekora.ParamError)
    assert printer.closed


def test_a_dropped_printer_frees_its_connection_at_once():
    port = PrinterPort()
    gc.disable()
    try:
        for _ in range(30):  # three times the table's size, never closed by hand
            printer = zekora.connect("127.0.0.1", port.port)
            printer.label  # the label commands must not keep it alive
            del printer
    finally:
        gc.enable()
        port.close()


def test_failures_say_what_failed(tmp_path):
    missing = str(tmp_path / "missing.png")
    with pytest.raises(zekora.ParamError, match="no such picture file: .*missing.png"):
        zekora.Receipt().image(missing)
    with pytest.raises(zekora.ParamError, match="no such picture file"):
        zekora.Label(40, 30).image(0, 0, missing)
    with pytest.raises(zekora.ParamError, match="is a directory"):
        zekora.Label(40, 30).image(0, 0, str(tmp_path))

    port = PrinterPort()
    printers = []
    try:
        with pytest.raises(zekora.ParamError, match="all 10 connections are open; close one first"):
            for _ in range(11):
                printers.append(zekora.connect("127.0.0.1", port.port))
    finally:
        for p in printers:
            p.close()
        port.close()
