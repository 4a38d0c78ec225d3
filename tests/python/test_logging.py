"""zekora.log_to_logging: the library's console lines as records of the
logger "zekora" (nothing on standard output), and back with log_to_stdout."""
import logging

import printer_session
from printer_session import zekora


def test_console_lines_become_log_records(pty, caplog):
    caplog.set_level(logging.DEBUG, logger="zekora")
    zekora.log_to_logging()
    try:
        with printer_session.console() as out:
            printer = zekora.open_serial(pty.path, baud=9600)
            printer.close()
            try:
                zekora.open_serial("/dev/ttyNOSUCH0", 9600)
            except zekora.OpenError:
                pass
    finally:
        zekora.log_to_stdout()
    assert out.text == ""
    records = [(r.name, r.levelno, r.getMessage()) for r in caplog.records]
    assert ("zekora", logging.INFO, "串口设备 %s 已成功打开，波特率: 9600" % pty.path) in records
    assert any(level == logging.ERROR and "/dev/ttyNOSUCH0" in text for _, level, text in records)
    # Back on standard output, as the library prints them by default.
    with printer_session.console() as out:
        zekora.open_serial(pty.path, baud=9600).close()
    assert pty.path in out.text
