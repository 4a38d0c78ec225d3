"""The printer application's time for a job, against the printer's.

zekora-printer-app (of the benchmark's Release build) runs on loopback with
a receipt queue and a label queue on a loopback printer of this script,
which answers status queries and notes when each byte arrives. A one-page
80 x 200 mm PDF receipt and a 100 x 150 mm PDF label (written by
Ghostscript from PostScript) are sent with ipptool Print-Job, one at a time,
receipt and label taking turns; each job's time runs from just before
ipptool starts to the last byte at the printer. The printer itself needs
200 mm / 250 mm/s for the receipt and 150 mm / 100 mm/s for the label.

The server's processor time for each job (its own and that of the copies
it forks to draw PDF pages, from /proc, in clock ticks) is kept beside the
time. For the ratio to the earlier PDF filter, the same receipt is also
drawn the way that filter drew it, in the same run: Ghostscript started
twice at once (the page sizes with -dPDFINFO, the pages into PNG files with
pnggray at 203 dpi), its processor time and wall time taken with wait4().

Usage: printer_app_bench.py <build directory> <data directory> [ROUNDS]
Prints a JSON object with the times (ms) of every job.
"""
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

GS = "/usr/bin/gs"
RECEIPT_PS = """%!PS
<< /PageSize [226.77 566.93] >> setpagedevice
/Helvetica-Bold findfont 18 scalefont setfont 40 530 moveto (ZEKORA COFFEE) show
/Helvetica findfont 10 scalefont setfont
0 1 14 { /i exch def 14 500 i 18 mul sub moveto (Item ) show i 4 string cvs show
         (  ......................  12.50) show } for
0.5 setgray 14 200 198 40 rectfill 0 setgray
/Helvetica-Bold findfont 14 scalefont setfont 14 170 moveto (TOTAL 187.50) show
0 1 40 { /i exch def 14 i 4 mul add 60 2 50 rectfill } for
showpage
"""
LABEL_PS = """%!PS
<< /PageSize [283.46 425.2] >> setpagedevice
/Helvetica-Bold findfont 28 scalefont setfont 20 380 moveto (SHIP TO) show
/Helvetica findfont 18 scalefont setfont 20 350 moveto (Ada Printer, 12 Loopback Lane) show
6 setlinewidth 14 20 255 140 rectstroke
0 1 60 { /i exch def 30 i 3 mul add 40 1.5 100 rectfill } for
0.85 setgray 14 200 255 120 rectfill 0 setgray
/Helvetica-Bold findfont 60 scalefont setfont 40 230 moveto (ZK-42) show
showpage
"""


class Printer:
    """A loopback printer: answers 00 to the ESC/POS and TSPL status
    queries and keeps, per connection, when its last byte came."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.lock = threading.Lock()
        self.last_byte = []  # (monotonic time, bytes) of every connection that printed
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self.serve, args=(conn,), daemon=True).start()

    def serve(self, conn):
        got, last = 0, None
        with conn:
            while True:
                data = conn.recv(65536)
                if not data:
                    break
                if b"\x1bv" in data or b"\x1b!?" in data:
                    conn.sendall(b"\x00")
                if len(data) > 3:
                    last = time.monotonic()
                got += len(data)
        if last and got > 64:
            with self.lock:
                self.last_byte.append((last, got))


def server_ticks(pid):
    """The server's processor time so far, in clock ticks: its own and that
    of the children it has waited for."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return sum(int(v) for v in fields[11:15])


def ghostscript_filter(pdf, work):
    """The earlier filter's two Ghostscript runs on `pdf`: (processor ms,
    wall ms)."""
    out = tempfile.mkdtemp(dir=work)
    start = time.monotonic()
    runs = [subprocess.Popen([GS, "-q", "-dNODISPLAY", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dPDFINFO", pdf],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL),
            subprocess.Popen([GS, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dPDFSTOPONERROR", "-sDEVICE=pnggray",
                              "-r203", "-dLastPage=500", "-sOutputFile=" + out + "/page-%05d.png", pdf],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
    cpu = 0.0
    for r in runs:
        _, _, usage = os.wait4(r.pid, 0)
        r.returncode = 0
        cpu += usage.ru_utime + usage.ru_stime
    wall = time.monotonic() - start
    for name in os.listdir(out):
        os.remove(os.path.join(out, name))
    os.rmdir(out)
    return cpu * 1000, wall * 1000


def main():
    build, data = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    app = os.path.join(build, "zekora-printer-app")
    work = tempfile.mkdtemp(prefix="zk-app-bench-", dir=data)
    pdfs = {}
    for name, ps in (("receipt", RECEIPT_PS), ("label", LABEL_PS)):
        src = os.path.join(work, name + ".ps")
        with open(src, "w") as f:
            f.write(ps)
        pdfs[name] = os.path.join(work, name + ".pdf")
        subprocess.run([GS, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                        "-sOutputFile=" + pdfs[name], src], check=True)
    printer = Printer()
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    program = os.path.join(work, "zekora-app-bench-%d" % os.getpid())
    os.symlink(os.path.abspath(app), program)
    env = dict(os.environ, TMPDIR=work)
    server = subprocess.Popen([program, "server", "-o", "listen-hostname=127.0.0.1", "-o", "server-port=%d" % port,
                               "-o", "state-file=" + os.path.join(work, "state"), "-o",
                               "spool-directory=" + os.path.join(work, "spool"), "-o",
                               "log-file=" + os.path.join(work, "app.log"), "-o", "log-level=warn",
                               "-o", "server-options=no-tls"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 15
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise RuntimeError("the printer application did not start")
                time.sleep(0.1)
        uri = "zekora://net/127.0.0.1:%d" % printer.port
        for name, driver in (("receipt", "zekora-receipt-80"), ("label", "tspl-label-203")):
            subprocess.run([program, "add", "-o", "server-port=%d" % port, "-d", name, "-m", driver, "-v", uri],
                           env=env, check=True)
        times = {"receipt": [], "label": [], "ghostscript": []}
        tick_ms = 1000 / os.sysconf("SC_CLK_TCK")
        for r in range(rounds + 1):  # the first round warms up
            for name in ("receipt", "label"):
                with printer.lock:
                    before = len(printer.last_byte)
                ticks = server_ticks(server.pid)
                start = time.monotonic()
                subprocess.run(["ipptool", "-q", "-f", pdfs[name], "ipp://127.0.0.1:%d/ipp/print/%s" % (port, name),
                                "print-job.test"], check=True)
                deadline = time.monotonic() + 30
                while True:
                    with printer.lock:
                        if len(printer.last_byte) > before:
                            last, size = printer.last_byte[-1]
                            break
                    if time.monotonic() > deadline:
                        raise RuntimeError("the %s job did not reach the printer" % name)
                    time.sleep(0.002)
                # The job's processor time: what the server spent until its
                # state is settled (the job's end is logged after the last byte).
                subprocess.run(["ipptool", "-q", "ipp://127.0.0.1:%d/ipp/print/%s" % (port, name),
                                "get-printer-attributes.test"], capture_output=True)
                cpu = (server_ticks(server.pid) - ticks) * tick_ms
                if r:
                    times[name].append({"ms": (last - start) * 1000, "bytes": size, "cpu_ms": cpu})
            if r:
                cpu, wall = ghostscript_filter(pdfs["receipt"], work)
                times["ghostscript"].append({"cpu_ms": cpu, "ms": wall})
    finally:
        subprocess.run([program, "shutdown", "-o", "server-port=%d" % port], env=env, capture_output=True)
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
    print(json.dumps(times))


if __name__ == "__main__":
    main()
