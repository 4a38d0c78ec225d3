"""What hostile inputs cost, as ratios taken in one run.

- The printer application (of the given build) on loopback: a
  Get-Printer-Attributes with 4,000 requested-attributes values (4,000
  repeats of "all", and 4,000 distinct names), and one with 240 repeated
  group names (under the bound), against an ordinary one asking for
  printer-state; each the median of ROUNDS.
- The library's picture decoder: each picture of tests/picture/regressions
  that claims 4000 x 4000 pixels in a few hundred bytes, against decoding a
  whole picture of the same format and about the same file size; each the
  median of ROUNDS conversions to a TSPL bitmap.

Usage: bounds_bench.py <build directory> <data directory> [ROUNDS]
Writes <data directory>/bounds.json.
"""
import ctypes
import json
import os
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
REGRESSIONS = os.path.join(HERE, "..", "tests", "picture", "regressions")


def attr(tag, name, value):
    return bytes([tag]) + struct.pack(">H", len(name)) + name + struct.pack(">H", len(value)) + value


def request(port, values):
    body = struct.pack(">BBHI", 2, 0, 0x000B, 1) + b"\x01"
    body += attr(0x47, b"attributes-charset", b"utf-8") + attr(0x48, b"attributes-natural-language", b"en")
    body += attr(0x45, b"printer-uri", b"ipp://127.0.0.1:%d/ipp/print/receipt" % port)
    for i, v in enumerate(values):
        body += attr(0x44, b"requested-attributes" if i == 0 else b"", v)
    body += b"\x03"
    return (b"POST /ipp/print/receipt HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: application/ipp\r\n"
            b"Content-Length: %d\r\n\r\n" % (port, len(body))) + body


def answer_ms(port, data):
    start = time.perf_counter()
    with socket.create_connection(("127.0.0.1", port), timeout=300) as s:
        s.sendall(data)
        got = b""
        while b"\r\n\r\n" not in got:
            chunk = s.recv(65536)
            if not chunk:
                break
            got += chunk
        head, rest = got.split(b"\r\n\r\n", 1)
        length = int(head.lower().split(b"content-length: ")[1].split(b"\r\n")[0])
        while len(rest) < length:
            rest += s.recv(65536)
    return (time.perf_counter() - start) * 1000, struct.unpack(">H", rest[2:4])[0]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def requests(build, work, rounds):
    app = os.path.join(build, "zekora-printer-app")
    if not os.access(app, os.X_OK):
        return None
    port = free_port()
    program = os.path.join(work, "zkpa-bounds")
    if not os.path.lexists(program):
        os.symlink(os.path.abspath(app), program)
    env = dict(os.environ, TMPDIR=work)
    server = subprocess.Popen([program, "server", "-o", "listen-hostname=127.0.0.1", "-o", "server-port=%d" % port,
                               "-o", "state-file=" + os.path.join(work, "state"), "-o",
                               "spool-directory=" + os.path.join(work, "spool"), "-o",
                               "log-file=" + os.path.join(work, "app.log"), "-o", "server-options=no-tls"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    try:
        for _ in range(300):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.05)
        subprocess.run([program, "add", "-o", "server-port=%d" % port, "-d", "receipt", "-m", "zekora-receipt-80",
                        "-v", "zekora://net/127.0.0.1:9"], check=True, env=env, capture_output=True)
        cases = {
            "ordinary": [b"printer-state"],
            "4000 x all": [b"all"] * 4000,
            "4000 names": [b"printer-name-%04d" % i for i in range(4000)],
            "240 group names": [b"all", b"printer-description", b"job-template", b"media-col-database"] * 60,
        }
        out = {}
        for name, values in cases.items():
            data = request(port, values)
            times, status = [], None
            for _ in range(rounds):
                ms, status = answer_ms(port, data)
                times.append(ms)
            out[name] = {"median_ms": statistics.median(times), "status": "0x%04x" % status, "bytes": len(data)}
        return out
    finally:
        server.terminate()
        server.wait(timeout=90)


def whole_pictures(work):
    """Whole pictures of about 700 bytes, one per format of the short ones."""
    side = 26  # 26 x 26 grey = 676 bytes of pixels
    pixels = bytes((x * 9 + y * 7) & 0xFF for y in range(side) for x in range(side))
    files = {}

    def put(name, data):
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(data)
        files[name] = path

    put("tga", struct.pack("<BBBHHBHHHHBB", 0, 0, 3, 0, 0, 0, 0, 0, side, side, 8, 0x20) + pixels)
    put("pgm", b"P5\n%d %d\n255\n" % (side, side) + pixels)
    rgb_side = 15
    put("ppm", b"P6\n%d %d\n255\n" % (rgb_side, rgb_side) + bytes((i * 29) & 0xFF for i in range(rgb_side * rgb_side * 3)))
    bmp_side = 15
    row = (bmp_side * 3 + 3) // 4 * 4
    bmp_pixels = bytes((i * 13) & 0xFF for i in range(row * bmp_side))
    info = struct.pack("<IiiHHIIiiII", 40, bmp_side, bmp_side, 1, 24, 0, len(bmp_pixels), 2835, 2835, 0, 0)
    put("bmp", b"BM" + struct.pack("<IHHI", 54 + len(bmp_pixels), 0, 0, 54) + info + bmp_pixels)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    noise = bytes(((i * 2654435761) >> 13) & 0xFF for i in range(40 * 40))
    raw = b"".join(b"\x00" + noise[y * 40:(y + 1) * 40] for y in range(12))
    put("png", b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 40, 12, 8, 0, 0, 0, 0))
        + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    return files


def pictures(build, work, rounds):
    # The library leaves the libusb functions to the program.
    ctypes.CDLL("libusb-1.0.so.0", mode=ctypes.RTLD_GLOBAL)
    lib = ctypes.CDLL(os.path.join(build, "libZekora.so"))
    libc = ctypes.CDLL(None)
    convert = lib.zk_convert_image_to_tspl_bitmap_binary
    convert.restype = ctypes.c_void_p
    convert.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                        ctypes.POINTER(ctypes.c_int)]
    libc.free.argtypes = [ctypes.c_void_p]

    def ms(path):
        times = []
        decoded = False
        for _ in range(rounds):
            w, h, n = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
            start = time.perf_counter()
            p = convert(path.encode(), 128, ctypes.byref(w), ctypes.byref(h), ctypes.byref(n))
            times.append((time.perf_counter() - start) * 1000)
            decoded = bool(p)
            libc.free(p)
        return statistics.median(times), decoded

    whole = whole_pictures(work)
    out = {}
    for name, fmt in (("tga-short-4000.tga", "tga"), ("tga-rle-short.tga", "tga"), ("bmp-short-4000.bmp", "bmp"),
                      ("pgm-short-4000.pgm", "pgm"), ("ppm-short-4000.ppm", "ppm"), ("png-short-4000.png", "png")):
        path = os.path.join(REGRESSIONS, name)
        short_ms, short_decoded = ms(path)
        whole_ms, whole_decoded = ms(whole[fmt])
        out[name] = {"bytes": os.path.getsize(path), "ms": short_ms, "refused": not short_decoded,
                     "whole_bytes": os.path.getsize(whole[fmt]), "whole_ms": whole_ms, "whole_decoded": whole_decoded}
    return out


def main():
    build, data = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    os.makedirs(data, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="zekora-bounds-") as work:
        result = {"requests": requests(build, work, rounds), "pictures": pictures(build, work, rounds * 5)}
    with open(os.path.join(data, "bounds.json"), "w") as f:
        json.dump(result, f, indent=1)


if __name__ == "__main__":
    main()
