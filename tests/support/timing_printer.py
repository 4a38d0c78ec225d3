#!/usr/bin/env python3
"""A network printer on 127.0.0.1 with the timings of real printers, for the
tests of every layer (the C API, Python, the tool, the CUPS backend, the
printer application).

Each connection is served by the same script, chosen per test:

  answer        seconds before a status request (1B 76, GS r = 1D 72 n,
                DLE EOT = 10 04 n, ESC ! ? = 1B 21 3F) is answered with one
                byte 00; None: never answered
  unsolicited   seconds between unsolicited status bytes (00), or None
  rate          bytes per second the printer reads, or None (at once)
  rcvbuf        its receive buffer: the window it offers (default 16384)
  stall         (after, seconds): stops reading after `after` bytes for
                that long, then goes on
  read_limit    reads this many bytes, then nothing more (0: never reads)
  reset_after   reads this many bytes, then resets the connection
  shut_early    after this many bytes it ends its sending side and reads on

A connection the printer keeps reading ends when the peer ends it; the
printer then closes its side too, as printers on port 9100 do.

Every event is kept in order and can be waited for: `listening`,
`accepted`, `request` (a status request was read), `eof` (the peer ended
its side), `reset` (the peer reset), `closed` (the printer closed the
connection, with how many bytes it read). Run as a program, the printer
prints each event as a JSON line on standard output and takes its script
from the command line (`--answer 0.2 --rate 1000 ...`); it ends on SIGTERM
or when standard input closes.
"""
import argparse
import json
import os
import select
import signal
import socket
import struct
import sys
import threading
import time

STATUS_REQUESTS = (b"\x1b\x76", b"\x1d\x72", b"\x10\x04", b"\x1b\x21\x3f")


class Script:
    """What the printer does on every connection."""

    def __init__(self, answer=0.0, unsolicited=None, rate=None, rcvbuf=16384, stall=None,
                 read_limit=None, reset_after=None, shut_early=None):
        self.answer = answer
        self.unsolicited = unsolicited
        self.rate = rate
        self.rcvbuf = rcvbuf
        self.stall = stall
        self.read_limit = read_limit
        self.reset_after = reset_after
        self.shut_early = shut_early


class Connection:
    def __init__(self, number, sock):
        self.number = number
        self.sock = sock
        self.data = bytearray()
        self.end = None  # "eof", "reset", "closed-by-printer"
        self.send_lock = threading.Lock()
        self.done = threading.Event()

    def send(self, data):
        with self.send_lock:
            try:
                self.sock.sendall(data)
            except OSError:
                pass


class TimingPrinter:
    def __init__(self, script=None, on_event=None, port=0):
        self.script = script or Script()
        self.on_event = on_event
        self.events = []
        self.cond = threading.Condition()
        self.connections = []
        self.stopping = threading.Event()
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        # Set before accepting, so that the accepted connections' window is
        # the small one from the start.
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, self.script.rcvbuf)
        self.server.bind(("127.0.0.1", port))
        self.server.listen(16)
        self.port = self.server.getsockname()[1]
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()
        self._event("listening", port=self.port)

    # -- what the tests use ---------------------------------------------------

    def uri(self, query=""):
        return "zekora://net/127.0.0.1:%d%s" % (self.port, query)

    def wait_event(self, name, count=1, timeout=60, **match):
        """Waits until `count` events called `name` (with the given fields)
        were seen; gives the last of them, or None on time-out."""
        def found():
            seen = [e for e in self.events if e["event"] == name and all(e.get(k) == v for k, v in match.items())]
            return seen[count - 1] if len(seen) >= count else None
        with self.cond:
            self.cond.wait_for(lambda: found() is not None, timeout=timeout)
            return found()

    def received(self, number=None):
        """The bytes of connection `number` (1-based), or of all in order."""
        with self.cond:
            if number is not None:
                return bytes(self.connections[number - 1].data)
            return b"".join(bytes(c.data) for c in self.connections)

    def close(self):
        self.stopping.set()
        try:
            self.server.close()
        except OSError:
            pass
        for c in list(self.connections):
            try:
                c.sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        for c in list(self.connections):
            c.done.wait(10)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # -- the printer ----------------------------------------------------------

    def _event(self, name, **fields):
        event = dict(event=name, **fields)
        with self.cond:
            self.events.append(event)
            self.cond.notify_all()
        if self.on_event:
            self.on_event(event)

    def _accept(self):
        number = 0
        while not self.stopping.is_set():
            try:
                sock, _ = self.server.accept()
            except OSError:
                return
            number += 1
            c = Connection(number, sock)
            with self.cond:
                self.connections.append(c)
            self._event("accepted", connection=number)
            threading.Thread(target=self._serve, args=(c,), daemon=True).start()

    def _answer_later(self, c, delay):
        if delay:
            if self.stopping.wait(delay):
                return
        c.send(b"\x00")

    def _unsolicited(self, c):
        while not c.done.wait(self.script.unsolicited):
            c.send(b"\x00")

    def _limit(self, c, stalled):
        """How many bytes the printer may still read now; None: any."""
        s = self.script
        limits = [x for x in (s.read_limit, s.reset_after) if x is not None]
        if s.stall and not stalled:
            limits.append(s.stall[0])
        return min(limits) - len(c.data) if limits else None

    def _serve(self, c):
        s = self.script
        if s.unsolicited:
            threading.Thread(target=self._unsolicited, args=(c,), daemon=True).start()
        tail = b""
        stalled = False
        how = "closed"
        try:
            while not self.stopping.is_set():
                if s.reset_after is not None and len(c.data) >= s.reset_after:
                    c.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    how = "reset-by-printer"
                    break
                if s.shut_early is not None and len(c.data) >= s.shut_early and c.end is None:
                    c.end = "shut-early"
                    with c.send_lock:
                        c.sock.shutdown(socket.SHUT_WR)
                    self._event("shut", connection=c.number, received=len(c.data))
                if s.stall and not stalled and len(c.data) >= s.stall[0]:
                    stalled = True
                    self._event("stalled", connection=c.number, received=len(c.data))
                    if self.stopping.wait(s.stall[1]):
                        break
                    self._event("resumed", connection=c.number, received=len(c.data))
                left = self._limit(c, stalled)
                if left is not None and left <= 0:
                    # Reads nothing more: waits for the test's end.
                    self.stopping.wait()
                    break
                want = 65536 if left is None else min(left, 65536)
                if s.rate:
                    want = min(want, max(1, int(s.rate / 20)))
                try:
                    piece = c.sock.recv(want)
                except ConnectionResetError:
                    how = "reset"
                    self._event("reset", connection=c.number, received=len(c.data))
                    break
                if not piece:
                    how = "eof"
                    self._event("eof", connection=c.number, received=len(c.data))
                    break
                with self.cond:
                    c.data += piece
                window = tail + piece
                for request in STATUS_REQUESTS:
                    start = 0
                    while True:
                        at = window.find(request, start)
                        if at < 0:
                            break
                        start = at + 1
                        self._event("request", connection=c.number, at=len(c.data) - len(window) + at,
                                    kind=request.hex())
                        if s.answer is not None:
                            threading.Thread(target=self._answer_later, args=(c, s.answer), daemon=True).start()
                tail = window[-3:]
                if s.rate:
                    if self.stopping.wait(len(piece) / s.rate):
                        break
        except OSError:
            how = "error"
        finally:
            try:
                c.sock.close()
            except OSError:
                pass
            c.done.set()
            self._event("closed", connection=c.number, received=len(c.data), how=how)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--answer", default="0", help="seconds, or 'never'")
    p.add_argument("--unsolicited", type=float)
    p.add_argument("--rate", type=float)
    p.add_argument("--rcvbuf", type=int, default=16384)
    p.add_argument("--stall", nargs=2, type=float, metavar=("AFTER", "SECONDS"))
    p.add_argument("--read-limit", type=int)
    p.add_argument("--reset-after", type=int)
    p.add_argument("--shut-early", type=int)
    p.add_argument("--save", help="write the bytes of every connection here when it closes")
    a = p.parse_args()
    script = Script(answer=None if a.answer == "never" else float(a.answer), unsolicited=a.unsolicited,
                    rate=a.rate, rcvbuf=a.rcvbuf,
                    stall=(int(a.stall[0]), a.stall[1]) if a.stall else None, read_limit=a.read_limit,
                    reset_after=a.reset_after, shut_early=a.shut_early)
    lock = threading.Lock()
    printer = None

    def report(event):
        if event["event"] == "closed" and a.save and printer is not None:
            with open(a.save, "wb") as f:
                f.write(printer.received())
        with lock:
            sys.stdout.write(json.dumps(event) + "\n")
            sys.stdout.flush()

    printer = TimingPrinter(script, on_event=report)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())

    def watch_stdin():
        while True:
            r, _, _ = select.select([sys.stdin], [], [])
            if not os.read(sys.stdin.fileno(), 4096):
                stop.set()
                return
    threading.Thread(target=watch_stdin, daemon=True).start()
    stop.wait()
    printer.close()


if __name__ == "__main__":
    main()
