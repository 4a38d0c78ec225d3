"""The package itself: its mirror of zekora.h, how it finds the library,
its version, and the library's console lines in order with Python's."""
import os
import re
import shutil
import subprocess
import sys
import textwrap
import zipfile

import pytest

import printer_session
from printer_session import SOURCE_DIR, zekora

HEADER = os.path.join(SOURCE_DIR, "include", "zekora.h")
PYTHON = sys.executable


def header_functions():
    """name: list of parameter declarations, read from zekora.h."""
    with open(HEADER, encoding="utf-8") as f:
        text = re.sub(r"/\*.*?\*/", " ", f.read(), flags=re.S)
    found = {}
    for ret, name, params in re.findall(r"ZK_API\s+([\w\s\*]+?)\s*\**\s*(zk_\w+)\s*\(([^)]*)\)\s*;", text):
        params = " ".join(params.split())
        found[name] = [] if params in ("", "void") else [p.strip() for p in params.split(",")]
    return found


def test_mirror_matches_the_header():
    declared = header_functions()
    mirror = zekora.native.FUNCTIONS
    assert len(declared) == 165
    assert sorted(mirror) == sorted(declared)
    for name, params in declared.items():
        _, argtypes = mirror[name]
        assert len(argtypes) == len(params), name
        for param, argtype in zip(params, argtypes):
            is_pointer = "*" in param
            assert is_pointer == (argtype in (zekora.native.ctypes.c_char_p, zekora.native.ctypes.c_void_p)
                                  or hasattr(argtype, "_type_") and argtype.__name__.startswith("LP_")), \
                (name, param)


def test_version_matches_the_project():
    # The build takes the project's version from the header's macros.
    with open(HEADER, encoding="utf-8") as f:
        header = re.search(r'#define ZEKORA_VERSION_STRING "([^"]+)"', f.read())
    assert header, "the header names no ZEKORA_VERSION_STRING"
    assert zekora.__version__ == header.group(1)


def run_python(code, env_update=None, drop=(), cwd=None, pythonpath=None):
    env = {k: v for k, v in os.environ.items() if k not in drop}
    env.update(env_update or {})
    env["PYTHONPATH"] = pythonpath or os.pathsep.join(
        [os.path.join(SOURCE_DIR, "bindings", "python"), os.path.join(SOURCE_DIR, "tests", "support")])
    return subprocess.run([PYTHON, "-c", textwrap.dedent(code)], env=env, cwd=cwd or "/",
                          capture_output=True, text=True, timeout=60)


def test_library_named_by_environment_must_load(tmp_path):
    result = run_python("import zekora", {"ZEKORA_LIBRARY": str(tmp_path / "libZekora.so.1")},
                        drop=("ZEKORA_BUILD_DIR",))
    assert result.returncode != 0
    assert "ImportError" in result.stderr and "ZEKORA_LIBRARY" in result.stderr


def test_missing_library_says_what_to_install(tmp_path):
    # The package outside any checkout, with nothing to find.
    shutil.copytree(os.path.join(SOURCE_DIR, "bindings", "python", "zekora"), tmp_path / "zekora")
    probe = run_python("import ctypes; ctypes.CDLL('libZekora.so.1')", pythonpath=str(tmp_path))
    if probe.returncode == 0:
        pytest.skip("libZekora.so.1 is installed on this machine")
    result = run_python("import zekora", drop=("ZEKORA_LIBRARY", "LD_LIBRARY_PATH"), pythonpath=str(tmp_path))
    assert result.returncode != 0
    assert "ImportError" in result.stderr and "install the Zekora library" in result.stderr


def test_checkout_build_found_without_environment():
    build = os.path.join(SOURCE_DIR, "build")
    if os.path.realpath(os.environ.get("ZEKORA_BUILD_DIR", build)) != os.path.realpath(build):
        pytest.skip("the build under test is not the checkout's build/")
    result = run_python("import zekora; print(zekora.__version__); print(zekora.native.path)",
                        drop=("ZEKORA_LIBRARY", "ZEKORA_BUILD_DIR"),
                        pythonpath=os.path.join(SOURCE_DIR, "bindings", "python"))
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [zekora.__version__, os.path.join(build, "libZekora.so.1")]


CONSOLE_SCRIPT = """
    import printer_session
    from printer_session import zekora
    remote = printer_session.LoopbackPrinter()
    printer = remote.connect()
    print("before")
    remote.reply(b"\\x01")
    printer.status()
    print("after")
    remote.reply(b"\\x02")
    with zekora.quiet():
        printer.status()
        print("hidden")
    remote.reply(b"\\x04")
    with zekora.quiet(LOG):
        printer.status()
    print("end")
    printer.close()
"""


def test_console_lines_in_order_and_quiet(tmp_path):
    log = tmp_path / "library.log"
    # Standard output is a pipe: both C's and Python's buffers are full-size.
    result = run_python("LOG = %r\n" % str(log) + textwrap.dedent(CONSOLE_SCRIPT))
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "before",
        "[DEBUG] zk_read返回值: 1",
        "[DEBUG] 打印机状态原始字节: 0x01 (二进制: 00000001)",
        "after",
        "end",
    ]
    assert log.read_text(encoding="utf-8").splitlines() == [
        "[DEBUG] zk_read返回值: 1",
        "[DEBUG] 打印机状态原始字节: 0x04 (二进制: 00000100)",
    ]


def test_quiet_into_an_open_file(session, tmp_path):
    path = tmp_path / "out.txt"
    with open(path, "w", encoding="utf-8") as f:
        f.write("first\n")
        session.remote.reply(b"\x00")
        with zekora.quiet(f):
            session.printer.status()
    text = path.read_text(encoding="utf-8")
    assert text.startswith("first\n[DEBUG] zk_read返回值: 1\n")


def test_wheel_installs_and_imports(tmp_path):
    source = tmp_path / "src"
    shutil.copytree(os.path.join(SOURCE_DIR, "bindings", "python"), source,
                    ignore=shutil.ignore_patterns("__pycache__"))
    build = subprocess.run([PYTHON, "-c", "from setuptools import build_meta; print(build_meta.build_wheel(%r))"
                            % str(tmp_path / "dist")], cwd=source, capture_output=True, text=True, timeout=120)
    assert build.returncode == 0, build.stderr
    wheel = tmp_path / "dist" / build.stdout.split()[-1]
    site = tmp_path / "site"
    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
        archive.extractall(site)
    assert "zekora/py.typed" in names and "zekora/native.py" in names
    result = run_python("import zekora; print(zekora.__version__, zekora.native.path)",
                        {"ZEKORA_LIBRARY": zekora.native.path}, pythonpath=str(site))
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == [zekora.__version__, zekora.native.path]
