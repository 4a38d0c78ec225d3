#!/usr/bin/env python3
"""Prints a café receipt with a barcode and a QR code for the order.

    python3 receipt.py --host 192.168.1.50          # network printer, port 9100
    python3 receipt.py --serial /dev/ttyUSB0 --baud 115200
    python3 receipt.py --usb                        # the first USB printer
"""
import argparse
import re
import sys
from typing import List, Optional

import zekora
from printer_options import add_printer_options, open_printer

ITEMS = [("拿铁", 2, 2800), ("可颂", 1, 1800), ("矿泉水", 1, 300)]
COLUMNS = 48  # 12-dot characters on 80 mm paper; a Chinese character takes two


def columns(left: str, right: str) -> str:
    """One line with right flush to the right edge (GBK bytes = columns)."""
    gap = COLUMNS - len(left.encode("gbk")) - len(right.encode("gbk"))
    return left + " " * max(gap, 1) + right


def money(cents: int) -> str:
    return "￥%d.%02d" % divmod(cents, 100)


def build_receipt(order: str) -> zekora.Receipt:
    """The whole receipt as one job."""
    receipt = (zekora.Receipt().init()
               .align("center").bold().font_size(2, 2).line("Zekora 咖啡")
               .font_size(1, 1).bold(False).line("订单 " + order).line()
               .align("left"))
    total = 0
    for name, count, cents in ITEMS:
        total += count * cents
        receipt.line(columns("%s x%d" % (name, count), money(count * cents)))
    (receipt.line("-" * COLUMNS).bold().line(columns("合计", money(total))).bold(False).line()
     .align("center").barcode(order, height=60, width=2, hri="below").line()
     .qr("https://example.com/orders/" + order, size=6).line()
     .line("谢谢惠顾，欢迎再来！").feed_lines(3).cut())
    return receipt


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add_printer_options(parser)
    parser.add_argument("--order", default="A1024", help="order number (letters, digits, '-')")
    args = parser.parse_args(argv)
    if not re.fullmatch(r"[A-Za-z0-9-]{1,32}", args.order):
        parser.error("--order takes 1 to 32 letters, digits or '-'")
    try:
        with open_printer(args) as printer:
            printer.send(build_receipt(args.order))
    except zekora.ZekoraError as exc:
        print("receipt: %s" % exc, file=sys.stderr)
        return 1
    print("receipt: order %s printed" % args.order)
    return 0


if __name__ == "__main__":
    sys.exit(main())
