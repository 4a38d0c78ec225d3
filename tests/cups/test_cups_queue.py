#!/usr/bin/python3
"""The CUPS backend behind a real cupsd started by this test.

A private cupsd (its own directories, Listen on a free loopback port, the
backend installed in its own ServerBin with mode 0700, as `make install`
puts it) serves raw queues whose device URIs point at loopback printers of
this test:

- jobs submitted by several `lp` clients at once reach the printer whole,
  unchanged and one after another, in job order, one connection each;
- `lp -n 2` on a raw queue prints the file twice (the backend makes copies);
- a printer that refuses connections leaves the job queued for a retry;
- a URI that can never work stops the queue;
- a printer that drops the first connection without taking the job gets
  the job again when cupsd retries it, whole;
- a USB printer (the fake one of tests/support, played through umockdev
  under the real libusb, the backend started through umockdev's preload)
  gets the job in pieces after a status query whose paper-out answer shows
  in the queue's state reasons;
- a receipt sent through a queue to the virtual printer comes out as the
  receipt it encodes (text in GBK, a cut);
- `lpinfo -v` shows the backend's discovery lines, the USB printer's too.

Exits 77 (skipped) with the reason when cupsd or its client tools are
missing or cupsd cannot start.
"""
import os
import random
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

from private_cupsd import PrivateCupsd, free_port, set_parent_death_signal, skip, tool, wait_for

DEADLINE_S = 25
failures = []


def check(condition, message):
    if condition:
        print("ok: " + message)
    else:
        print("FAIL: " + message)
        failures.append(message)
    return condition


class LoopbackPrinter:
    """A network printer on 127.0.0.1 that records each connection: when it
    was accepted, when the client closed it, and every byte it carried."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.lock = threading.Lock()
        self.connections = []  # [accepted, closed or None, bytearray]
        self.stopping = False
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while not self.stopping:
            try:
                client, _ = self.sock.accept()
            except OSError:
                return
            record = [time.monotonic(), None, bytearray()]
            with self.lock:
                self.connections.append(record)
            threading.Thread(target=self._serve, args=(client, record), daemon=True).start()

    def _serve(self, client, record):
        with client:
            client.settimeout(DEADLINE_S)
            while True:
                try:
                    chunk = client.recv(65536)
                except OSError:
                    chunk = b""
                if not chunk:
                    break
                with self.lock:
                    record[2] += chunk
        with self.lock:
            record[1] = time.monotonic()

    def finished(self):
        with self.lock:
            return [(a, c, bytes(d)) for a, c, d in self.connections if c is not None]

    def close(self):
        self.stopping = True
        self.sock.close()


def fake_usb_printer():
    """The fake USB printer of tests/support, or None (with the reason)."""
    try:
        import usb_printer
        return usb_printer.UsbPrinter(), None
    except Exception as exc:  # no gi, no umockdev typelib
        return None, repr(exc)


def job_id(lp_output):
    match = re.search(r"request id is (\S+)-(\d+)", lp_output)
    return int(match.group(2)) if match else None


def jobs_in(cups, queue, which):
    out = cups.run("lpstat", "-W", which, "-o", queue).stdout
    return {int(m.group(1)) for m in re.finditer(r"^%s-(\d+)\s" % re.escape(queue), out, re.M)}


def test_jobs_from_several_clients(cups, scratch):
    printer = LoopbackPrinter()
    try:
        r = cups.run("lpadmin", "-p", "zq", "-v", "zekora://net/127.0.0.1:%d" % printer.port, "-E")
        if not check(r.returncode == 0, "lpadmin adds a raw queue with a zekora://net URI"):
            print(r.stdout + r.stderr)
            return
        rng = random.Random(15)
        sizes = [3000, 70000, 1, 20000, 9000]
        files = []
        for i, size in enumerate(sizes):
            path = os.path.join(scratch, "job%d.bin" % i)
            data = bytes(rng.getrandbits(8) for _ in range(size))
            if i == 0:
                data = bytes(range(256)) + data  # every byte value, NUL and ESC included
            with open(path, "wb") as f:
                f.write(data)
            files.append((path, data))
        clients = [subprocess.Popen([tool("lp"), "-d", "zq", path], env=cups.env, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True) for path, _ in files]
        ids = {}
        for (path, data), client in zip(files, clients):
            out, err = client.communicate(timeout=DEADLINE_S)
            ids[job_id(out)] = data
            check(client.returncode == 0 and job_id(out) is not None, "lp %s: %s" % (os.path.basename(path),
                                                                                    (out + err).strip()))
        check(wait_for(lambda: len(printer.finished()) >= len(files) and
                       jobs_in(cups, "zq", "completed") >= set(ids)),
              "all %d jobs completed" % len(files))
        conns = sorted(printer.finished())
        check(len(conns) == len(files), "one connection per job (%d for %d jobs)" % (len(conns), len(files)))
        # A job is queued once its whole document has arrived, so the queue's
        # order is the order in which cupsd started the backend for them.
        started = [int(j) for j in re.findall(r"\[Job (\d+)\] Started backend", cups.log())]
        check(sorted(started) == sorted(ids), "cupsd ran the backend once per job, in the order %s" % started)
        expected = [ids[j] for j in started if j in ids]
        check([c[2] for c in conns] == expected,
              "each job arrived whole and unchanged, in queue order (sizes %s, expected %s)"
              % ([len(c[2]) for c in conns], [len(d) for d in expected]))
        check(all(conns[i][1] <= conns[i + 1][0] for i in range(len(conns) - 1)),
              "jobs did not overlap: each connection closed before the next opened")

        path, data = files[0]
        r = cups.run("lp", "-d", "zq", "-n", "2", path)
        copies_id = job_id(r.stdout)
        check(wait_for(lambda: len(printer.finished()) > len(files) and copies_id in jobs_in(cups, "zq", "completed")),
              "a job with two copies completed")
        conns = sorted(printer.finished())
        check(len(conns) == len(files) + 1 and conns[-1][2] == data + data,
              "two copies of a raw job went out in one connection")
    finally:
        printer.close()


def test_refused_connection_waits_for_retry(cups, scratch):
    port = free_port()  # nothing listens there
    cups.run("lpadmin", "-p", "zr", "-v", "zekora://net/127.0.0.1:%d" % port, "-E")
    path = os.path.join(scratch, "retry.bin")
    with open(path, "wb") as f:
        f.write(b"\x1b@retry\n")
    job = job_id(cups.run("lp", "-d", "zr", path).stdout)
    check(job is not None, "lp queued a job for the refusing printer")
    marker = "[Job %d] cannot connect to 127.0.0.1:%d: connection refused (ZK_ERR_OPEN); will try again later." % (
        job, port)
    check(wait_for(lambda: marker in cups.log() and "[Job %d] Backend returned status 6" % job in cups.log()),
          "the backend said why and asked for a retry")
    time.sleep(0.5)
    check(job in jobs_in(cups, "zr", "not-completed") and job not in jobs_in(cups, "zr", "completed"),
          "the job stays queued")
    state = cups.run("lpstat", "-p", "zr").stdout
    check("disabled" not in state, "the queue stays enabled: " + state.strip().replace("\n", " "))
    cups.run("cancel", "-a", "zr")


def test_dropped_job_is_not_printed_twice(cups, scratch):
    """The printer resets its first connection after taking part of the job;
    from the second one on it reads everything. CUPS does not send the job
    again by itself (it would print the part twice): the job ends canceled
    with the count. Asked for with zekora-retry-partial, the retry delivers
    the whole job."""
    sock = socket.socket()
    sock.bind(("127.0.0.1", 0))
    sock.listen(4)
    port = sock.getsockname()[1]
    received = []
    drop_next = [True]

    def serve():
        while True:
            try:
                client, _ = sock.accept()
            except OSError:
                return
            with client:
                if drop_next[0]:
                    drop_next[0] = False
                    client.recv(2000)
                    client.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    continue
                data = bytearray()
                client.settimeout(DEADLINE_S)
                while True:
                    try:
                        chunk = client.recv(65536)
                    except OSError:
                        break
                    if not chunk:
                        break
                    data += chunk
                received.append(bytes(data))

    threading.Thread(target=serve, daemon=True).start()
    try:
        cups.run("lpadmin", "-p", "zd", "-v", "zekora://net/127.0.0.1:%d" % port, "-E")
        data = bytes(random.Random(23).getrandbits(8) for _ in range(300000))
        path = os.path.join(scratch, "dropped.bin")
        with open(path, "wb") as f:
            f.write(data)
        job = job_id(cups.run("lp", "-d", "zd", path).stdout)
        check(job is not None, "lp queued a job for the dropping printer")
        check(wait_for(lambda: job in jobs_in(cups, "zd", "completed")
                       and "[Job %d] Backend returned status 5" % job in cups.log()),
              "the partly printed job ends canceled at the printer (backend status 5)")
        said = [l for l in cups.log().splitlines() if "[Job %d]" % job in l and "took" in l]
        check(any(("of %d bytes" % len(data)) in l and "not sent again" in l for l in said),
              "the backend said how much of the job's %d bytes the printer took: %s" % (len(data), said[:3]))
        check(not received, "nothing was sent again (%s)" % [len(r) for r in received])

        drop_next[0] = True
        job = job_id(cups.run("lp", "-d", "zd", "-o", "zekora-retry-partial=true", path).stdout)
        check(wait_for(lambda: received), "asked for, the job is tried again")
        log = cups.log()
        check("[Job %d] Backend returned status 6" % job in log, "the first try asked for a retry")
        check(received and received[-1] == data, "the retry delivered the whole job (%s bytes)"
              % [len(r) for r in received])
    finally:
        sock.close()


def test_impossible_uri_stops_the_queue(cups, scratch):
    cups.run("lpadmin", "-p", "zs", "-v", "zekora://net/127.0.0.1:99999", "-E")
    path = os.path.join(scratch, "stop.bin")
    with open(path, "wb") as f:
        f.write(b"stop\n")
    job = job_id(cups.run("lp", "-d", "zs", path).stdout)
    check(wait_for(lambda: "disabled" in cups.run("lpstat", "-p", "zs").stdout),
          "a URI that can never work stops the queue")
    check(job in jobs_in(cups, "zs", "not-completed"), "its job stays queued")
    check("Bad printer URI zekora://net/127.0.0.1:99999: port" in cups.log(),
          "the log names the wrong part of the URI")
    cups.run("cancel", "-a", "zs")


def test_usb_printer(cups, scratch, usb):
    usb.answer(b"\x01")  # the status byte: no paper
    cups.run("lpadmin", "-p", "zu", "-v", "zekora://usb/1234:5678", "-E")
    path = os.path.join(scratch, "usb.bin")
    data = bytes((i * 7) & 0xFF for i in range(10000))
    with open(path, "wb") as f:
        f.write(data)
    job = job_id(cups.run("lp", "-d", "zu", path).stdout)
    check(wait_for(lambda: job in jobs_in(cups, "zu", "completed")), "a job on a USB queue completed")
    with usb.lock:
        transfers = list(usb.transfers)
    check(transfers[:1] == [b"\x1b\x76"], "the backend asked for the status first")
    check([len(t) for t in transfers[1:]] == [4096, 4096, 1808] and b"".join(transfers[1:]) == data,
          "the job went to the printer unchanged, in pieces of 4096 bytes (%s)" % [len(t) for t in transfers])
    state = cups.run("lpstat", "-l", "-p", "zu").stdout
    check("media-empty-error" in state, "paper out shows in the state reasons: "
          + " ".join(state.split()))


def test_virtual_printer(cups, scratch):
    vp = os.path.join(os.environ.get("ZEKORA_BUILD_DIR", "."), "zekora-virtual-printer")
    if not os.access(vp, os.X_OK):
        print("note: the virtual printer is not built: " + vp)
        return
    out = os.path.join(scratch, "vp")
    os.makedirs(out)
    printer = subprocess.Popen([vp, "--profile", "zekora", "--tcp", "127.0.0.1:0", "--jobs", "1", "--out", out],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               preexec_fn=set_parent_death_signal)
    try:
        match = re.search(r"listening on 127\.0\.0\.1:(\d+)", printer.stdout.readline())
        if not check(match is not None, "the virtual printer listens"):
            return
        cups.run("lpadmin", "-p", "zv", "-v", "zekora://net/127.0.0.1:" + match.group(1), "-E")
        path = os.path.join(scratch, "receipt.bin")
        with open(path, "wb") as f:
            f.write(b"\x1b@" + "你好, Zekora".encode("gbk") + b"\n\x1bi")
        job = job_id(cups.run("lp", "-d", "zv", "-o", "raw", path).stdout)
        check(wait_for(lambda: job in jobs_in(cups, "zv", "completed")), "a receipt job to the virtual printer completed")
        printer.wait(timeout=DEADLINE_S)
        with open(os.path.join(out, "transcript.txt"), encoding="utf-8", errors="replace") as f:
            transcript = f.read()
        check('text "你好, Zekora"' in transcript and "cut (full)" in transcript
              and os.path.exists(os.path.join(out, "receipt-0001.png")),
              "the virtual printer printed the receipt: " + " | ".join(transcript.splitlines()))
    finally:
        if printer.poll() is None:
            printer.kill()
            printer.wait()


def test_discovery(cups, usb):
    if not os.path.exists("/usr/lib/cups/daemon/cups-deviced") or not tool("lpinfo"):
        print("note: lpinfo or cups-deviced missing (package cups): discovery not checked under cupsd")
        return
    lines = cups.run("lpinfo", "-v").stdout.splitlines()
    check("network zekora" in lines and "serial zekora" in lines,
          "lpinfo -v lists the backend's network and serial lines: " + " | ".join(lines))
    if usb:
        check("direct zekora://usb/1234:5678" in lines, "lpinfo -v lists the USB printer")


def main():
    for name in ("cupsd", "lpadmin", "lp", "lpstat", "cancel"):
        if not tool(name):
            skip("%s not found: install cups-daemon and cups-client" % name)
    backend = os.path.join(os.environ.get("ZEKORA_BUILD_DIR", "."), "zekora-cups-backend")
    if not os.access(backend, os.X_OK):
        skip("the backend is not built: " + backend)
    usb, why_not = fake_usb_printer()
    if not usb:
        print("note: no fake USB printer (%s): the USB queue is not checked" % why_not)
    root = tempfile.mkdtemp(prefix="zk-cups-")
    cups = PrivateCupsd(root, backend, usb.bed.get_root_dir() if usb else None)
    try:
        cups.start()
        scratch = os.path.join(root, "jobs")
        os.makedirs(scratch)
        os.chmod(scratch, 0o755)
        test_jobs_from_several_clients(cups, scratch)
        test_refused_connection_waits_for_retry(cups, scratch)
        test_dropped_job_is_not_printed_twice(cups, scratch)
        test_impossible_uri_stops_the_queue(cups, scratch)
        if usb:
            test_usb_printer(cups, scratch, usb)
        test_virtual_printer(cups, scratch)
        test_discovery(cups, usb)
    finally:
        cups.stop()
        if usb:
            usb.close()
        if failures:
            print("---- cupsd error_log (last lines) ----")
            print("\n".join(cups.log().splitlines()[-80:]))
        if os.environ.get("ZK_KEEP_CUPS_LOG"):
            shutil.copyfile(root + "/log/error_log", os.environ["ZK_KEEP_CUPS_LOG"])
        shutil.rmtree(root, ignore_errors=True)
    passed = "all" if not failures else "%d failed" % len(failures)
    print("cupsd checks: " + passed)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
