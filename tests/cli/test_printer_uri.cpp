// Printer URIs: what each good URI means, and for each bad one, that the
// error names the wrong part (and never repeats a password).
#include <gtest/gtest.h>

#include <string>

#include "printer_uri.h"

using zkprograms::PrinterKind;
using zkprograms::PrinterUri;

namespace {

PrinterUri parsed(const std::string &text)
{
    PrinterUri uri;
    std::string error;
    EXPECT_TRUE(zkprograms::parse_printer_uri(text, uri, error)) << text << ": " << error;
    return uri;
}

} // namespace

TEST(PrinterUri, GoodUrisAndWhatTheyName)
{
    struct Case {
        const char *text;
        PrinterKind kind;
        int vendor, product, index;
        const char *path;
        int baud;
        const char *host;
        int port, timeout;
        const char *canonical;
    };
    const Case cases[] = {
        {"zekora://usb", PrinterKind::usb_first, 0, 0, 0, "", 9600, "", 9100, -1, "zekora://usb"},
        {"zekora://usb/", PrinterKind::usb_first, 0, 0, 0, "", 9600, "", 9100, -1, "zekora://usb"},
        {"ZEKORA://USB", PrinterKind::usb_first, 0, 0, 0, "", 9600, "", 9100, -1, "zekora://usb"},
        {"zekora://usb/0FE6:811e", PrinterKind::usb_ids, 0x0fe6, 0x811e, 0, "", 9600, "", 9100, -1,
         "zekora://usb/0fe6:811e"},
        {"zekora://usb/1:2", PrinterKind::usb_ids, 1, 2, 0, "", 9600, "", 9100, -1, "zekora://usb/0001:0002"},
        {"zekora://usb?index=0", PrinterKind::usb_index, 0, 0, 0, "", 9600, "", 9100, -1, "zekora://usb?index=0"},
        {"zekora://usb?index=3", PrinterKind::usb_index, 0, 0, 3, "", 9600, "", 9100, -1, "zekora://usb?index=3"},
        {"zekora://serial/dev/ttyUSB0", PrinterKind::serial, 0, 0, 0, "/dev/ttyUSB0", 9600, "", 9100, -1,
         "zekora://serial/dev/ttyUSB0"},
        {"zekora://serial/dev/ttyUSB0?baud=115200", PrinterKind::serial, 0, 0, 0, "/dev/ttyUSB0", 115200, "", 9100,
         -1, "zekora://serial/dev/ttyUSB0?baud=115200"},
        {"zekora://serial/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0?baud=19200", PrinterKind::serial,
         0, 0, 0, "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", 19200, "", 9100, -1,
         "zekora://serial/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0?baud=19200"},
        {"zekora://net/192.168.1.50", PrinterKind::net, 0, 0, 0, "", 9600, "192.168.1.50", 9100, -1,
         "zekora://net/192.168.1.50"},
        {"zekora://net/127.0.0.1:9101?timeout=2500", PrinterKind::net, 0, 0, 0, "", 9600, "127.0.0.1", 9101, 2500,
         "zekora://net/127.0.0.1:9101?timeout=2500"},
        {"zekora://net/printer-3.shop.example:9100?timeout=0", PrinterKind::net, 0, 0, 0, "", 9600,
         "printer-3.shop.example", 9100, 0, "zekora://net/printer-3.shop.example?timeout=0"},
        {"zekora://net/127.0.0.1?stall=300000&timeout=500", PrinterKind::net, 0, 0, 0, "", 9600, "127.0.0.1", 9100,
         500, "zekora://net/127.0.0.1?timeout=500&stall=300000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const PrinterUri uri = parsed(c.text);
        EXPECT_EQ(uri.kind, c.kind);
        EXPECT_EQ(uri.vendor, c.vendor);
        EXPECT_EQ(uri.product, c.product);
        EXPECT_EQ(uri.index, c.index);
        EXPECT_EQ(uri.path, c.path);
        if (c.kind == PrinterKind::serial) {
            EXPECT_EQ(uri.baud, c.baud);
        }
        EXPECT_EQ(uri.host, c.host);
        if (c.kind == PrinterKind::net) {
            EXPECT_EQ(uri.port, c.port);
            EXPECT_EQ(uri.timeout_ms, c.timeout);
        }
        EXPECT_EQ(zkprograms::printer_uri_text(uri), c.canonical);
        // The canonical form means the same printer.
        EXPECT_EQ(zkprograms::printer_uri_text(parsed(zkprograms::printer_uri_text(uri))), c.canonical);
    }
}

TEST(PrinterUri, BadUrisNameTheWrongPart)
{
    struct Case {
        std::string text;
        const char *error;
    };
    const Case cases[] = {
        {"", "URI: empty"},
        {"usb", "scheme: not \"zekora://\""},
        {"socket://127.0.0.1:9100", "scheme: not \"zekora://\""},
        {"zekora:/usb", "scheme: not \"zekora://\""},
        {"zekora://", "printer kind: missing (usb, serial or net)"},
        {"zekora://lpt/1", "printer kind \"lpt\": not usb, serial or net"},
        {"zekora://usb/12345:1", "USB IDs \"12345:1\": not VVVV:PPPP (vendor and product ID in hexadecimal)"},
        {"zekora://usb/12g4:0001", "USB IDs \"12g4:0001\": not VVVV:PPPP (vendor and product ID in hexadecimal)"},
        {"zekora://usb/1234", "USB IDs \"1234\": not VVVV:PPPP (vendor and product ID in hexadecimal)"},
        {"zekora://usb/1234:", "USB IDs \"1234:\": not VVVV:PPPP (vendor and product ID in hexadecimal)"},
        {"zekora://usb/0:0", "USB IDs \"0:0\": 0000:0000 names no device"},
        {"zekora://usb/1234:5678?index=1", "index: cannot be combined with USB IDs"},
        {"zekora://usb?index=-1", "index \"-1\": not a number from 0 to 255"},
        {"zekora://usb?index=256", "index \"256\": not a number from 0 to 255"},
        {"zekora://usb?index=", "index \"\": not a number from 0 to 255"},
        {"zekora://usb?baud=9600", "query parameter \"baud\": unknown for usb (only index)"},
        {"zekora://usb?", "query: empty after \"?\""},
        {"zekora://usb?index=1&index=2", "query parameter \"index\": given twice"},
        {"zekora://usb?index", "query parameter \"index\": not of the form name=value"},
        {"zekora://usb?index=1&", "query parameter \"\": not of the form name=value"},
        {"zekora://usb#x", "fragment \"#x\": not allowed"},
        {"zekora://serial", "serial device path: missing (e.g. zekora://serial/dev/ttyUSB0)"},
        {"zekora://serial/etc/passwd", "serial device path \"/etc/passwd\": not below /dev/"},
        {"zekora://serial/dev/../etc/shadow",
         "serial device path \"/dev/../etc/shadow\": empty, \".\" or \"..\" component"},
        {"zekora://serial/dev//ttyS0", "serial device path \"/dev//ttyS0\": empty, \".\" or \"..\" component"},
        {"zekora://serial/dev/tty$(reboot)",
         "serial device path \"/dev/tty$(reboot)\": character '$' not allowed (letters, digits and . _ - + : only)"},
        {"zekora://serial/dev/ttyS0;ls",
         "serial device path \"/dev/ttyS0;ls\": character ';' not allowed (letters, digits and . _ - + : only)"},
        {"zekora://serial/dev/" + std::string(260, 'a'), "serial device path: longer than 255 bytes"},
        {"zekora://serial/dev/ttyS0?baud=4800", "baud \"4800\": not one of 9600, 19200, 38400, 57600, 115200"},
        {"zekora://serial/dev/ttyS0?baud=fast", "baud \"fast\": not one of 9600, 19200, 38400, 57600, 115200"},
        {"zekora://serial/dev/ttyS0?timeout=5", "query parameter \"timeout\": unknown for serial (only baud)"},
        {"zekora://net", "host: missing (e.g. zekora://net/192.168.1.50:9100)"},
        {"zekora://net/", "host: missing (e.g. zekora://net/192.168.1.50:9100)"},
        {"zekora://net/:9100", "host \"\": not an IPv4 address or host name"},
        {"zekora://net/10.0.0.256", "host \"10.0.0.256\": not a dotted IPv4 address"},
        {"zekora://net/10.0.0", "host \"10.0.0\": not a dotted IPv4 address"},
        {"zekora://net/[::1]:9100", "host \"[::1]:9100\": IPv6 addresses are not supported (IPv4 or a host name)"},
        {"zekora://net/-oProxy=x", "host \"-oProxy=x\": not an IPv4 address or host name"},
        {"zekora://net/host_name", "host \"host_name\": not an IPv4 address or host name"},
        {"zekora://net/a..b", "host \"a..b\": not an IPv4 address or host name"},
        {"zekora://net/127.0.0.1:0", "port \"0\": not a number from 1 to 65535"},
        {"zekora://net/127.0.0.1:65536", "port \"65536\": not a number from 1 to 65535"},
        {"zekora://net/127.0.0.1:", "port \"\": not a number from 1 to 65535"},
        {"zekora://net/127.0.0.1:91x", "port \"91x\": not a number from 1 to 65535"},
        {"zekora://net/127.0.0.1/queue", "path after the host \"/queue\": not allowed"},
        {"zekora://net/127.0.0.1?timeout=-1", "timeout \"-1\": not a number of milliseconds from 0 to 3600000"},
        {"zekora://net/127.0.0.1?timeout=3600001",
         "timeout \"3600001\": not a number of milliseconds from 0 to 3600000"},
        {"zekora://net/127.0.0.1?baud=9600", "query parameter \"baud\": unknown for net (only timeout and stall)"},
        {"zekora://net/127.0.0.1?stall=0", "stall \"0\": not a number of milliseconds from 1 to 3600000"},
        {"zekora://net/127.0.0.1?stall=x", "stall \"x\": not a number of milliseconds from 1 to 3600000"},
        {"zekora://net/127.0.0.1 -x", "URI: holds a space, a control character or a non-ASCII byte"},
        {"zekora://net/127.0.0.1\n", "URI: holds a space, a control character or a non-ASCII byte"},
        {"zekora://net/h\xc3\xa9te", "URI: holds a space, a control character or a non-ASCII byte"},
        {"zekora://admin:s3cret@net/10.0.0.5", "user name or password: not supported in a printer URI"},
        {"zekora://net/admin:s3cret@10.0.0.5:9100", "user name or password: not supported in a printer URI"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        PrinterUri uri;
        std::string error;
        EXPECT_FALSE(zkprograms::parse_printer_uri(c.text, uri, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(error.find("s3cret"), std::string::npos);
    }
}

TEST(PrinterUri, MessagesShowNoPasswordAndNoControlCharacters)
{
    const std::pair<const char *, const char *> cases[] = {
        {"zekora://net/127.0.0.1:9100", "zekora://net/127.0.0.1:9100"},
        {"zekora://admin:s3cret@net/10.0.0.5", "zekora://net/10.0.0.5"},
        {"zekora://net/admin:s3cret@10.0.0.5:9100?timeout=9", "zekora://net/10.0.0.5:9100?timeout=9"},
        {"zekora://net/10.0.0.5\nSTATE: +x", "zekora://net/10.0.0.5?STATE: +x"},
        {"zekora://net/h\xc3\xa9", "zekora://net/h??"},
        // Passwords holding the characters that end a URI's parts.
        {"zekora://net/admin:pa?s3cret@10.0.0.5", "zekora://net/10.0.0.5"},
        {"zekora://net/admin:p#s3cret@10.0.0.5?timeout=9", "zekora://net/10.0.0.5?timeout=9"},
        {"zekora://admin:pa/s3cret@10.0.0.5", "zekora://10.0.0.5"},
        {"zekora://serial/admin:s3cret@dev/ttyS0", "zekora://serial/dev/ttyS0"},
    };
    for (const auto &[text, shown] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(zkprograms::displayable_uri(text), shown);
    }
}
