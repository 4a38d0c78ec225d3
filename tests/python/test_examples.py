"""The two examples under bindings/python/examples: run as users run them,
against a network printer on 127.0.0.1, and against the virtual printer,
whose pictures zbarimg reads back. (Serial is left to the pty tests of the
package: the library flushes the port when it closes it, and on a pty that
can drop bytes the virtual printer has not read yet.)"""
import os
import socket
import subprocess
import sys
import time

import pytest

import printer_session
from printer_session import SOURCE_DIR

EXAMPLES = os.path.join(SOURCE_DIR, "bindings", "python", "examples")
BUILD_DIR = os.environ.get("ZEKORA_BUILD_DIR", os.path.join(SOURCE_DIR, "build"))
VIRTUAL_PRINTER = os.path.join(BUILD_DIR, "zekora-virtual-printer")


def run_example(name, *args):
    env = dict(os.environ, PYTHONPATH=os.path.join(SOURCE_DIR, "bindings", "python"))
    return subprocess.run([sys.executable, os.path.join(EXAMPLES, name)] + list(args), env=env,
                          capture_output=True, text=True, timeout=60)


def test_receipt_example_bytes():
    remote = printer_session.LoopbackPrinter()
    result = run_example("receipt.py", "--host", "127.0.0.1", "--port", str(remote.port), "--order", "B-77")
    assert result.returncode == 0, result.stderr
    data = remote.finish()
    assert data.startswith(b"\x1b\x40\x1b\x61\x01")
    assert "Zekora 咖啡\n".encode("gbk") in data and "谢谢惠顾，欢迎再来！\n".encode("gbk") in data
    assert b"\x1d\x6b\x49\x06\x7b\x42B-77" in data
    assert b"\x1d\x57\x06\x1d\x6b\x20\x00\x00https://example.com/orders/B-77\x00" in data
    assert data.endswith(b"\x1b\x64\x03\x1b\x69\r\n")


def test_label_example_bytes():
    remote = printer_session.LoopbackPrinter()
    result = run_example("label.py", "--host", "127.0.0.1", "--port", str(remote.port), "--name", "雪碧",
                         "--copies", "3")
    assert result.returncode == 0, result.stderr
    data = remote.finish()
    assert data.startswith(b"SIZE 40 mm,30 mm\r\nGAP 2 mm,0 mm\r\nCLS\r\n")
    assert b'"' + "品名: 雪碧".encode("gbk") + b'"\r\n' in data
    assert b'QRCODE 236,18,M,3,A,0,M2,S7,"SKU-0001"\r\n' in data
    assert data.endswith(b"PRINT 1,3\r\n\r\n")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.mark.parametrize("args, code, message", [
    (["--host", "127.0.0.1", "--port", None], 1, "ZK_ERR_OPEN"),
    (["--host", "127.0.0.1", "--order", "A 1"], 2, "--order"),
    (["--serial", "/nonexistent/tty"], 1, "ZK_ERR_OPEN"),
    ([], 2, "required"),
])
def test_receipt_example_refusals(args, code, message):
    args = [str(free_port()) if a is None else a for a in args]
    result = run_example("receipt.py", *args)
    assert result.returncode == code and message in result.stderr


@pytest.mark.parametrize("args", [["--copies", "0"], ["--name", "a\nb"], ["--sku", "x" * 25]])
def test_label_example_refusals(args):
    result = run_example("label.py", "--host", "127.0.0.1", *args)
    assert result.returncode == 2


def zbarimg_qr(path):
    """The bytes of the QR codes in a picture, unconverted."""
    result = subprocess.run(["zbarimg", "--nodbus", "-q", "-Sdisable", "-Sqrcode.enable", "-Sbinary",
                             str(path)], capture_output=True, timeout=60)
    assert result.returncode == 0, result.stderr
    return result.stdout


def outside_testbed():
    """The environment without this process's fake USB testbed."""
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "UMOCKDEV_DIR")}
    env["PYTHONPATH"] = os.path.join(SOURCE_DIR, "bindings", "python")
    return env


def print_on_virtual_printer(out, transport, example, args):
    """Runs the example against the virtual printer (one job); gives the
    example's result and the virtual printer's output."""
    command = [VIRTUAL_PRINTER, "--profile", "zekora", "--jobs", "1", "--out", str(out)]
    script = [sys.executable, os.path.join(EXAMPLES, example)]
    if transport == "usb":
        # The virtual printer runs the example with its USB printer attached.
        result = subprocess.run(command + ["--usb", "--"] + script + ["--usb"] + args, env=outside_testbed(),
                                capture_output=True, text=True, timeout=60)
        return result, result.stdout + result.stderr
    port = free_port()
    printer = subprocess.Popen(command + ["--tcp", "127.0.0.1:%d" % port], env=outside_testbed(),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    where = ["--host", "127.0.0.1", "--port", str(port)]
    try:
        # Until the virtual printer is ready, the example cannot open it.
        for _ in range(100):
            result = run_example(example, *(where + args))
            if result.returncode == 0 or "ZK_ERR_OPEN" not in result.stderr:
                break
            time.sleep(0.1)
        if result.returncode == 0:
            printer.wait(timeout=60)
    finally:
        if printer.poll() is None:
            printer.kill()
        stdout, stderr = printer.communicate()
    assert printer.returncode == 0 or result.returncode != 0, stderr
    return result, stdout + stderr


@pytest.mark.skipif(not os.access(VIRTUAL_PRINTER, os.X_OK), reason="no virtual printer in this build")
@pytest.mark.parametrize("example, transport, args, picture, payload", [
    ("receipt.py", "tcp", ["--order", "C-2048"], "receipt-0001.png", b"https://example.com/orders/C-2048"),
    ("label.py", "tcp", ["--sku", "SKU-4242"], "label-0001.png", b"SKU-4242"),
    ("receipt.py", "usb", ["--order", "U-1"], "receipt-0001.png", b"https://example.com/orders/U-1"),
    ("label.py", "usb", ["--sku", "S-9"], "label-0001.png", b"S-9"),
])
def test_example_on_the_virtual_printer(tmp_path, example, transport, args, picture, payload):
    out = tmp_path / "out"
    out.mkdir()
    result, printed = print_on_virtual_printer(out, transport, example, args)
    assert result.returncode == 0, result.stderr
    assert (out / picture).is_file(), printed + result.stdout + result.stderr
    assert zbarimg_qr(out / picture) == payload
