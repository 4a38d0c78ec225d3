"""A virtual printer for test suites: start ``zekora-virtual-printer`` on a
free loopback port, point the code under test at it, and assert on what it
printed, from its JSON API::

    from zekora.testing import VirtualPrinter

    def test_receipt():
        with VirtualPrinter() as printer:
            print_the_receipt(host="127.0.0.1", port=printer.port)   # the code under test
            job = printer.wait_job()
            assert "TOTAL 12.50" in job.text
            assert ("CODE128", "A1024") in job.barcodes
            assert "https://example.com/r/A1024" in job.qr_codes

The program is found through ``ZEKORA_VIRTUAL_PRINTER``, then the build
tree of a checkout, then ``PATH``. Nothing here needs the C library or a
compiler: only the program, and Python's standard library."""
from __future__ import annotations

import json
import os
import select
import shutil
import subprocess
import tempfile
import time
import urllib.error
import urllib.request
from typing import Dict, List, NamedTuple, Optional

__all__ = ["Job", "Symbol", "VirtualPrinter", "find_program"]


class Symbol(NamedTuple):
    """A barcode or 2D symbol a job printed."""
    symbology: str
    payload: str


class Job:
    """One connection's print job as the printer saw it."""

    def __init__(self, data: Dict, printer: "VirtualPrinter"):
        self.data = data
        self._printer = printer
        self.id: int = data["id"]
        self.printer_name: str = data["printer"]
        self.dialect: str = data["dialect"]
        self.profile: str = data["profile"]
        #: The lines of text printed, in order (UTF-8).
        self.text: List[str] = list(data["text"])
        self.barcodes: List[Symbol] = [Symbol(b["symbology"], b["payload"]) for b in data["barcodes"]]
        #: The QR codes' payloads.
        self.qr_codes: List[str] = [q["payload"] for q in data["qr_codes"]]
        #: Other 2D symbols: PDF417, MaxiCode, Micro QR, DataMatrix, Aztec.
        self.symbols: List[Symbol] = [Symbol(s["symbology"], s["payload"]) for s in data["symbols"]]
        self.pages: List[Dict] = list(data["pages"])
        self.transcript: List[str] = list(data.get("transcript", []))

    def png(self, page: int = 0) -> bytes:
        """The page's picture as a PNG file's bytes, one pixel a dot."""
        return self._printer._get(self.pages[page]["png"], raw=True)

    def __repr__(self) -> str:
        return "Job(%d, %s, %d page(s), text=%r)" % (self.id, self.dialect, len(self.pages), self.text[:3])


def find_program() -> str:
    """Where zekora-virtual-printer is: ZEKORA_VIRTUAL_PRINTER, the build
    tree of the checkout this package is in, or PATH."""
    named = os.environ.get("ZEKORA_VIRTUAL_PRINTER")
    if named:
        return named
    here = os.path.dirname(os.path.abspath(__file__))
    checkout = os.path.dirname(os.path.dirname(os.path.dirname(here)))  # <checkout>/bindings/python/zekora
    built = os.path.join(checkout, "build", "zekora-virtual-printer")
    if os.access(built, os.X_OK):
        return built
    found = shutil.which("zekora-virtual-printer")
    if not found:
        raise FileNotFoundError("zekora-virtual-printer not found: install Zekora's programs, or set "
                                "ZEKORA_VIRTUAL_PRINTER to the program")
    return found


class VirtualPrinter:
    """A network printer on 127.0.0.1 with a free port, and its JSON API.

    ``profile`` is ``"zekora"`` (the library's printers) or ``"generic"``
    (Epson-compatible ESC/POS, as other software sends it). ``port`` is the
    printer's TCP port (0: a free one); with ``keep_streams`` each job's
    bytes are kept in ``out`` as stream-NNNN.bin. ``model`` (a name of
    :func:`zekora.models`) plays that printer instead: its profile, paper
    width, code page numbers, Chinese mode at power-on and the status
    commands it answers. Use it as a context manager, or call :meth:`close`."""

    def __init__(self, profile: str = "zekora", status: int = 0, program: Optional[str] = None,
                 out: Optional[str] = None, start_timeout: float = 10.0, keep_streams: bool = False,
                 port: int = 0, model: Optional[str] = None):
        self._scratch = None if out else tempfile.TemporaryDirectory(prefix="zekora-vp-")
        self.out = out or self._scratch.name
        playing = ["--model", model] if model else ["--profile", profile]
        command = [program or find_program()] + playing + ["--status", str(status), "--tcp",
                   "127.0.0.1:%d" % port, "--http", "127.0.0.1:0", "--out", self.out]
        if keep_streams:
            command.append("--keep-streams")
        self._process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.host = "127.0.0.1"
        self.port = 0
        self.http = ""
        self._seen = 0
        try:
            self._read_addresses(start_timeout)
        except Exception:
            self.close()
            raise

    def _read_addresses(self, timeout: float) -> None:
        deadline = time.monotonic() + timeout
        pending = b""
        while not (self.port and self.http):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self._process.stdout], [], [], left)[0]:
                raise TimeoutError("the virtual printer did not start within %.0f s" % timeout)
            chunk = os.read(self._process.stdout.fileno(), 4096)
            if not chunk:
                raise RuntimeError("the virtual printer ended: " + self._process.stderr.read().decode(errors="replace"))
            pending += chunk
            for line in pending.decode(errors="replace").splitlines():
                if line.startswith("listening on "):
                    self.port = int(line.split()[2].rsplit(":", 1)[1])
                elif line.startswith("live view on "):
                    self.http = line.split()[3].rstrip("/")

    @property
    def address(self) -> str:
        """"127.0.0.1:PORT", for code that takes a host and a port."""
        return "%s:%d" % (self.host, self.port)

    @property
    def uri(self) -> str:
        """The printer's URI for the zekora tool and the CUPS backend."""
        return "zekora://net/" + self.address

    def _get(self, path: str, raw: bool = False, method: str = "GET", body: Optional[bytes] = None,
             timeout: float = 30.0):
        request = urllib.request.Request(self.http + path, data=body, method=method,
                                         headers={"Content-Type": "application/json"} if body else {})
        with urllib.request.urlopen(request, timeout=timeout) as r:
            data = r.read()
            if r.status == 204:
                return None
        return data if raw else json.loads(data)

    def jobs(self) -> List[Job]:
        """Every job kept, oldest first."""
        return [Job(self._get("/api/jobs/%d" % j["id"]), self) for j in self._get("/api/jobs?since=0")["jobs"]]

    def wait_job(self, timeout: float = 10.0) -> Job:
        """The next job not returned before, as soon as its connection ends;
        TimeoutError when none ends within ``timeout`` seconds."""
        data = self._get("/api/wait?since=%d&timeout=%d" % (self._seen, int(timeout * 1000)), timeout=timeout + 10)
        if data is None:
            raise TimeoutError("no print job within %.1f s" % timeout)
        self._seen = data["id"]
        return Job(data, self)

    def clear(self) -> None:
        """Forgets the jobs kept (their files stay in ``out``)."""
        self._get("/api/jobs", method="DELETE")

    @property
    def status(self) -> int:
        """The byte the printer answers to a status query."""
        return self._get("/api/printer")["status"]

    @status.setter
    def status(self, value: int) -> None:
        self._get("/api/status", method="PUT", body=json.dumps({"status": int(value)}).encode())

    def close(self) -> None:
        if self._process.poll() is None:
            self._process.terminate()
            try:
                self._process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
        for stream in (self._process.stdout, self._process.stderr):
            if stream:
                stream.close()
        if self._scratch:
            self._scratch.cleanup()
            self._scratch = None

    def __enter__(self) -> "VirtualPrinter":
        return self

    def __exit__(self, *exc) -> None:
        self.close()
