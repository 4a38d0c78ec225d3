"""Printer models in the package: Receipt(model=...), connect(model=...),
the model-aware builders, barcodes by symbology and the real-time status.
The receipt of the package's README prints right on every model: read back
from the virtual printer (its text) and by zbarimg (its symbols)."""
import shutil
import subprocess
import tempfile

import pytest

from printer_session import zekora
from zekora.testing import VirtualPrinter

MODELS = [m.name for m in zekora.models()]
ORDER_URL = "https://example.com/orders/A1024"


def readme_receipt(model):
    """The receipt of bindings/python/README.md, for `model`."""
    return (zekora.Receipt(model=model).init()
            .set(align="center", bold=True, size=2).line("Café Lumière")
            .set(bold=False, size=1).line("Order A1024").align("left")
            .table([["Crème caramel", 2, "9.00"], ["Café crème", 1, "3.20"]],
                   header=["Item", "Qty", "Price"])
            .rule().row("Total", "12.20", leader=".")
            .align("center").barcode("A1024", height=60, hri="below")
            .qr(ORDER_URL, size=6)
            .cut())


def zbar(png):
    with tempfile.NamedTemporaryFile(suffix=".png") as f:
        f.write(png)
        f.flush()
        out = subprocess.run(["zbarimg", "-q", "--raw", f.name], capture_output=True, text=True).stdout
    return [line for line in out.splitlines() if line]


def test_the_models_are_listed():
    assert MODELS[0] == "zekora"
    t20 = zekora.model("epson-tm-t20iii")
    assert (t20.language, t20.columns(80), t20.columns(80, "B")) == ("escpos", 48, 64)
    assert ("cp1252", 16) in t20.code_pages
    assert zekora.model("pos-5890").starts_chinese and not zekora.model("pos-5890").full_cut
    with pytest.raises(zekora.ParamError, match="no printer model 'tm-9000'"):
        zekora.model("tm-9000")
    with pytest.raises(zekora.ParamError):
        zekora.Receipt(model="tm-9000")
    with pytest.raises(zekora.ParamError):
        zekora.connect("127.0.0.1", 9, model="tm-9000")


@pytest.mark.skipif(not shutil.which("zbarimg"), reason="zbarimg is not installed")
@pytest.mark.parametrize("model", MODELS)
def test_the_readme_receipt_prints_right_on_every_model(model):
    profile = "zekora" if model == "zekora" else "generic"
    with VirtualPrinter(profile=profile) as vp:
        with zekora.connect("127.0.0.1", vp.port, model=model) as printer:
            printer.send(readme_receipt(model))
        job = vp.wait_job(timeout=20)
        text = [t.strip() for t in job.text if t.strip()]
        assert text[:2] == ["Café Lumière", "Order A1024"], text
        header, rows, total = text[2], text[4:6], text[7]  # rules below the header and the rows
        assert header.startswith("Item") and header.endswith("Price"), text
        assert rows[0].startswith("Crème caramel") and rows[0].endswith("9.00"), text
        assert rows[1].startswith("Café crème") and rows[1].endswith("3.20"), text
        assert total.startswith("Total .") and total.endswith("12.20"), text
        columns = zekora.Receipt(model=model, paper_mm=80 if zekora.model(model).dots_80mm else 58).columns
        cell = zekora.model(model).font_a[0]
        ends = [(m["x"] + m["width"]) // cell for page in job.pages for m in page["marks"] if m["kind"] == "text"
                and m["text"].strip().endswith(("Price", "9.00", "3.20", "12.20"))]
        assert ends == [columns] * 4, (ends, columns)
        read = [r for page in range(len(job.pages)) for r in zbar(job.png(page))]
    assert "A1024" in read and ORDER_URL in read, read


def test_builders_follow_the_model():
    cases = [
        ("epson-tm-t20iii", lambda r: r.set(bold=True, size=(2, 3)), "1b4501" "1d2112"),
        ("zekora", lambda r: r.set(bold=True, size=(2, 3)), "1b2108" "1b580203"),
        ("epson-tm-t20iii", lambda r: r.font_size(2, 2).bold().underline(), "1d2111" "1b4501" "1b2d01"),
        ("epson-tm-t20iii", lambda r: r.cut(), "1d5600"),
        ("epson-tm-t20iii", lambda r: r.cut("partial", feed=48), "1d564230"),
        ("pos-5890", lambda r: r.cut(), ""),
        ("epson-tm-t20iii", lambda r: r.drawer(), "1b700032fa"),
        ("pos-8360", lambda r: r.beep(2, 3), "1b420203"),
        ("epson-tm-t20iii", lambda r: r.text("Ünïcödé"), "1b7400" + "Ünïcödé".encode("cp437").hex()),
        ("pos-8360", lambda r: r.text("光"), "1c26" + "光".encode("gb18030").hex()),
        ("epson-tm-t20iii", lambda r: r.barcode("400638133393", symbology="ean13", height=50, width=2, hri="none"),
         "1d6832" "1d7702" "1d4800" "1d6b430d" + b"4006381333931".hex()),
        (None, lambda r: r.barcode("9638507", symbology="ean8"),
         "1d6850" "1d7703" "1d4802" "1d6b4408" + b"96385074".hex()),
        ("pos-8360", lambda r: r.qr("hi", level="H"),
         "1d286b0400314132" "00" "1d286b0300314306" "1d286b0300314533" "1d286b050031503068" "69"
         "1d286b0300315130"),
    ]
    for model, build, expected in cases:
        receipt = zekora.Receipt(model=model)
        build(receipt)
        assert bytes(receipt).hex() == expected, (model, bytes(receipt).hex())


def test_refusals_say_why_and_queue_nothing():
    receipt = zekora.Receipt(model="epson-tm-t20iii")
    with pytest.raises(zekora.ParamError, match="cannot print '光'"):
        receipt.text("Total 光")
    with pytest.raises(zekora.ParamError, match="not data a ean13 barcode holds"):
        receipt.barcode("4006381333932", symbology="ean13")
    with pytest.raises(zekora.ParamError, match="symbology must be one of"):
        receipt.barcode("1", symbology="code11")
    with pytest.raises(zekora.ParamError, match="no QR code of 1700 bytes at level Q"):
        receipt.qr("x" * 1700, level="Q")
    assert bytes(receipt) == b""
    with pytest.raises(zekora.ParamError):
        zekora.Receipt(model="epson-tm-t20iii").beep()
    assert zekora.Receipt(model="epson-tm-t20iii").text("A光B", errors="replace").replaced == 1


def test_a_barcode_sent_at_once_has_its_length(session):
    # The default barcode (CODE128) goes out counted, its code sets chosen.
    error, sent = session.capture(lambda p: p.barcode("A1024"))
    assert error is None
    assert sent.hex() == "1d6850" "1d7703" "1d4802" "1d6b4907" "7b42417b430a18"


def test_real_time_status_as_a_dataclass():
    with VirtualPrinter(profile="generic") as vp:
        with zekora.connect("127.0.0.1", vp.port, model="pos-8360") as printer:
            status = printer.realtime_status()
            assert isinstance(status, zekora.RealtimeStatus)
            assert (status.online, status.paper_out, status.cover_open) == (True, False, False)
            vp.status = 0x01
            assert printer.realtime_status().paper_out
    with pytest.raises(zekora.ParamError):
        zekora.RealtimeStatus.parse(b"\x00\x00\x00\x00")
    assert zekora.RealtimeStatus.parse(b"\x12\x16\x12\x12").cover_open
