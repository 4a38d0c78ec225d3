#!/usr/bin/python3
"""The virtual printer left running for others: its output folder cannot be
turned against the person running it, a full disk is a failure and never a
half-written picture, tiny streams cannot cost huge output, and on the
network every client is served while silent or answer-ignoring clients hold
no one else, and SIGTERM ends it at once; it starts whole or not at all (a
port another printer holds ends it, naming the address), and a second run
into a folder keeps the first run's files."""
import contextlib
import os
import random
import signal
import socket
import stat
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.request

from PIL import Image

BUILD = os.environ.get("ZEKORA_BUILD_DIR", "build")
VP = os.path.join(BUILD, "zekora-virtual-printer")
RECEIPT = b"\x1b@\x1ba\x01Zekora\n\x1dV\x00"


@contextlib.contextmanager
def network_printer(out, *args):
    vp = subprocess.Popen([VP, "--profile", "zekora", "--out", out, "--tcp", "127.0.0.1:0", *args], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)
    try:
        port = int(vp.stdout.readline().rsplit(":", 1)[1])
        yield vp, port
    finally:
        if vp.poll() is None:
            vp.kill()
            vp.wait()
        vp.stdout.close()
        vp.stderr.close()


def transcript(out):
    with open(os.path.join(out, "transcript.txt"), encoding="utf-8") as f:
        return f.read().splitlines()


def connection_blocks(lines):
    """The transcript's lines by connection, in the order they were written."""
    blocks = []
    for line in lines:
        if line.startswith("# connection "):
            blocks.append([])
        if blocks:
            blocks[-1].append(line)
    return blocks


class OutputFolder(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def test_links_planted_in_the_folder_are_not_written_through(self):
        out = os.path.join(self.dir, "out")
        os.mkdir(out, 0o1777)
        os.chmod(out, 0o1777)  # shared, sticky, ours
        victims = {}
        for name in ("transcript.txt", "receipt-0001.png", ".receipt-0001.png.part-1"):
            victim = os.path.join(self.dir, "victim-" + name.strip("."))
            with open(victim, "w") as f:
                f.write("the victim's own file\n")
            os.symlink(victim, os.path.join(out, name))
            victims[victim] = "the victim's own file\n"
        r = subprocess.run([VP, "--profile", "zekora", "--out", out, "--input", "-"], input=RECEIPT, capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        for victim, content in victims.items():
            with open(victim) as f:
                self.assertEqual(f.read(), content)
        for name in ("transcript.txt", "receipt-0001.png"):
            self.assertTrue(stat.S_ISREG(os.lstat(os.path.join(out, name)).st_mode), name)

    def test_a_folder_others_can_write_to_is_refused(self):
        out = os.path.join(self.dir, "open")
        os.mkdir(out)
        os.chmod(out, 0o777)  # no sticky bit: others could replace our files
        r = subprocess.run([VP, "--profile", "zekora", "--out", out, "--input", "-"], input=RECEIPT, capture_output=True, timeout=60)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn(b"can be written by other users", r.stderr)
        self.assertEqual(os.listdir(out), [])

    def test_a_full_disk_is_a_failure_and_leaves_only_whole_pictures(self):
        disk = os.path.join(self.dir, "disk")
        os.mkdir(disk)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", disk], capture_output=True).returncode:
            self.skipTest("a small file system cannot be mounted here")
        try:
            # Receipts of noise: each PNG is large, so the disk fills early.
            noise = random.Random(7).randbytes(72 * 4000)
            job = b"".join(b"\x1d\x76\x30\x00\x48\x00\xa0\x0f" + noise + b"\x1dV\x00" for _ in range(12))
            r = subprocess.run([VP, "--profile", "zekora", "--out", disk, "--input", "-"], input=job, capture_output=True, timeout=120)
            self.assertNotEqual(r.returncode, 0)
            self.assertIn(b"some output could not be written", r.stderr)
            for name in os.listdir(disk):
                if name.endswith(".png"):
                    with Image.open(os.path.join(disk, name)) as im:
                        im.load()  # whole, or this raises
                    self.assertIn(("wrote %s/%s" % (disk, name)).encode(), r.stdout)
                else:
                    self.assertEqual(name, "transcript.txt")
            self.assertLess(sum(1 for n in os.listdir(disk) if n.endswith(".png")), 12)
        finally:
            subprocess.run(["umount", disk], capture_output=True)


    def test_a_second_run_keeps_the_first_runs_files_and_streams_are_private(self):
        out = os.path.join(self.dir, "runs")
        for run in (1, 2):
            r = subprocess.run([VP, "--profile", "zekora", "--out", out, "--keep-streams", "--input", "-"],
                               input=RECEIPT.replace(b"Zekora", b"run %d" % run), capture_output=True, timeout=60)
            self.assertEqual(r.returncode, 0, r.stderr)
        names = sorted(os.listdir(out))
        self.assertEqual(names, ["receipt-0001.png", "receipt-0002.png", "stream-0001.bin", "stream-0002.bin",
                                 "transcript.txt"])
        with open(os.path.join(out, "stream-0001.bin"), "rb") as f:
            self.assertIn(b"run 1", f.read(), "the first run's stream is kept")
        for name in ("stream-0001.bin", "stream-0002.bin"):
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(out, name)).st_mode), 0o600, name)
        lines = transcript(out)
        self.assertIn("# a new run: earlier files are kept, numbers go on", lines)
        self.assertEqual([l for l in lines if l.startswith("# receipt-")][0].split(":")[0], "# receipt-0001.png")
        self.assertEqual([l for l in lines if l.startswith("# receipt-")][-1].split(":")[0], "# receipt-0002.png")
        # The second run's stream replays into the same folder as the next job.
        r = subprocess.run([VP, "--profile", "zekora", "--out", out, "--replay", out], capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("receipt-0004.png", os.listdir(out))


class Starting(unittest.TestCase):
    """A printer starts whole or not at all, and SIGTERM ends it at every stage."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.out = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def start(self, *args):
        vp = subprocess.Popen([VP, "--out", self.out, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True)
        lines = []
        while True:
            line = vp.stdout.readline()
            if not line:
                break
            lines.append(line)
            if line.startswith("live view on "):
                break
        return vp, lines

    def test_a_second_printer_on_a_taken_port_exits_naming_it(self):
        first, lines = self.start("--tcp", "127.0.0.1:0", "--http", "127.0.0.1:0")
        try:
            tcp = lines[0].split()[2]
            http = lines[1].split()[3].rstrip("/")[len("http://"):]
            for args, address in ((["--tcp", tcp, "--http", "127.0.0.1:0"], tcp),
                                  (["--tcp", "127.0.0.1:0", "--http", http], http),
                                  (["--tcp", "127.0.0.1:0", "--tcp", tcp], tcp)):
                with self.subTest(args=args):
                    r = subprocess.run([VP, "--out", self.out, *args], capture_output=True, text=True, timeout=30)
                    self.assertNotEqual(r.returncode, 0)
                    self.assertIn("cannot listen on " + address, r.stderr)
                    self.assertNotIn("live view on", r.stdout)
            self.assertIsNone(first.poll(), "the first printer keeps serving")
            host, port = tcp.rsplit(":", 1)
            with socket.create_connection((host, int(port))) as s:
                s.sendall(RECEIPT)
            self.assertIn(b"Zekora", http_get("http://%s/api/wait?since=0&timeout=10000" % http))
        finally:
            first.terminate()
            self.assertEqual(first.wait(timeout=30), 0)
            first.stdout.close()
            first.stderr.close()

    def test_sigterm_ends_it_at_every_stage(self):
        # At once (loading its font), listening, and serving a connection.
        for stage in ("start", "listening", "serving"):
            with self.subTest(stage=stage):
                vp = subprocess.Popen([VP, "--out", self.out, "--tcp", "127.0.0.1:0", "--http", "127.0.0.1:0"],
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                held = None
                if stage != "start":
                    port = int(vp.stdout.readline().rsplit(":", 1)[1])
                    vp.stdout.readline()
                    if stage == "serving":
                        held = socket.create_connection(("127.0.0.1", port))
                        held.sendall(b"\x1b@half a receipt")
                vp.send_signal(signal.SIGTERM)
                try:
                    vp.wait(timeout=30)
                finally:
                    if vp.poll() is None:
                        vp.kill()
                    if held:
                        held.close()
                    vp.stdout.close()
                    vp.stderr.close()
                self.assertIn(vp.returncode, (0, -signal.SIGTERM))


def http_get(url):
    with urllib.request.urlopen(url, timeout=30) as answer:
        return answer.read()


class Budgets(unittest.TestCase):
    def test_paper_feeds_and_unknown_bytes_cost_bounded_output(self):
        with tempfile.TemporaryDirectory() as out:
            # About 1300 bytes: a line, then paper feeds asking for 110,000
            # dot rows, and a cut; a hundred such receipts.
            feeds = b"x\n" + b"\x1bJ\xff" * 433 + b"\x1dV\x00"
            start = time.monotonic()
            r = subprocess.run([VP, "--profile", "zekora", "--out", out, "--input", "-"], input=feeds * 100, capture_output=True, timeout=120)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertLess(time.monotonic() - start, 30)
            pictures = [n for n in os.listdir(out) if n.endswith(".png")]
            size = sum(os.path.getsize(os.path.join(out, n)) for n in pictures)
            self.assertLess(size, 4 << 20)
            lines = transcript(out)
            self.assertTrue(any("of them blank paper after the last dots: drawn with 2400" in l for l in lines))
            self.assertTrue(any("output budget spent" in l for l in lines))
            with Image.open(os.path.join(out, "receipt-0001.png")) as im:
                self.assertLess(im.height, 2600)
        with tempfile.TemporaryDirectory() as out:
            r = subprocess.run([VP, "--profile", "zekora", "--out", out, "--input", "-"], input=b"\x00" * (1 << 20), capture_output=True,
                               timeout=120)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertLess(os.path.getsize(os.path.join(out, "transcript.txt")), (16 << 20) + 4096)


class Network(unittest.TestCase):
    def send_receipts(self, port, count):
        errors = []

        def one(k):
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
                    s.sendall(b"\x1b@" + (b"client %03d line %d\n" % (k, 1)) + (b"client %03d line %d\n" % (k, 2)))
                    s.sendall(b"\x1dV\x00")
            except OSError as exc:
                errors.append(exc)

        threads = [threading.Thread(target=one, args=(k,)) for k in range(count)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        return errors

    def test_simultaneous_senders_are_all_drawn_in_their_own_order(self):
        for count in (50, 200):
            with self.subTest(count=count), tempfile.TemporaryDirectory() as out:
                with network_printer(out, "--jobs", str(count)) as (vp, port):
                    self.assertEqual(self.send_receipts(port, count), [])
                    self.assertEqual(vp.wait(timeout=120), 0)
                receipts = [n for n in os.listdir(out) if n.startswith("receipt-")]
                self.assertEqual(len(receipts), count)
                blocks = connection_blocks(transcript(out))
                self.assertEqual(len(blocks), count)
                seen = set()
                for block in blocks:
                    texts = [l for l in block if "client" in l]
                    self.assertEqual(len(texts), 2, block)
                    k = texts[0].split("client ")[1][:3]
                    self.assertIn("client %s line 1" % k, texts[0])
                    self.assertIn("client %s line 2" % k, texts[1])
                    seen.add(k)
                self.assertEqual(len(seen), count)

    def test_silent_and_answer_ignoring_clients_hold_no_one(self):
        with tempfile.TemporaryDirectory() as out:
            with network_printer(out, "--idle-timeout", "2") as (vp, port):
                silent = socket.create_connection(("127.0.0.1", port))
                silent.sendall(b"\x1b@")  # then nothing
                silent_since = time.monotonic()
                greedy = socket.socket()
                greedy.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                greedy.connect(("127.0.0.1", port))
                # Status requests whose answers it never reads: more answers
                # than the sockets' buffers hold, sent while the others print.
                pouring = threading.Thread(target=greedy.sendall, args=(b"\x1bv" * 12000000,))
                pouring.start()
                time.sleep(0.2)
                start = time.monotonic()
                self.assertEqual(self.send_receipts(port, 3), [])
                while time.monotonic() - start < 10:
                    if len([n for n in os.listdir(out) if n.startswith("receipt-")]) >= 3:
                        break
                    time.sleep(0.05)
                self.assertLess(time.monotonic() - start, 1.5, "the others waited")
                # The silent client is closed after the idle time-out.
                silent.settimeout(10)
                self.assertEqual(silent.recv(1), b"")
                self.assertGreaterEqual(time.monotonic() - silent_since, 2.0)
                self.assertLess(time.monotonic() - silent_since, 4.0)
                silent.close()
                pouring.join(60)
                greedy.close()
                vp.send_signal(signal.SIGTERM)
                self.assertEqual(vp.wait(timeout=5), 0)
            lines = transcript(out)
            self.assertTrue(any("idle for 2 s: the printer closed the connection" in l for l in lines))
            self.assertTrue(any("answers not read by the client: dropped" in l for l in lines))

    def test_sigterm_ends_it_within_a_second_under_a_heavy_stream(self):
        with tempfile.TemporaryDirectory() as out:
            with network_printer(out) as (vp, port):
                heavy = socket.create_connection(("127.0.0.1", port))
                picture = b"\x1d\x76\x30\x00\x48\x00\xff\x0f" + b"\x55" * (72 * 4095)
                stop = threading.Event()

                def pour():
                    try:
                        while not stop.is_set():
                            heavy.sendall(picture)
                    except OSError:
                        pass

                pourer = threading.Thread(target=pour)
                pourer.start()
                time.sleep(1.0)
                start = time.monotonic()
                vp.send_signal(signal.SIGTERM)
                vp.wait(timeout=10)
                self.assertLess(time.monotonic() - start, 1.0)
                stop.set()
                heavy.close()
                pourer.join()

    def test_a_probe_that_connects_and_closes_is_not_a_job(self):
        with tempfile.TemporaryDirectory() as out:
            with network_printer(out, "--jobs", "1") as (vp, port):
                socket.create_connection(("127.0.0.1", port)).close()
                time.sleep(0.3)
                self.assertIsNone(vp.poll())
                self.assertEqual(self.send_receipts(port, 1), [])
                self.assertEqual(vp.wait(timeout=30), 0)
            self.assertEqual(len(connection_blocks(transcript(out))), 1)


class SerialPort(unittest.TestCase):
    def test_an_existing_file_at_the_link_path_is_left_alone(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "precious.txt")
            with open(path, "w") as f:
                f.write("keep me\n")
            r = subprocess.run([VP, "--profile", "zekora", "--out", os.path.join(d, "out"), "--pty", path, "--jobs", "1"],
                               capture_output=True, timeout=30)
            self.assertEqual(r.returncode, 2)
            self.assertIn(b"is not a symbolic link", r.stderr)
            with open(path) as f:
                self.assertEqual(f.read(), "keep me\n")


if __name__ == "__main__":
    unittest.main()
