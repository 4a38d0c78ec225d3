"""Shared fixtures of the package tests: printers on real transports."""
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))

import printer_session  # noqa: E402
import usb_printer  # noqa: E402

if usb_printer.preloaded():
    # The testbed must exist before the first USB open of the process.
    usb_printer.prepare()


@pytest.fixture(scope="module")
def session():
    """A network printer on 127.0.0.1 with one open zekora.Printer."""
    s = printer_session.PrinterSession()
    yield s
    s.close()


@pytest.fixture
def remote():
    """A fresh network printer on 127.0.0.1 (not yet connected)."""
    r = printer_session.LoopbackPrinter()
    yield r
    r.server.close()


@pytest.fixture
def pty():
    """A serial printer on a pseudo-terminal."""
    p = printer_session.PtyPrinter()
    yield p
    p.close()


@pytest.fixture
def usb():
    """A fake USB printer 1234:5678 (bulk OUT 0x01, IN 0x82)."""
    if not usb_printer.preloaded():
        pytest.skip("needs umockdev's preload (run under umockdev-wrapper)")
    p = usb_printer.UsbPrinter()
    yield p
    p.close()
    assert p.faults == []
