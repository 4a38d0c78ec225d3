#!/usr/bin/python3
"""The virtual printer's live page in a real browser: Debian's Chromium,
headless, driven through its DevTools protocol. A job printed over TCP
appears without a reload, drawn at the receipt's size; its transcript
unfolds; the status switch changes what the next status query answers; a
receipt whose text is markup and script shows as text. A screenshot is
kept as a test artefact (<build>/test-artefacts/vp-live-view.png), and
written to docs/ when ZEKORA_WRITE_DOCS is set.

ZEKORA_BUILD_DIR names the build with the virtual printer (default build)."""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import base64
import unittest
import urllib.request

import websocket

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
BUILD = os.environ.get("ZEKORA_BUILD_DIR", os.path.join(SOURCE, "build"))
VP = os.path.join(BUILD, "zekora-virtual-printer")
CHROMIUM = shutil.which("chromium")
# Two lines of a receipt (48 characters each at most).
HOSTILE = ["<script>window.pwned=1</script><b>bold</b>", "<img src=x onerror=\"window.pwned=2\">"]


class Browser:
    """A headless Chromium on a page, and DevTools calls into it."""

    def __init__(self, url):
        self.profile = tempfile.TemporaryDirectory()
        self.process = subprocess.Popen(
            [CHROMIUM, "--headless=new", "--disable-gpu", "--disable-dev-shm-usage",
             "--no-first-run", "--remote-debugging-port=0", "--remote-allow-origins=*",
             "--user-data-dir=" + self.profile.name, "--window-size=1100,900", url]
            # Chromium refuses to start as root with its sandbox on.
            + (["--no-sandbox"] if os.geteuid() == 0 else []),
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
            # Its own process group: its helpers end with it.
            start_new_session=True)
        port = None
        deadline = time.time() + 60
        while port is None and time.time() < deadline:
            line = self.process.stderr.readline()
            m = re.search(r"DevTools listening on ws://127\.0\.0\.1:(\d+)/", line)
            if m:
                port = int(m.group(1))
            elif not line and self.process.poll() is not None:
                break
        if port is None:
            raise RuntimeError("chromium did not start")
        threading.Thread(target=self.process.stderr.read, daemon=True).start()
        page = None
        while page is None and time.time() < deadline:
            with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port, timeout=10) as r:
                pages = [t for t in json.load(r) if t["type"] == "page" and t["url"].startswith(url)]
            page = pages[0] if pages else None
            time.sleep(0.1)
        self.ws = websocket.create_connection(page["webSocketDebuggerUrl"], timeout=30)
        self.next_id = 0

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            reply = json.loads(self.ws.recv())
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(reply["error"])
                return reply["result"]

    def js(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        return result["result"].get("value")

    def until(self, expression, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            value = self.js(expression)
            if value:
                return value
            time.sleep(0.1)
        raise AssertionError("never true in the page: " + expression)

    def close(self):
        """Ends Chromium and every helper process it started, then removes
        its profile: a helper still running may write there."""
        try:
            self.ws.close()
        finally:
            group = self.process.pid
            for sig in (signal.SIGTERM, signal.SIGKILL):
                try:
                    os.killpg(group, sig)
                except ProcessLookupError:
                    break
                try:
                    self.process.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    continue
                # The helpers of the group: gone once signalling it fails.
                deadline = time.time() + 20
                while time.time() < deadline:
                    try:
                        os.killpg(group, 0)
                    except ProcessLookupError:
                        break
                    time.sleep(0.05)
                else:
                    continue
                break
            self.profile.cleanup()


@unittest.skipIf(CHROMIUM is None, "no chromium")
class LivePage(unittest.TestCase):
    def setUp(self):
        self.out = tempfile.TemporaryDirectory()
        self.vp = subprocess.Popen([VP, "--profile", "zekora", "--tcp", "127.0.0.1:0", "--name", "receipts",
                                    "--http", "127.0.0.1:0", "--out", self.out.name], stdout=subprocess.PIPE,
                                   text=True)
        self.port = self.http = None
        while self.port is None or self.http is None:
            line = self.vp.stdout.readline()
            m = re.match(r"listening on 127\.0\.0\.1:(\d+)", line)
            self.port = int(m.group(1)) if m else self.port
            m = re.match(r"live view on (http://\S+)", line)
            self.http = m.group(1).rstrip("/") if m else self.http
        threading.Thread(target=self.vp.stdout.read, daemon=True).start()
        self.browser = Browser(self.http)

    def tearDown(self):
        try:
            self.browser.close()
        finally:
            self.vp.terminate()
            self.vp.wait(timeout=10)
            self.out.cleanup()

    def send(self, data, answer=0):
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as s:
            s.sendall(data)
            return s.recv(answer) if answer else None

    def test_the_page_follows_the_printer(self):
        b = self.browser
        b.until("document.readyState === 'complete' && document.getElementById('empty') !== null")
        with open(os.path.join(SOURCE, "tests", "fuzz", "vp-streams", "zekora-receipt.bin"), "rb") as f:
            self.send(f.read())
        # It appears without a reload, drawn at the receipt's width in dots.
        b.until("document.querySelectorAll('.job').length === 1")
        b.until("[...document.querySelectorAll('img.page')].every(i => i.complete && i.naturalWidth > 0)")
        self.assertEqual(b.js("document.querySelector('img.page').naturalWidth"), 576)
        self.assertEqual(b.js("document.querySelector('img.page').getBoundingClientRect().width"), 576)
        # The transcript unfolds.
        b.js("document.querySelector('details.transcript summary').click()")
        b.until("document.querySelector('details.transcript pre').textContent.includes('initialise')")

        # A receipt whose text is markup and script shows it as text.
        self.send(b"\x1b@" + "\n".join(HOSTILE).encode() + b"\n\x1bi")
        b.until("document.querySelectorAll('.job').length === 2")
        self.assertEqual(b.js("[...document.querySelector('.job').querySelectorAll('li.text')].map(l => l.textContent)"),
                         HOSTILE)
        self.assertIsNone(b.js("window.pwned === undefined ? null : window.pwned"))
        self.assertEqual(b.js("document.querySelectorAll('.printed script, .printed b, .printed img').length"), 0)

        # The status switch: paper out from the page, answered to the next query.
        self.assertEqual(self.send(b"\x1bv", 1), b"\x00")
        b.js("document.querySelector('input[data-bit=\"0\"]').click()")
        b.until("document.getElementById('status-byte').textContent === '0x01'")
        self.assertEqual(self.send(b"\x1bv", 1), b"\x01")
        b.js("document.querySelector('input[data-bit=\"0\"]').click()")
        b.until("document.getElementById('status-byte').textContent === '0x00'")

        # The clear button empties the page and the printer's list (once the
        # status queries' connections have ended).
        b.until("fetch('/api/printer').then(r => r.json()).then(p => p.last_id >= 4)")
        b.js("document.getElementById('clear').click()")
        b.until("document.querySelectorAll('.job').length === 0")
        with urllib.request.urlopen(self.http + "/api/jobs", timeout=10) as r:
            self.assertEqual(json.load(r)["jobs"], [])

        # A receipt and a label side by side, and the picture kept.
        with open(os.path.join(SOURCE, "tests", "fuzz", "vp-streams", "zekora-receipt.bin"), "rb") as f:
            self.send(f.read())
        self.send(b"SIZE 50 mm,30 mm\r\nCLS\r\nTEXT 20,20,\"3\",0,1,1,\"LABEL 42\"\r\n"
                  b"QRCODE 260,20,M,4,A,0,\"https://example.com/l/42\"\r\nBARCODE 20,70,\"128\",60,1,0,2,2,\"L-42\"\r\n"
                  b"PRINT 1\r\n")
        b.until("[...document.querySelectorAll('.job li.text')].some(l => l.textContent === 'LABEL 42')")
        self.assertEqual(b.js("[...document.querySelectorAll('.job')].filter(j => j.querySelector('img.page')).length"), 2)
        b.until("[...document.querySelectorAll('img.page')].every(i => i.complete && i.naturalWidth > 0)")
        shot = base64.b64decode(b.call("Page.captureScreenshot", format="png")["data"])
        artefacts = os.path.join(BUILD, "test-artefacts")
        os.makedirs(artefacts, exist_ok=True)
        with open(os.path.join(artefacts, "vp-live-view.png"), "wb") as f:
            f.write(shot)
        if os.environ.get("ZEKORA_WRITE_DOCS"):
            with open(os.path.join(SOURCE, "docs", "vp-live-view.png"), "wb") as f:
                f.write(shot)
        self.assertTrue(shot.startswith(b"\x89PNG"))


if __name__ == "__main__":
    unittest.main()
