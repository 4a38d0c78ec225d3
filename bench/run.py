"""Runs Zekora's benchmarks end to end and reports them (make bench):

1. writes the pictures and the job (make_fixtures.py);
2. has zekora_bench emit what every measured call produces and checks it
   against the test suite's independent references (check_outputs.py);
3. measures each call's heap peak and allocations once (zekora_bench
   --memory);
4. times everything in one run of zekora_bench, repetitions interleaved in
   random order, and takes medians, so that every ratio comes from one run;
5. times the JavaScript peer in rounds interleaved with Zekora's own band
   encoding of the same pictures;
6. times the printer application from Print-Job to the printer's last byte
   (printer_app_bench.py) against the printer's own time;
7. prints the table and writes it to the results file.

Usage: run.py <build directory> <source directory> <results file> [--quick]
"""
import datetime
import json
import os
import platform
import re
import statistics
import subprocess
import sys
import time

build_dir, source_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
RESULTS = os.path.abspath(sys.argv[3])
QUICK = "--quick" in sys.argv[4:]
PYTHON = "/usr/bin/python3"
BENCH = os.path.join(build_dir, "bench", "zekora_bench")
VP_BENCH = os.path.join(build_dir, "bench", "zekora_vp_bench")
DATA = os.path.join(build_dir, "bench-data")
HERE = os.path.join(source_dir, "bench")

REPETITIONS = 5 if QUICK else 15
MIN_TIME = "0.05" if QUICK else "0.2"
PEER_ROUNDS = 2 if QUICK else 5  # interleaved chunks of the peer and of Zekora
PEER_CHUNK = 3

# The printer: 250 mm/s at 8 dots per mm; a serial job at 115200 baud, 10
# bits a byte.
DOT_ROWS_PER_SECOND = 250 * 8
SERIAL_BYTES_PER_SECOND = 115200 / 10
THRESHOLD_JOB_LINES = 10000

PICTURES = ["photo-png", "photo-bmp", "photo-jpg", "receipt-png"]
SHARE_TARGETS = {"photo-png": 0.05, "photo-bmp": 0.15, "receipt-png": 0.25}
TARGETED_CALLS = ["1b2a", "tspl-binary", "tspl-hex"]
CALLS = ["1b2a", "universal", "tspl-binary", "tspl-hex"]
STAGES = ["grey-plane", "bands", "grey+bands", "grey+row-records", "tspl-bitmap", "hex-text"]
PEER_TARGET = 60.0
DITHER_SHARE_TARGET = 0.25   # Floyd-Steinberg on the photo, of its decode
FS_PEER_TARGET = 20.0        # the peer's Floyd-Steinberg against ours
DITHERS = ["floyd-steinberg", "atkinson", "ordered"]
JOB_TARGET = 1.3
VP_PRINTER_TARGET = 20.0     # the virtual printer against a 250 mm/s printer
VP_PNG_TARGET = 5.0          # decode, draw and PNG: 1-bit PNGs against the earlier 8-bit writer
VP_PARALLEL_TARGET = 3.0     # 50 connections at once against one decoding thread (4 cores or more)
VP_CLIENTS = 50
SCALE_VIPS_TARGET = 1.5      # the resampler against libvips on one thread
APP_SHARE_TARGET = 0.20      # the printer application's time, of the printer's
APP_ROUNDS = 5 if QUICK else 15
APP_CPU_TARGET_MS = 30.0     # the server's processor time for one PDF receipt
APP_EARLIER_RECEIPT_MS = 90.4  # Print-Job to the last byte with the Ghostscript filter (results of 2026-12-25)
# What the printer needs: an 80 x 200 mm receipt at 250 mm/s, a 100 x 150 mm
# label at 100 mm/s.
APP_PRINTER_MS = {"receipt": 200 / 250 * 1000, "label": 150 / 100 * 1000}


def run(cmd, **kw):
    print("+ " + " ".join(cmd), file=sys.stderr, flush=True)
    return subprocess.run(cmd, check=True, **kw)


def median(values):
    return statistics.median(values)


def spread(values):
    """Half the interquartile range as a fraction of the median."""
    if len(values) < 4:
        return 0.0
    q = statistics.quantiles(values, n=4)
    m = median(values)
    return (q[2] - q[0]) / 2 / m if m else 0.0


def bench_samples(json_path):
    """Per benchmark name, the real time (ms) of every repetition and the
    pause counter."""
    with open(json_path) as f:
        report = json.load(f)
    samples, pauses = {}, {}
    for b in report["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        name = b["run_name"]
        unit = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
        samples.setdefault(name, []).append(b["real_time"] * unit)
        pauses.setdefault(name, []).append(b.get("pause_ms", 0.0))
    return samples, pauses, report.get("context", {})


def machine():
    cpu = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    compiler = "unknown"
    with open(os.path.join(build_dir, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("CMAKE_CXX_COMPILER:"):
                path = line.split("=", 1)[1].strip()
                compiler = subprocess.run([path, "--version"], capture_output=True, text=True).stdout.splitlines()[0]
    node = subprocess.run(["node", "--version"], capture_output=True, text=True).stdout.strip()
    return {
        "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
        "cpu": cpu,
        "cores": os.cpu_count(),
        "kernel": platform.release(),
        "compiler": compiler + " (Release: -O3)",
        "node": node,
        "load": "%.2f %.2f %.2f" % os.getloadavg(),
    }


def pct(x):
    return "%.1f%%" % (100 * x)


def main():
    os.makedirs(os.path.join(DATA, "out"), exist_ok=True)
    env = dict(os.environ, ZEKORA_BUILD_DIR=build_dir)
    info = machine()

    run([PYTHON, os.path.join(HERE, "make_fixtures.py"), DATA])
    run([BENCH, "--emit", DATA])
    run([PYTHON, os.path.join(HERE, "check_outputs.py"), DATA, source_dir], env=env)
    run([BENCH, "--memory", DATA])
    with open(os.path.join(DATA, "memory.json")) as f:
        memory = json.load(f)

    main_json = os.path.join(DATA, "bench.json")
    with open(os.path.join(DATA, "bench.log"), "w") as log:
        run([BENCH, DATA, "--benchmark_repetitions=%d" % REPETITIONS, "--benchmark_min_time=" + MIN_TIME,
             "--benchmark_enable_random_interleaving=true", "--benchmark_out=" + main_json,
             "--benchmark_out_format=json"], stderr=log)
    samples, pauses, _ = bench_samples(main_json)

    # The peer and Zekora's band encoding, chunk after chunk.
    peer = {}
    ours = {}
    for r in range(PEER_ROUNDS):
        out = run(["node", os.path.join(HERE, "peer", "encode.mjs"), DATA, str(PEER_CHUNK)],
                  capture_output=True, text=True).stdout
        for name, p in json.loads(out).items():
            entry = peer.setdefault(name, {"encode_ms": [], "fs_ms": [], "info": p})
            entry["encode_ms"].extend(p["encode_ms"])
            entry["fs_ms"].extend(p.get("fs_ms", []))
        chunk_json = os.path.join(DATA, "peer-chunk-%d.json" % r)
        with open(os.devnull, "w") as quiet:
            run([BENCH, DATA, "--benchmark_filter=^core/grey(\\+fs)?\\+bands/(photo|receipt)-png$",
                 "--benchmark_repetitions=%d" % PEER_CHUNK, "--benchmark_min_time=" + MIN_TIME,
                 "--benchmark_out=" + chunk_json, "--benchmark_out_format=json"], stderr=quiet)
        s, _, _ = bench_samples(chunk_json)
        for name, values in s.items():
            stage, picture = name.split("/")[1:]
            ours.setdefault(picture if stage == "grey+bands" else stage + "/" + picture, []).extend(values)

    lines = report(info, samples, pauses, memory, peer, ours)
    lines += vp_report(vp_measure(), vp_parallel_measure())
    lines += app_report(app_measure())
    lines += bounds_report(bounds_measure())
    lines += text_report(text_measure())
    text = "\n".join(lines) + "\n"
    print(text)
    os.makedirs(os.path.dirname(RESULTS), exist_ok=True)
    with open(RESULTS, "w") as f:
        f.write(text)
    print("results written to " + RESULTS, file=sys.stderr)


def vp_stream():
    """The mixed third-party stream: every ESC/POS stream of the encoders
    the tests use (tests/virtual_printer/peers) and of the fuzz seeds'
    point-of-sale encoder (tests/fuzz/vp-streams/peer-*), one after another."""
    parts = []
    peers = os.path.join(source_dir, "tests", "virtual_printer", "peers")
    seeds = os.path.join(source_dir, "tests", "fuzz", "vp-streams")
    for folder, prefixes in ((peers, ("rpe-", "ntp-", "rl-")), (seeds, ("peer-",))):
        for name in sorted(os.listdir(folder)):
            if name.endswith(".bin") and name.startswith(prefixes):
                with open(os.path.join(folder, name), "rb") as f:
                    parts.append(f.read())
    path = os.path.join(DATA, "vp-mixed.bin")
    with open(path, "wb") as f:
        f.write(b"".join(parts))
    return path, len(parts)


def vp_measure():
    """Median time (ms) of each virtual-printer benchmark, and its counters."""
    stream, parts = vp_stream()
    out = os.path.join(DATA, "vp-bench.json")
    with open(os.path.join(DATA, "vp-bench.log"), "w") as log:
        run([VP_BENCH, stream, "--benchmark_repetitions=%d" % REPETITIONS, "--benchmark_min_time=" + MIN_TIME,
             "--benchmark_enable_random_interleaving=true", "--benchmark_out=" + out,
             "--benchmark_out_format=json"], stderr=log)
    samples, _, _ = bench_samples(out)
    with open(out) as f:
        counters = {b["run_name"]: b for b in json.load(f)["benchmarks"] if b.get("run_type") == "iteration"}
    return {"parts": parts, "ms": {n: median(v) for n, v in samples.items()},
            "spread": {n: spread(v) for n, v in samples.items()}, "counters": counters}


def vp_parallel_measure():
    """Fifty clients at once, each sending the encoders' streams one after
    another (the mixed stream without the fuzz seeds), to the virtual
    printer decoding on one thread and on its default pool: the time from
    the moment all are connected to the printer's exit after the fiftieth
    job, in rounds that take turns."""
    import socket
    import tempfile
    import threading
    parts = []
    peers = os.path.join(source_dir, "tests", "virtual_printer", "peers")
    for name in sorted(os.listdir(peers)):
        if name.endswith(".bin") and name.startswith(("rpe-", "ntp-", "rl-")):
            with open(os.path.join(peers, name), "rb") as f:
                parts.append(f.read())
    vp = os.path.join(build_dir, "zekora-virtual-printer")
    stream = b"".join(parts)

    def one_round(threads):
        with tempfile.TemporaryDirectory(dir=DATA) as out:
            args = [vp, "--profile", "generic", "--tcp", "127.0.0.1:0", "--jobs", str(VP_CLIENTS), "--out", out]
            if threads:
                args += ["--threads", str(threads)]
            p = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
            port = int(re.match(r"listening on 127\.0\.0\.1:(\d+)", p.stdout.readline()).group(1))
            threading.Thread(target=p.stdout.read, daemon=True).start()
            ready = threading.Barrier(VP_CLIENTS + 1)

            def client(k):
                s = socket.create_connection(("127.0.0.1", port))
                ready.wait()
                s.sendall(stream)
                s.close()

            clients = [threading.Thread(target=client, args=(k,)) for k in range(VP_CLIENTS)]
            for c in clients:
                c.start()
            ready.wait()
            t0 = time.perf_counter()
            for c in clients:
                c.join()
            p.wait()
            return (time.perf_counter() - t0) * 1000

    rounds = 3 if QUICK else 7
    serial, parallel = [], []
    for _ in range(rounds):
        serial.append(one_round(1))
        parallel.append(one_round(0))
    return {"serial": serial, "parallel": parallel, "cores": len(os.sched_getaffinity(0)),
            "bytes": VP_CLIENTS * len(stream)}


def vp_report(v, par):
    decode, both, old = v["ms"]["vp/decode"], v["ms"]["vp/decode+png"], v["ms"]["vp/decode+png-8bit"]
    c = v["counters"]["vp/decode+png"]
    c_old = v["counters"]["vp/decode+png-8bit"]
    mb = c["bytes"] / 1e6
    receipts, rows = c["receipts"], c["dot_rows"]
    printer_ms = rows / DOT_ROWS_PER_SECOND * 1000
    ratio = printer_ms / both
    out = []
    add = out.append
    add("")
    add("## The virtual printer")
    add("")
    add("A mixed stream of third-party receipts (%d streams from three ESC/POS encoders: %.1f KB, %d receipts, %d dot rows) "
        "decoded in the generic profile and drawn; with PNG writing, each receipt also encoded as the PNG file "
        "the printer writes (not written to disk): the 1-bit PNG through libspng it writes now, and the 8-bit grey "
        "PNG through stb_image_write (every row filter, zlib level 2) it wrote before." % (v["parts"], mb * 1000,
                                                                                          receipts, rows))
    add("")
    add("| what | time | stream | receipts | PNG bytes | share |")
    add("|---|---|---|---|---|---|")
    add("| decode and draw | %.2f ms ±%s | %.1f MB/s | %.0f receipts/s | | |" %
        (decode, pct(v["spread"]["vp/decode"]), mb / (decode / 1000), receipts / (decode / 1000)))
    add("| decode, draw and 1-bit PNG (now) | %.2f ms ±%s | %.1f MB/s | %.0f receipts/s | %d | PNG writing %s |" %
        (both, pct(v["spread"]["vp/decode+png"]), mb / (both / 1000), receipts / (both / 1000), c["png_bytes"],
         pct((both - decode) / both)))
    add("| decode, draw and 8-bit PNG (before) | %.2f ms ±%s | %.1f MB/s | %.0f receipts/s | %d | PNG writing %s |" %
        (old, pct(v["spread"]["vp/decode+png-8bit"]), mb / (old / 1000), receipts / (old / 1000), c_old["png_bytes"],
         pct((old - decode) / old)))
    add("")
    png_ratio = old / both
    add("End to end with PNGs the printer is %.1f× faster than with the earlier writer (target ≥ %.0f×: %s); its "
        "PNGs are %.1f× smaller." % (png_ratio, VP_PNG_TARGET, "**met**" if png_ratio >= VP_PNG_TARGET else "**missed**",
                                     c_old["png_bytes"] / c["png_bytes"]))
    add("")
    add("A printer at 250 mm/s (%d dot rows a second) takes %.0f ms for these receipts: the virtual printer is "
        "%.0f× faster (target ≥ %.0f×: %s)." % (DOT_ROWS_PER_SECOND, printer_ms, ratio, VP_PRINTER_TARGET,
                                               "**met**" if ratio >= VP_PRINTER_TARGET else "**missed**"))
    add("")
    serial, parallel = median(par["serial"]), median(par["parallel"])
    speedup = serial / parallel
    verdict = ("**met**" if speedup >= VP_PARALLEL_TARGET else "**missed**") if par["cores"] >= 4 else \
        "not judged (fewer than 4 cores)"
    add("%d clients at once, each sending the encoders' streams one after another (%.1f KB in all), %d rounds "
        "taking turns, "
        "from the moment all are connected to the printer's exit after the last job (`--jobs %d`), on %d "
        "processors: decoded on one thread (`--threads 1`, as before) %.1f ms, on the default pool %.1f ms: "
        "%.1f× faster (target ≥ %.0f× on 4 cores or more: %s)." % (
            VP_CLIENTS, par["bytes"] / 1000, len(par["serial"]), VP_CLIENTS, par["cores"], serial, parallel, speedup,
            VP_PARALLEL_TARGET, verdict))
    return out


def app_measure():
    """Each job's time (ms) through the printer application, or None where
    it is not built."""
    if not os.access(os.path.join(build_dir, "zekora-printer-app"), os.X_OK):
        return None
    out = run([PYTHON, os.path.join(HERE, "printer_app_bench.py"), build_dir, DATA, str(APP_ROUNDS)],
              capture_output=True, text=True).stdout
    return json.loads(out)


def app_report(times):
    out = ["", "## The printer application", ""]
    if times is None:
        out.append("zekora-printer-app is not built (no PAPPL): not measured.")
        return out
    out.append("From just before ipptool sends Print-Job to the last byte at a loopback printer, one job at a time, "
               "%d rounds of a one-page 80 x 200 mm PDF receipt (zekora-receipt-80) and a 100 x 150 mm PDF label "
               "(tspl-label-203) taking turns, after one round to warm up; ipptool's own start is included. "
               "Processor time: the server's own and its drawing copies', per job (from /proc, in clock ticks, "
               "so a single job's figure is rounded to 10 ms; the mean is over all rounds)." % len(times["receipt"]))
    out.append("")
    out.append("| job | median | fastest | slowest | bytes | the printer needs | share | target ≤ %s | "
               "processor, mean | target (receipt) ≤ %.0f ms |" % (pct(APP_SHARE_TARGET), APP_CPU_TARGET_MS))
    out.append("|---|---|---|---|---|---|---|---|---|---|")
    for name in ("receipt", "label"):
        ms = [t["ms"] for t in times[name]]
        cpu = statistics.mean(t["cpu_ms"] for t in times[name])
        share = median(ms) / APP_PRINTER_MS[name]
        out.append("| %s | %.1f ms | %.1f ms | %.1f ms | %d | %.0f ms | %s | %s | %.1f ms | %s |" %
                   (name, median(ms), min(ms), max(ms), times[name][0]["bytes"], APP_PRINTER_MS[name], pct(share),
                    "**met**" if share <= APP_SHARE_TARGET else "**missed**", cpu,
                    "—" if name != "receipt" else "**met**" if cpu <= APP_CPU_TARGET_MS else "**missed**"))
    gs = times["ghostscript"]
    gs_cpu = median([t["cpu_ms"] for t in gs])
    gs_ms = median([t["ms"] for t in gs])
    receipt = median([t["ms"] for t in times["receipt"]])
    out.append("")
    out.append("The earlier PDF filter, in this run: Ghostscript started twice at once on the same receipt (page "
               "sizes, then the pages into PNG files at 203 dpi), as it did: %.1f ms of processor time and %.1f ms "
               "of wall time for that step alone (medians of %d), against %.1f ms of processor time for the whole "
               "job now." % (gs_cpu, gs_ms, len(gs), statistics.mean(t["cpu_ms"] for t in times["receipt"])))
    out.append("Print-Job to the last byte with that filter was %.1f ms (median, bench/results.md of 2026-12-25, "
               "the same kind of machine); now %.1f ms: %.0f%% of it (target ≤ 50%%: %s)." % (
                   APP_EARLIER_RECEIPT_MS, receipt, 100 * receipt / APP_EARLIER_RECEIPT_MS,
                   "**met**" if receipt <= APP_EARLIER_RECEIPT_MS / 2 else "**missed**"))
    return out


TEXT_TARGET = 2.0  # a job in automatic code pages, against its own iconv conversion


def text_measure():
    """Text in the models' code pages (text_bench.py)."""
    run([PYTHON, os.path.join(HERE, "text_bench.py"), build_dir, DATA, "5" if QUICK else "15"],
        capture_output=True, text=True)
    with open(os.path.join(DATA, "text.json")) as f:
        return json.load(f)


TABLE_TARGET = 3.0  # a table laid out, against converting its text alone


def text_report(t):
    medians = t["median_ms"]
    out = ["", "## Text for the printer models", "",
           "Medians of %d, rounds interleaved. A %d-line mixed-language job (%d bytes of UTF-8: French, German, "
           "Polish, Russian, Greek, Chinese) in one zk_cmd_add_text call against iconv converting the same job in "
           "one call (target: at most %.1f×); a 200-row, 4-column mixed-language table laid out with "
           "zk_cmd_table_row against encoding the same rows' text alone, a call a row (target: at most %.1f×)."
           % (t["rounds"], t["lines"], t["bytes"], TEXT_TARGET, TABLE_TARGET), "",
           "| measured | median | against | ratio | target met |", "|---|---|---|---|---|"]
    pairs = [("pos-8360 (automatic pages, Chinese mode)", "iconv UTF-8 to GB18030", TEXT_TARGET),
             ("epson-tm-t20iii (automatic pages, lossy)", "iconv UTF-8 to GB18030", TEXT_TARGET),
             ("table laid out (pos-8360)", "table text alone (pos-8360)", TABLE_TARGET)]
    for name, base, target in pairs:
        ratio = medians[name] / medians[base]
        out.append("| %s | %.3f ms | %s (%.3f ms) | %.2f× | %s |" % (name, medians[name], base, medians[base], ratio,
                                                                    "yes" if ratio <= target else "NO"))
    return out


def bounds_measure():
    """What hostile requests and pictures cost (bounds_bench.py)."""
    run([PYTHON, os.path.join(HERE, "bounds_bench.py"), build_dir, DATA], capture_output=True, text=True)
    with open(os.path.join(DATA, "bounds.json")) as f:
        return json.load(f)


def bounds_report(b):
    out = ["", "## Hostile inputs", ""]
    r = b.get("requests")
    if r:
        base = r["ordinary"]["median_ms"]
        out.append("Get-Printer-Attributes to zekora-printer-app on loopback, median of 20, against one asking for "
                   "printer-state (%.2f ms):" % base)
        out.append("")
        out.append("| request | bytes | answer | median | ratio |")
        out.append("|---|---|---|---|---|")
        for name, v in r.items():
            out.append("| %s | %d | %s | %.2f ms | %.1f× |" % (name, v["bytes"], v["status"], v["median_ms"],
                                                               v["median_ms"] / base))
        out.append("")
    out.append("Pictures that claim 4000 x 4000 pixels in a few hundred bytes, against a whole picture of the same "
               "format and about the same size (conversion to a TSPL bitmap, median of 100):")
    out.append("")
    out.append("| file | bytes | result | median | whole picture | ratio |")
    out.append("|---|---|---|---|---|---|")
    for name, v in b["pictures"].items():
        out.append("| %s | %d | %s | %.3f ms | %d bytes, %.3f ms | %.2f× |" %
                   (name, v["bytes"], "refused" if v["refused"] else "decoded", v["ms"], v["whole_bytes"],
                    v["whole_ms"], v["ms"] / v["whole_ms"]))
    return out


def picture_shape(name):
    with open(os.path.join(DATA, "out", name + ".info")) as f:
        w, h, c = (int(v) for v in f.read().split())
    return w, h, c


def report(info, samples, pauses, memory, peer, ours):
    m = {name: median(v) for name, v in samples.items()}
    s = {name: spread(v) for name, v in samples.items()}
    pause = {name: median(v) for name, v in pauses.items()}
    out = []
    add = out.append
    add("# Zekora benchmark results")
    add("")
    add("Written by `make bench` (bench/run.py). Every figure is the median of %d repetitions taken in one run, "
        "the repetitions of all benchmarks interleaved in random order; ± is half the interquartile range of a "
        "figure's repetitions, as a fraction of its median (the machine's noise). Pauses the library asks for "
        "(`usleep`) are counted, not slept, and shown apart." % REPETITIONS)
    add("")
    add("Machine: %s, %s cores, Linux %s, %s, Node.js %s; load average at the start %s; %s." %
        (info["cpu"], info["cores"], info["kernel"], info["compiler"], info["node"], info["load"], info["date"]))
    add("")
    add("Every output was checked before timing: the pixels against Pillow (lossless files), the grey plane, "
        "bands, row records and TSPL bitmaps against the numpy model and printer-side decoders of "
        "tests/picture/test_picture_reference.py, the hexadecimal text against Python's hex(), the 1-bit BMP "
        "rows against the rows Pillow reads, the job against each builder's command bytes and Python's gbk "
        "codec; each benchmark compares its own output with those checked bytes before it is timed.")
    add("")

    add("## Pictures: library share of the decode")
    add("")
    add("Floor: stb_image as Debian ships it, decoding the file's bytes from memory. Share = (call − floor) / floor; "
        "calls read the file from the page cache and write to a loopback printer, pauses excluded.")
    add("")
    add("| picture | size | floor decode | library decoder (memory) | library read + decode (path) | "
        "path read into pages of its own | call | time | pause | share | target |")
    add("|---|---|---|---|---|---|---|---|---|---|---|")
    for p in PICTURES:
        w, h, c = picture_shape(p)
        floor = m["decode/floor/" + p]
        lib = m["decode/library/" + p]
        libf = m["decode/library-file/" + p]
        own = m["decode/library-own-pages/" + p]
        for call in CALLS:
            name = "call/%s/%s" % (call, p)
            share = (m[name] - floor) / floor
            target = SHARE_TARGETS.get(p) if call in TARGETED_CALLS else None
            verdict = "—" if target is None else ("≤ %s %s" % (pct(target), "met" if share <= target else "**missed**"))
            add("| %s | %d×%d×%d | %.2f ms ±%s | %.2f ms | %.2f ms | %.2f ms | %s | %.2f ms ±%s | %.0f ms | %s | %s |" %
                (p, w, h, c, floor, pct(s["decode/floor/" + p]), lib, libf, own, call, m[name], pct(s[name]),
                 pause[name], pct(share), verdict))
    add("")
    add("`universal` is the row printer: its pause (100 ms per 8 rows) is the specified pacing and stays. "
        "\"Path read into pages of its own\" reads the file into an anonymous mapping and decodes it with the "
        "library's decoder: the difference to \"library read + decode\" is what reading the file into a heap block "
        "costs (the block, freed while the larger pixel block stays, leaves the allocator a free top that it trims "
        "and must take back, page by page, on the next picture).")
    add("")

    add("## Pictures: the core's stages on decoded pixels")
    add("")
    add("| picture | " + " | ".join(STAGES) + " |")
    add("|---|" + "---|" * len(STAGES))
    for p in PICTURES:
        floor = m["decode/floor/" + p]
        cells = ["%.2f ms (%s)" % (m["core/%s/%s" % (st, p)], pct(m["core/%s/%s" % (st, p)] / floor)) for st in STAGES]
        add("| %s | %s |" % (p, " | ".join(cells)))
    add("")
    add("Percentages are of the floor decode. `grey+bands` is what a band printer does after decoding.")
    add("")

    add("## Band encoding against the peer")
    add("")
    add("Peer: `@point-of-sale/receipt-printer-encoder` 4.0.1 (`imageMode: 'column'`, `'threshold'`, 128) on pixels "
        "decoded by `pngjs` 7.0.0, run by Node.js; Zekora: `core/grey+bands` (grey plane and band stream from the "
        "decoded pixels). %d chunks of %d rounds each, the peer's and Zekora's chunks alternating." %
        (PEER_ROUNDS, PEER_CHUNK))
    add("")
    add("| picture | peer | Zekora | ratio | target |")
    add("|---|---|---|---|---|")
    for p in ("photo-png", "receipt-png"):
        pm = median(peer[p]["encode_ms"])
        zm = median(ours[p])
        ratio = pm / zm
        add("| %s | %.1f ms ±%s | %.2f ms ±%s | %.0f× | ≥ %.0f× %s |" %
            (p, pm, pct(spread(peer[p]["encode_ms"])), zm, pct(spread(ours[p])), ratio, PEER_TARGET,
             "met" if ratio >= PEER_TARGET else "**missed**"))
    add("")

    add("## Dithering and scaling")
    add("")
    add("The reductions run on the photo's grey plane (576×4000), each on a fresh copy of it; the copy is shown "
        "apart and is inside each figure. Decode: the library's decoder on the PNG's bytes in memory.")
    add("")
    decode = m["decode/library/photo-png"]
    add("| stage | time | of the photo's decode | target |")
    add("|---|---|---|---|")
    add("| plane copy | %.2f ms ±%s | %s | — |" % (m["core/plane-copy/photo-png"], pct(s["core/plane-copy/photo-png"]),
                                                 pct(m["core/plane-copy/photo-png"] / decode)))
    for d in DITHERS:
        name = "core/dither-%s/photo-png" % d
        share = m[name] / decode
        verdict = ("≤ %s %s" % (pct(DITHER_SHARE_TARGET), "met" if share <= DITHER_SHARE_TARGET else "**missed**")
                   if d == "floyd-steinberg" else "—")
        add("| %s | %.2f ms ±%s | %s | %s |" % (d, m[name], pct(s[name]), pct(share), verdict))
    add("")
    pfs = median(peer["photo-png"]["fs_ms"])
    zfs = median(ours["grey+fs+bands/photo-png"])
    ratio = pfs / zfs
    add("Against the peer (`'floydsteinberg'`, column mode, on the same decoded pixels; Zekora: grey plane, "
        "Floyd-Steinberg and band stream, `core/grey+fs+bands`), chunks alternating as above:")
    add("")
    add("| picture | peer | Zekora | ratio | target |")
    add("|---|---|---|---|---|")
    add("| photo-png | %.1f ms ±%s | %.2f ms ±%s | %.0f× | ≥ %.0f× %s |" %
        (pfs, pct(spread(peer["photo-png"]["fs_ms"])), zfs, pct(spread(ours["grey+fs+bands/photo-png"])), ratio,
         FS_PEER_TARGET, "met" if ratio >= FS_PEER_TARGET else "**missed**"))
    add("")
    add("Scaling the grey plane of a 2000×14000 photo to 576 dots wide (576×4032) with the library's bicubic "
        "resampler, against the decode of the photo's PNG (target: at most half the decode) and, where libvips is "
        "installed, against libvips' `vips_reduce` with its cubic (Catmull-Rom) kernel on one thread, per input "
        "megapixel (target: at most %.1f×). Before this resampler, stb_image_resize took 185.3 ms on the grey "
        "photo (106.6%% of its decode, bench/results.md of 2026-12-25)." % SCALE_VIPS_TARGET)
    add("")
    add("| picture | decode | scale to 576 | per input MP | of the decode | target ≤ 50%% | libvips | per input MP | "
        "ratio | target ≤ %.1f× |" % SCALE_VIPS_TARGET)
    add("|---|---|---|---|---|---|---|---|---|---|")
    megapixels = 2000 * 14000 / 1e6
    for name, label in (("tall-rgb-png", "2000×14000 colour photo"), ("tall-png", "2000×14000 grey photo")):
        scale = m["core/scale-576/" + name]
        dec = m["decode/library/" + name]
        vips = m.get("core/scale-576-vips/" + name)
        row = "| %s | %.1f ms ±%s | %.1f ms ±%s | %.2f ms | %s | %s |" % (
            label, dec, pct(s["decode/library/" + name]), scale, pct(s["core/scale-576/" + name]),
            scale / megapixels, pct(scale / dec), "met" if scale <= dec / 2 else "**missed**")
        if vips:
            ratio = scale / vips
            row += " %.1f ms ±%s | %.2f ms | %.2f× | %s |" % (
                vips, pct(s["core/scale-576-vips/" + name]), vips / megapixels, ratio,
                "met" if ratio <= SCALE_VIPS_TARGET else "**missed**")
        else:
            row += " not installed | | | |"
        add(row)
    add("")

    add("## The 10,000-line job")
    add("")
    job = m["job/receipt-10000-lines"]
    floor = m["job/conversion-floor"]
    with open(os.path.join(DATA, "out", "job.call"), "rb") as f:
        job_bytes = len(f.read())
    add("GBK text lines with bold and alignment commands, a CODE128 barcode and a QR code every 100 lines, built in "
        "one command buffer and sent to a loopback printer. Floor: the same texts (lines and QR data) converted "
        "with one iconv descriptor into a block sized once.")
    add("")
    add("| command buffer | job | floor | ratio | target | allocations | per text line | target | bytes |")
    add("|---|---|---|---|---|---|---|---|---|")
    for name, label in (("job/receipt-10000-lines", "created for the job (capacity 1024, grows)"),
                        ("job/receipt-10000-lines-kept-buffer", "kept from job to job")):
        job_ms = m[name]
        allocations = memory[name]["allocations"]
        add("| %s | %.2f ms ±%s | %.2f ms ±%s | %.2f× | ≤ %.1f× %s | %d | %.4f | ≤ 1 %s | %d |" %
            (label, job_ms, pct(s[name]), floor, pct(s["job/conversion-floor"]), job_ms / floor, JOB_TARGET,
             "met" if job_ms / floor <= JOB_TARGET else "**missed**", allocations,
             allocations / THRESHOLD_JOB_LINES, "met" if allocations <= THRESHOLD_JOB_LINES else "**missed**",
             job_bytes))
    add("")
    add("A buffer created for each job grows by doubling to 512 KiB and takes fresh pages from the system as it "
        "does; a kept buffer (send and clear keep its block, by design) does not.")
    add("")

    add("## The printer's time")
    add("")
    add("Pictures at 250 mm/s and 8 dots per mm (%d dot rows a second); the job at 115200 baud (10 bits a byte). "
        "Library time excludes the decode floor and the pauses." % DOT_ROWS_PER_SECOND)
    add("")
    add("| what | printer | library (call − floor) | fraction |")
    add("|---|---|---|---|")
    for p in PICTURES:
        _, h, _ = picture_shape(p)
        printer_ms = 1000.0 * h / DOT_ROWS_PER_SECOND
        own = m["call/1b2a/" + p] - m["decode/floor/" + p]
        add("| %s, zk_print_image_1b2a | %.0f ms | %.2f ms | %s |" % (p, printer_ms, own, pct(own / printer_ms)))
    printer_ms = 1000.0 * job_bytes / SERIAL_BYTES_PER_SECOND
    add("| job, %d bytes | %.0f ms | %.2f ms (whole job) | %s |" % (job_bytes, printer_ms, job, pct(job / printer_ms)))
    add("")

    add("## Peak memory")
    add("")
    add("Live heap bytes above the level before the call (glibc's usable sizes), one call after a warm-up. Bound: "
        "decoded picture + grey plane + stream (the call's output block). The decoder's own buffers: the floor "
        "decode's peak less its pixels. The calls read the whole file into one block before decoding it; its size "
        "is shown apart.")
    add("")
    add("| call | peak | bound | decoder's own | peak − bound | within | file read whole |")
    add("|---|---|---|---|---|---|---|")
    for p in PICTURES:
        w, h, c = picture_shape(p)
        pixels = w * h * c
        plane = w * h
        decoder_own = memory["decode/floor/" + p]["peak_bytes"] - pixels
        row_bytes = (w + 7) // 8
        outputs = {
            "1b2a": ((h + 23) // 24) * (3 * w + 9),
            "universal": (row_bytes + 7) * 8,
            "tspl-binary": row_bytes * h,
            "tspl-hex": row_bytes * h + 2 * row_bytes * h + 1,
        }
        file_size = os.path.getsize(os.path.join(DATA, {"photo-png": "photo.png", "photo-bmp": "photo.bmp",
                                                        "photo-jpg": "photo.jpg", "receipt-png": "receipt.png"}[p]))
        for call in CALLS:
            peak = memory["call/%s/%s" % (call, p)]["peak_bytes"]
            bound = pixels + plane + outputs[call]
            over = peak - bound
            add("| %s %s | %.2f MB | %.2f MB | %.2f MB | %+.2f MB | %s | %.2f MB |" %
                (call, p, peak / 1e6, bound / 1e6, decoder_own / 1e6, over / 1e6,
                 "yes" if over <= max(decoder_own, 0) + 64 * 1024 else "**no**", file_size / 1e6))
    add("")
    add("Allowance: 64 KiB for the allocator's rounding and the small blocks of a call.")
    return out


if __name__ == "__main__":
    main()
