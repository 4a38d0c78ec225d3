#!/usr/bin/python3
"""Writes the seed corpora of the fuzz targets into a directory.

    make_seeds.py OUT_DIR

OUT_DIR/picture-<format>/ gets small pictures of each format the picture
target meets (PNG, JPEG baseline and progressive, BMP variants, GIF still
and animated, TGA, PNM, and the refused PSD, HDR and PIC); the other targets
get a directory each. The pictures are small so that the fuzzer runs fast.
"""
import io
import os
import struct
import sys
import zlib

from PIL import Image


def picture(mode, w=13, h=9):
    img = Image.new(mode, (w, h))
    px = img.load()
    for y in range(h):
        for x in range(w):
            v = (x * 37 + y * 71) % 256
            if mode == "1":
                px[x, y] = 255 if (x + y) % 3 else 0
            elif mode in ("L", "P"):
                px[x, y] = v
            elif mode == "LA":
                px[x, y] = (v, 255 - v)
            elif mode == "RGB":
                px[x, y] = (v, (v * 3) % 256, 255 - v)
            elif mode == "RGBA":
                px[x, y] = (v, (v * 3) % 256, 255 - v, (x * 50) % 256)
            elif mode == "I;16":
                px[x, y] = v * 257
    return img


def saved(img, fmt, **options):
    out = io.BytesIO()
    img.save(out, fmt, **options)
    return out.getvalue()


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png_16bit_rgba(w=5, h=4):
    raw = b"".join(b"\x00" + bytes((x * 7 + y) % 256 for x in range(w * 8)) for y in range(h))
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 16, 6, 0, 0, 0))
            + png_chunk(b"IDAT", zlib.compress(raw)) + png_chunk(b"IEND", b""))


def pictures_png():
    yield "grey.png", saved(picture("L"), "PNG")
    yield "grey-alpha.png", saved(picture("LA"), "PNG")
    yield "rgb.png", saved(picture("RGB"), "PNG")
    yield "rgba.png", saved(picture("RGBA"), "PNG")
    yield "palette.png", saved(picture("RGB").convert("P", palette=Image.ADAPTIVE, colors=16), "PNG")
    yield "bilevel.png", saved(picture("1"), "PNG")
    yield "grey16.png", saved(picture("I;16"), "PNG")
    yield "rgba16.png", png_16bit_rgba()
    with_trns = picture("RGB").convert("P", palette=Image.ADAPTIVE, colors=8)
    with_trns.info["transparency"] = 0
    yield "palette-trns.png", saved(with_trns, "PNG", transparency=0)


def pictures_jpeg():
    yield "baseline.jpg", saved(picture("RGB", 19, 17), "JPEG", quality=60)
    yield "grey.jpg", saved(picture("L", 19, 17), "JPEG", quality=60)
    yield "progressive.jpg", saved(picture("RGB", 19, 17), "JPEG", quality=60, progressive=True)
    yield "subsampled.jpg", saved(picture("RGB", 33, 9), "JPEG", quality=50, subsampling=2)
    yield "optimized.jpg", saved(picture("RGB", 40, 24), "JPEG", quality=50, optimize=True)
    try:
        yield "restart.jpg", saved(picture("RGB", 40, 24), "JPEG", quality=50, restart_marker_blocks=1)
    except (TypeError, ValueError, OSError):
        pass
    yield "cmyk.jpg", saved(picture("RGB", 11, 7).convert("CMYK"), "JPEG", quality=60)


def bmp_header(w, h, bpp, palette, pixels, compression=0):
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bpp, compression, len(pixels), 2835, 2835,
                       len(palette) // 4, 0)
    offset = 14 + len(info) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + palette + pixels


def bmp_rle8():
    palette = b"".join(bytes((i, i, i, 0)) for i in range(4))
    rows = b"\x04\x01\x02\x02\x00\x00" * 3 + b"\x00\x01"
    return bmp_header(6, 3, 8, palette, rows, compression=1)


def bmp_16bit():
    pixels = b"".join(struct.pack("<H", (x * 1000 + y) & 0x7FFF) for y in range(3) for x in range(4))
    return bmp_header(4, 3, 16, b"", pixels)


def pictures_bmp():
    yield "rgb.bmp", saved(picture("RGB"), "BMP")
    yield "grey8.bmp", saved(picture("L"), "BMP")
    yield "palette8.bmp", saved(picture("RGB").convert("P", palette=Image.ADAPTIVE, colors=16), "BMP")
    yield "bilevel.bmp", saved(picture("1"), "BMP")
    yield "rgba32.bmp", saved(picture("RGBA"), "BMP")
    top_down = bytearray(saved(picture("RGB", 4, 3), "BMP"))
    top_down[22:26] = struct.pack("<i", -3)
    yield "top-down.bmp", bytes(top_down)
    yield "rle8.bmp", bmp_rle8()
    yield "rgb16.bmp", bmp_16bit()


def pictures_gif():
    yield "still.gif", saved(picture("RGB").convert("P", palette=Image.ADAPTIVE, colors=16), "GIF")
    frames = [picture("RGB", 12, 8).convert("P", palette=Image.ADAPTIVE, colors=8).rotate(a) for a in (0, 90, 180)]
    yield "animated.gif", saved(frames[0], "GIF", save_all=True, append_images=frames[1:], duration=50, loop=0)
    yield "transparent.gif", saved(picture("L").convert("P"), "GIF", transparency=3)


def pictures_tga():
    yield "rgb.tga", saved(picture("RGB"), "TGA")
    yield "rgba.tga", saved(picture("RGBA"), "TGA")
    yield "grey.tga", saved(picture("L"), "TGA")
    yield "rgb-rle.tga", saved(picture("RGB"), "TGA", compression="tga_rle")
    yield "palette.tga", saved(picture("RGB").convert("P", palette=Image.ADAPTIVE, colors=16), "TGA")


def pictures_pnm():
    yield "grey.pgm", saved(picture("L"), "PPM")
    yield "rgb.ppm", saved(picture("RGB"), "PPM")
    yield "comment.pgm", b"P5\n# a comment\n4 2\n255\n" + bytes(range(8))
    yield "grey16.pgm", b"P5 3 2 65535 " + bytes(range(12))


def pictures_psd():
    w, h = 4, 3
    header = b"8BPS" + struct.pack(">H6xHIIHH", 1, 3, h, w, 8, 3)
    body = struct.pack(">I", 0) + struct.pack(">I", 0) + struct.pack(">I", 0)
    raw = struct.pack(">H", 0) + bytes((i * 20) % 256 for i in range(w * h * 3))
    yield "rgb-raw.psd", header + body + raw
    rle_rows = b"".join(struct.pack(">H", 2) for _ in range(h * 3))
    rle = struct.pack(">H", 1) + rle_rows + b"\xfd\x40" * (h * 3)
    yield "rgb-rle.psd", header + body + rle


def pictures_hdr():
    head = b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 8\n"
    line = b"\x02\x02\x00\x08" + b"\x88\x80" * 4
    yield "rle.hdr", head + line * 2
    yield "flat.hdr", b"#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 3\n" + bytes(range(24))


def pictures_pic():
    w, h = 4, 2
    header = b"\x53\x80\xf6\x34" + b"\x00" * 84 + b"PICT" + struct.pack(">HHfHH", w, h, 1.0, 0, 0)
    packet = bytes((0, 8, 0, 0xE0))  # no chained packet, 8 bits, uncompressed, RGB
    pixels = bytes((i * 30) % 256 for i in range(w * h * 3))
    yield "raw.pic", header + packet + pixels


def write_all(directory, items):
    os.makedirs(directory, exist_ok=True)
    for name, data in items:
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


def bmp_rows_seeds():
    for w, h in ((8, 2), (100, 3), (384, 1), (33, 4)):
        stride = (w + 31) // 32 * 4
        yield "w%d.bmp" % w, b"\x00\x00\x00\x00" + bmp_header(w, h, 1, b"\x00\x00\x00\x00\xff\xff\xff\x00",
                                                                bytes((i * 13) % 256 for i in range(stride * h)))
    yield "top-down.bmp", b"\x00\x10\x00\x00" + bmp_header(16, -2, 1, b"", b"\xaa\x55\x00\x00" * 2)


def text_seeds():
    yield "ascii", b"Hello, printer 123"
    yield "chinese", "中文收据 ¥12.50".encode()
    yield "mixed", "Zekora — 标签 €".encode()
    yield "invalid", b"\xff\xfe\xc3\x28 \xe2\x82"
    yield "lines", b"line one\r\nline two\n"


def model_text_seeds():
    # The target reads: a model byte, a symbology byte, then the text.
    for model in range(6):
        yield "text-%d" % model, bytes([model, 8]) + "Café Lumière 光咖啡 Привет Ωμέγα".encode()
    yield "ean13", b"\x02\x02400638133393"
    yield "gs1", b"\x02\x09(01)09501101530003(10)AB12"
    yield "invalid", b"\x04\x01\xff\xfe\xc3\x28 \xe2\x82"


def tspl_seeds():
    # The target reads: builder selector, numbers (5 bytes each) and strings
    # (length byte, bytes); any bytes make an input, these only start it off.
    yield "text", b"\x09" + b"\x03\x00\x00\x00\x0a" * 6 + b"\x01A\x05hello"
    yield "barcode", b"\x0a" + b"\x03\x00\x00\x00\x02" * 8 + b"\x03128\x04ABCD"
    yield "qrcode", b"\x0b" + b"\x03\x00\x00\x00\x04" * 4 + b"\x01M\x03\"x\""
    yield "bitmap", b"\x0e" + b"\x03\x00\x00\x00\x01" * 5 + b"\x04FF00"
    yield "newline", b"\x09" + b"\x03\x00\x00\x00\x0a" * 6 + b"\x01A\x06ab\r\ncd"


def barcode_seeds():
    yield "code128", b"\x00\x05ABCDE"
    yield "digits", b"\x01\x0812345678"
    yield "odd", b"\x01\x0312a"
    yield "all", b"\x02\x49\x50\x02\x02\x06CODE12"


def vp_seeds():
    esc = b"\x1b\x40"
    yield "receipt-text", esc + b"\x1b\x61\x01Zekora\n\x1b\x45\x01" + "中文".encode("gbk") + b"\n\x1d\x56\x42\x00"
    yield "receipt-barcode", esc + b"\x1d\x68\x40\x1d\x77\x02\x1d\x6b\x49\x07\x7b\x42ABCDE"
    yield "receipt-qr", esc + b"\x1d\x57\x04\x1d\x6b\x20\x02\x00hello\x00"
    band = b"\x1b\x63\x00\x1b\x2a\x21\x04\x00" + bytes(range(12)) + b"\x0d"
    yield "receipt-bands", esc + band * 2
    rows = b"\x1b\x33\x00" + (b"\x1b\x2a\x00\x02\xaa\x55\x0a") * 3 + b"\x1b\x32"
    yield "receipt-rows", esc + rows + b"\x1b\x2a\x01\x02\x00\xf0\x0f\x0d\x0a\x1b\x76"
    label = (b"SIZE 40 mm,30 mm\r\nGAP 2 mm,0 mm\r\nCLS\r\n"
             b"TEXT 10,10,\"3\",0,1,1,\"Label\"\r\nBARCODE 10,50,\"128\",40,1,0,2,4,\"12345\"\r\n"
             b"QRCODE 10,100,M,4,A,0,M2,S7,\"qr\"\r\nBAR 0,0,100,2\r\nBOX 1,1,200,150,2\r\n"
             b"BITMAP 0,0,2,2,0,FF00FF00\r\nPRINT 1,1\r\n")
    yield "label", label
    yield "label-raw-bitmap", b"SIZE 20 mm,10 mm\r\nCLS\r\nBITMAP 0,0,1,2,0,\x0f\xf0\r\nPRINT 1,2\r\n"
    # Label forms other software sends: the status query first, font "0" in
    # points, manual QR mode, wrapped text, circles and rotated symbols.
    yield "label-other-software", (
        b"\x1b!?SIZE 50 mm,30 mm\r\nGAP 3 mm,0\r\nDIRECTION 1\r\nCODEPAGE UTF-8\r\nCLS\r\n"
        b"TEXT 20,20,\"0\",0,12,12,\"Gr\xc3\xbc\xc3\x9fe\"\r\nBLOCK 20,60,300,80,\"3\",0,1,1,\"wrapped text\"\r\n"
        b"QRCODE 300,20,M,4,M,90,M2,S7,\"A0123\"\r\nCIRCLE 100,150,50,2\r\nBARCODE 20,200,\"EAN8\",40,1,180,2,2,"
        b"\"96385074\"\r\nREVERSE 0,0,60,60\r\nPRINT 1\r\n")
    # The generic profile's own commands: 8-dot columns, code pages and the
    # Chinese mode, the graphics buffer, the 2D symbol families, GS Z / ESC Z,
    # upside-down lines, beeps and italics; and the label shapes.
    def gs_k(cn, fn, data=b""):
        body = bytes([cn, fn]) + data
        return b"\x1d(k" + bytes([len(body) & 0xFF, len(body) >> 8]) + body
    graphics = bytes([48, 112, 48, 1, 1, 49, 16, 0, 2, 0]) + b"\xaa\x55\xaa\x55"
    yield "receipt-generic-commands", (
        b"\x1b@\x1b*\x00\x02\x00\x81\x7e\n\x1b*\x01\x02\x00\xff\x00\n\x1bt\x10\x80\xe9\x1bt\x01\x95\x95"
        b"\x1c&\x81\x30\x81\x30\xd6\xd0\x1c.\x1b{\x01up\n\x1b{\x00\x1b4\x01it\x1b4\x00\x1bB\x02\x01"
        b"\x1d(L" + bytes([len(graphics), 0]) + graphics + b"\x1d(L\x02\x00\x30\x32"
        b"\x1d8L" + bytes([len(graphics), 0, 0, 0]) + graphics + b"\x1d(L\x02\x00\x30\x32"
        + gs_k(0x30, 0x41, b"\x03") + gs_k(0x30, 0x50, b"\x30pdf") + gs_k(0x30, 0x51, b"\x30")
        + gs_k(0x32, 0x41, b"\x34") + gs_k(0x32, 0x50, b"\x30maxi") + gs_k(0x32, 0x51, b"\x30")
        + gs_k(0x31, 0x41, b"\x33\x00") + gs_k(0x31, 0x50, b"\x30123") + gs_k(0x31, 0x51, b"\x30")
        + gs_k(0x36, 0x50, b"\x30dm") + gs_k(0x36, 0x51, b"\x30")
        + b"\x1dZ\x02\x1bZ\x00M\x04\x02\x00qr\x1dZ\x00\x1bZ\x02\x01\x03\x03\x00pdf"
        + b"\x1dk\x4a\x100109501101530003\x1dk\x4b\x0d0950110153000\x1dk\x44\x0896385074"
        + b"\x1dk\x49\x0c{C{1\x01\x09\x32\x0b\x01\x35\x00\x03\x1dV\x41\x10")
    yield "label-generic-commands", (
        b"SIZE 40 mm,30 mm\r\nCODEPAGE 1252\r\nCLS\r\nTEXT 0,0,\"ROMAN.TTF\",0,10,10,\"\xe9\"\r\n"
        b"ELLIPSE 10,10,80,40,3\r\nDIAGONAL 0,0,300,200,3\r\nDMATRIX 10,100,80,80,x4,\"dm\"\r\n"
        b"PDF417 100,100,200,80,0,\"pdf\"\r\nBARCODE 10,150,\"ITF14\",40,1,0,2,4,\"1540014128876\"\r\n"
        b"BARCODE 10,200,\"EAN128\",40,1,0,2,4,\"(01)09501101530003\"\r\nPRINT 1\r\n")
    # Streams kept in the repository: the library's own and a third-party
    # encoder's (tests/fuzz/vp-streams), the third-party encoders' of the
    # tests (tests/virtual_printer/peers), and every stream that once made
    # the decoders fail (tests/virtual_printer/regressions).
    here = os.path.dirname(os.path.abspath(__file__))
    for folder in (os.path.join(here, "vp-streams"), os.path.join(here, "..", "virtual_printer", "peers"),
                   os.path.join(here, "..", "virtual_printer", "regressions")):
        for name in sorted(os.listdir(folder)):
            if name.endswith(".bin"):
                with open(os.path.join(folder, name), "rb") as f:
                    yield name, f.read()


def main():
    out = sys.argv[1]
    for fmt, items in (("png", pictures_png()), ("jpeg", pictures_jpeg()), ("bmp", pictures_bmp()),
                       ("gif", pictures_gif()), ("tga", pictures_tga()), ("pnm", pictures_pnm()),
                       ("psd", pictures_psd()), ("hdr", pictures_hdr()), ("pic", pictures_pic())):
        write_all(os.path.join(out, "picture-" + fmt), items)
    # Every picture that once made the decoder fail or cost too much
    # (tests/picture/regressions), in its format's corpus.
    regressions = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "picture", "regressions")
    formats = {"png": "png", "jpg": "jpeg", "bmp": "bmp", "gif": "gif", "tga": "tga", "pgm": "pnm", "ppm": "pnm",
               "psd": "psd", "hdr": "hdr", "pic": "pic"}
    for name in sorted(os.listdir(regressions)):
        fmt = formats.get(name.rsplit(".", 1)[-1])
        if fmt:
            with open(os.path.join(regressions, name), "rb") as f:
                write_all(os.path.join(out, "picture-" + fmt), [("regression-" + name, f.read())])
    write_all(os.path.join(out, "bmp_rows"), bmp_rows_seeds())
    write_all(os.path.join(out, "gbk_text"), text_seeds())
    write_all(os.path.join(out, "model_text"), model_text_seeds())
    write_all(os.path.join(out, "tspl_lines"), tspl_seeds())
    write_all(os.path.join(out, "barcode_builders"), barcode_seeds())
    write_all(os.path.join(out, "vp_decoders"), vp_seeds())


if __name__ == "__main__":
    main()
