"""Building the package (what pip install bindings/python does) leaves its
source folder as it was, and the wheel holds the whole package."""
import os
import shutil
import subprocess
import sys
import zipfile

import pytest

PACKAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bindings", "python")


def listing(top):
    found = set()
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            found.add(os.path.relpath(os.path.join(folder, name), top))
    return found


def test_a_build_leaves_the_source_tree_clean(tmp_path):
    if subprocess.run([sys.executable, "-m", "pip", "--version"], capture_output=True).returncode != 0:
        pytest.skip("pip is not installed (Debian package python3-pip)")
    before = listing(PACKAGE)
    r = subprocess.run([sys.executable, "-m", "pip", "wheel", "--no-deps", "--no-build-isolation", "--no-index",
                        "-w", str(tmp_path), PACKAGE], capture_output=True, text=True,
                       env=dict(os.environ, PIP_NO_CACHE_DIR="1"))
    assert r.returncode == 0, r.stdout + r.stderr
    assert listing(PACKAGE) == before, "the build left %s" % sorted(listing(PACKAGE) - before)
    wheels = [n for n in os.listdir(tmp_path) if n.endswith(".whl")]
    assert len(wheels) == 1
    names = set(zipfile.ZipFile(os.path.join(tmp_path, wheels[0])).namelist())
    sources = {"zekora/" + n for n in os.listdir(os.path.join(PACKAGE, "zekora")) if n.endswith(".py")}
    assert sources <= names, sorted(sources - names)
    assert "zekora/py.typed" in names
