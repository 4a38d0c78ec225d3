"""The printer options the examples share: --host/--port, --serial/--baud
or --usb."""
import argparse

import zekora


def add_printer_options(parser: argparse.ArgumentParser) -> None:
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--host", help="network printer (IPv4 address or host name)")
    where.add_argument("--serial", metavar="PATH", help="serial printer, e.g. /dev/ttyUSB0")
    where.add_argument("--usb", action="store_true", help="the first USB printer found")
    parser.add_argument("--port", type=int, default=9100, help="network port (default 9100)")
    parser.add_argument("--baud", type=int, default=115200, help="serial speed (default 115200)")


def open_printer(args: argparse.Namespace) -> zekora.Printer:
    """The printer the options name; raises a zekora.ZekoraError."""
    if args.serial:
        return zekora.open_serial(args.serial, baud=args.baud)
    if args.usb:
        return zekora.open_usb()
    return zekora.connect(args.host, port=args.port)
