"""What text in the printer models' code pages costs, as ratios taken in
one run.

- A 200-row, 4-column mixed-language table laid out row by row
  (zk_cmd_table_row: measuring, wrapping, padding, encoding) against
  encoding the same rows' text alone (zk_cmd_add_text, a call a row).
- A 10,000-line receipt job in French, German, Polish, Russian, Greek
and Chinese, encoded by zk_cmd_add_text for a Chinese-market model (code
pages switched automatically, Chinese in the two-byte mode) and for an
Epson model (lossy: its Chinese becomes "?"), against iconv converting the
same job from UTF-8 to GB18030 in one call. Rounds interleaved, medians.

Usage: text_bench.py <build directory> <data directory> [ROUNDS]
Writes <data directory>/text.json.
"""
import ctypes
import json
import os
import statistics
import sys
import time

build_dir, data_dir = sys.argv[1], sys.argv[2]
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 15
LINES = 10000

ctypes.CDLL("libusb-1.0.so.0", mode=ctypes.RTLD_GLOBAL)
lib = ctypes.CDLL(os.path.join(build_dir, "libZekora.so.1"))
libc = ctypes.CDLL(None)


class Buffer(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("size", ctypes.c_int32), ("length", ctypes.c_int32),
                ("capacity", ctypes.c_int32)]


lib.zk_create_command_buffer.restype = ctypes.POINTER(Buffer)
lib.zk_create_command_buffer.argtypes = [ctypes.c_int]
lib.zk_destroy_command_buffer.argtypes = [ctypes.POINTER(Buffer)]
lib.zk_cmd_set_model.argtypes = [ctypes.POINTER(Buffer), ctypes.c_char_p]
lib.zk_cmd_add_text.argtypes = [ctypes.POINTER(Buffer), ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
libc.iconv_open.restype = ctypes.c_void_p
libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
libc.iconv.restype = ctypes.c_size_t
libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
                       ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)]
libc.iconv_close.argtypes = [ctypes.c_void_p]

ITEMS = ["Crème brûlée à l'ancienne", "Grüße aus Köln, Maß", "Zażółć gęślą jaźń", "Съешь же ещё этих булок",
         "Καλημέρα κόσμε", "拿铁咖啡 大杯", "Café au lait", "Pierogi z serem"]
JOB = "".join("%-28s %3d x %6.2f\n" % (ITEMS[i % len(ITEMS)], 1 + i % 3, 2.5 + i % 7) for i in range(LINES))
RAW = JOB.encode("utf-8")


def model_text(model, mode):
    buffer = lib.zk_create_command_buffer(len(RAW) * 2)
    try:
        lib.zk_cmd_set_model(buffer, model)
        replaced = ctypes.c_int()
        start = time.perf_counter()
        rc = lib.zk_cmd_add_text(buffer, RAW, mode, ctypes.byref(replaced))
        elapsed = time.perf_counter() - start
        assert rc == 0, (model, rc)
        return elapsed
    finally:
        lib.zk_destroy_command_buffer(buffer)


def iconv_job():
    cd = libc.iconv_open(b"GB18030", b"UTF-8")
    out = ctypes.create_string_buffer(len(RAW) * 4)
    try:
        ip, il = ctypes.c_char_p(RAW), ctypes.c_size_t(len(RAW))
        op, ol = ctypes.c_char_p(ctypes.addressof(out)), ctypes.c_size_t(len(out))
        start = time.perf_counter()
        rc = libc.iconv(cd, ctypes.byref(ip), ctypes.byref(il), ctypes.byref(op), ctypes.byref(ol))
        elapsed = time.perf_counter() - start
        assert rc != ctypes.c_size_t(-1).value and il.value == 0
        return elapsed
    finally:
        libc.iconv_close(cd)


class Column(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("share", ctypes.c_int), ("align", ctypes.c_int), ("overflow", ctypes.c_int)]


class Table(ctypes.Structure):
    _fields_ = [("line_columns", ctypes.c_int), ("gap", ctypes.c_int), ("border", ctypes.c_int),
                ("column_count", ctypes.c_int), ("columns", ctypes.POINTER(Column))]


lib.zk_cmd_table_row.argtypes = [ctypes.POINTER(Buffer), ctypes.POINTER(Table), ctypes.POINTER(ctypes.c_char_p),
                                 ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
ROWS = [[ITEMS[i % len(ITEMS)].encode(), b"%d" % (1 + i % 3), b"%.2f" % (2.5 + i % 7), b"%.2f" % ((1 + i % 3) * (2.5 + i % 7))]
        for i in range(200)]
ROW_CELLS = [(ctypes.c_char_p * 4)(*row) for row in ROWS]
ROW_TEXT = [b" ".join(row) for row in ROWS]
COLUMNS = (Column * 4)(Column(0, 1, 0, 0), Column(3, 0, 2, 0), Column(7, 0, 2, 0), Column(8, 0, 2, 0))
TABLE = Table(48, 1, 0, 4, COLUMNS)


def table_layout(model):
    buffer = lib.zk_create_command_buffer(1 << 16)
    try:
        lib.zk_cmd_set_model(buffer, model)
        start = time.perf_counter()
        for cells in ROW_CELLS:
            assert lib.zk_cmd_table_row(buffer, ctypes.byref(TABLE), cells, None, 4, 0) == 0
        return time.perf_counter() - start
    finally:
        lib.zk_destroy_command_buffer(buffer)


def table_text(model):
    buffer = lib.zk_create_command_buffer(1 << 16)
    try:
        lib.zk_cmd_set_model(buffer, model)
        start = time.perf_counter()
        for text in ROW_TEXT:
            assert lib.zk_cmd_add_text(buffer, text, 0, None) == 0
        return time.perf_counter() - start
    finally:
        lib.zk_destroy_command_buffer(buffer)


def main():
    runs = {"table text alone (pos-8360)": lambda: table_text(b"pos-8360"),
            "table laid out (pos-8360)": lambda: table_layout(b"pos-8360"),
            "iconv UTF-8 to GB18030": iconv_job,
            "pos-8360 (automatic pages, Chinese mode)": lambda: model_text(b"pos-8360", 0),
            "epson-tm-t20iii (automatic pages, lossy)": lambda: model_text(b"epson-tm-t20iii", 1)}
    times = {name: [] for name in runs}
    for name, run in runs.items():  # warm up: the pages' tables are built once
        run()
    for _ in range(ROUNDS):
        for name, run in runs.items():
            times[name].append(run())
    result = {"lines": LINES, "bytes": len(RAW), "rounds": ROUNDS,
              "median_ms": {name: statistics.median(v) * 1000 for name, v in times.items()}}
    os.makedirs(data_dir, exist_ok=True)
    with open(os.path.join(data_dir, "text.json"), "w") as f:
        json.dump(result, f, indent=1)
    print(json.dumps(result, indent=1))


main()
