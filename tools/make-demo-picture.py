#!/usr/bin/python3
"""Draws the picture that `make demo` prints: a Zekora logo with text and
shapes, in colour and grey, so that the printer's threshold has something to
decide.

Usage: make-demo-picture.py OUT.png
"""
import sys

from PIL import Image, ImageDraw, ImageFont


def draw_logo(width=384, height=192):
    im = Image.new("RGB", (width, height), (255, 255, 255))
    d = ImageDraw.Draw(im)
    # A frame with rounded corners, a printer body and a receipt coming out.
    d.rounded_rectangle((2, 2, width - 3, height - 3), radius=18, outline=(0, 0, 0), width=4)
    d.rectangle((24, 70, 120, 150), fill=(40, 40, 40))
    d.rectangle((36, 40, 108, 78), fill=(255, 255, 255), outline=(0, 0, 0), width=3)
    for y in range(48, 74, 8):
        d.line((44, y, 100, y), fill=(0, 0, 0), width=2)
    d.ellipse((98, 128, 112, 142), fill=(220, 40, 40))
    # The name, drawn small and scaled up so that no font file is needed.
    word = Image.new("L", (60, 12), 255)
    ImageDraw.Draw(word).text((1, 0), "ZEKORA", fill=0, font=ImageFont.load_default())
    word = word.resize((240, 48), Image.NEAREST)
    im.paste(Image.merge("RGB", (word, word, word)), (136, 44))
    tag = Image.new("L", (96, 12), 255)
    ImageDraw.Draw(tag).text((1, 0), "printer SDK", fill=0, font=ImageFont.load_default())
    tag = tag.resize((192, 24), Image.NEAREST)
    im.paste(Image.merge("RGB", (tag, tag, tag)), (140, 104))
    # Shapes in colours of different lightness: dark ones print, light ones do not.
    d.polygon([(150, 170), (170, 136), (190, 170)], fill=(0, 90, 200))
    d.rectangle((204, 140, 236, 170), fill=(30, 140, 60))
    d.ellipse((250, 138, 282, 170), fill=(240, 200, 40))
    d.rectangle((296, 140, 360, 170), outline=(0, 0, 0), width=3)
    d.line((300, 166, 356, 144), fill=(0, 0, 0), width=3)
    return im


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    draw_logo().save(sys.argv[1])


if __name__ == "__main__":
    main()
