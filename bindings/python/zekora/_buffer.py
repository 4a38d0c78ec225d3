"""The command buffer that receipts and labels queue into."""
from __future__ import annotations

import ctypes
import threading
from typing import Any, Callable, Optional, TypeVar

from . import native
from ._args import data as as_bytes
from .errors import check, reason_text, refuse

J = TypeVar("J", bound="CommandJob")


class CommandJob:
    """Owns one ``zk_command_buffer``; the builders of its subclasses append
    to it. ``bytes(job)`` is what is queued, ``len(job)`` its length.

    The C buffer has no lock of its own; each job has one, so a job may be
    shared between threads: every builder, read and send takes it, and the
    commands of one builder call are never interleaved with another's."""

    def __init__(self, capacity: int = 1024) -> None:
        self._lock = threading.RLock()
        pointer = native.lib.zk_create_command_buffer(capacity)
        if not pointer:
            raise MemoryError("zk_create_command_buffer: no memory for %d bytes" % capacity)
        self._buffer: "Optional[ctypes._Pointer[native.CommandBuffer]]" = pointer

    def _pointer(self, call: str) -> "ctypes._Pointer[native.CommandBuffer]":
        if self._buffer is None:
            raise refuse(call, "the job has been released")
        return self._buffer

    def _queue(self: J, function: Callable[..., int], *args: Any) -> J:
        name = function.__name__
        with self._lock:
            before = reason_text()
            check(function(self._pointer(name), *args), name, before)
        return self

    def hand_over(self, use: Callable[["ctypes._Pointer[native.CommandBuffer]"], Any], call: str = "send") -> Any:
        """Gives the ``zk_command_buffer *`` to ``use`` under the job's lock,
        so that no builder runs meanwhile: how a printer sends the job
        (:meth:`Printer.send`)."""
        with self._lock:
            return use(self._pointer(call))

    @property
    def native_buffer(self) -> "ctypes._Pointer[native.CommandBuffer]":
        """The ``zk_command_buffer *`` for calls through :mod:`zekora.native`."""
        return self._pointer("native_buffer")

    def __bytes__(self) -> bytes:
        with self._lock:
            buffer = self._pointer("bytes").contents
            return ctypes.string_at(buffer.data, buffer.length)

    def __len__(self) -> int:
        with self._lock:
            return int(self._pointer("len").contents.length)

    def clear(self: J) -> J:
        """Drops everything queued; the job can be filled again."""
        with self._lock:
            native.lib.zk_clear_command_buffer(self._pointer("clear"))
        return self

    def raw(self: J, data: bytes) -> J:
        """Queues bytes as they are."""
        raw = as_bytes("raw", data)
        if not raw:
            return self
        return self._queue(native.lib.zk_add_command_to_buffer, raw, len(raw))

    def release(self) -> None:
        """Frees the buffer at once (also done when the job is collected)."""
        with self._lock:
            buffer, self._buffer = self._buffer, None
            if buffer is not None:
                native.lib.zk_destroy_command_buffer(buffer)

    def __del__(self) -> None:
        try:
            self.release()
        except Exception:  # interpreter shutting down
            pass

    def __enter__(self: J) -> J:
        return self

    def __exit__(self, *exc: object) -> None:
        self.release()

    def __repr__(self) -> str:
        if self._buffer is None:
            return "<%s released>" % type(self).__name__
        return "<%s of %d bytes>" % (type(self).__name__, len(self))
