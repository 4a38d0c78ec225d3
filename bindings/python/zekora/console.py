"""The library's console lines and Python's own output, kept in order.

The library writes its progress and diagnostic lines with C's stdio to
standard output (file descriptor 1), while Python keeps a buffer of its own.
Calls that may print run inside :func:`ordered`, which empties Python's buffer
before the call and C's after it. :func:`quiet` sends the library's lines
elsewhere for the length of a ``with`` block. :func:`log_to_logging`
sends them to Python's :mod:`logging` instead, under the logger ``zekora``
(:func:`log_to_stdout` undoes it).
"""
from __future__ import annotations

import contextlib
import logging
import os
import sys
import threading
from typing import IO, Iterator, Optional, Union

from . import native

_lock = threading.RLock()
_forwarder = None  # the callback the library holds, kept alive here

# The library's message levels (ZK_MESSAGE_DEBUG, _INFO, _ERROR).
_LEVELS = {0: logging.DEBUG, 1: logging.INFO, 2: logging.ERROR}


def log_to_logging(logger: str = "zekora") -> None:
    """Sends the library's console lines to ``logging.getLogger(logger)``,
    each as one record: the status query's debug lines at DEBUG, progress at
    INFO, failures at ERROR. Nothing of the library reaches standard output
    until :func:`log_to_stdout`. Lines come from the thread whose call
    printed them."""
    global _forwarder
    target = logging.getLogger(logger)

    def forward(_data, level, line):
        target.log(_LEVELS.get(level, logging.INFO), "%s", (line or b"").decode("utf-8", "replace"))

    with _lock:
        callback = native.MessageCallback(forward)
        native.lib.zk_set_message_callback(callback, None)
        _forwarder = callback


def log_to_stdout() -> None:
    """The library's console lines go to standard output again, as the
    library prints them by default."""
    global _forwarder
    with _lock:
        native.lib.zk_set_message_callback(native.MessageCallback(), None)
        _forwarder = None


def flush_c() -> None:
    """Empties every C stdio output buffer (``fflush(NULL)``)."""
    native.libc.fflush(None)


def flush_python() -> None:
    for stream in (sys.stdout, sys.stderr):
        try:
            if stream is not None:
                stream.flush()
        except (OSError, ValueError):
            pass


@contextlib.contextmanager
def ordered() -> Iterator[None]:
    """Runs a library call with Python's output before it and the call's own
    lines written out when it returns."""
    flush_python()
    try:
        yield
    finally:
        flush_c()


Target = Union[None, str, "os.PathLike[str]", IO[bytes], IO[str], int]


@contextlib.contextmanager
def quiet(target: Target = None) -> Iterator[None]:
    """Sends the library's console lines to ``target`` while the block runs.

    ``target`` is ``None`` (discard them), a path (the file is created or
    truncated), an open file or a file descriptor. Example::

        with zekora.quiet():
            printer.image("logo.png")       # no progress lines

        with open("printer.log", "ab") as log, zekora.quiet(log):
            printer.status()

    The redirection works on file descriptor 1 and so applies to the whole
    process: output that other threads, or Python's ``print`` when
    ``sys.stdout`` is the terminal, write during the block goes there too.
    Blocks may be nested.
    """
    with _lock:
        flush_python()
        flush_c()
        opened: Optional[int] = None
        if target is None:
            opened = os.open(os.devnull, os.O_WRONLY)
            fd = opened
        elif isinstance(target, int):
            fd = target
        elif isinstance(target, (str, os.PathLike)):
            opened = os.open(os.fspath(target), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            fd = opened
        else:
            target.flush()
            fd = target.fileno()
        saved = os.dup(1)
        try:
            os.dup2(fd, 1)
            try:
                yield
            finally:
                flush_python()
                flush_c()
                os.dup2(saved, 1)
        finally:
            os.close(saved)
            if opened is not None:
                os.close(opened)
