#!/usr/bin/env python3
"""Prints a 40 x 30 mm product label with a CODE128 barcode and a QR code.

    python3 label.py --host 192.168.1.60 --sku SKU-0001 --name 可乐 --copies 2
"""
import argparse
import re
import sys
from typing import List, Optional

import zekora
from printer_options import add_printer_options, open_printer


def build_label(sku: str, name: str, price: str, copies: int) -> zekora.Label:
    """The label as one job; positions are in dots (8 dots a millimetre)."""
    return (zekora.Label(40, 30, gap_mm=2)
            .settings(speed=4, density=8, direction=0)
            .box(4, 4, 316, 236, thickness=2)
            .text(16, 18, "品名: " + name)
            .text(16, 54, "价格: " + price)
            .qr(236, 18, sku, ecc="M", cell=3)
            .line(16, 96, 288, 2)
            .barcode(16, 112, sku, type="128", height=64, readable=1, narrow=2, wide=2)
            .print(sets=1, copies=copies))


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add_printer_options(parser)
    parser.add_argument("--sku", default="SKU-0001", help="stock number (letters, digits, '-')")
    parser.add_argument("--name", default="可乐 330ml")
    parser.add_argument("--price", default="￥3.50")
    parser.add_argument("--copies", type=int, default=1)
    args = parser.parse_args(argv)
    if not re.fullmatch(r"[A-Za-z0-9-]{1,24}", args.sku):
        parser.error("--sku takes 1 to 24 letters, digits or '-'")
    if not 1 <= args.copies <= 999:
        parser.error("--copies takes 1 to 999")
    for field in (args.name, args.price):
        if not field or len(field) > 40 or any(c in field for c in "\r\n\0"):
            parser.error("--name and --price take one line of at most 40 characters")
    try:
        job = build_label(args.sku, args.name, args.price, args.copies)
        with open_printer(args) as printer:
            printer.send(job)
    except zekora.ZekoraError as exc:
        print("label: %s" % exc, file=sys.stderr)
        return 1
    print("label: %s printed (%d)" % (args.sku, args.copies))
    return 0


if __name__ == "__main__":
    sys.exit(main())
