#!/usr/bin/python3
"""zekora-printer-app against virtual printers, everything on loopback.

The application is started by this test under a name of its own (so its
command-line socket is its own), with TLS off, its own state, spool and
log; printers are added with its `add` sub-command and zekora://net URIs
of virtual printers started here; jobs go in through ipptool, and through
a private cupsd queue made with `lpadmin -m everywhere`.

What is checked:
- PNG (bi-level: dot for pixel, in both ESC/POS dialects), JPEG (a grey photo: error diffusion, the
  same dots as Pillow's), a two-page PDF (Poppler's own raster of the
  pages, pdftoppm -gray, reduced by the same rule, dot for dot, both pages
  on one receipt),
  PWG raster, text (ASCII, accented Latin, Chinese, a character GBK lacks)
  read back from the printer's record, raw ESC/POS and raw TSPL sent as
  application/octet-stream and arriving unchanged, and the barcode and QR
  code of a PDF read back by zbarimg;
- label jobs on 40 x 30 and 100 x 150 mm media: SIZE, GAP, DENSITY, SPEED
  and PRINT 1,n as chosen;
- paper out holds the job with media-empty shown and prints it once when
  paper is back; a printer that refuses connections shows offline and the
  job prints once it is back; five clients sending 20 jobs each at once;
- hostile documents, and a printer that resets the connection mid-job,
  end the job aborted with a reason while the server keeps serving,
  within a memory bound;
- the server listens only where it is told, and every address it sends to
  or connects to is a loopback one (strace).

Exits 77 (skipped) with the reason when a tool it needs is missing.
"""
import glob
import math
import io
import os
import pwd
import random
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import textwrap
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("ZEKORA_SOURCE_DIR", os.path.join(HERE, "..", ".."))
BUILD = os.environ.get("ZEKORA_BUILD_DIR", os.path.join(SOURCE, "build"))
sys.path.insert(0, os.path.join(SOURCE, "bindings", "python"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))

from private_cupsd import PrivateCupsd, free_port, skip, tool, wait_for  # noqa: E402

try:
    import numpy as np
    from PIL import Image, ImageDraw
except ImportError as exc:
    skip("numpy and Pillow are needed: %s" % exc)

from zekora.testing import VirtualPrinter  # noqa: E402

APP = os.path.join(BUILD, "zekora-printer-app")
VP = os.path.join(BUILD, "zekora-virtual-printer")
GS = "/usr/bin/gs"
DPI = 203
RECEIPT_WIDTH = 576   # dots of an 80 mm printer
MEDIA_WIDTH = 639     # 80 mm at 203 dpi
failures = []


def check(condition, message):
    print(("ok: " if condition else "FAIL: ") + message, flush=True)
    if not condition:
        failures.append(message)
    return condition


# ---------------------------------------------------------------------------
# The application and IPP.

class App:
    def __init__(self, root, strace=False, tag="", name=None, options=(), runner=(), env=None, cli_runner=None):
        self.root = root
        os.makedirs(root, exist_ok=True)
        self.port = free_port()
        # The name and the port make the control socket: each server its own.
        self.name = name or "zkpa-test-%d%s%s" % (os.getpid(), "-traced" if strace else "", tag)
        self.runner = list(runner)  # a command the server runs under (setpriv ...)
        self.cli_runner = self.runner if cli_runner is None else list(cli_runner)  # and the sub-commands
        self.program = os.path.join(root, self.name)
        if not os.path.lexists(self.program):  # a restart in the same root keeps it
            os.symlink(APP, self.program)
        self.log = os.path.join(root, "app.log")
        self.trace = os.path.join(root, "strace.log") if strace else None
        command = [self.program, "server", "-o", "listen-hostname=127.0.0.1", "-o", "server-port=%d" % self.port,
                   "-o", "state-file=" + os.path.join(root, "state"), "-o",
                   "spool-directory=" + os.path.join(root, "spool"), "-o", "log-file=" + self.log,
                   "-o", "log-level=info", "-o", "server-options=no-tls"] + list(options)
        command = self.runner + command
        if self.trace:
            command = ["strace", "-f", "-qq", "-e", "trace=connect,sendto,sendmsg,bind", "-o", self.trace] + command
        # PAPPL's command-line client keeps an option array to the end
        # (in libcups), which the leak checker of a sanitizer build reports.
        self.env = dict(env or os.environ, TMPDIR=root,
                        LSAN_OPTIONS="suppressions=" + os.path.join(HERE, "lsan.supp"))
        if strace:  # the leak checker of a sanitizer build cannot run under ptrace
            self.env["ASAN_OPTIONS"] = "detect_leaks=0:halt_on_error=1:exitcode=66"
        self.output = os.path.join(root, "server-output.txt")  # a sanitizer's report, if any
        with open(self.output, "wb") as out:
            self.proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=out, env=self.env)
        if not wait_for(self.listening, 15):
            self.stop()
            skip("the application did not start: " + self.tail())

    def listening(self):
        try:
            socket.create_connection(("127.0.0.1", self.port), timeout=0.5).close()
            return True
        except OSError:
            return False

    def cli(self, subcommand, *args):
        # The server of this port: each instance its own control socket.
        return subprocess.run(self.cli_runner + [self.program, subcommand, "-o", "server-port=%d" % self.port] + list(args),
                              capture_output=True, text=True, timeout=30, env=self.env)

    def add(self, name, driver, uri):
        r = self.cli("add", "-d", name, "-m", driver, "-v", uri)
        if not check(r.returncode == 0, "add printer %s (%s)" % (name, driver)):
            print(r.stdout, r.stderr)

    def uri(self, printer):
        return "ipp://127.0.0.1:%d/ipp/print/%s" % (self.port, printer)

    def tail(self, lines=60):
        try:
            with open(self.log, errors="replace") as f:
                return "\n".join(f.read().splitlines()[-lines:])
        except OSError:
            return ""

    def pid(self):
        # The server itself (strace is its parent when traced).
        if not self.trace:
            return self.proc.pid
        out = subprocess.run(["pgrep", "-f", "-x", ".*%s server .*" % re.escape(self.program)],
                             capture_output=True, text=True).stdout.split()
        return int(out[-1]) if out else self.proc.pid

    def stop(self):
        if self.proc.poll() is None:
            self.cli("shutdown")
            try:
                self.proc.wait(timeout=75)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def ipp(uri, operation, attributes=(), job_attributes=(), document=None, timeout=60, user="zekora-test"):
    """One IPP request through ipptool; returns (status, {name: [values]})."""
    lines = ["{", "OPERATION %s" % operation, "GROUP operation-attributes-tag",
             "ATTR charset attributes-charset utf-8", "ATTR naturalLanguage attributes-natural-language en",
             "ATTR uri %s $uri" % ("system-uri" if uri.endswith("/ipp/system") else "printer-uri"),
             "ATTR name requesting-user-name %s" % user]
    lines += ["ATTR %s" % a for a in attributes]
    if job_attributes:
        lines.append("GROUP job-attributes-tag")
        lines += ["ATTR %s" % a for a in job_attributes]
    if document:
        lines.append('FILE "%s"' % document)
    lines.append("}")
    with tempfile.NamedTemporaryFile("w", suffix=".test", delete=False) as f:
        f.write("\n".join(lines) + "\n")
        test = f.name
    try:
        out = subprocess.run(["ipptool", "-T", "30", "-tv", uri, test], capture_output=True, timeout=timeout).stdout
        out = out.decode("utf-8", errors="replace")
    finally:
        os.unlink(test)
    status = re.search(r"status-code = (\S+)", out)
    values = {}
    for m in re.finditer(r"^\s+([a-z0-9-]+) \([^)]*\) = (.*)$", out, re.M):
        values.setdefault(m.group(1), []).append(m.group(2))
    if not status or status.group(1) != "successful-ok":
        # What ipptool saw, for the message of a check that fails.
        values["ipptool-said"] = [l.strip() for l in out.splitlines()[-6:] if l.strip()]
    return (status.group(1) if status else "no-answer"), values


def print_job(app, printer, path, fmt, *job_attributes):
    status, values = ipp(app.uri(printer), "Print-Job", ["mimeMediaType document-format %s" % fmt],
                         job_attributes, document=path)
    job = int(values["job-id"][0]) if "job-id" in values else None
    if status != "successful-ok":
        print("  Print-Job to %s: %s" % (printer, " | ".join(values.get("ipptool-said", []))), flush=True)
    return status, job


def job_state(app, printer, job, user="zekora-test"):
    _, v = ipp(app.uri(printer), "Get-Job-Attributes", ["integer job-id %d" % job], user=user)
    return (v.get("job-state", ["?"])[0], ",".join(v.get("job-state-reasons", [])),
            " ".join(v.get("job-state-message", [])))


def wait_job_end(app, printer, job, seconds=60, user="zekora-test"):
    deadline = time.monotonic() + seconds
    state = ("?", "", "")
    while time.monotonic() < deadline:
        state = job_state(app, printer, job, user)
        if state[0] in ("completed", "aborted", "canceled"):
            return state
        time.sleep(0.2)
    return state


def printer_reasons(app, printer):
    _, v = ipp(app.uri(printer), "Get-Printer-Attributes",
               ["keyword requested-attributes printer-state-reasons,printer-state"])
    return ",".join(v.get("printer-state-reasons", [])) + " " + ",".join(v.get("printer-state", []))


def printed_jobs(vp, timeout=20, count=1):
    """The next `count` jobs of the virtual printer that printed something
    (a status query of the application alone is a job that printed nothing)."""
    got = []
    deadline = time.monotonic() + timeout
    while len(got) < count and time.monotonic() < deadline:
        try:
            job = vp.wait_job(timeout=max(0.5, deadline - time.monotonic()))
        except TimeoutError:
            break
        if job.pages or job.text:
            got.append(job)
    return got


def dots(png_bytes):
    return np.array(Image.open(io.BytesIO(png_bytes)).convert("L")) < 128


# ---------------------------------------------------------------------------
# Independent references: Ghostscript's raster of a PDF and Pillow's
# reduction of it, by the rule the drivers use.

def trim_and_centre(grey, width=RECEIPT_WIDTH):
    rows = np.where((grey != 255).any(axis=1))[0]
    grey = grey[rows[0]:rows[-1] + 1] if len(rows) else grey[:0]
    if grey.shape[1] >= width:
        left = (grey.shape[1] - width) // 2
        return grey[:, left:left + width]
    out = np.full((grey.shape[0], width), 255, np.uint8)
    left = (width - grey.shape[1]) // 2
    out[:, left:left + grey.shape[1]] = grey
    return out


def reduce(grey):
    """Threshold for a page of black and white, else Floyd-Steinberg."""
    if np.isin(grey, (0, 255)).all():
        return grey < 128
    return np.array(Image.fromarray(grey).convert("1")) == 0


def in_bands(page_dots):
    """A page as the library's band printer prints it: 24-dot bands, the
    last one filled up with blank rows."""
    pad = -page_dots.shape[0] % 24
    return np.vstack([page_dots, np.zeros((pad, page_dots.shape[1]), bool)])


def ghostscript_pages(pdf, width=None, height=None):
    """Ghostscript's grey raster of each page at the printer's resolution:
    fitted into width x height, or at the page's own size."""
    out = tempfile.mkdtemp()
    fit = ["-g%dx%d" % (width, height), "-dFIXEDMEDIA", "-dPDFFitPage"] if width else []
    try:
        subprocess.run([GS, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw", "-r%d" % DPI] + fit +
                       ["-sOutputFile=%s/p%%03d.pgm" % out, pdf], check=True)
        return [np.array(Image.open(p)) for p in sorted(glob.glob(out + "/p*.pgm"))]
    finally:
        shutil.rmtree(out)


def poppler_pages(pdf, box=None):
    """Poppler's grey raster of each page (pdftoppm -gray): at the page's own
    size at the printer's resolution, or fitted into box = (width, height)
    dots with its proportions kept (each side the page's side times the
    scale, rounded down) and centred in the box, as a label is."""
    out = tempfile.mkdtemp()
    try:
        size = []
        if box:
            info = subprocess.run(["pdfinfo", "-box", pdf], capture_output=True, text=True, check=True).stdout
            x0, y0, x1, y1 = map(float, re.search(r"MediaBox:\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)", info).groups())
            w, h = x1 - x0, y1 - y0
            scale = min(box[0] / w, box[1] / h)
            fitted = [max(1, min(most, math.floor(side * scale + 1e-6))) for side, most in ((w, box[0]), (h, box[1]))]
            size = ["-scale-to-x", str(fitted[0]), "-scale-to-y", str(fitted[1])]
        else:
            size = ["-r", str(DPI)]
        subprocess.run(["pdftoppm", "-gray"] + size + [pdf, out + "/p"], check=True)
        pages = [np.array(Image.open(p)) for p in sorted(glob.glob(out + "/p*.pgm"))]
        if box:
            placed = []
            for page in pages:
                canvas = np.full((box[1], box[0]), 255, np.uint8)
                top, left = (box[1] - page.shape[0]) // 2, (box[0] - page.shape[1]) // 2
                canvas[top:top + page.shape[0], left:left + page.shape[1]] = page
                placed.append(canvas)
            pages = placed
        return pages
    finally:
        shutil.rmtree(out)


def handmade_pdf(path, media_box, content=b"0 0 m 1000 1000 l S"):
    """A one-page PDF written byte by byte, for pages no PDF writer makes."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents 4 0 R >>" % media_box,
               b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content)]
    out, offsets = b"%PDF-1.4\n", []
    for i, body in enumerate(objects):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (i + 1, body)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def difference(got, want):
    """Where two dot planes differ, for the failure message."""
    if got.shape != want.shape:
        return "shapes %s and %s" % (got.shape, want.shape)
    ys, xs = np.nonzero(got != want)
    return "%d dots differ, first at row %d column %d" % (len(ys), ys[0], xs[0]) if len(ys) else "none differ"


def make_pdf(path, pages, size_pt):
    """A PDF written by Ghostscript from PostScript: each page a list of
    PostScript drawing lines."""
    ps = ["%!PS", "<< /PageSize [%g %g] >> setpagedevice" % size_pt]
    for page in pages:
        ps += page + ["showpage"]
    src = path + ".ps"
    with open(src, "w") as f:
        f.write("\n".join(ps) + "\n")
    subprocess.run([GS, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + path, src],
                   check=True)
    os.unlink(src)


MM = 72 / 25.4


def invoice_pdf(path):
    make_pdf(path, [
        ["/Helvetica-Bold findfont 16 scalefont setfont", "12 520 moveto (INVOICE 2026-42) show",
         "/Helvetica findfont 11 scalefont setfont", "12 490 moveto (Coffee beans 1 kg      18.90) show",
         "12 470 moveto (Grinder               49.00) show", "12 420 moveto 180 0 rlineto 0 -30 rlineto "
         "-180 0 rlineto closepath fill"],
        ["/Helvetica findfont 11 scalefont setfont", "12 520 moveto (page 2: TOTAL 67.90) show",
         "0.5 setgray 12 470 moveto 100 0 rlineto 0 -30 rlineto -100 0 rlineto closepath fill"],
    ], (80 * MM, 200 * MM))


# ---------------------------------------------------------------------------
# The checks.

def kept_stream_with(vp, data):
    """The bytes of the kept connection that carried `data`."""
    for path in sorted(glob.glob(os.path.join(vp.out, "stream-*.bin")), reverse=True):
        with open(path, "rb") as f:
            kept = f.read()
        if data in kept:
            return kept
    return b""


def check_documents(app, vp, vp_label, work):
    # A bi-level PNG at the printer's resolution: dot for pixel, trimmed.
    im = Image.new("L", (560, 260), 255)
    d = ImageDraw.Draw(im)
    d.rectangle((10, 30, 200, 120), fill=0)
    d.ellipse((260, 40, 400, 200), fill=0)
    d.text((20, 180), "BI-LEVEL PNG", fill=0)
    png = os.path.join(work, "bilevel.png")
    im.save(png, dpi=(DPI, DPI))  # 8-bit grey, black and white only
    status, job = print_job(app, "receipt", png, "image/png")
    state = wait_job_end(app, "receipt", job)
    jobs = printed_jobs(vp)
    if check(state[0] == "completed" and jobs, "a PNG job completes and prints (%s)" % (state,)):
        want = trim_and_centre(np.array(im.convert("1").convert("L")))
        got = dots(jobs[0].png())
        got = got[:want.shape[0]]
        check(got.shape[1] == RECEIPT_WIDTH and (got == (want < 128)).all(),
              "the PNG prints dot for pixel, %d rows after trimming (%s)" % (want.shape[0], difference(got, want < 128)))
        # The same picture as a 1-bit PNG.
        png1 = os.path.join(work, "bilevel-1bit.png")
        im.convert("1").save(png1, dpi=(DPI, DPI))
        status, job = print_job(app, "receipt", png1, "image/png")
        wait_job_end(app, "receipt", job)
        again = printed_jobs(vp)
        same = again and (dots(again[0].png())[:want.shape[0]] == (want < 128)).all()
        check(same, "a 1-bit PNG prints the same dots")

    # A grey photo as JPEG: error diffusion. Decoders differ by a grey level
    # here and there, which moves diffused dots, so the check is on the
    # tone: the dot density of each 8 x 8 block against the photo's grey.
    y, x = np.mgrid[0:240, 0:576]
    photo = (128 + 100 * np.sin(x / 37.0) * np.cos(y / 23.0)).astype(np.uint8)
    jpg = os.path.join(work, "photo.jpg")
    Image.fromarray(photo).save(jpg, quality=95, dpi=(DPI, DPI))
    status, job = print_job(app, "receipt", jpg, "image/jpeg")
    state = wait_job_end(app, "receipt", job)
    jobs = printed_jobs(vp)
    if check(state[0] == "completed" and jobs, "a JPEG job completes and prints"):
        decoded = np.array(Image.open(jpg).convert("L"))
        got = dots(jobs[0].png())[:240]
        density = got.reshape(30, 8, 72, 8).mean(axis=(1, 3))
        tone = 1 - decoded.reshape(30, 8, 72, 8).mean(axis=(1, 3)) / 255
        error = np.abs(density - tone).mean()
        check(got.shape == (240, 576) and error < 0.03,
              "the JPEG photo is diffused to its tones (mean block error %.4f)" % error)

    # A two-page PDF: both pages on one receipt, as Poppler draws them
    # (pages as wide as the paper at their own size).
    pdf = os.path.join(work, "invoice.pdf")
    invoice_pdf(pdf)
    status, job = print_job(app, "receipt", pdf, "application/pdf")
    state = wait_job_end(app, "receipt", job)
    jobs = printed_jobs(vp)
    if check(state[0] == "completed" and len(jobs) == 1, "a two-page PDF prints as one receipt (%s)" % (state,)):
        pages = poppler_pages(pdf)
        want = np.vstack([in_bands(reduce(trim_and_centre(p))) for p in pages])
        got = dots(jobs[0].png())[:want.shape[0]]
        check(len(pages) == 2 and got.shape == want.shape and (got == want).all(),
              "the PDF's two pages are Poppler's raster, dot for dot (%d rows; %s)"
              % (want.shape[0], difference(got, want)))
        cuts = [t for t in jobs[0].transcript if "cut" in t.lower()]
        check(len(cuts) == 1, "one cut at the end of the job: %s" % cuts)

    # The same PDF with a cut after each page: two receipts.
    status, job = print_job(app, "receipt", pdf, "application/pdf", "keyword cut-mode after-page")
    wait_job_end(app, "receipt", job)
    jobs = printed_jobs(vp)
    check(len(jobs) == 1 and len(jobs[0].pages) == 2, "cut-mode=after-page cuts between the PDF's pages")

    # PWG raster (8-bit grey, from Ghostscript) at the full media width.
    pwg = os.path.join(work, "invoice.pwg")
    subprocess.run([GS, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pwgraster", "-sColorConversionStrategy=Gray",
                    "-dcupsColorSpace=18", "-dcupsBitsPerColor=8", "-r%d" % DPI, "-dFIXEDMEDIA", "-dPDFFitPage",
                    "-g%dx%d" % (MEDIA_WIDTH, 1597), "-dLastPage=1", "-sOutputFile=" + pwg, pdf], check=True)
    status, job = print_job(app, "receipt", pwg, "image/pwg-raster")
    state = wait_job_end(app, "receipt", job)
    jobs = printed_jobs(vp)
    if check(state[0] == "completed" and jobs, "a PWG raster job completes (%s)" % (state,)):
        page = ghostscript_pages(pdf, MEDIA_WIDTH, 1597)[0]
        want = reduce(trim_and_centre(page))
        got = dots(jobs[0].png())[:want.shape[0]]
        same = (got == want).mean() if got.shape == want.shape else 0
        check(same > 0.995, "the PWG raster prints as Ghostscript draws the page (%.4f same)" % same)

    # Text: ASCII, accented Latin, Chinese and a character GBK lacks.
    txt = os.path.join(work, "note.txt")
    lines = ["Receipt text that is long enough to be wrapped at the paper's forty-eight columns.",
             "Café crème à la carte: 3,50 €", "中文收据：谢谢光临", "Yen sign ¥ and a face 🙂 end"]
    with open(txt, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    status, job = print_job(app, "receipt", txt, "text/plain")
    state = wait_job_end(app, "receipt", job)
    jobs = printed_jobs(vp)
    if check(state[0] == "completed" and jobs, "a text job completes"):
        text = [t.rstrip() for t in jobs[0].text]
        check(text[:2] == textwrap.wrap(lines[0], 48), "long lines wrap between words: %s" % text[:2])
        check(lines[1] in text and lines[2] in text, "accented Latin and Chinese print as sent: %s" % text[2:4])
        check("Yen sign ? and a face ? end" in text, "characters GBK lacks print as '?': %s" % text[-1:])

    # Raw ESC/POS and TSPL, sent as application/octet-stream, unchanged.
    raw = b"\x1b@RAW ESC/POS LINE\n\x1b\x61\x01centred\n\x1dV\x00"
    path = os.path.join(work, "raw.bin")
    with open(path, "wb") as f:
        f.write(raw)
    status, job = print_job(app, "receipt", path, "application/octet-stream")
    state = wait_job_end(app, "receipt", job)
    jobs = printed_jobs(vp)
    if check(state[0] == "completed" and jobs, "raw ESC/POS as octet-stream completes (%s)" % (state,)):
        check(jobs[0].text[:2] == ["RAW ESC/POS LINE", "centred"], "raw ESC/POS prints its text")
        kept = kept_stream_with(vp, raw)
        check(kept.endswith(raw) and kept[:-len(raw)] in (b"", b"\x1bv"),
              "the printer got the raw bytes unchanged (after the status query)")
    tspl = b'SIZE 40 mm,30 mm\r\nGAP 2 mm,0 mm\r\nCLS\r\nTEXT 20,20,"3",0,1,1,"RAW TSPL"\r\nPRINT 1,1\r\n'
    with open(path, "wb") as f:
        f.write(tspl)
    status, job = print_job(app, "label", path, "application/octet-stream")
    state = wait_job_end(app, "label", job)
    jobs = printed_jobs(vp_label)
    if check(state[0] == "completed" and jobs, "raw TSPL as octet-stream completes (%s)" % (state,)):
        check("RAW TSPL" in jobs[0].text, "raw TSPL prints its text")
        kept = kept_stream_with(vp_label, tspl)
        check(kept.endswith(tspl) and kept[:-len(tspl)] in (b"", b"\x1b!?"),
              "the label printer got the raw TSPL unchanged (after the status query)")


def check_generic(app, work):
    """The generic ESC/POS driver on a printer of the generic profile:
    pictures as GS v 0 raster, text in the Chinese mode."""
    with VirtualPrinter(profile="generic") as generic:
        app.add("generic", "escpos-receipt-80", generic.uri)
        im = Image.new("L", (400, 200), 255)
        ImageDraw.Draw(im).rectangle((50, 20, 350, 150), fill=0)
        png = os.path.join(work, "generic.png")
        im.save(png, dpi=(DPI, DPI))
        status, job = print_job(app, "generic", png, "image/png")
        wait_job_end(app, "generic", job)
        jobs = printed_jobs(generic)
        if check(jobs, "the generic driver prints a PNG"):
            want = trim_and_centre(np.array(im)) < 128
            got = dots(jobs[0].png())[:want.shape[0]]
            check(any(" 1D 76 30 00" in t for t in jobs[0].transcript) and (got == want).all(),
                  "as GS v 0 raster, dot for pixel (%s)" % difference(got, want))
        txt = os.path.join(work, "generic.txt")
        with open(txt, "w", encoding="utf-8") as f:
            f.write("Generic receipt\n中文收据\n")
        status, job = print_job(app, "generic", txt, "text/plain")
        wait_job_end(app, "generic", job)
        jobs = printed_jobs(generic)
        check(jobs and [t.rstrip() for t in jobs[0].text][:2] == ["Generic receipt", "中文收据"],
              "generic text reads back, Chinese included: %s" % (jobs[0].text[:2] if jobs else None))
        check(jobs and any("1D 56 00" in t for t in jobs[0].transcript), "the generic driver cuts with GS V")
        # Latin, Polish and Russian text in the model's code pages, on the
        # generic (Chinese-market) driver and on an Epson one, whose page
        # numbers the virtual printer's generic profile reads.
        latin = ["Café Lumière, Grüße", "Zażółć, Привет"]
        txt = os.path.join(work, "latin.txt")
        with open(txt, "w", encoding="utf-8") as f:
            f.write("\n".join(latin) + "\n" + "光\n")
        app.add("epson", "epson-tm-t20iii-80", generic.uri)
        for printer, second in (("generic", "光"), ("epson", "?")):
            status, job = print_job(app, printer, txt, "text/plain")
            state = wait_job_end(app, printer, job)
            jobs = printed_jobs(generic)
            text = [t.rstrip() for t in jobs[0].text] if jobs else []
            check(state[0] == "completed" and text[:3] == latin + [second],
                  "%s: text in the model's code pages (%s, %s)" % (printer, state, text[:3]))
        # Out of paper as DLE EOT tells it: the job waits with media-empty.
        generic.status = 0x01
        status, job = print_job(app, "epson", txt, "text/plain")
        check(wait_for(lambda: "media-empty" in printer_reasons(app, "epson"), 15),
              "epson: the real-time status's paper out shows media-empty")
        generic.status = 0
        state = wait_job_end(app, "epson", job, 30)
        check(state[0] == "completed" and "media-empty" not in printer_reasons(app, "epson"),
              "epson: paper back, the job prints (%s)" % (state,))
        printed_jobs(generic, timeout=5)


def check_symbols(app, vp, work):
    """A PDF with a barcode and a QR code (drawn by zint, placed by
    Pillow), printed, and read back from the printed dots by zbarimg."""
    if not tool("zint") or not tool("zbarimg"):
        print("note: zint or zbarimg missing: the PDF barcode check is skipped")
        return
    page = Image.new("L", (MEDIA_WIDTH, 700), 255)
    for i, (kind, data) in enumerate((("58", "https://zekora.example/r/42"), ("20", "ZK42"))):
        out = os.path.join(work, "sym%d.png" % i)
        subprocess.run(["zint", "-b", kind, "--scale=4" if kind == "58" else "--scale=2", "-o", out, "-d", data],
                       check=True, capture_output=True)
        sym = Image.open(out).convert("L")
        page.paste(sym, (120, 20 + i * 360))
    pdf = os.path.join(work, "symbols.pdf")
    page.save(pdf, resolution=DPI)
    status, job = print_job(app, "receipt", pdf, "application/pdf")
    wait_job_end(app, "receipt", job)
    jobs = printed_jobs(vp)
    if check(jobs, "the PDF with symbols prints"):
        png = os.path.join(work, "symbols-printed.png")
        with open(png, "wb") as f:
            f.write(jobs[0].png())
        out = subprocess.run(["zbarimg", "-q", png], capture_output=True, text=True).stdout
        check("QR-Code:https://zekora.example/r/42" in out and "CODE-128:ZK42" in out,
              "zbarimg reads the QR code and the barcode of the PDF: %s" % out.strip().replace("\n", " | "))


def check_labels(app, vp, work):
    pdf = os.path.join(work, "label.pdf")
    make_pdf(pdf, [["/Helvetica-Bold findfont 30 scalefont setfont", "20 360 moveto (SHIP TO) show",
                    "8 setlinewidth 10 10 moveto 260 0 rlineto 0 120 rlineto -260 0 rlineto closepath stroke"]],
             (100 * MM, 150 * MM))
    cases = [("om_100x150mm_100x150mm", 100, 150, 2, 0, 10160, 3),
             ("om_40x30mm_40x30mm", 40, 30, 1, 30, 5080, 2)]
    for media, w, h, copies, darkness, speed, gap in cases:
        status, job = print_job(app, "label", pdf, "application/pdf", "keyword media %s" % media,
                                "integer copies %d" % copies, "integer print-darkness %d" % darkness,
                                "integer print-speed %d" % speed, "integer label-gap %d" % gap)
        state = wait_job_end(app, "label", job)
        jobs = printed_jobs(vp)
        if not check(state[0] == "completed" and jobs, "a %s label job completes (%s)" % (media, state)):
            continue
        lines = "\n".join(jobs[0].transcript)
        density = ((50 + darkness) * 15 + 50) // 100
        for want in ("SIZE %d mm,%d mm" % (w, h), "GAP %d mm,0 mm" % gap, "DENSITY %d" % density,
                     "SPEED %d" % (speed // 2540), "PRINT 1,%d" % copies):
            check(want in lines, "%s: %s" % (media, want))
        # The label printer makes 8 dots a millimetre of SIZE; the picture
        # is the media's size at 203 dpi, from the top left corner.
        label = dots(jobs[0].png())
        check(label.shape == (h * 8, w * 8), "%s: the label is %dx%d dots" % (media, label.shape[1], label.shape[0]))
        if media.startswith("om_100x150"):
            pw, ph = round(w / 25.4 * DPI), round(h / 25.4 * DPI)
            want = reduce(poppler_pages(pdf, (pw, ph))[0])
            check((label[:ph, :pw] == want).all() and not label[ph:].any() and not label[:, pw:].any(),
                  "the label's dots are Poppler's raster of the PDF (%s)" % difference(label[:ph, :pw], want))


def check_paper_out(app, vp, vp_label, work):
    txt = os.path.join(work, "wait.txt")
    with open(txt, "w") as f:
        f.write("PRINTED AFTER PAPER CAME BACK\n")
    for printer, printer_vp, status_byte in (("receipt", vp, 0x01), ("label", vp_label, 0x04)):
        printer_vp.status = status_byte
        status, job = print_job(app, printer, txt, "text/plain")
        held = wait_for(lambda: "media-empty" in printer_reasons(app, printer), 15)
        state = job_state(app, printer, job)
        check(held and state[0] in ("processing", "pending"),
              "%s: paper out shows media-empty and the job waits (%s)" % (printer, state))
        check(supply_level(app, printer) == 0, "%s: paper out, the paper supply is empty (%s)"
              % (printer, printer_supply(app, printer)))
        time.sleep(2)
        check(job_state(app, printer, job)[0] not in ("completed", "aborted"), "%s: the job is still waiting" % printer)
        printer_vp.status = 0
        state = wait_job_end(app, printer, job, 30)
        jobs = printed_jobs(printer_vp, timeout=10)
        more = printed_jobs(printer_vp, timeout=2)
        check(state[0] == "completed" and len(jobs) == 1 and not more and
              "PRINTED AFTER PAPER CAME BACK" in jobs[0].text,
              "%s: paper back, the job prints once (%s)" % (printer, state))
        check("media-empty" not in printer_reasons(app, printer), "%s: media-empty is cleared" % printer)
        check(state[2] == "Printed.", "%s: the job's message tells its end, not its wait (%r)" % (printer, state[2]))
        check(wait_for(lambda: supply_level(app, printer) == 100, 15),
              "%s: paper back, the supply is full again (%s)" % (printer, printer_supply(app, printer)))
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/%s/supplies" % (app.port, printer), timeout=30) as page:
                shown = page.status == 200 and ("Labels" if printer == "label" else "Paper roll") in page.read().decode()
        except OSError as e:
            shown = e
        check(shown is True, "%s: the supplies page IPP names answers and shows the paper (%s)" % (printer, shown))


def printer_supply(app, printer):
    _, v = ipp(app.uri(printer), "Get-Printer-Attributes",
               ["keyword requested-attributes printer-supply,printer-supply-description"])
    return " ".join(v.get("printer-supply", [])), " ".join(v.get("printer-supply-description", []))


def supply_level(app, printer):
    m = re.search(r"level=(-?\d+)", printer_supply(app, printer)[0])
    return int(m.group(1)) if m else None


def check_subcommands(app, vp, vp_label, work):
    """`drivers` and `devices` answer without a server; `submit` names each
    file's format; a refused job says why; `shutdown` ends the server at
    once and leaves no control socket."""
    # Neither listing binds, listens or makes a folder (strace sees every
    # such call of the process and its children). A sanitizer build's leak
    # checker cannot run under ptrace, and its runtime must let umockdev's
    # library be preloaded before it.
    env = dict(app.env)
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":detect_leaks=0:verify_asan_link_order=0"
    for sub in ("drivers", "devices"):
        trace = os.path.join(work, sub + ".strace")
        r = subprocess.run(["strace", "-f", "-qq", "-e", "trace=bind,listen,mkdir,mkdirat", "-o", trace, APP, sub],
                           capture_output=True, text=True, timeout=60, env=env)
        with open(trace) as f:
            # (libusb's hot-plug monitor binds a netlink socket: no server)
            calls = [l for l in f.read().splitlines() if re.search(r"\b(listen|mkdir|mkdirat)\(", l) or
                     (re.search(r"\bbind\(", l) and "AF_NETLINK" not in l)]
        check(r.returncode == 0 and not calls, "`%s` starts no server and makes no folder (%s, exit %d: %s)"
              % (sub, calls[:3], r.returncode, r.stderr[-200:]))
        if sub == "drivers":
            drivers = dict(re.findall(r'^(\S+) "(.+)"$', r.stdout, re.M))
            check(len(drivers) == len(r.stdout.splitlines()) >= 6 and
                  {"zekora-receipt-80", "escpos-receipt-80", "tspl-label-203"} <= set(drivers),
                  "`drivers` lists every driver with its description (%s)" % r.stdout.strip()[:200])
    probe = subprocess.run([VP, "--help"], capture_output=True, text=True)
    if "--usb" in probe.stdout + probe.stderr:
        out = os.path.join(work, "devices-usb")
        os.makedirs(out)
        r = subprocess.run([VP, "--out", out, "--usb", "--", APP, "devices"], capture_output=True, text=True,
                           timeout=60, env=env)
        check(r.returncode == 0 and "zekora://usb/1234:5678" in r.stdout and "zekora://net/" in r.stderr,
              "`devices` lists the fake USB printer, with a hint for network printers (%r, %r)"
              % (r.stdout, r.stderr[-200:]))

    # `submit`: each file as its format, on both kinds of printer. Its jobs
    # are this user's, whose job attributes only this user may read.
    me = pwd.getpwuid(os.getuid()).pw_name
    order = os.path.join(work, "order.txt")
    with open(order, "w") as f:
        f.write("PRINT THIS ORDER\nTEXT OF THE ORDER\n")
    pdf = os.path.join(work, "submitted.pdf")
    make_pdf(pdf, [["/Helvetica findfont 14 scalefont setfont 20 60 moveto (SUBMITTED PDF) show"]], (200, 100))
    png = os.path.join(work, "submitted.png")
    im = Image.new("L", (300, 120), 255)
    ImageDraw.Draw(im).rectangle((20, 20, 280, 100), fill=0)
    im.save(png)
    raw = {"receipt": os.path.join(work, "receipt.bin"), "label": os.path.join(work, "label.bin")}
    with open(raw["receipt"], "wb") as f:
        f.write(b"\x1b@RAW RECEIPT BYTES\n")
    with open(raw["label"], "wb") as f:
        f.write(b'SIZE 40 mm,30 mm\r\nCLS\r\nTEXT 10,10,"3",0,1,1,"RAW LABEL"\r\nPRINT 1\r\n')
    for printer, printer_vp in (("receipt", vp), ("label", vp_label)):
        for path, what in ((order, "PRINT THIS ORDER"), (pdf, None), (png, None), (raw[printer], None)):
            r = app.cli("submit", "-d", printer, path)
            m = re.search(r"-(\d+)\s*$", r.stdout)
            state = wait_job_end(app, printer, int(m.group(1)), user=me) if m else ("none", r.stderr, "")
            jobs = printed_jobs(printer_vp, timeout=10)
            ok = state[0] == "completed" and len(jobs) == 1 and bool(jobs[0].pages or jobs[0].text)
            if ok and what:
                ok = what in jobs[0].text
            if ok and path == raw[printer]:
                ok = ("RAW RECEIPT BYTES" if printer == "receipt" else "RAW LABEL") in jobs[0].text
            check(ok, "%s: `submit %s` prints as its format (%s)" % (printer, os.path.basename(path), state))
    # A file that is not there: refused at once, naming it.
    missing = os.path.join(work, "not-there.txt")
    r = app.cli("submit", "-d", "receipt", missing)
    check(r.returncode != 0 and "not-there.txt" in r.stderr,
          "`submit` of a missing file fails and names it (%d, %r)" % (r.returncode, r.stderr[-200:]))
    # A job the printer cannot read ends with why.
    junk = os.path.join(work, "junk.bin")
    with open(junk, "wb") as f:
        f.write(bytes(range(0, 32)) * 4)
    for printer, path, why in (("receipt", junk, "format is not one this printer reads"),
                               ("receipt", raw["label"], "label printer's commands (TSPL)"),
                               ("label", raw["receipt"], "receipt printer's commands (ESC/POS)")):
        r = app.cli("submit", "-d", printer, path)
        m = re.search(r"-(\d+)\s*$", r.stdout)
        state = wait_job_end(app, printer, int(m.group(1)), user=me) if m else ("none", r.stderr, "")
        check(state[0] == "aborted" and why in state[2].replace("\\'", "'"),
              "%s: a refused %s says why (%s)" % (printer, os.path.basename(path), state))
    # `shutdown` ends the server promptly, and its control socket goes.
    root = os.path.join(work, "prompt-shutdown")
    other = App(root, tag="-prompt")
    r = other.cli("jobs")
    sock = re.search(r"\((/\S+\.sock)\)", r.stderr)
    started = time.monotonic()
    other.cli("shutdown")
    try:
        other.proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        pass
    took = time.monotonic() - started
    check(other.proc.returncode == 0 and took < 10,
          "`shutdown` ends an idle server at once (%.1f s, exit %s)" % (took, other.proc.returncode))
    check(sock is not None and not os.path.exists(sock.group(1)),
          "no control socket is left behind (%s)" % (sock.group(1) if sock else r.stderr))
    # A folder of sockets that this server made for itself goes too. (Root's
    # /run/zekora-printer-app is shared with the other servers of the
    # tests, and stays while one of them runs.)
    folder = os.path.dirname(sock.group(1)) if sock else ""
    if folder.startswith(root + os.sep):
        check(not os.path.exists(folder), "the server's own folder of sockets is gone (%s)" % os.listdir(folder))
    other.stop()


IPPTOOL_FILES = "/usr/share/cups/ipptool"
CONFORMANCE = ("ipp-1.1.test", "ipp-2.0.test", "ipp-everywhere.test")


def conformance_folder(work):
    """ipptool's three files beside the documents their print tests send,
    made here: PDF and PostScript pages (Ghostscript), a colour and a grey
    JPEG (Pillow). The PWG raster samples of ipp-everywhere.test are for
    150 to 720 dpi, which no driver tested here takes (each skips them for
    its resolution); ipptool reads every file a test names, so they exist,
    empty, and the check below makes sure none of them is sent."""
    folder = os.path.join(work, "ipptool")
    os.makedirs(folder)
    for name in CONFORMANCE:
        shutil.copy(os.path.join(IPPTOOL_FILES, name), folder)
    for name, size in (("a4", (595, 842)), ("letter", (612, 792))):
        page = ["/Helvetica findfont 24 scalefont setfont 72 %d moveto (IPP EVERYWHERE %s) show" % (size[1] - 100,
                                                                                                  name.upper()),
                "4 setlinewidth 72 72 moveto %d %d lineto stroke" % (size[0] - 72, size[1] - 160)]
        make_pdf(os.path.join(folder, "document-%s.pdf" % name), [page], size)
        with open(os.path.join(folder, "document-%s.ps" % name), "w") as f:
            f.write("%%!PS\n<< /PageSize [%d %d] >> setpagedevice\n%s\nshowpage\n" % (size + ("\n".join(page),)))
    im = Image.new("RGB", (600, 400), (255, 255, 255))
    d = ImageDraw.Draw(im)
    d.rectangle((40, 40, 560, 360), fill=(200, 40, 40))
    d.ellipse((150, 100, 450, 300), fill=(40, 40, 200))
    im.save(os.path.join(folder, "color.jpg"), quality=90)
    im.convert("L").save(os.path.join(folder, "gray.jpg"), quality=90)
    with open(os.path.join(folder, "ipp-everywhere.test")) as f:
        samples = sorted(set(re.findall(r"^\s*FILE (pwg-raster-samples-\S+)", f.read(), re.M)))
    for sample in samples:
        os.makedirs(os.path.join(folder, os.path.dirname(sample)), exist_ok=True)
        open(os.path.join(folder, sample), "w").close()
    return folder, samples


def ipptool_run(uri, folder, test):
    """(passed, failed, skipped, the names of failed tests, ipptool's status)."""
    r = subprocess.run(["ipptool", "-t", "-T", "60", "-f", os.path.join(folder, "document-a4.pdf"), uri,
                        os.path.join(folder, test)], capture_output=True, text=True, timeout=900, cwd=folder)
    results = re.findall(r"^\s+(.*?)\s+\[(PASS|FAIL|SKIP)\]$", r.stdout, re.M)
    count = {k: sum(1 for _, v in results if v == k) for k in ("PASS", "FAIL", "SKIP")}
    failed = [n for n, v in results if v == "FAIL"]
    return count["PASS"], count["FAIL"], count["SKIP"], failed, r.returncode, r.stdout + r.stderr


def check_conformance(app, work):
    """ipptool's IPP/1.1, IPP/2.0 and IPP Everywhere files against the three
    kinds of driver: no failure, the whole file read, and the print tests
    that apply print on the virtual printer. Identify-Printer beeps where the
    model has a buzzer and prints a slip elsewhere."""
    folder, samples = conformance_folder(work)
    printers = (("conf-zekora", "zekora-receipt-80", "zekora"), ("conf-generic", "escpos-receipt-80", "generic"),
                ("conf-label", "tspl-label-203", "zekora"))
    for name, driver, profile in printers:
        with VirtualPrinter(profile=profile) as printer_vp:
            app.add(name, driver, printer_vp.uri)
            for test in CONFORMANCE:
                passed, failed, skipped, names, rc, out = ipptool_run(app.uri(name), folder, test)
                print("  %s %s: %d passed, %d failed, %d skipped" % (driver, test, passed, failed, skipped), flush=True)
                check(rc == 0 and failed == 0 and passed > 0 and "cannot be read" not in out,
                      "%s: %s passes (%s)" % (driver, test, names or (out[-300:] if rc else "no failure")))
                if test == "ipp-everywhere.test":
                    # Every raster sample's test was read and skipped: none
                    # of the empty files was sent.
                    check(skipped >= 3 * len(samples), "%s: the PWG raster samples' tests are skipped (%d)"
                          % (driver, skipped))
            # The print tests that apply printed: on labels the colour and
            # the grey JPEG on 4 x 6 in, of each run, as 4 x 6 in labels
            # (102 x 152 mm: 816 x 1216 dots). Receipts take no A4, Letter
            # or 4 x 6 in sheet.
            if driver.startswith("tspl"):
                want = 2 * len(CONFORMANCE)
                labels = 0
                deadline = time.monotonic() + 60
                while labels < want and time.monotonic() < deadline:
                    for j in printed_jobs(printer_vp, timeout=max(0.5, deadline - time.monotonic())):
                        labels += sum(1 for p in j.pages if (p.get("width"), p.get("height")) == (816, 1216))
                check(labels >= want, "%s: the 4 x 6 in JPEG tests printed 4 x 6 in labels (%d of %d)"
                      % (driver, labels, want))
            # Identify-Printer, with the model's own action, once the
            # printer is idle (a printer busy with a job is left alone).
            def idle():
                _, v = ipp(app.uri(name), "Get-Printer-Attributes",
                           ["keyword requested-attributes printer-state,queued-job-count"])
                return v.get("printer-state") == ["idle"] and v.get("queued-job-count") == ["0"]

            check(wait_for(idle, 120), "%s: idle, no job queued, after the files' jobs (%s)"
                  % (driver, printer_reasons(app, name)))
            status, _ = ipp(app.uri(name), "Identify-Printer")
            job = None
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline:
                try:
                    j = printer_vp.wait_job(timeout=max(0.5, deadline - time.monotonic()))
                except TimeoutError:
                    break
                if any("beep" in line for line in j.transcript) or any("Identify" in line for line in j.text):
                    job = j
                    break
            beeps = driver == "escpos-receipt-80"  # the POS-8360 class has a buzzer
            did = job is not None and (any("beep" in line for line in job.transcript) if beeps else
                                       any("Identify: %s" % name in line for line in job.text))
            check(status == "successful-ok" and did, "%s: Identify-Printer %s (%s, %s)"
                  % (driver, "beeps" if beeps else "prints a slip with the printer's name", status, job))
            app.cli("delete", "-d", name)
    # A PWG raster page at the printers' own resolution prints as well.
    raster = os.path.join(work, "page-203dpi.pwg")
    subprocess.run([GS, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pwgraster", "-r203",
                    "-dcupsColorSpace=18", "-dcupsBitsPerColor=8", "-dDEVICEWIDTHPOINTS=226",
                    "-dDEVICEHEIGHTPOINTS=200", "-dFIXEDMEDIA", "-sOutputFile=" + raster,
                    os.path.join(folder, "document-a4.ps")], check=True, capture_output=True)
    with VirtualPrinter() as printer_vp:
        app.add("conf-raster", "zekora-receipt-80", printer_vp.uri)
        status, job = print_job(app, "conf-raster", raster, "image/pwg-raster")
        state = wait_job_end(app, "conf-raster", job) if job else ("none",)
        jobs = printed_jobs(printer_vp)
        check(state[0] == "completed" and jobs and jobs[0].pages, "a PWG raster page prints (%s)" % (state,))
        app.cli("delete", "-d", "conf-raster")


def check_hold_new_jobs_reason(app, vp, work):
    """hold-new-jobs is shown only while a new job is held for its turn: not
    while one job prints alone, yes once a second one waits behind it, and
    no longer when both have printed."""
    txt = os.path.join(work, "turns.txt")
    with open(txt, "w") as f:
        f.write("TAKES ITS TURN\n")
    vp.status = 0x01  # paper out: the first job stays processing
    _, first = print_job(app, "receipt", txt, "text/plain")
    waiting = wait_for(lambda: "media-empty" in printer_reasons(app, "receipt"), 15)
    alone = printer_reasons(app, "receipt")
    check(waiting and "hold-new-jobs" not in alone, "one job printing alone: no hold-new-jobs (%s)" % alone)
    _, second = print_job(app, "receipt", txt, "text/plain")
    check(wait_for(lambda: "hold-new-jobs" in printer_reasons(app, "receipt"), 15),
          "a second job held for its turn: hold-new-jobs (%s)" % printer_reasons(app, "receipt"))
    vp.status = 0
    states = [wait_job_end(app, "receipt", j, 60)[0] for j in (first, second)]
    printed_jobs(vp, timeout=20, count=2)
    check(states == ["completed", "completed"] and
          wait_for(lambda: "hold-new-jobs" not in printer_reasons(app, "receipt"), 15),
          "both printed: hold-new-jobs is gone (%s, %s)" % (states, printer_reasons(app, "receipt")))


def check_stalled(app, work):
    """A printer that stops taking the job's bytes shows offline while the
    job waits for it (after 10 s without a byte taken), and the job says
    why; once the printer reads again both go and the job completes."""
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)  # a printer with a small buffer
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    reading = threading.Event()
    done = threading.Event()

    def printer():  # takes connections; reads only once told to, to the end
        server.settimeout(0.5)
        held = []
        while not done.is_set():
            try:
                conn, _ = server.accept()
                held.append(conn)
            except socket.timeout:
                pass
            if reading.is_set():
                for conn in held:
                    threading.Thread(target=lambda c=conn: (iter_until_end(c), c.close()), daemon=True).start()
                held = []

    def iter_until_end(conn):
        conn.settimeout(60)
        try:
            while conn.recv(65536):
                pass
        except OSError:
            pass

    thread = threading.Thread(target=printer, daemon=True)
    thread.start()
    try:
        # It answers no status query either: the job waits for that answer
        # first (the connection's time limit, 30 s), then prints as it is.
        app.add("stalled", "zekora-receipt-80", "zekora://net/127.0.0.1:%d" % server.getsockname()[1])
        data = os.path.join(work, "stalled.bin")
        with open(data, "wb") as f:
            f.write(b"\x1b@" + b"STALLED PRINTER LINE\n" * (8 * 2 ** 20 // 21))
        _, job = print_job(app, "stalled", data, "application/vnd.zekora-escpos")
        started = time.monotonic()
        shown = wait_for(lambda: "offline" in printer_reasons(app, "stalled"), 90)
        took = time.monotonic() - started
        state = job_state(app, "stalled", job)
        check(shown and state[0] == "processing" and "takes no data" in state[2],
              "a printer that stops reading shows offline while the job waits (after %.1f s: %s, %s)"
              % (took, printer_reasons(app, "stalled"), state))
        reading.set()
        state = wait_job_end(app, "stalled", job, 120)
        check(state[0] == "completed" and "offline" not in printer_reasons(app, "stalled"),
              "the printer reads again: offline goes and the job completes (%s, %s)"
              % (state, printer_reasons(app, "stalled")))
    finally:
        done.set()
        thread.join(timeout=10)
        server.close()
        app.cli("delete", "-d", "stalled")


def check_status_connection(app, work):
    """Status questions between jobs share one connection, kept 5 s after
    the last one: a client asking every two seconds opens one connection,
    not one a question; a job after them prints at once."""
    with VirtualPrinter() as asked_vp:
        app.add("asked", "zekora-receipt-80", asked_vp.uri)
        printer_reasons(app, "asked")
        try:
            asked_vp.wait_job(timeout=30)  # that question's connection, ended 5 s after it
        except TimeoutError:
            pass
        # The spacing is the case under test, not a wait: PAPPL asks the
        # driver at most about once a second, so questions closer together
        # would not reach the printer; two seconds is well inside the 5 s the
        # connection is kept.
        for _ in range(4):
            printer_reasons(app, "asked")
            time.sleep(2)  # a client that asks every two seconds
        try:
            kept = asked_vp.wait_job(timeout=30)
            questions = sum(1 for line in kept.transcript if " 1B 76 " in line)
        except TimeoutError:
            kept, questions = None, 0
        check(questions >= 3, "four questions two seconds apart go over one connection (%d on it)" % questions)
        txt = os.path.join(work, "after-questions.txt")
        with open(txt, "w") as f:
            f.write("AFTER THE QUESTIONS\n")
        printer_reasons(app, "asked")  # a connection kept when the job comes
        _, job = print_job(app, "asked", txt, "text/plain")
        state = wait_job_end(app, "asked", job)
        jobs = printed_jobs(asked_vp)
        check(state[0] == "completed" and jobs and "AFTER THE QUESTIONS" in jobs[0].text,
              "a job right after a question prints (%s)" % (state,))
        app.cli("delete", "-d", "asked")


CHROMIUM = shutil.which("chromium")
# What PAPPL's printer page says for each reason.
WEB_WORDS = {"media-low": "Replace paper soon", "media-empty": "Out of paper", "cover-open": "Cover open",
             "offline": "Offline"}


def web_status(app, printer):
    """The status line of the printer's web page as headless Chromium
    renders it, or None without Chromium."""
    if not CHROMIUM:
        return None
    with tempfile.TemporaryDirectory() as profile:
        r = subprocess.run([CHROMIUM, "--headless=new", "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run",
                            "--user-data-dir=" + profile, "--dump-dom", "http://127.0.0.1:%d/%s/" % (app.port, printer)]
                           + (["--no-sandbox"] if os.geteuid() == 0 else []),
                           capture_output=True, text=True, timeout=120, start_new_session=True)
    text = re.sub(r"<[^>]*>", "\n", r.stdout)
    lines = [l.strip() for l in text.splitlines() if re.match(r"\s*(Idle|Printing|Processing|Stopped), ", l)]
    return lines[0] if lines else ""


def check_near_end_and_cover(app, work):
    """A generic ESC/POS printer's paper near its end, paper out and its
    cover open, as its real-time status tells them: printer-state-reasons,
    the paper supply and the web page (headless Chromium) say so while they
    hold, and not after."""
    with VirtualPrinter(profile="generic") as states_vp:
        app.add("states", "escpos-receipt-80", states_vp.uri)
        for status, reason, level in ((0x02, "media-low", 10), (0x01, "media-empty", 0), (0x04, "cover-open", 100),
                                      (0x00, None, 100)):
            states_vp.status = status

            def shown():
                reasons = printer_reasons(app, "states")
                return ((reason is None and reasons.startswith("none")) or (reason and reason in reasons)) and \
                    supply_level(app, "states") == level and "offline" not in reasons

            check(wait_for(shown, 20), "status %02x: %s, paper at %d (%s, %s)"
                  % (status, reason or "no reason", level, printer_reasons(app, "states"),
                     printer_supply(app, "states")))
            page = web_status(app, "states")
            if page is not None:
                words = [w for r, w in WEB_WORDS.items() if w in page]
                check(words == ([WEB_WORDS[reason]] if reason else []),
                      "status %02x: the web page says %s (%r)" % (status, reason or "nothing of it", page))
        app.cli("delete", "-d", "states")


def check_offline(app, work):
    port = free_port()
    app.add("later", "zekora-receipt-80", "zekora://net/127.0.0.1:%d" % port)
    check(wait_for(lambda: "offline" in printer_reasons(app, "later"), 15),
          "a printer that refuses connections shows offline")
    page = web_status(app, "later")
    if page is not None:
        check(WEB_WORDS["offline"] in page, "and its web page says so (%r)" % page)
    txt = os.path.join(work, "later.txt")
    with open(txt, "w") as f:
        f.write("PRINTED WHEN THE PRINTER CAME BACK\n")
    status, job = print_job(app, "later", txt, "text/plain")
    time.sleep(3)
    check(job_state(app, "later", job)[0] in ("pending", "processing"), "the job waits for the printer")
    with VirtualPrinter(port=port) as back:
        state = wait_job_end(app, "later", job, 40)
        jobs = printed_jobs(back, timeout=10)
        check(state[0] == "completed" and len(jobs) == 1 and "PRINTED WHEN THE PRINTER CAME BACK" in jobs[0].text,
              "the printer back, the job prints once (%s)" % (state,))


def check_dropped(app, vp, work):
    """A printer that answers the status query, takes a little of the job
    and then resets the connection: the job ends aborted with the reason,
    and the application prints on."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)

    def serve():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            with conn:
                if conn.recv(16).startswith(b"\x1bv"):
                    conn.sendall(b"\x00")
                conn.recv(500)
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
    threading.Thread(target=serve, daemon=True).start()
    try:
        app.add("dropping", "zekora-receipt-80", "zekora://net/127.0.0.1:%d" % listener.getsockname()[1])
        pdf = os.path.join(work, "dropped.pdf")
        invoice_pdf(pdf)
        status, job = print_job(app, "dropping", pdf, "application/pdf")
        state = wait_job_end(app, "dropping", job, 60)
        # The reset is seen by a write, or, when everything was already
        # queued, by the job's end.
        check(state[0] == "aborted" and ("Sending to the printer failed" in state[2]
                                         or "did not take the whole job" in state[2]),
              "a printer that drops the connection mid-job aborts the job with the reason (%s)" % (state,))
        status, job = print_job(app, "receipt", pdf, "application/pdf")
        check(wait_job_end(app, "receipt", job)[0] == "completed" and printed_jobs(vp),
              "the application prints on after it")
    finally:
        listener.close()


def check_many_clients(app, vp, work, rounds=5):
    """Five clients, 20 jobs each, all at once; five rounds in a row."""
    for r in range(rounds):
        if not many_clients_round(app, vp, work, r):
            return


def many_clients_round(app, vp, work, round_number):
    vp.clear()
    errors = []

    def client(c):
        for n in range(20):
            path = os.path.join(work, "c%d-%d.txt" % (c, n))
            with open(path, "w") as f:
                f.write("client %d job %02d\n" % (c, n) + "x" * (20 + n) + "\n")
            status, job = print_job(app, "receipt", path, "text/plain", "keyword cut-mode none")
            if status != "successful-ok":
                errors.append((c, n, status))
    threads = [threading.Thread(target=client, args=(c,)) for c in range(5)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    # Each job is a connection of its own, so a job is a record of the
    # printer: one head line and its body, nothing of another job inside.
    def heads_in(jobs):
        return [t.rstrip() for j in jobs for t in j.text if t.startswith("client ")]
    wait_for(lambda: len(heads_in(vp.jobs())) >= 100, 120)
    # A duplicate would come after the hundredth.
    wait_for(lambda: len(heads_in(vp.jobs())) > 100, 2)
    jobs = [j for j in vp.jobs() if j.text or j.pages]  # not the status questions alone
    whole = True
    for j in jobs:
        lines = [t.rstrip() for t in j.text if t.strip()]
        if len(lines) != 2 or not lines[0].startswith("client ") or lines[1] != "x" * (20 + int(lines[0].split()[3])):
            whole = False
    heads = heads_in(jobs)
    per_client = {c: [int(t.split()[3]) for t in heads if t.startswith("client %d " % c)] for c in range(5)}
    ok = check(not errors and len(heads) == 100 and len(jobs) == 100 and whole
               and all(sorted(per_client[c]) == list(range(20)) for c in range(5)),
               "5 clients x 20 jobs, round %d: exactly 100 jobs, each once and whole, one job per connection "
               "(%d printed in %d jobs, %s)" % (round_number + 1, len(heads), len(jobs), errors[:3]))
    vp.clear()
    printed_jobs(vp, timeout=1, count=1000)
    return ok


def check_many_printers(app, work):
    """Ten printers holding a job each, and an eleventh: no connection is
    held between jobs, so the library's table of ten is never full and all
    of them print."""
    from timing_printer import TimingPrinter
    printers = [TimingPrinter() for _ in range(11)]
    try:
        txt = os.path.join(work, "many.txt")
        with open(txt, "w") as f:
            f.write("ONE OF ELEVEN\n")
        held = []
        for i, p in enumerate(printers[:10]):
            app.add("h%d" % i, "zekora-receipt-80", p.uri())
            status, job = print_job(app, "h%d" % i, txt, "text/plain")
            check(wait_job_end(app, "h%d" % i, job)[0] == "completed", "printer h%d prints" % i)
            status, job = print_job(app, "h%d" % i, txt, "text/plain", "keyword job-hold-until indefinite")
            held.append(job)
        states = [job_state(app, "h%d" % i, j) for i, j in enumerate(held)]
        check(all(s[0] == "pending-held" for s in states), "ten printers hold a job each: %s" % states)
        # The job's end confirmed: the status question after its last byte.
        first = printers[0].received(1)
        check(first.endswith(b"\x1b\x76") and any(e["event"] == "request" and e["connection"] == 1
                                                  and e["at"] == len(first) - 2 for e in printers[0].events),
              "the printer is asked for its status after the job's last byte")
        check(all(wait_for(lambda p=p: len([e for e in p.events if e["event"] == "closed"])
                           == len([e for e in p.events if e["event"] == "accepted"]), 10) for p in printers[:10]),
              "none of them keeps a connection open between jobs")
        app.add("h10", "zekora-receipt-80", printers[10].uri())
        status, job = print_job(app, "h10", txt, "text/plain")
        state = wait_job_end(app, "h10", job)
        check(state[0] == "completed" and b"ONE OF ELEVEN" in printers[10].received(),
              "the eleventh printer prints too (%s)" % (state,))
        for i, j in enumerate(held):
            ipp(app.uri("h%d" % i), "Cancel-Job", ["integer job-id %d" % j])
        for i in range(11):
            app.cli("delete", "-d", "h%d" % i)
    finally:
        for p in printers:
            p.close()


def check_shutdown(work):
    """SIGTERM while a job waits for a printer that refuses connections: the
    server ends within PAPPL's 60 s, starts no queued job meanwhile, and
    after a restart the jobs come back held (the one that was printing is
    not started by itself) and can be cancelled."""
    root = os.path.join(work, "shutdown")
    app = App(root, tag="-shutdown")
    port = free_port()
    try:
        app.add("gone", "zekora-receipt-80", "zekora://net/127.0.0.1:%d" % port)
        txt = os.path.join(work, "gone.txt")
        with open(txt, "w") as f:
            f.write("WAITS FOR ITS PRINTER\n")
        _, first = print_job(app, "gone", txt, "text/plain")
        _, second = print_job(app, "gone", txt, "text/plain")
        check(wait_for(lambda: job_state(app, "gone", first)[0] == "processing", 20), "the first job waits")
        started = time.monotonic()
        app.proc.terminate()
        try:
            app.proc.wait(timeout=75)
        except subprocess.TimeoutExpired:
            pass
        took = time.monotonic() - started
        check(app.proc.returncode is not None and took < 75,
              "SIGTERM with a job waiting for its printer ends the server in %.1f s (at most 60 s and the save)"
              % took)
    finally:
        app.stop()
    again = App(root, tag="-shutdown")
    try:
        states = [job_state(again, "gone", j)[0] for j in (first, second)]
        check(states[0] == "pending-held", "after the restart the interrupted job is held (%s)" % states[0])
        # The queued job is kept; once the server is back it may already
        # have been started, and then waits for its printer like the first.
        check(states[1] in ("pending", "pending-held", "processing"),
              "the queued job is still there, not ended (%s)" % states[1])
        for j in (first, second):
            ipp(again.uri("gone"), "Cancel-Job", ["integer job-id %d" % j])
        check(wait_for(lambda: job_state(again, "gone", first)[0] == "canceled", 10),
              "the restored job can be cancelled (%s)" % (job_state(again, "gone", first),))
    finally:
        again.stop()


def peak_memory_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            return int(re.search(r"VmHWM:\s+(\d+)", f.read()).group(1))
    except (OSError, AttributeError):
        return 0


def check_hostile(app, vp, work):
    random.seed(20)
    docs = []
    good = os.path.join(work, "good.pdf")
    invoice_pdf(good)
    data = open(good, "rb").read()
    docs.append(("a truncated PDF", data[:len(data) // 2], "application/pdf"))
    # The first compressed stream's bytes overwritten, the file's end intact.
    start = data.index(b"stream", data.index(b"/FlateDecode")) + 7
    damaged = data[:start] + b"x" * 60 + data[start + 60:]
    docs.append(("a damaged PDF (a stream overwritten)", damaged, "application/pdf"))
    many = os.path.join(work, "many.pdf")
    subprocess.run([GS, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + many, "-c",
                    "501 { showpage } repeat"], check=True)
    docs.append(("a PDF of 501 pages", open(many, "rb").read(), "application/pdf"))
    bomb = os.path.join(work, "bomb.pdf")
    handmade_pdf(bomb, (1000000, 1000000))
    docs.append(("a PDF page of 10^6 x 10^6 points", open(bomb, "rb").read(), "application/pdf"))
    big = io.BytesIO()
    Image.new("1", (40000, 40000), 1).save(big, "PNG")
    docs.append(("a PNG decompression bomb (40000 x 40000, %d bytes)" % big.tell(), big.getvalue(), "image/png"))
    for fmt in ("application/pdf", "image/png", "image/jpeg", "image/pwg-raster", "text/plain"):
        docs.append(("a 0-byte %s" % fmt, b"", fmt))
        noise = bytes(random.getrandbits(8) for _ in range(20000))
        docs.append(("random bytes as %s" % fmt, noise, fmt))
    for what, body, fmt in docs:
        path = os.path.join(work, "hostile.bin")
        with open(path, "wb") as f:
            f.write(body)
        status, job = print_job(app, "receipt", path, fmt)
        if job is None:
            check(status.startswith("client-error"), "%s is refused at submission (%s)" % (what, status))
            continue
        state = wait_job_end(app, "receipt", job, 90)
        check(state[0] == "aborted" and state[2] and "\ufffd" not in state[2],
              "%s ends aborted with a reason: %s" % (what, state[2]))
    check(not printed_jobs(vp, timeout=1), "the hostile documents printed nothing")
    # Still serving.
    status, job = print_job(app, "receipt", good, "application/pdf")
    check(wait_job_end(app, "receipt", job)[0] == "completed" and printed_jobs(vp),
          "the server prints again after them")
    peak = peak_memory_kib(app.pid())
    check(0 < peak < 256 * 1024, "the server's peak memory stays under 256 MiB (%d MiB)" % (peak // 1024))


def check_network(work, vp):
    """A second server, traced: it listens only where it is told, and every
    address it binds, connects or sends to while it adds a printer, prints,
    reports its state and serves its web page is a loopback one."""
    if not tool("strace"):
        print("note: strace missing: the network check is skipped")
        return
    app = App(os.path.join(work, "traced"), strace=True)
    try:
        app.add("receipt", "zekora-receipt-80", vp.uri)
        pdf = os.path.join(work, "traced.pdf")
        invoice_pdf(pdf)
        status, job = print_job(app, "receipt", pdf, "application/pdf")
        check(wait_job_end(app, "receipt", job)[0] == "completed" and printed_jobs(vp), "the traced server prints")
        printer_reasons(app, "receipt")
        page = subprocess.run(["ipptool", "-T", "10", "-tv", app.uri("receipt"), "get-printer-attributes.test"],
                              capture_output=True).returncode

        with urllib.request.urlopen("http://127.0.0.1:%d/" % app.port, timeout=10) as r:
            html = r.read().decode(errors="replace")
        check(page == 0 and "Zekora printer application" in html,
              "the web interface answers, with its footer")
        out = subprocess.run(["ss", "-H", "-ltnp"], capture_output=True, text=True).stdout
        mine = [line.split()[3] for line in out.splitlines() if "pid=%d," % app.pid() in line]
        check(mine and all(a.startswith("127.0.0.1:") for a in mine),
              "the server listens only on 127.0.0.1: %s" % mine)
    finally:
        app.stop()
    with open(app.trace, errors="replace") as f:
        trace = f.read()
    addresses = re.findall(r'sin6?_addr=inet_(?:addr|pton)\((?:AF_INET6?, )?"([^"]+)"', trace)
    outside = sorted({a for a in addresses if not (a.startswith("127.") or a in ("::1", "0.0.0.0", "::"))})
    check(addresses and not outside, "every address the server used is loopback (%d uses; outside: %s)"
          % (len(addresses), outside))


def check_cups_queue(app, vp, work):
    for name in ("cupsd", "lpadmin", "lp", "lpstat"):
        if not tool(name):
            print("note: %s missing: the CUPS queue check is skipped" % name)
            return
    root = tempfile.mkdtemp(prefix="zk-pa-cups-")
    cups = PrivateCupsd(root, system_backends=("ipp",))
    try:
        cups.start()
        r = cups.run("lpadmin", "-p", "zekora", "-E", "-m", "everywhere", "-v", app.uri("receipt"))
        if not check(r.returncode == 0, "lpadmin -m everywhere makes a queue for the application: %s"
                     % r.stderr.strip()):
            return
        pdf = os.path.join(work, "cups-invoice.pdf")
        invoice_pdf(pdf)
        os.chmod(work, 0o755)
        os.chmod(pdf, 0o644)
        png = os.path.join(work, "cups-picture.png")
        im = Image.new("L", (500, 300), 255)
        ImageDraw.Draw(im).ellipse((20, 20, 480, 280), fill=60)
        im.save(png, dpi=(DPI, DPI))
        os.chmod(png, 0o644)
        # Each through the queue: the same dots as when sent straight to the
        # application, once.
        printed_jobs(vp, timeout=1, count=1000)  # nothing earlier left over
        for path, what, fmt in ((pdf, "a PDF", "application/pdf"), (png, "a PNG", "image/png")):
            status, job = print_job(app, "receipt", path, fmt)
            wait_job_end(app, "receipt", job)
            direct = printed_jobs(vp)
            r = cups.run("lp", "-d", "zekora", path)
            jobs = printed_jobs(vp, timeout=60)
            again = printed_jobs(vp, timeout=3)
            if check(r.returncode == 0 and jobs and direct, "%s through the CUPS queue prints (lp: %d %s; printed "
                     "straight: %d, through CUPS: %d)" % (what, r.returncode, r.stderr.strip(), len(direct), len(jobs))):
                got, want = dots(jobs[0].png()), dots(direct[0].png())
                twice = any(dots(j.png()).shape == got.shape and (dots(j.png()) == got).all() for j in again if j.pages)
                check(not twice and got.shape == want.shape and (got == want).all(),
                      "%s through CUPS prints once, as sent straight (%s)" % (what, difference(got, want)))
    finally:
        cups.stop()
        if failures:
            print("\n".join(cups.log().splitlines()[-40:]))
        shutil.rmtree(root, ignore_errors=True)


def main():
    for name in ("ipptool", "ss", "pdftoppm", "pdfinfo"):
        if not tool(name):
            skip("%s not found: install cups-ipp-utils, iproute2 and poppler-utils" % name)
    for path in (APP, VP, GS):
        if not os.access(path, os.X_OK):
            skip("%s is not there" % path)
    work = tempfile.mkdtemp(prefix="zk-pa-")
    os.environ["ZEKORA_VIRTUAL_PRINTER"] = VP
    vp = VirtualPrinter(keep_streams=True)
    vp_label = VirtualPrinter(keep_streams=True)
    app = App(os.path.join(work, "server"))
    only = os.environ.get("ZEKORA_PA_ONLY", "")
    # Checks left out of a build (sanitizer builds: see printer_app.cmake).
    left_out = os.environ.get("ZEKORA_PA_SKIP", "").split(",")
    try:
        app.add("receipt", "zekora-receipt-80", vp.uri)
        app.add("label", "tspl-label-203", vp_label.uri)
        r = app.cli("add", "-d", "wrong", "-m", "zekora-receipt-80", "-v", "socket://192.0.2.1")
        check(r.returncode != 0, "a printer on a non-zekora URI is refused")
        if (not only or 'documents' in only) and 'documents' not in left_out:
            check_documents(app, vp, vp_label, work)
        if (not only or 'generic' in only) and 'generic' not in left_out:
            check_generic(app, work)
        if (not only or 'symbols' in only) and 'symbols' not in left_out:
            check_symbols(app, vp, work)
        if (not only or 'labels' in only) and 'labels' not in left_out:
            check_labels(app, vp_label, work)
        if (not only or 'paper_out' in only) and 'paper_out' not in left_out:
            check_paper_out(app, vp, vp_label, work)
        if (not only or 'near_end_and_cover' in only) and 'near_end_and_cover' not in left_out:
            check_near_end_and_cover(app, work)
        if (not only or 'status_connection' in only) and 'status_connection' not in left_out:
            check_status_connection(app, work)
        if (not only or 'stalled' in only) and 'stalled' not in left_out:
            check_stalled(app, work)
        if (not only or 'hold_reason' in only) and 'hold_reason' not in left_out:
            check_hold_new_jobs_reason(app, vp, work)
        if (not only or 'conformance' in only) and 'conformance' not in left_out:
            check_conformance(app, work)
        if (not only or 'subcommands' in only) and 'subcommands' not in left_out:
            check_subcommands(app, vp, vp_label, work)
        if (not only or 'offline' in only) and 'offline' not in left_out:
            check_offline(app, work)
        if (not only or 'dropped' in only) and 'dropped' not in left_out:
            check_dropped(app, vp, work)
        if (not only or 'many_clients' in only) and 'many_clients' not in left_out:
            check_many_clients(app, vp, work)
        if (not only or 'many_printers' in only) and 'many_printers' not in left_out:
            check_many_printers(app, work)
        if (not only or 'shutdown' in only) and 'shutdown' not in left_out:
            check_shutdown(work)
        if (not only or 'hostile' in only) and 'hostile' not in left_out:
            check_hostile(app, vp, work)
        if (not only or 'cups_queue' in only) and 'cups_queue' not in left_out:
            check_cups_queue(app, vp, work)
        if (not only or 'network' in only) and 'network' not in left_out:
            check_network(work, vp)
    finally:
        app.stop()
        # A sanitizer build's report ends the server with status 66.
        if not check(app.proc.returncode == 0, "the server ends cleanly (exit status %s)" % app.proc.returncode):
            with open(app.output, errors="replace") as f:
                print(f.read()[-6000:])
        vp.close()
        vp_label.close()
        if failures:
            print("---- application log (last lines) ----")
            print(app.tail(80))
        if os.environ.get("ZEKORA_PA_KEEP_LOG"):
            shutil.copyfile(app.log, os.environ["ZEKORA_PA_KEEP_LOG"])
        shutil.rmtree(work, ignore_errors=True)
    print("printer application checks: " + ("all passed" if not failures else "%d failed" % len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
