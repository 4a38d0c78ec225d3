"""The fake USB printer for the Python tests: the same double as the C++
tests' (programs/virtual-printer/serve/usb, played through umockdev under the real
libusb), reached through its small C interface (tests/fakes/usb_double_shim.cpp,
built as <build>/tests/libzekora_fake_usb_shim.so) with ctypes.

The process must run under umockdev's preload (`umockdev-wrapper python3
...`, as tests/cmake/python.cmake registers the pytest run), and prepare()
must run before the first USB open of the process: the library's libusb
context sees only the devices of the testbed that existed when it was
created, and later ones through that testbed's uevents."""
import ctypes
import os
import threading

BUILD = os.environ.get("ZEKORA_BUILD_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                                         "build"))
_shim = None


def _library():
    global _shim
    if _shim is None:
        _shim = ctypes.CDLL(os.path.join(BUILD, "tests", "libzekora_fake_usb_shim.so"))
        _shim.zkfake_transfer.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
        _shim.zkfake_answer.argtypes = [ctypes.c_char_p, ctypes.c_int]
    return _shim


def preloaded():
    """Whether the process runs under umockdev's preload."""
    return "libumockdev-preload" in os.environ.get("LD_PRELOAD", "")


def prepare():
    """Makes the testbed before the first USB open of the process."""
    _library().zkfake_prepare()


class UsbPrinter:
    """The printer 1234:5678 (interface 0 of class 7, bulk OUT 0x01 and bulk
    IN 0x82) plugged in until close()."""

    faults = []  # the double refuses what a real device refuses; nothing to report here

    def __init__(self):
        lib = _library()
        if not preloaded():
            # Serving the programs this process starts (under the preload).
            lib.zkfake_serve_other_processes()
        lib.zkfake_plug()
        self.lock = threading.Lock()  # the double is thread-safe; kept for callers that lock
        self.bed = self

    def get_root_dir(self):
        """The testbed's root, for UMOCKDEV_DIR in a child's environment."""
        buf = ctypes.create_string_buffer(4096)
        _library().zkfake_root(buf, len(buf))
        return buf.value.decode()

    @property
    def transfers(self):
        """Every bulk OUT transfer so far, with its exact bytes."""
        lib = _library()
        out = []
        for k in range(lib.zkfake_transfer_count()):
            size = lib.zkfake_transfer(k, None, 0)
            buf = ctypes.create_string_buffer(max(size, 1))
            lib.zkfake_transfer(k, buf, size)
            out.append(buf.raw[:size])
        return out

    def answer(self, data):
        """Bytes for the next IN transfer."""
        data = bytes(data)
        _library().zkfake_answer(data, len(data))

    def close(self):
        _library().zkfake_unplug()
