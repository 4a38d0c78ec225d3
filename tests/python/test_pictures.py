"""Pictures through the package: every kind of source the package accepts
(path, bytes, file object, Pillow image in each common mode, numpy array in
each shape) gives the library the same picture as a PNG file of it, on
receipts, labels and the printer; options are checked before anything is
sent."""
import io

import numpy as np
import pytest
from PIL import Image

from printer_session import zekora


def rgba_pixels():
    rng = np.random.default_rng(4)
    pixels = rng.integers(0, 256, size=(13, 21, 4), dtype=np.uint8)
    pixels[..., 3] = rng.choice(np.array([0, 127, 128, 255], dtype=np.uint8), size=(13, 21))
    return pixels


MODES = {
    "L": lambda p: p[..., 0],
    "LA": lambda p: p[..., [0, 3]],
    "RGB": lambda p: p[..., :3],
    "RGBA": lambda p: p,
}


@pytest.mark.parametrize("mode", sorted(MODES))
@pytest.mark.parametrize("dither", ["threshold", "floyd-steinberg", "atkinson", "ordered"])
def test_every_source_gives_what_its_png_gives(tmp_path, mode, dither):
    array = np.ascontiguousarray(MODES[mode](rgba_pixels()))
    image = Image.fromarray(array, mode)
    path = tmp_path / ("p-%s.png" % mode)
    image.save(path)
    expected = bytes(zekora.Receipt().image(path, dither=dither, raster=True))
    assert expected.startswith(b"\x1d\x76\x30\x00")
    sources = {
        "path": str(path),
        "bytearray": bytearray(path.read_bytes()),
        "memoryview": memoryview(path.read_bytes()),
        "file object": io.BytesIO(path.read_bytes()),
        "Pillow image": image,
        "numpy array": array,
    }
    if mode == "L":
        sources["numpy (h, w, 1)"] = array[..., None]
    for name, source in sources.items():
        got = bytes(zekora.Receipt().image(source, dither=dither, raster=True))
        assert got == expected, name


def test_palette_and_one_bit_images_come_as_their_colours(tmp_path):
    grey = Image.fromarray(np.tile(np.arange(0, 256, 8, dtype=np.uint8), (5, 1)), "L")
    for image in (grey.convert("P"), grey.convert("1"), grey.convert("I")):
        path = tmp_path / "as-png.png"
        image.convert("RGBA" if image.mode not in ("1", "L") else "L").save(path)
        assert bytes(zekora.Receipt().image(image, raster=True)) == bytes(zekora.Receipt().image(path, raster=True))


def test_labels_and_the_printer_take_the_same_sources(session, tmp_path):
    array = np.tile(np.arange(0, 250, 10, dtype=np.uint8), (7, 1))
    label = zekora.Label(40, 30).image(8, 16, array, dither="ordered")
    queued = bytes(label)
    assert b"BITMAP 8,16,4,7,0," in queued
    direct = zekora.Label(40, 30)
    error, sent = session.capture(lambda p: p.label.image(8, 16, array, dither="ordered"))
    assert error is None
    assert sent == queued[len(bytes(direct)):]

    seen = []
    error, sent = session.capture(lambda p: p.image(np.zeros((500, 16), dtype=np.uint8), raster=True,
                                                     progress=lambda done, total: seen.append((done, total))))
    assert error is None
    assert seen == [(240, 500), (480, 500), (500, 500)]
    assert sent.count(b"\x1d\x76\x30\x00") == 3


def test_refused_sources_and_options_send_nothing(session, tmp_path):
    ok = np.zeros((4, 4), dtype=np.uint8)
    cases = [
        (lambda p: p.image(ok, dither="halftone"), zekora.ParamError),
        (lambda p: p.image(ok, width=-1), zekora.ParamError),
        (lambda p: p.image(ok, width=16385), zekora.ParamError),
        (lambda p: p.image(ok, threshold=0, raster=True), zekora.ParamError),
        (lambda p: p.image(ok, method="rows", dither="atkinson"), zekora.ParamError),
        (lambda p: p.image(ok, method="sideways"), zekora.ParamError),
        (lambda p: p.image(np.zeros((4, 4, 5), dtype=np.uint8)), zekora.ParamError),
        (lambda p: p.image(np.zeros((0, 4), dtype=np.uint8)), zekora.ParamError),
        (lambda p: p.image(bytearray(b"not a picture")), zekora.ParamError),
        (lambda p: p.image(bytearray()), zekora.ParamError),
        # 4000 x 1 fitted to 576 dots has no row.
        (lambda p: p.image(np.zeros((1, 4000), dtype=np.uint8), width=576), zekora.ParamError),
        (lambda p: p.label.image(-1, 0, ok, dither="ordered"), zekora.ParamError),
        (lambda p: p.label.image(0, 0, ok, mode=3, dither="ordered"), zekora.ParamError),
    ]
    for call, kind in cases:
        error, sent = session.capture(call)
        assert isinstance(error, kind), (call, error)
        assert sent == b""
    job = zekora.Receipt()
    with pytest.raises(zekora.ParamError):
        job.image(ok, dither="floyd")
    with pytest.raises(TypeError):
        job.image(np.zeros((4, 4), dtype=np.float32))
    with pytest.raises(TypeError):
        job.image(12345)
    assert bytes(job) == b""


class ClaimsMore:
    """An array-like object whose shape claims more pixels than its bytes."""
    dtype = "uint8"

    def __init__(self, shape, data):
        self.shape = shape
        self._data = data

    def tobytes(self, *args):
        return self._data


class PillowLike:
    """A Pillow-like twin: size and mode claim more than tobytes() gives."""

    def __init__(self, size, mode, data):
        self.size = size
        self.mode = mode
        self._data = data

    def tobytes(self, *args):
        return self._data

    def convert(self, mode):
        return PillowLike(self.size, mode, self._data)


@pytest.mark.parametrize("picture", [
    ClaimsMore((4000, 4000), b"\x00" * 16),
    ClaimsMore((4000, 4000, 3), b"\x00" * 16),
    ClaimsMore((4000, 4000, 4), b"\x00" * 16),
    ClaimsMore((2, 2), "not bytes"),
    ClaimsMore((2.5, 2), b"\x00" * 5),
    ClaimsMore((70000, 1), b"\x00" * 70000),
    PillowLike((4000, 4000), "L", b"\x00" * 16),
    PillowLike((4000, 4000), "RGB", b"\x00" * 16),
    PillowLike((4000, 4000), "RGBA", b"\x00" * 16),
    PillowLike((-1, 3), "L", b""),
    PillowLike("big", "L", b""),
], ids=lambda p: "%s-%s" % (type(p).__name__, getattr(p, "shape", getattr(p, "size", ""))))
def test_a_picture_that_claims_more_than_it_holds_is_refused(picture):
    # The library would read what the size claims: refused before it does.
    with pytest.raises(zekora.ParamError):
        zekora.Receipt().image(picture)


def test_tspl_status(remote):
    printer = remote.connect()
    try:
        remote.reply(b"\x45")  # waiting before the query is asked for
        status = printer.tspl_status()
    finally:
        printer.close()
    assert status == zekora.TsplStatus(head_open=True, paper_jam=False, paper_out=True, ribbon_out=False,
                                       paused=False, printing=False, cover_open=True, raw=0x45)
