"""`zekora send` against printers played here on loopback sockets: a job
gets out whole or the tool says how much the printer took; standard input is
streamed, so the tool's memory stays bounded whatever the job's size.

Each printer is a thread on a socket with a small receive buffer (the window
a real printer offers), so that what it has not read stays in the sender's
queue."""
import os
import resource
import socket
import subprocess
import threading
import time
import unittest

BUILD = os.environ.get("ZEKORA_BUILD_DIR", "build")
ZEKORA = os.path.join(BUILD, "zekora")


class Printer:
    """Answers 1B 76 with one byte, reads `chunk` bytes with `pause` seconds
    after each, stops reading after `limit` bytes, or closes at once."""

    def __init__(self, chunk=16384, pause=0.0, limit=None, close_at_once=False, keep=False):
        self.server = socket.socket()
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(1)
        self.port = self.server.getsockname()[1]
        self.received = 0
        self.data = bytearray() if keep else None
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.serve, args=(chunk, pause, limit, close_at_once), daemon=True)
        self.thread.start()

    def serve(self, chunk, pause, limit, close_at_once):
        conn, _ = self.server.accept()
        with conn:
            if close_at_once:
                return
            last = b""
            while not self.stop.is_set():
                if limit is not None and self.received >= limit:
                    time.sleep(0.01)
                    continue
                piece = conn.recv(chunk)
                if not piece:
                    return
                if b"\x1b\x76" in last + piece:
                    conn.sendall(b"\x00")
                last = piece[-1:]
                self.received += len(piece)
                if self.data is not None:
                    self.data += piece
                if pause:
                    time.sleep(pause)

    def uri(self, query=""):
        return "zekora://net/127.0.0.1:%d%s" % (self.port, query)

    def close(self):
        self.stop.set()
        self.thread.join(30)
        self.server.close()


def send(uri, data=None, stdin=None, timeout=120):
    return subprocess.run([ZEKORA, "-q", "send", uri], input=data, stdin=stdin, capture_output=True,
                          timeout=timeout)


class SendJobs(unittest.TestCase):
    def test_a_job_with_an_unread_status_answer_arrives_whole(self):
        printer = Printer(chunk=16384, pause=0.005, keep=True)
        job = b"\x1b\x76" + bytes(range(256)) * 8192  # 2 MB after the status request
        r = send(printer.uri(), job)
        printer.thread.join(30)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(printer.received, len(job))
        self.assertEqual(bytes(printer.data), job)
        printer.close()

    def test_a_printer_that_closes_at_once_is_a_failure(self):
        printer = Printer(close_at_once=True)
        time.sleep(0.05)
        r = send(printer.uri(), b"x" * 100000)
        self.assertEqual(r.returncode, 1)
        self.assertRegex(r.stderr.decode(), r"^zekora: .*the printer took \d+ of \d+ bytes \(ZK_ERR_WRITE\)(: .*)?\n$")
        printer.close()

    def test_a_printer_that_stops_reading_is_a_failure_with_what_it_took(self):
        printer = Printer(limit=256 * 1024)
        start = time.monotonic()
        # Short limits: a second for a send, two for the end of the job.
        r = send(printer.uri("?timeout=1000&stall=2000"), b"y" * (4 * 1024 * 1024))
        elapsed = time.monotonic() - start
        self.assertEqual(r.returncode, 1)
        message = r.stderr.decode()
        # The write fails after the URI's time-out, or the kernel queues the
        # whole job and the wait for the printer gives up.
        self.assertRegex(message, r"^zekora: (sending failed|the job did not get out whole): the printer took \d+ of "
                                  r"\d+ bytes \(ZK_ERR_WRITE\)(: .*)?\n$")
        took = int(message.split("took ")[1].split(" ")[0])
        self.assertGreaterEqual(took, 256 * 1024)
        self.assertLess(took, 4 * 1024 * 1024)
        # At most the URI's limits without progress, and the wait for the
        # printer's end; far less than the default stall limit of 120 s.
        self.assertLess(elapsed, 60)
        printer.close()

    def test_standard_input_is_streamed_with_bounded_memory(self):
        printer = Printer(chunk=1 << 20)
        total = 2 * 1024 ** 3
        read_end, write_end = os.pipe()

        def feed():
            block = b"\x00" * (1 << 20)
            with os.fdopen(write_end, "wb") as f:
                for _ in range(total // len(block)):
                    f.write(block)

        feeder = threading.Thread(target=feed)
        feeder.start()
        before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        r = send(printer.uri(), stdin=read_end, timeout=300)
        os.close(read_end)
        feeder.join()
        peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        printer.thread.join(30)
        self.assertEqual(printer.received, total)
        self.assertLess(max(peak_kib, before), 64 * 1024, "the tool's peak memory in KiB")
        printer.close()


class PrintFromAPipe(unittest.TestCase):
    def test_a_picture_from_a_pipe_prints(self):
        # `zekora print URI <(cat logo.png)`: the tool reads the picture once
        # and the library decodes those bytes; nothing opens the path again.
        import tempfile
        from PIL import Image
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "logo.png")
            Image.new("L", (16, 8), 0).save(path)
            with open(path, "rb") as f:
                png = f.read()
            fifo = os.path.join(d, "pipe")
            os.mkfifo(fifo)
            feeder = threading.Thread(target=lambda: open(fifo, "wb").write(png))
            feeder.start()
            printer = Printer(keep=True)
            r = subprocess.run([ZEKORA, "-q", "print", printer.uri(), fifo], capture_output=True, timeout=60)
            feeder.join(10)
            printer.thread.join(10)
            self.assertEqual((r.returncode, r.stderr), (0, b""))
            # 1B 40, then one band of 16 columns, all 8 rows dark.
            self.assertEqual(bytes(printer.data[:10]), b"\x1b\x40\x1b\x63\x00\x1b\x2a\x21\x10\x00")
            self.assertEqual(bytes(printer.data[10:13]), b"\xff\x00\x00")
            printer.close()


class Backend(unittest.TestCase):
    def test_closed_standard_input_is_no_printer_socket(self):
        # Run by hand with standard input closed and no file: the job is
        # empty, and the printer's answer is never taken for print data.
        printer = Printer(keep=True)
        backend = os.path.join(BUILD, "zekora-cups-backend")
        env = dict(os.environ, DEVICE_URI=printer.uri("?timeout=1000"))
        r = subprocess.run([backend, "1", "user", "title", "1", ""], env=env, capture_output=True, timeout=30,
                           preexec_fn=lambda: os.close(0))
        self.assertEqual(r.returncode, 0, r.stderr)
        printer.thread.join(10)
        self.assertEqual(bytes(printer.data), b"\x1b\x76")
        printer.close()


if __name__ == "__main__":
    unittest.main()
