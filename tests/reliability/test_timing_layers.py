#!/usr/bin/python3
"""The timing-fault printer against every layer above the C API: Python
(write, then close), `zekora send` and `zekora print`, the CUPS backend
under a real cupsd, and the printer application.

Each row is a printer's behaviour (timing_printer.py); each cell one layer
printing one job to a printer of its own, the cells of a row side by side.
The invariant in every cell: every byte arrives and success is reported, or
failure is reported with the count; never success with bytes missing;
never a wait beyond the stated limits.

`make repeat TESTS=test_timing_layers REPEAT=N` runs it N times. Exits 77 (skipped) with the reason when
a tool it needs is missing; the Python cells are left out in sanitizer
builds (the interpreter cannot load a sanitized library).
"""
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("ZEKORA_SOURCE_DIR", os.path.join(HERE, "..", ".."))
BUILD = os.environ.get("ZEKORA_BUILD_DIR", os.path.join(SOURCE, "build"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "printer_app"))
sys.path.insert(0, os.path.join(SOURCE, "bindings", "python"))

from private_cupsd import PrivateCupsd, skip, tool, wait_for  # noqa: E402
from timing_printer import Script, TimingPrinter  # noqa: E402

ZEKORA = os.path.join(BUILD, "zekora")
BACKEND = os.path.join(BUILD, "zekora-cups-backend")
APP = os.path.join(BUILD, "zekora-printer-app")
SANITIZED = bool(os.environ.get("ZEKORA_SANITIZED"))
failures = []
lock = threading.Lock()


def check(condition, message):
    with lock:
        print(("ok: " if condition else "FAIL: ") + message, flush=True)
        if not condition:
            failures.append(message)
    return condition


def job_of(size):
    """A status request first, as receipts often begin: its answer is what
    the printer sends while the job is still on its way."""
    body = bytes(0x41 + i % 26 for i in range(size - 2))
    return b"\x1b\x76" + body


class Row:
    def __init__(self, name, script, size, takes_all, stall_ms=None):
        self.name = name
        self.script = script
        self.size = size
        self.takes_all = takes_all
        # A limit of the row's own where the printer takes nothing, so the
        # test need not wait the default 120 s; generous otherwise.
        self.stall_ms = stall_ms


ROWS = [
    Row("answers at once", Script(answer=0), 2 * 1024 * 1024, True),
    Row("answers 20 ms late", Script(answer=0.02), 2 * 1024 * 1024, True),
    Row("answers 200 ms late", Script(answer=0.2), 2 * 1024 * 1024, True),
    Row("never answers", Script(answer=None), 2 * 1024 * 1024, True),
    Row("1 KB/s, small window, status byte every 200 ms",
        Script(answer=0, rate=1000, rcvbuf=8192, unsolicited=0.2), 30000, True),
    Row("stalls 3 s, then resumes", Script(answer=0, stall=(100000, 3)), 1024 * 1024, True),
    Row("ends its sending side early", Script(answer=0, shut_early=10), 1024 * 1024, True),
    Row("reads 2000 bytes, then resets", Script(answer=0, reset_after=2000), 4096, False),
    Row("never reads", Script(answer=None, read_limit=0, rcvbuf=4096), 1024 * 1024, False, stall_ms=2000),
]

# The stated limits: the row's stall limit (120 s by default) without
# progress, the 5 s wait for the printer's end, and what the printer needs
# to read the job (30 s at 1 KB/s).
LIMIT_S = 180


def net_uri(printer, row, extra=""):
    query = "stall=%d" % row.stall_ms if row.stall_ms else ""
    if extra:
        query = extra + ("&" + query if query else "")
    return printer.uri("?" + query if query else "")


def judge(row, layer, ok, said, printer, job, seconds, job_inside=False):
    """`ok`: the layer reported success; `said`: its message. `job_inside`:
    the job's bytes arrive after the layer's own (the application's status
    request)."""
    printer.wait_event("closed", timeout=60 if row.takes_all else 5)
    got = printer.received()
    arrived = got.endswith(job) and (job_inside or got == job) if job else bool(got)
    cell = "%s / %s" % (row.name, layer)
    if row.takes_all:
        check(ok and arrived, "%s: every byte arrived and success was reported (%s, %d of %d bytes; %s)"
              % (cell, ok, len(got), len(job), said[-200:]))
    else:
        check(not ok, "%s: the failure was reported (%s)" % (cell, said[-200:]))
        check(re.search(r"took \d+", said) is not None, "%s: with the count (%s)" % (cell, said[-200:]))
    if ok:
        check(arrived, "%s: no success with bytes missing (%d of %d)" % (cell, len(got), len(job)))
    check(seconds < LIMIT_S, "%s: ended in %.1f s" % (cell, seconds))


# ---------------------------------------------------------------------------
# The layers.

def python_cell(row, work):
    import zekora
    job = job_of(row.size)
    with TimingPrinter(row.script) as printer:
        start = time.monotonic()
        ok, said = True, ""
        try:
            with zekora.connect("127.0.0.1", printer.port, timeout_ms=30000) as p:
                p.write(job)
                if row.stall_ms:
                    p.close(timeout_ms=row.stall_ms)
        except zekora.ZekoraError as e:
            ok, said = False, "%s (took %s)" % (e, e.delivered)
        judge(row, "Python", ok, said, printer, job, time.monotonic() - start)


def python_twenty_in_a_row():
    """2 MiB through write() and close(), twenty times in a row, to printers
    answering at once, 20 and 200 ms late: every byte arrives each time."""
    import zekora
    job = job_of(2 * 1024 * 1024)
    for answer in (0, 0.02, 0.2):
        whole = 0
        for _ in range(20):
            with TimingPrinter(Script(answer=answer)) as printer:
                p = zekora.connect("127.0.0.1", printer.port, timeout_ms=30000)
                p.write(job)
                p.close()
                printer.wait_event("closed")
                whole += printer.received() == job
        check(whole == 20, "Python, answer %s s late: 2 MiB arrived whole %d times of 20" % (answer, whole))


def send_cell(row, work):
    job = job_of(row.size)
    path = os.path.join(work, "send-%d.bin" % threading.get_ident())
    with open(path, "wb") as f:
        f.write(job)
    with TimingPrinter(row.script) as printer:
        start = time.monotonic()
        r = subprocess.run([ZEKORA, "send", net_uri(printer, row), path], capture_output=True, text=True,
                           timeout=LIMIT_S + 60)
        judge(row, "zekora send", r.returncode == 0, r.stderr.strip(), printer, job, time.monotonic() - start)
        if not row.takes_all:
            check(("of %d bytes" % len(job)) in r.stderr, "%s / zekora send: the job's size in the message (%s)"
                  % (row.name, r.stderr.strip()))


def print_reference(work, text_path):
    with TimingPrinter(Script()) as printer:
        r = subprocess.run([ZEKORA, "print", printer.uri(), text_path], capture_output=True, text=True, timeout=60)
        printer.wait_event("closed")
        if r.returncode != 0:
            skip("zekora print fails on a plain printer: " + r.stderr)
        return printer.received()


def print_cell(row, work, text_path, reference):
    with TimingPrinter(row.script) as printer:
        start = time.monotonic()
        r = subprocess.run([ZEKORA, "print", net_uri(printer, row), text_path], capture_output=True, text=True,
                           timeout=LIMIT_S + 60)
        judge(row, "zekora print", r.returncode == 0, r.stderr.strip(), printer, reference,
              time.monotonic() - start)


def backend_cell(row, work, cups, queue_number):
    job = job_of(row.size)
    path = os.path.join(work, "cups-%d.bin" % queue_number)
    with open(path, "wb") as f:
        f.write(job)
    os.chmod(path, 0o644)
    queue = "t%d" % queue_number
    with TimingPrinter(row.script) as printer:
        cups.run("lpadmin", "-p", queue, "-v", net_uri(printer, row), "-E")
        start = time.monotonic()
        out = cups.run("lp", "-d", queue, path).stdout
        m = re.search(r"request id is \S+-(\d+)", out)
        if not check(m is not None, "%s / CUPS: lp queued the job (%s)" % (row.name, out.strip())):
            return
        job_id = int(m.group(1))
        # cupsd logs "exited with no errors" for status 0.
        ended = re.compile(r"\[Job %d\] (?:PID \d+ \(\S+\) exited with no errors|Backend returned status (\d+))"
                           % job_id)
        wait_for(lambda: ended.search(cups.log()), LIMIT_S)
        log = cups.log()
        found = ended.search(log)
        status = None if not found else (found.group(1) or "0")
        said = " | ".join(l for l in log.splitlines() if "[Job %d]" % job_id in l and " took " in l)
        ok = status == "0"
        judge(row, "CUPS backend", ok, said, printer, job, time.monotonic() - start)
        if status and not row.takes_all:
            # Part of it on paper: no retry that would print it twice.
            check(status == "5", "%s / CUPS: a partly taken job is not tried again (status %s)" % (row.name, status))
        cups.run("cancel", "-a", queue)


def app_cell(row, app, number):
    from test_printer_app import job_state, print_job, wait_job_end
    job = job_of(row.size)
    path = os.path.join(app.root, "raw-%d.bin" % number)
    with open(path, "wb") as f:
        f.write(job)
    name = "t%d" % number
    with TimingPrinter(row.script) as printer:
        # The status question is bounded so that a printer that never
        # answers costs 3 s, not the default 30 s.
        app.add(name, "zekora-receipt-80", net_uri(printer, row, "timeout=3000"))
        start = time.monotonic()
        status, job_id = print_job(app, name, path, "application/octet-stream")
        if not check(job_id is not None, "%s / application: the job was taken (%s)" % (row.name, status)):
            return
        state = wait_job_end(app, name, job_id, LIMIT_S)
        judge(row, "application", state[0] == "completed", "%s %s %s" % state, printer, job,
              time.monotonic() - start, job_inside=True)
        if not row.takes_all:
            check(state[0] == "aborted" and state[2], "%s / application: aborted with the reason (%s)"
                  % (row.name, state,))
        app.cli("delete", "-d", name)
        # One copy of the job only, on one connection.
        check(printer.received().count(job[2:]) == (1 if row.takes_all else 0) or not row.takes_all,
              "%s / application: the job was sent once" % row.name)


def run_side_by_side(cells):
    threads = [threading.Thread(target=c) for c in cells]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def main():
    for path in (ZEKORA, BACKEND):
        if not os.access(path, os.X_OK):
            skip("%s is not built" % path)
    for name in ("cupsd", "lpadmin", "lp"):
        if not tool(name):
            skip("%s not found: install cups-daemon and cups-client" % name)
    if not SANITIZED:
        os.environ.setdefault("ZEKORA_LIBRARY", os.path.join(BUILD, "libZekora.so.1"))
    work = tempfile.mkdtemp(prefix="zk-timing-")
    os.chmod(work, 0o755)
    text_path = os.path.join(work, "receipt.txt")
    with open(text_path, "w") as f:
        f.write("".join("Line %03d of a receipt printed with every timing\n" % i for i in range(400)))
    os.chmod(text_path, 0o644)
    reference = print_reference(work, text_path)
    cups = PrivateCupsd(os.path.join(work, "cups"), BACKEND)
    app = None
    if os.access(APP, os.X_OK) and tool("ipptool"):
        from test_printer_app import App
        app = App(os.path.join(work, "app"))
    else:
        print("note: the printer application or ipptool is missing: its cells are left out")
    number = 0
    try:
        cups.start()
        if not SANITIZED:
            python_twenty_in_a_row()
        for row in ROWS:
            number += 1
            n = number
            cells = [lambda row=row: send_cell(row, work),
                     lambda row=row: print_cell(row, work, text_path, reference),
                     lambda row=row, n=n: backend_cell(row, work, cups, n)]
            if not SANITIZED:
                cells.append(lambda row=row: python_cell(row, work))
            if app:
                cells.append(lambda row=row, n=n: app_cell(row, app, n))
            run_side_by_side(cells)
    finally:
        cups.stop()
        if app:
            app.stop()
            check(app.proc.returncode == 0, "the application ends cleanly (exit status %s)" % app.proc.returncode)
            if failures:
                print("---- application log (last lines) ----")
                print(app.tail(60))
        if failures:
            print("---- cupsd error_log (last lines) ----")
            print("\n".join(cups.log().splitlines()[-40:]))
    print("timing layers: " + ("all passed" if not failures else "%d failed" % len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
