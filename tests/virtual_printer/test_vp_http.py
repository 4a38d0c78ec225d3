#!/usr/bin/python3
"""The virtual printer's JSON API (--http) against the streams it prints:
the library's own (tests/fuzz/vp-streams/zekora-*) and third-party ones
(tests/virtual_printer/peers): the text a receipt printed is what was sent,
every symbol's payload is the encoder's; the long poll, status switching,
several named printers; and the hostile cases: 1,000 jobs within the
store's bound, 200 API clients and 50 printing connections at once, paths
outside the API, a 100 MB request body, a foreign Host or Origin (a page
rebinding its name to 127.0.0.1), 600 idle connections.

ZEKORA_BUILD_DIR names the build with the virtual printer (default build)."""
import glob
import http.client
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
BUILD = os.environ.get("ZEKORA_BUILD_DIR", os.path.join(SOURCE, "build"))
VP = os.path.join(BUILD, "zekora-virtual-printer")
PEERS = os.path.join(HERE, "peers")
with open(os.path.join(PEERS, "expected.json"), encoding="utf-8") as f:
    EXPECTED = json.load(f)
TEXT = re.compile(r'^\d{8} +\d+  .*?  (?:TEXT .*: )?text "(.*?)"(?: in (?:font|scalable)|$| \()')


class Printer:
    """The virtual printer with --http, and the ports it printed."""

    def __init__(self, *args, profile="zekora"):
        self.out = tempfile.TemporaryDirectory()
        self.process = subprocess.Popen([VP, "--profile", profile, "--out", self.out.name, "--http", "127.0.0.1:0",
                                         *args], stdout=subprocess.PIPE, text=True)
        self.ports, self.http = {}, None
        while self.http is None or len(self.ports) < args.count("--tcp"):
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError("the virtual printer ended")
            m = re.match(r"listening on 127\.0\.0\.1:(\d+)(?: as (.*))?$", line.strip())
            if m:
                self.ports[m.group(2) or "printer"] = int(m.group(1))
            m = re.match(r"live view on (http://\S+)/$", line.strip())
            if m:
                self.http = m.group(1)
        threading.Thread(target=self.process.stdout.read, daemon=True).start()

    def send(self, data, name=None):
        port = self.ports[name] if name else next(iter(self.ports.values()))
        with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
            s.sendall(data)

    def api(self, path, method="GET", body=None, timeout=30):
        request = urllib.request.Request(self.http + path, data=body, method=method)
        with urllib.request.urlopen(request, timeout=timeout) as r:
            data = r.read()
            return r.status, (json.loads(data) if r.headers.get("Content-Type", "").startswith("application/json")
                              else data)

    def wait(self, since, timeout_ms=10000):
        return self.api("/api/wait?since=%d&timeout=%d" % (since, timeout_ms), timeout=timeout_ms / 1000 + 10)

    def close(self):
        self.process.terminate()
        status = self.process.wait(timeout=60)
        self.out.cleanup()
        # Under the sanitizers a report ends the printer with another status.
        assert status == 0, "the virtual printer ended with status %d" % status


def printed_lines(transcript):
    return [m.group(1) for m in map(TEXT.match, transcript) if m]


class Api(unittest.TestCase):
    def setUp(self):
        self.printer = Printer("--tcp", "127.0.0.1:0")
        self.generic = Printer("--tcp", "127.0.0.1:0", profile="generic")

    def tearDown(self):
        self.printer.close()
        self.generic.close()

    def test_the_library_streams_come_back_as_data(self):
        for stream in sorted(glob.glob(os.path.join(SOURCE, "tests", "fuzz", "vp-streams", "zekora-*.bin"))):
            with self.subTest(stream=os.path.basename(stream)):
                last = self.printer.api("/api/printer")[1]["last_id"]
                with open(stream, "rb") as f:
                    self.printer.send(f.read())
                status, job = self.printer.wait(last)
                self.assertEqual(status, 200)
                self.assertEqual(job["profile"], "zekora")
                # The text lines hold every character the transcript says was printed, in order.
                self.assertEqual("".join(printed_lines(job["transcript"])).replace(" ", ""),
                                 "".join(job["text"]).replace(" ", "").replace("\n", ""))
                for k, page in enumerate(job["pages"]):
                    status, png = self.printer.api(page["png"])
                    self.assertTrue(png.startswith(b"\x89PNG"))
                    for mark in page["marks"]:
                        self.assertGreaterEqual(mark["x"], 0)
                        self.assertLessEqual(mark["x"] + mark["width"], page["width"])
                        self.assertLessEqual(mark["y"] + mark["height"], page["height"])

    def test_third_party_symbols_come_back_with_their_payloads(self):
        names = {"EAN-8": "EAN-8", "EAN-13": "EAN-13", "UPC-A": "UPC-A", "CODE-128": "CODE128", "CODE-39": "CODE39",
                 "QR-Code": "QR", "PDF417": "PDF417", "128": "CODE128", "EAN13": "EAN-13"}
        for name, what in EXPECTED.items():
            if "symbols" not in what:
                continue
            with self.subTest(stream=name):
                last = self.generic.api("/api/printer")[1]["last_id"]
                with open(os.path.join(PEERS, name + ".bin"), "rb") as f:
                    self.generic.send(f.read())
                _, job = self.generic.wait(last)
                got = {(s["symbology"], s["payload"]) for s in job["barcodes"] + job["qr_codes"] + job["symbols"]}
                got = {(names.get(k, k), v) for k, v in got}
                for symbol in what["symbols"]:
                    if symbol in what.get("as_picture", []):
                        continue  # sent as a picture: no symbol to report
                    kind, _, payload = symbol.partition(":")
                    gs1 = payload.startswith("GS1:")
                    payload = payload[4:] if gs1 else payload
                    if gs1:  # the element strings as their brackets show them
                        self.assertIn(("GS1-128", "(01)" + payload[2:]), got, job["barcodes"])
                    else:
                        self.assertIn((names[kind], payload.strip("*")), got, (symbol, got))

    def test_third_party_text_comes_back_as_sent(self):
        for name, what in EXPECTED.items():
            if "text" not in what or name.startswith("tspl"):
                continue
            with self.subTest(stream=name):
                last = self.generic.api("/api/printer")[1]["last_id"]
                with open(os.path.join(PEERS, name + ".bin"), "rb") as f:
                    self.generic.send(f.read())
                _, job = self.generic.wait(last)
                lines = [" ".join(t.split()) for t in job["text"]]
                for line in what["text"]:
                    self.assertTrue(any(line in l for l in lines), (line, lines))

    def test_every_kind_of_mark(self):
        stream = (b"\x1b@\x1b!\x08bold\n\x1b!\x00\x1bp\x00\x32\xfa\x1bB\x02\x01"
                  b"\x1dv0\x00\x01\x00\x08\x00" + b"\xff" * 8 + b"\x1dk\x49\x05{BAB1\x1dVA\x10")
        last = self.generic.api("/api/printer")[1]["last_id"]
        self.generic.send(stream)
        _, job = self.generic.wait(last)
        marks = job["pages"][0]["marks"]
        kinds = [m["kind"] for m in marks]
        for kind in ("text", "pulse", "beep", "picture", "barcode", "cut"):
            self.assertIn(kind, kinds)
        text = next(m for m in marks if m["kind"] == "text")
        self.assertEqual((text["text"], text["style"], text["x"], text["height"]), ("bold", "bold", 0, 24))
        picture = next(m for m in marks if m["kind"] == "picture")
        self.assertEqual((picture["width"], picture["height"]), (8, 8))
        self.assertEqual(job["barcodes"], [{"page": 0, "payload": "AB1", "symbology": "CODE128"}])

    def test_long_poll_returns_as_a_job_ends_and_times_out_without_one(self):
        last = self.printer.api("/api/printer")[1]["last_id"]
        t0 = time.monotonic()
        status, _ = self.printer.wait(last, 600)
        self.assertEqual(status, 204)
        self.assertGreaterEqual(time.monotonic() - t0, 0.5)
        result = {}
        waiter = threading.Thread(target=lambda: result.update(r=self.printer.wait(last, 20000)))
        waiter.start()
        time.sleep(0.3)
        self.printer.send(b"\x1b@long poll\n")
        waiter.join(15)
        self.assertFalse(waiter.is_alive(), "the long poll did not return when the job ended")
        self.assertEqual(result["r"][1]["text"], ["long poll"])

    def test_the_status_answer_switches_and_jobs_clear(self):
        self.assertEqual(self.printer.api("/api/status", "PUT", b'{"status": 5}')[1]["status"], 5)
        port = next(iter(self.printer.ports.values()))
        with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
            s.sendall(b"\x1bv")
            self.assertEqual(s.recv(1), b"\x05")
        with self.assertRaises(urllib.error.HTTPError) as e:
            self.printer.api("/api/status", "PUT", b'{"status": 300}')
        self.assertEqual(e.exception.code, 400)
        self.printer.api("/api/jobs", "DELETE")
        self.assertEqual(self.printer.api("/api/jobs")[1]["jobs"], [])

    def test_kept_streams_replay_as_the_same_jobs(self):
        with tempfile.TemporaryDirectory() as kept:
            with open(os.path.join(SOURCE, "tests", "fuzz", "vp-streams", "zekora-label.bin"), "rb") as f:
                label = f.read()
            subprocess.run([VP, "--profile", "zekora", "--keep-streams", "--out", kept, "--input", "-"], input=label,
                           check=True, capture_output=True, timeout=60)
            with open(os.path.join(kept, "stream-0001.bin"), "rb") as f:
                self.assertEqual(f.read(), label)
            p = Printer("--replay", kept)
            try:
                _, job = p.wait(0)
                self.assertEqual(job["dialect"], "TSPL")
                self.assertEqual(job["bytes"], len(label))
                self.assertIn("SKU-0001", {b["payload"] for b in job["barcodes"]})
            finally:
                p.close()

    def test_named_printers_side_by_side(self):
        p = Printer("--tcp", ":0", "--name", "receipts", "--tcp", "127.0.0.1:0", "--name", "labels")
        try:
            self.assertEqual(sorted(p.ports), ["labels", "receipts"])
            p.send(b"\x1b@receipt\n", "receipts")
            _, a = p.wait(0)
            p.send(b"SIZE 20 mm,10 mm\r\nCLS\r\nTEXT 0,0,\"3\",0,1,1,\"label\"\r\nPRINT 1\r\n", "labels")
            _, b = p.wait(a["id"])
            self.assertEqual((a["printer"], a["dialect"]), ("receipts", "ESC/POS"))
            self.assertEqual((b["printer"], b["dialect"], b["text"]), ("labels", "TSPL", ["label"]))
        finally:
            p.close()


class Refusals(unittest.TestCase):
    def test_bad_options_and_what_cannot_be_served_are_refused_with_a_reason(self):
        with socket.socket() as busy, tempfile.TemporaryDirectory() as empty:
            busy.bind(("127.0.0.1", 0))
            busy.listen(1)
            port = busy.getsockname()[1]
            cases = [
                (["--profile", "epson", "--input", "-"], 2, "--profile must be zekora or generic"),
                (["--name", "x" * 65, "--input", "-"], 2, "--name must be 1 to 64 characters"),
                (["--http", "127.0.0.1:99999", "--input", "-"], 2, "the port must be a number"),
                (["--http", "127.0.0.1:%d" % port, "--input", "-"], 1, "cannot listen on 127.0.0.1:%d" % port),
                (["--replay", empty], 1, "no stream-*.bin in"),
                (["--tcp", "127.0.0.1:0", "--replay", empty], 2, "give one of"),
            ]
            for args, status, why in cases:
                with self.subTest(args=args[:2]):
                    r = subprocess.run([VP, "--out", empty, *args], input=b"", capture_output=True, timeout=30)
                    self.assertEqual(r.returncode, status, r.stderr)
                    self.assertIn(why, r.stderr.decode())

    def test_a_status_body_that_is_no_json_is_refused(self):
        p = Printer("--tcp", "127.0.0.1:0")
        try:
            for body in (b"not json", b"{\"status\": \"1\"}", b"[1]"):
                with self.subTest(body=body), self.assertRaises(urllib.error.HTTPError) as e:
                    p.api("/api/status", "PUT", body)
                self.assertEqual(e.exception.code, 400)
            self.assertEqual(p.api("/api/printer")[1]["status"], 0)
        finally:
            p.close()


class Hostile(unittest.TestCase):
    def setUp(self):
        self.printer = Printer("--tcp", "127.0.0.1:0")

    def tearDown(self):
        self.printer.close()

    def test_a_thousand_jobs_stay_within_the_bound(self):
        port = next(iter(self.printer.ports.values()))
        for k in range(1000):
            with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
                s.sendall(b"\x1b@job %d\n" % k)
        deadline = time.time() + 60
        while self.printer.api("/api/printer")[1]["last_id"] < 1000 and time.time() < deadline:
            time.sleep(0.2)
        info = self.printer.api("/api/printer")[1]
        self.assertEqual(info["last_id"], 1000)
        self.assertLessEqual(info["jobs"], info["most_jobs"])
        self.assertLessEqual(info["bytes"], info["most_bytes"])
        jobs = self.printer.api("/api/jobs")[1]["jobs"]
        self.assertEqual(jobs[-1]["text"], ["job 999"])
        self.assertEqual(len(jobs), info["most_jobs"])

    def test_200_api_clients_and_50_printing_connections_at_once(self):
        port = next(iter(self.printer.ports.values()))
        errors, answers = [], []

        def client(k):
            try:
                status, body = self.printer.api("/api/jobs", timeout=60)
                answers.append(status)
            except Exception as e:  # noqa: BLE001 - every failure is reported
                errors.append(repr(e))

        def printing(k):
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
                    s.sendall(b"\x1b@client %d\n" % k)
            except Exception as e:  # noqa: BLE001
                errors.append(repr(e))

        threads = [threading.Thread(target=client, args=(k,)) for k in range(200)]
        threads += [threading.Thread(target=printing, args=(k,)) for k in range(50)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(90)
        self.assertEqual(errors, [])
        self.assertEqual(answers, [200] * 200)
        deadline = time.time() + 30
        while self.printer.api("/api/printer")[1]["last_id"] < 50 and time.time() < deadline:
            time.sleep(0.2)
        texts = sorted(j["text"][0] for j in self.printer.api("/api/jobs")[1]["jobs"])
        self.assertEqual(texts, sorted("client %d" % k for k in range(50)))

    def test_paths_outside_the_api_and_huge_bodies_are_refused(self):
        host, port = self.printer.http[len("http://"):].split(":")
        for path in ("/../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "//etc/passwd", "/api/jobs/../../x",
                     "/api/jobs/1/pages/../../../etc/passwd", "/etc/passwd", "/api/jobs/99/pages/0.png"):
            with self.subTest(path=path):
                c = http.client.HTTPConnection(host, int(port), timeout=10)
                c.request("GET", path)
                self.assertEqual(c.getresponse().status, 404)
                c.close()
        # A 100 MB body is refused on its header, before it is sent.
        c = http.client.HTTPConnection(host, int(port), timeout=10)
        c.putrequest("PUT", "/api/status")
        c.putheader("Content-Length", str(100 << 20))
        c.endheaders()
        t0 = time.monotonic()
        self.assertEqual(c.getresponse().status, 413)
        self.assertLess(time.monotonic() - t0, 5)
        c.close()


def raw_request(address, request, timeout=10, source=None):
    """Sends `request` as it is; the status code of the answer."""
    with socket.create_connection(address, timeout=timeout, source_address=source) as s:
        s.sendall(request)
        answer = b""
        while b"\r\n" not in answer:
            chunk = s.recv(4096)
            if not chunk:
                break
            answer += chunk
    return int(answer.split(b" ", 2)[1]) if answer.startswith(b"HTTP/") else None


class Visitors(unittest.TestCase):
    """A web page that rebinds its name to 127.0.0.1, and idle connections."""

    def setUp(self):
        self.printer = Printer("--tcp", "127.0.0.1:0", "--http-host", "printer.test")
        host, port = self.printer.http[len("http://"):].split(":")
        self.address = (host, int(port))
        self.printer.send(b"\x1b@Card 4111 1111 1111 1111\n")
        self.printer.wait(0)

    def tearDown(self):
        self.printer.close()

    def test_a_foreign_host_reads_and_clears_nothing(self):
        port = self.address[1]
        cases = [(b"GET /api/jobs", b"evil.example", None, 400), (b"GET /", b"evil.example:%d" % port, None, 400),
                 (b"DELETE /api/jobs", b"evil.example", b"http://evil.example", 400),
                 (b"DELETE /api/jobs", b"127.0.0.1:%d" % port, b"http://evil.example", 403),
                 (b"PUT /api/status", b"localhost:%d" % port, b"http://evil.example:%d" % port, 403),
                 (b"GET /api/jobs", b"127.0.0.1:1", None, 400),
                 (b"GET /api/jobs", b"127.0.0.1:%d" % port, None, 200),
                 (b"GET /api/jobs", b"localhost:%d" % port, b"http://evil.example", 200),
                 (b"GET /api/jobs", b"PRINTER.test:%d" % port, None, 200)]
        for line, host, origin, want in cases:
            with self.subTest(line=line, host=host, origin=origin):
                request = line + b" HTTP/1.1\r\nHost: " + host + b"\r\n"
                if origin:
                    request += b"Origin: " + origin + b"\r\n"
                request += b"Content-Length: 0\r\nConnection: close\r\n\r\n"
                self.assertEqual(raw_request(self.address, request), want)
        jobs = self.printer.api("/api/jobs")[1]["jobs"]
        self.assertEqual([j["text"] for j in jobs], [["Card 4111 1111 1111 1111"]], "the job is still there")

    def test_600_idle_connections_stop_neither_the_api_nor_printing(self):
        # From another loopback address, as another client would.
        idle = []
        try:
            for _ in range(600):
                s = socket.socket()
                s.bind(("127.0.0.2", 0))
                s.connect(self.address)
                idle.append(s)
            # An idle connection past the client's bound is turned away.
            turned_away = 0
            for s in idle[-50:]:
                s.settimeout(30)
                try:
                    turned_away += s.recv(100).startswith(b"HTTP/1.1 503")
                except OSError:
                    pass
            self.assertGreater(turned_away, 0)
            status, _ = self.printer.api("/api/printer", timeout=10)
            self.assertEqual(status, 200)
            self.printer.send(b"\x1b@while idle connections wait\n")
            job = self.printer.wait(1)[1]
            self.assertEqual(job["text"], ["while idle connections wait"])
            self.assertEqual(self.printer.api("/api/jobs", timeout=10)[0], 200)
        finally:
            for s in idle:
                s.close()


if __name__ == "__main__":
    unittest.main()
