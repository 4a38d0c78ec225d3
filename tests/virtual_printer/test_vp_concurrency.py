#!/usr/bin/python3
"""The network printer decodes its connections side by side: fifty clients
connect at once, each sends half of its receipt, waits until all fifty are
connected and half-sent, then sends the rest in small pieces. Every
connection must come out whole and as its own job: one block of the
transcript each, with its own text, and one picture each whose dots are the
client's own raster pattern. Run in the plain and every sanitizer build
(ThreadSanitizer watches the decoding threads)."""
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
BUILD = os.environ.get("ZEKORA_BUILD_DIR", os.path.join(SOURCE, "build"))
VP = os.path.join(BUILD, "zekora-virtual-printer")
CLIENTS = 50
WIDTH_BYTES = 8  # a 64-dot raster picture
ROWS = 40


def pattern(k):
    """Client k's picture: its number in bits across each row, and rows
    that tell the clients apart all the way down."""
    rng = np.random.default_rng(k)
    dots = rng.integers(0, 2, (ROWS, WIDTH_BYTES * 8)).astype(bool)
    dots[:, :8] = np.unpackbits(np.array([k], dtype=np.uint8)).astype(bool)
    return dots


def receipt(k):
    raster = np.packbits(pattern(k), axis=1).tobytes()
    return (b"\x1b@client %d\n" % k + b"\x1dv0\x00" + bytes([WIDTH_BYTES, 0, ROWS, 0]) + raster +
            b"\nend %d\n\x1dV\x00" % k)


class Concurrency(unittest.TestCase):
    def test_fifty_connections_at_once_each_come_out_whole_as_its_own_job(self):
        with tempfile.TemporaryDirectory() as out:
            vp = subprocess.Popen([VP, "--profile", "zekora", "--tcp", "127.0.0.1:0", "--jobs", str(CLIENTS),
                                   "--out", out], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            try:
                port = int(re.match(r"listening on 127\.0\.0\.1:(\d+)", vp.stdout.readline()).group(1))
                threading.Thread(target=vp.stdout.read, daemon=True).start()
                half_sent = threading.Barrier(CLIENTS, timeout=120)
                errors = []

                def client(k):
                    try:
                        data = receipt(k)
                        with socket.create_connection(("127.0.0.1", port), timeout=120) as s:
                            s.sendall(data[:len(data) // 2])
                            half_sent.wait()
                            for at in range(len(data) // 2, len(data), 7):
                                s.sendall(data[at:at + 7])
                    except Exception as e:  # noqa: BLE001 - every failure is reported
                        errors.append((k, repr(e)))

                threads = [threading.Thread(target=client, args=(k,)) for k in range(CLIENTS)]
                for t in threads:
                    t.start()
                for t in threads:
                    t.join()
                self.assertEqual(errors, [])
                _, stderr = vp.communicate(timeout=300)
                self.assertEqual(vp.returncode, 0, stderr)
            finally:
                if vp.poll() is None:
                    vp.kill()
                    vp.wait()

            with open(os.path.join(out, "transcript.txt"), encoding="utf-8") as f:
                lines = f.read().splitlines()
            blocks, seen = [], set()
            for line in lines:
                if line.startswith("# connection "):
                    blocks.append([line])
                else:
                    self.assertTrue(blocks, line)
                    blocks[-1].append(line)
            self.assertEqual(len(blocks), CLIENTS)
            numbers = sorted(int(re.match(r"# connection (\d+):", b[0]).group(1)) for b in blocks)
            self.assertEqual(numbers, list(range(1, CLIENTS + 1)))
            for block in blocks:
                texts = re.findall(r'text "(client|end) (\d+)"', "\n".join(block))
                self.assertEqual(len(texts), 2, block)
                k = int(texts[0][1])
                self.assertEqual(texts, [("client", str(k)), ("end", str(k))])
                self.assertNotIn(k, seen)
                seen.add(k)
                pictures = re.findall(r"^# (receipt-\d{4}\.png): ", "\n".join(block), re.M)
                self.assertEqual(len(pictures), 1, block)
                with Image.open(os.path.join(out, pictures[0])) as png:
                    self.assertEqual(png.mode, "1")
                    ink = np.array(png.convert("L")) < 128
                # The picture's rows are the only ones with ink beyond the
                # text's: find them by the client's own first row.
                want = pattern(k)
                rows = [y for y in range(ink.shape[0] - ROWS + 1)
                        if np.array_equal(ink[y, :WIDTH_BYTES * 8], want[0])]
                self.assertTrue(rows, pictures[0])
                np.testing.assert_array_equal(ink[rows[0]:rows[0] + ROWS, :WIDTH_BYTES * 8], want)
            self.assertEqual(seen, set(range(CLIENTS)))


if __name__ == "__main__":
    unittest.main()
