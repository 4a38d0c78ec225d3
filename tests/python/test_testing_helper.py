"""zekora.testing as a test suite uses it: a receipt printed through the
library to a virtual printer, and its text, barcode and QR code asserted."""
import pytest

import zekora
from zekora.testing import Symbol, VirtualPrinter, find_program


def have_program():
    try:
        find_program()
        return True
    except FileNotFoundError:
        return False


pytestmark = pytest.mark.skipif(not have_program(), reason="no virtual printer in this build")


@pytest.fixture
def printer():
    with VirtualPrinter() as p:
        yield p


def test_a_receipt_printed_through_the_library_is_asserted_on(printer):
    receipt = (zekora.Receipt().init().align("center").line("Zekora 咖啡").align("left")
               .line("TOTAL 12.50").barcode("A1024", height=60).qr("https://example.com/r/A1024", size=4).cut())
    with zekora.connect(printer.host, printer.port) as p:
        p.send(receipt)
    job = printer.wait_job()
    assert "Zekora 咖啡" in job.text
    assert "TOTAL 12.50" in job.text
    assert Symbol("CODE128", "A1024") in job.barcodes
    assert job.qr_codes == ["https://example.com/r/A1024"]
    assert job.png().startswith(b"\x89PNG")


def test_waiting_for_no_job_times_out_and_the_status_switches(printer):
    with pytest.raises(TimeoutError):
        printer.wait_job(timeout=0.3)
    printer.status = 0x01
    assert printer.status == 0x01
    with zekora.connect(printer.host, printer.port) as p:
        assert p.status().no_paper
    assert printer.wait_job().transcript[-1].endswith("status request: answered 01")
    printer.clear()
    assert printer.jobs() == []
