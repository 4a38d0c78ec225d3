"""A USB printer that exists only in the test process, played through
umockdev under the real libusb, for the Python tests.

The process must run under umockdev's preload (`umockdev-wrapper python3
...`, as tests/cmake/python.cmake registers the pytest run), and the first
UsbPrinter must be made before the first USB open of the process: the
library's libusb context sees only the devices of the testbed that existed
when it was created, and later ones through that testbed's uevents.

The printer keeps every bulk OUT transfer (`transfers`), answers bulk IN
transfers from `answers`, detaches no driver and grants every claim.
Control transfers stall. Requests arrive on umockdev's worker thread.
"""
import ctypes
import errno
import os
import struct
import threading

import gi

gi.require_version("UMockdev", "1.0")
from gi.repository import UMockdev  # noqa: E402

# usbdevfs requests on 64-bit Linux (<linux/usbdevice_fs.h>).
SUBMITURB = 0x8038550A
DISCARDURB = 0x550B
REAPURB = 0x4008550C
REAPURBNDELAY = 0x4008550D
CLAIMINTERFACE = 0x8004550F
RELEASEINTERFACE = 0x80045510
GETDRIVER = 0x41045508
GET_CAPABILITIES = 0x8004551A
DISCONNECT_CLAIM = 0x8108551B
CAP_ZERO_PACKET, CAP_BULK_CONTINUATION, CAP_NO_PACKET_SIZE_LIM = 0x01, 0x02, 0x04

URB_SIZE = 56
URB_TYPE_BULK = 3

# Vendor 1234, product 5678; interface 0 of class 7 (printer), bulk OUT 0x01
# and bulk IN 0x82.
PRINTER_DESCRIPTORS = ("12010002000000403412785600010102030109022000010100C0320904000002070102"
                       "000705010200020007058202000200")


class _IoctlData(ctypes.Structure):
    """The start of struct _UMockdevIoctlData: gi hands its byte array over
    only up to the first NUL, so the bytes are read through ctypes."""

    _fields_ = [("parent_instance", ctypes.c_byte * 24), ("data", ctypes.c_void_p), ("data_len", ctypes.c_int)]


ctypes.pythonapi.PyCapsule_GetPointer.restype = ctypes.c_void_p
ctypes.pythonapi.PyCapsule_GetPointer.argtypes = [ctypes.py_object, ctypes.c_char_p]


def contents(data):
    """All bytes of a UMockdev.IoctlData."""
    record = _IoctlData.from_address(ctypes.pythonapi.PyCapsule_GetPointer(data.__gpointer__, None))
    return ctypes.string_at(record.data, record.data_len)


def preloaded():
    """True when umockdev's preload library is in this process."""
    return "libumockdev-preload" in os.environ.get("LD_PRELOAD", "")


class _Handler(UMockdev.IoctlBase):
    def __init__(self, printer):
        super().__init__()
        self.printer = printer

    def do_handle_ioctl(self, client):
        try:
            self.printer._handle(client)
        except Exception as exc:  # a fault here must not hang libusb
            self.printer.faults.append(repr(exc))
            client.complete(-1, errno.EIO)
        return True


class UsbPrinter:
    """One fake printer on a testbed of its own; unplugged by close()."""

    _testbed = None
    _made = 0

    def __init__(self, descriptors=PRINTER_DESCRIPTORS):
        UsbPrinter._made += 1
        devnum = UsbPrinter._made + 1
        if UsbPrinter._testbed is None:
            UsbPrinter._testbed = UMockdev.Testbed.new()
        self.bed = UsbPrinter._testbed
        self.lock = threading.Lock()
        self.transfers = []
        self.answers = []
        self.faults = []
        self.parked = []     # IN URBs waiting for an answer
        self.reapable = []   # completed URBs
        self.node = "/dev/bus/usb/001/%03d" % devnum
        self.syspath = "/sys/devices/usb1/1-%d" % devnum
        assert self.bed.add_from_string(
            "P: /devices/usb1/1-%d\nN: bus/usb/001/%03d\nE: DEVNAME=%s\nE: SUBSYSTEM=usb\n"
            "E: DEVTYPE=usb_device\nA: busnum=1\nA: devnum=%d\nA: bConfigurationValue=1\n"
            "H: descriptors=%s\n" % (devnum, devnum, self.node, devnum, descriptors))
        self.handler = _Handler(self)
        self.bed.attach_ioctl(self.node, self.handler)

    def close(self):
        self.bed.detach_ioctl(self.node)
        self.bed.uevent(self.syspath, "remove")
        self.bed.remove_device(self.syspath)

    def answer(self, data):
        """Bytes for the next IN transfer."""
        with self.lock:
            self.answers.append(bytes(data))

    # -- requests ------------------------------------------------------------
    def _handle(self, client):
        request = client.get_request()
        arg = client.get_arg()
        with self.lock:
            if request == SUBMITURB:
                return self._submit(client, arg)
            if request in (REAPURB, REAPURBNDELAY):
                if not self.reapable:
                    return client.complete(-1, errno.EAGAIN)
                slot = arg.resolve(0, 8)
                slot.set_ptr(0, self.reapable.pop(0))
                return client.complete(0, 0)
            if request == DISCARDURB:
                address = struct.unpack("<Q", contents(arg)[:8])[0]
                for urb in self.parked:
                    if urb.client_addr == address:
                        self.parked.remove(urb)
                        urb.update(4, struct.pack("<i", -errno.ENOENT))
                        self.reapable.append(urb)
                        return client.complete(0, 0)
                return client.complete(-1, errno.EINVAL)
            if request == GET_CAPABILITIES:
                arg.resolve(0, 4).update(0, struct.pack(
                    "<I", CAP_ZERO_PACKET | CAP_BULK_CONTINUATION | CAP_NO_PACKET_SIZE_LIM))
                return client.complete(0, 0)
            if request == GETDRIVER:
                return client.complete(-1, errno.ENODATA)
            if request in (CLAIMINTERFACE, RELEASEINTERFACE, DISCONNECT_CLAIM):
                return client.complete(0, 0)
            return client.complete(-1, errno.ENOTTY)

    def _submit(self, client, arg):
        urb = arg.resolve(0, URB_SIZE)
        head = contents(urb)
        kind, endpoint = head[0], head[1]
        length = struct.unpack_from("<i", head, 24)[0]
        if kind != URB_TYPE_BULK:
            urb.update(4, struct.pack("<i", -errno.EPIPE))
            self.reapable.append(urb)
            return client.complete(0, 0)
        buffer = urb.resolve(16, length)
        if endpoint & 0x80:
            if not self.answers:
                self.parked.append(urb)
                return client.complete(0, 0)
            self._fill(urb, buffer, self.answers.pop(0))
        else:
            self.transfers.append(contents(buffer)[:length])
            urb.update(4, struct.pack("<i", 0))
            urb.update(28, struct.pack("<i", length))
        self.reapable.append(urb)
        return client.complete(0, 0)

    @staticmethod
    def _fill(urb, buffer, answer):
        size = min(len(answer), len(contents(buffer)))
        buffer.update(0, answer[:size])
        urb.update(4, struct.pack("<i", 0))
        urb.update(28, struct.pack("<i", size))
