#!/usr/bin/python3
"""The dithering demonstration of `make demo`.

  demo-dithering.py photo OUT.png
      draws a photograph-like picture (a lit sphere on a floor under a sky,
      with soft shadows and fine grain): smooth greys, where one threshold
      gives blobs and a dither gives tones;
  demo-dithering.py compose OUT.png NAME=RECEIPT.png ...
      puts the receipts the virtual printer drew side by side, each with
      its method's name beneath it.
"""
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont


def photo(width=384, height=288):
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    horizon = height * 0.62
    # Sky: lighter towards the horizon. Floor: darker towards the viewer.
    sky = 150 + 90 * (y / horizon)
    floor = 205 - 120 * (y - horizon) / (height - horizon)
    grey = np.where(y < horizon, sky, floor)
    # Soft shadow of the sphere on the floor.
    cx, cy, r = width * 0.5, height * 0.42, height * 0.27
    shadow = np.exp(-(((x - cx - 22) / (r * 1.1)) ** 2 + ((y - horizon - 26) / (r * 0.28)) ** 2))
    grey = np.where(y >= horizon, grey * (1 - 0.55 * shadow), grey)
    # The sphere, lit from the upper left, with a highlight.
    dx, dy = (x - cx) / r, (y - cy) / r
    inside = dx * dx + dy * dy <= 1
    dz = np.sqrt(np.clip(1 - dx * dx - dy * dy, 0, 1))
    light = np.array([-0.5, -0.6, 0.62])
    light /= np.linalg.norm(light)
    lambert = np.clip(dx * light[0] + dy * light[1] + dz * light[2], 0, 1)
    highlight = lambert ** 40
    sphere = 25 + 170 * lambert + 60 * highlight
    grey = np.where(inside, sphere, grey)
    grey += np.random.default_rng(384288).normal(0, 3, grey.shape)
    return Image.fromarray(np.clip(np.rint(grey), 0, 255).astype(np.uint8), "L")


def compose(out, items):
    font = ImageFont.load_default()
    pictures = []
    for item in items:
        name, path = item.split("=", 1)
        im = Image.open(path).convert("L")
        # The drawn receipt is as wide as the paper: keep the printed part.
        ink = Image.eval(im, lambda v: 255 - v).getbbox() or (0, 0, im.width, im.height)
        pictures.append((name, im.crop((0, 0, max(ink[2], 1), max(ink[3], 1)))))
    gap, label = 16, 28
    width = sum(p.width for _, p in pictures) + gap * (len(pictures) + 1)
    height = max(p.height for _, p in pictures) + label + 2 * gap
    sheet = Image.new("L", (width, height), 255)
    draw = ImageDraw.Draw(sheet)
    x = gap
    for name, p in pictures:
        sheet.paste(p, (x, gap))
        # The name, drawn small and scaled up so that no font file is needed.
        word = Image.new("L", (len(name) * 6 + 2, 12), 255)
        ImageDraw.Draw(word).text((1, 0), name, fill=0, font=font)
        word = word.resize((word.width * 2, word.height * 2), Image.NEAREST)
        sheet.paste(word, (x + (p.width - word.width) // 2, gap + p.height + 6))
        draw.rectangle((x - 1, gap - 1, x + p.width, gap + p.height), outline=160)
        x += p.width + gap
    sheet.save(out)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "photo":
        photo().save(sys.argv[2])
    elif len(sys.argv) >= 4 and sys.argv[1] == "compose":
        compose(sys.argv[2], sys.argv[3:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
