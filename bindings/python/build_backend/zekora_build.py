"""The package's build backend: setuptools' own, run on a copy of the
package in a temporary folder, so that building or installing it (pip
install bindings/python) leaves nothing behind in the source tree
(setuptools writes build/ and zekora.egg-info/ where it builds)."""
import os
import shutil
import tempfile

from setuptools import build_meta as _setuptools

_SOURCE_FILES = ("pyproject.toml", "README.md", "zekora")


def _in_a_copy(step):
    def run(*args, **kwargs):
        source = os.getcwd()
        with tempfile.TemporaryDirectory(prefix="zekora-python-build-") as scratch:
            for name in _SOURCE_FILES:
                origin = os.path.join(source, name)
                target = os.path.join(scratch, name)
                if os.path.isdir(origin):
                    shutil.copytree(origin, target, ignore=shutil.ignore_patterns("__pycache__", "*.pyc"))
                else:
                    shutil.copy2(origin, target)
            os.chdir(scratch)
            try:
                return step(*args, **kwargs)
            finally:
                os.chdir(source)
    run.__name__ = step.__name__
    return run


build_wheel = _in_a_copy(_setuptools.build_wheel)
build_sdist = _in_a_copy(_setuptools.build_sdist)
get_requires_for_build_wheel = _in_a_copy(_setuptools.get_requires_for_build_wheel)
get_requires_for_build_sdist = _in_a_copy(_setuptools.get_requires_for_build_sdist)
prepare_metadata_for_build_wheel = _in_a_copy(_setuptools.prepare_metadata_for_build_wheel)
