// The immediate TSPL functions against a network printer on 127.0.0.1: the
// exact bytes each call puts on the wire, or ZK_ERR_PARAM with nothing sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "loopback_printer.h"
#include "stdout_capture.h"
#include "zekora.h"

using zktest::Bytes;
using zktest::LoopbackPrinter;

namespace {

constexpr int kNoLine = ZK_ERR_PARAM;

struct Case {
    const char *name;
    std::function<int(int)> call;
    int result;         // expected result code
    std::string bytes;  // expected bytes on the wire (none unless result is 0)
};

std::string repeat(char c, size_t n)
{
    return std::string(n, c);
}

const std::string kLongText = repeat('t', 2000);

// The TEXT line of test_text_line() around the text, and a text that makes
// that line exactly `length` bytes long.
const std::string kTextHead = "TEXT 1,2,\"3\",0,1,1,\"";
const std::string kTextTail = "\"\r\n";
std::string text_for_line_of(size_t length)
{
    return repeat('w', length - kTextHead.size() - kTextTail.size());
}
const std::string kLongContent = repeat('7', 600);
const std::string kLongHex = repeat('A', 10000);

std::vector<Case> immediate_cases()
{
    return {
        // SIZE and GAP
        {"page size", [](int h) { return zk_tspl_set_page_size(h, 40, 30, 2, 0); }, ZK_OK,
         "SIZE 40 mm,30 mm\r\nGAP 2 mm,0 mm\r\n"},
        {"page size gap 0 0", [](int h) { return zk_tspl_set_page_size(h, 1, 1, 0, 0); }, ZK_OK,
         "SIZE 1 mm,1 mm\r\nGAP 0 mm,0 mm\r\n"},
        {"page width 0", [](int h) { return zk_tspl_set_page_size(h, 0, 30, 2, 0); }, kNoLine, ""},
        {"page height 0", [](int h) { return zk_tspl_set_page_size(h, 40, 0, 2, 0); }, kNoLine, ""},
        {"page gap -1", [](int h) { return zk_tspl_set_page_size(h, 40, 30, -1, 0); }, kNoLine, ""},
        {"page gap offset -1", [](int h) { return zk_tspl_set_page_size(h, 40, 30, 2, -1); }, kNoLine, ""},

        // SPEED, DENSITY, DIRECTION
        {"print param high", [](int h) { return zk_tspl_set_print_param(h, 12, 15, 1); }, ZK_OK,
         "SPEED 12\r\nDENSITY 15\r\nDIRECTION 1\r\n"},
        {"print param low", [](int h) { return zk_tspl_set_print_param(h, 1, 0, 0); }, ZK_OK,
         "SPEED 1\r\nDENSITY 0\r\nDIRECTION 0\r\n"},
        {"speed 13", [](int h) { return zk_tspl_set_print_param(h, 13, 8, 0); }, kNoLine, ""},
        {"speed 0", [](int h) { return zk_tspl_set_print_param(h, 0, 8, 0); }, kNoLine, ""},
        {"density 16", [](int h) { return zk_tspl_set_print_param(h, 4, 16, 0); }, kNoLine, ""},
        {"density -1", [](int h) { return zk_tspl_set_print_param(h, 4, -1, 0); }, kNoLine, ""},
        {"direction 2", [](int h) { return zk_tspl_set_print_param(h, 4, 8, 2); }, kNoLine, ""},

        {"clear", [](int h) { return zk_tspl_clear(h); }, ZK_OK, "CLS\r\n"},

        {"reference", [](int h) { return zk_tspl_set_reference(h, 0, 7); }, ZK_OK, "REFERENCE 0,7\r\n"},
        {"reference x -1", [](int h) { return zk_tspl_set_reference(h, -1, 7); }, kNoLine, ""},
        {"reference y -1", [](int h) { return zk_tspl_set_reference(h, 7, -1); }, kNoLine, ""},

        // TEXT: ranges, the GBK step, the safe form
        {"text rotation 45 multipliers 10",
         [](int h) { return zk_tspl_draw_text(h, 10, 20, "TSS24.BF2", 45, 10, 10, "abc"); }, ZK_OK,
         "TEXT 10,20,\"TSS24.BF2\",45,10,10,\"abc\"\r\n"},
        {"text rotation 270", [](int h) { return zk_tspl_draw_text(h, 0, 0, "3", 270, 1, 1, "x"); }, ZK_OK,
         "TEXT 0,0,\"3\",270,1,1,\"x\"\r\n"},
        {"text rotation 271", [](int h) { return zk_tspl_draw_text(h, 0, 0, "3", 271, 1, 1, "x"); }, kNoLine, ""},
        {"text rotation -1", [](int h) { return zk_tspl_draw_text(h, 0, 0, "3", -1, 1, 1, "x"); }, kNoLine, ""},
        {"text x multiplier 11", [](int h) { return zk_tspl_draw_text(h, 0, 0, "3", 0, 11, 1, "x"); }, kNoLine, ""},
        {"text x multiplier 0", [](int h) { return zk_tspl_draw_text(h, 0, 0, "3", 0, 0, 1, "x"); }, kNoLine, ""},
        {"text y multiplier 11", [](int h) { return zk_tspl_draw_text(h, 0, 0, "3", 0, 1, 11, "x"); }, kNoLine, ""},
        {"text y multiplier 0", [](int h) { return zk_tspl_draw_text(h, 0, 0, "3", 0, 1, 0, "x"); }, kNoLine, ""},
        {"text x -1", [](int h) { return zk_tspl_draw_text(h, -1, 0, "3", 0, 1, 1, "x"); }, kNoLine, ""},
        {"text y -1", [](int h) { return zk_tspl_draw_text(h, 0, -1, "3", 0, 1, 1, "x"); }, kNoLine, ""},
        {"text font absent", [](int h) { return zk_tspl_draw_text(h, 0, 0, nullptr, 0, 1, 1, "x"); }, kNoLine, ""},
        {"text text absent", [](int h) { return zk_tspl_draw_text(h, 0, 0, "3", 0, 1, 1, nullptr); }, kNoLine, ""},
        {"text empty", [](int h) { return zk_tspl_draw_text(h, 1, 2, "3", 0, 1, 1, ""); }, ZK_OK,
         "TEXT 1,2,\"3\",0,1,1,\"\"\r\n"},
        {"text in GBK, font unconverted",
         [](int h) { return zk_tspl_draw_text(h, 1, 2, "\xE4\xB8\xAD", 0, 1, 1, "\xE4\xB8\xAD"); }, ZK_OK,
         "TEXT 1,2,\"\xE4\xB8\xAD\",0,1,1,\"\xD6\xD0\"\r\n"},
        {"text character GBK lacks",
         [](int h) { return zk_tspl_draw_text(h, 1, 2, "3", 0, 1, 1, "\xF0\x9F\x98\x80"); }, ZK_ERR_RESOURCE, ""},
        {"text not UTF-8", [](int h) { return zk_tspl_draw_text(h, 1, 2, "3", 0, 1, 1, "a\xFF"); },
         ZK_ERR_RESOURCE, ""},
        {"text LF", [](int h) { return zk_tspl_draw_text(h, 1, 2, "3", 0, 1, 1, "a\nPRINT 9,9"); }, kNoLine, ""},
        {"text CR", [](int h) { return zk_tspl_draw_text(h, 1, 2, "3", 0, 1, 1, "a\r"); }, kNoLine, ""},
        {"font LF", [](int h) { return zk_tspl_draw_text(h, 1, 2, "3\n", 0, 1, 1, "a"); }, kNoLine, ""},
        {"text and font quotes escaped",
         [](int h) { return zk_tspl_draw_text(h, 1, 2, "a\"b", 0, 1, 1, "say \"hi\""); }, ZK_OK,
         "TEXT 1,2,\"a\\[\"]b\",0,1,1,\"say \\[\"]hi\\[\"]\"\r\n"},
        {"text line of 1023 bytes",
         [](int h) { return zk_tspl_draw_text(h, 1, 2, "3", 0, 1, 1, text_for_line_of(1023).c_str()); }, ZK_OK,
         kTextHead + text_for_line_of(1023) + kTextTail},
        {"text line of 1024 bytes",
         [](int h) { return zk_tspl_draw_text(h, 1, 2, "3", 0, 1, 1, text_for_line_of(1024).c_str()); }, ZK_OK,
         kTextHead + text_for_line_of(1024) + kTextTail},
        {"text longer than 1023 bytes sent whole",
         [](int h) { return zk_tspl_draw_text(h, 1, 2, "3", 0, 1, 1, kLongText.c_str()); }, ZK_OK,
         "TEXT 1,2,\"3\",0,1,1,\"" + kLongText + "\"\r\n"},

        // BARCODE
        {"barcode", [](int h) { return zk_tspl_draw_barcode(h, 10, 20, "128", 100000, 1, 90, 10, 30, "A1"); },
         ZK_OK, "BARCODE 10,20,\"128\",100000,1,90,10,30,\"A1\"\r\n"},
        {"barcode low ends", [](int h) { return zk_tspl_draw_barcode(h, 0, 0, "39", 1, 0, 0, 1, 1, ""); }, ZK_OK,
         "BARCODE 0,0,\"39\",1,0,0,1,1,\"\"\r\n"},
        {"barcode readable 2", [](int h) { return zk_tspl_draw_barcode(h, 0, 0, "128", 50, 2, 0, 2, 2, "1"); },
         kNoLine, ""},
        {"barcode readable -1", [](int h) { return zk_tspl_draw_barcode(h, 0, 0, "128", 50, -1, 0, 2, 2, "1"); },
         kNoLine, ""},
        {"barcode height 0", [](int h) { return zk_tspl_draw_barcode(h, 0, 0, "128", 0, 0, 0, 2, 2, "1"); },
         kNoLine, ""},
        {"barcode rotation 271", [](int h) { return zk_tspl_draw_barcode(h, 0, 0, "128", 5, 0, 271, 2, 2, "1"); },
         kNoLine, ""},
        {"barcode narrow 0", [](int h) { return zk_tspl_draw_barcode(h, 0, 0, "128", 5, 0, 0, 0, 2, "1"); },
         kNoLine, ""},
        {"barcode narrow 11", [](int h) { return zk_tspl_draw_barcode(h, 0, 0, "128", 5, 0, 0, 11, 2, "1"); },
         kNoLine, ""},
        {"barcode wide 31", [](int h) { return zk_tspl_draw_barcode(h, 0, 0, "128", 5, 0, 0, 2, 31, "1"); },
         kNoLine, ""},
        {"barcode wide 0", [](int h) { return zk_tspl_draw_barcode(h, 0, 0, "128", 5, 0, 0, 2, 0, "1"); },
         kNoLine, ""},
        {"barcode x -1", [](int h) { return zk_tspl_draw_barcode(h, -1, 0, "128", 5, 0, 0, 2, 2, "1"); },
         kNoLine, ""},
        {"barcode type absent", [](int h) { return zk_tspl_draw_barcode(h, 0, 0, nullptr, 5, 0, 0, 2, 2, "1"); },
         kNoLine, ""},
        {"barcode content absent",
         [](int h) { return zk_tspl_draw_barcode(h, 0, 0, "128", 5, 0, 0, 2, 2, nullptr); }, kNoLine, ""},
        {"barcode content LF", [](int h) { return zk_tspl_draw_barcode(h, 0, 0, "128", 5, 0, 0, 2, 2, "1\nCLS"); },
         kNoLine, ""},
        {"barcode type CR", [](int h) { return zk_tspl_draw_barcode(h, 0, 0, "128\r", 5, 0, 0, 2, 2, "1"); },
         kNoLine, ""},
        {"barcode content quote escaped, UTF-8 unconverted",
         [](int h) { return zk_tspl_draw_barcode(h, 0, 0, "128", 5, 0, 0, 2, 2, "1\"\xE4\xB8\xAD"); }, ZK_OK,
         "BARCODE 0,0,\"128\",5,0,0,2,2,\"1\\[\"]\xE4\xB8\xAD\"\r\n"},
        {"barcode longer than 511 bytes sent whole",
         [](int h) { return zk_tspl_draw_barcode(h, 0, 0, "128", 5, 0, 0, 2, 2, kLongContent.c_str()); }, ZK_OK,
         "BARCODE 0,0,\"128\",5,0,0,2,2,\"" + kLongContent + "\"\r\n"},

        // QRCODE: model 1, mask 1, content unconverted
        {"qrcode", [](int h) { return zk_tspl_draw_qrcode(h, 10, 10, "H", 5, "abc"); }, ZK_OK,
         "QRCODE 10,10,H,5,A,0,M1,S1,\"abc\"\r\n"},
        {"qrcode UTF-8 unconverted, cell 10",
         [](int h) { return zk_tspl_draw_qrcode(h, 0, 0, "L", 10, "\xE4\xB8\xAD"); }, ZK_OK,
         "QRCODE 0,0,L,10,A,0,M1,S1,\"\xE4\xB8\xAD\"\r\n"},
        {"qrcode ecc M, quote escaped", [](int h) { return zk_tspl_draw_qrcode(h, 0, 0, "M", 1, "a\"b"); }, ZK_OK,
         "QRCODE 0,0,M,1,A,0,M1,S1,\"a\\[\"]b\"\r\n"},
        {"qrcode ecc Q", [](int h) { return zk_tspl_draw_qrcode(h, 0, 0, "Q", 1, "q"); }, ZK_OK,
         "QRCODE 0,0,Q,1,A,0,M1,S1,\"q\"\r\n"},
        {"qrcode cell 0", [](int h) { return zk_tspl_draw_qrcode(h, 0, 0, "H", 0, "a"); }, kNoLine, ""},
        {"qrcode cell 11", [](int h) { return zk_tspl_draw_qrcode(h, 0, 0, "H", 11, "a"); }, kNoLine, ""},
        {"qrcode y -1", [](int h) { return zk_tspl_draw_qrcode(h, 0, -1, "H", 5, "a"); }, kNoLine, ""},
        {"qrcode ecc absent", [](int h) { return zk_tspl_draw_qrcode(h, 0, 0, nullptr, 5, "a"); }, kNoLine, ""},
        {"qrcode content absent", [](int h) { return zk_tspl_draw_qrcode(h, 0, 0, "H", 5, nullptr); }, kNoLine, ""},
        {"qrcode ecc lower case", [](int h) { return zk_tspl_draw_qrcode(h, 0, 0, "h", 5, "a"); }, kNoLine, ""},
        {"qrcode ecc empty", [](int h) { return zk_tspl_draw_qrcode(h, 0, 0, "", 5, "a"); }, kNoLine, ""},
        {"qrcode ecc two letters", [](int h) { return zk_tspl_draw_qrcode(h, 0, 0, "HL", 5, "a"); }, kNoLine, ""},
        {"qrcode ecc with a command", [](int h) { return zk_tspl_draw_qrcode(h, 0, 0, "H,5,A\r\nCLS", 5, "a"); },
         kNoLine, ""},
        {"qrcode content CR", [](int h) { return zk_tspl_draw_qrcode(h, 0, 0, "H", 5, "a\rb"); }, kNoLine, ""},
        {"qrcode longer than 511 bytes sent whole",
         [](int h) { return zk_tspl_draw_qrcode(h, 0, 0, "H", 5, kLongContent.c_str()); }, ZK_OK,
         "QRCODE 0,0,H,5,A,0,M1,S1,\"" + kLongContent + "\"\r\n"},

        // BITMAP (hexadecimal text)
        {"bitmap", [](int h) { return zk_tspl_draw_bitmap(h, 0, 0, 1, 2, 0, "FF00"); }, ZK_OK,
         "BITMAP 0,0,1,2,0,FF00\r\n"},
        {"bitmap mode 2, lower case digits", [](int h) { return zk_tspl_draw_bitmap(h, 3, 4, 2, 1, 2, "09af"); },
         ZK_OK, "BITMAP 3,4,2,1,2,09af\r\n"},
        {"bitmap length not compared", [](int h) { return zk_tspl_draw_bitmap(h, 0, 0, 8, 8, 1, "7F"); }, ZK_OK,
         "BITMAP 0,0,8,8,1,7F\r\n"},
        {"bitmap large", [](int h) { return zk_tspl_draw_bitmap(h, 0, 0, 50, 100, 0, kLongHex.c_str()); }, ZK_OK,
         "BITMAP 0,0,50,100,0," + kLongHex + "\r\n"},
        {"bitmap mode 3", [](int h) { return zk_tspl_draw_bitmap(h, 0, 0, 1, 2, 3, "FF00"); }, kNoLine, ""},
        {"bitmap mode -1", [](int h) { return zk_tspl_draw_bitmap(h, 0, 0, 1, 2, -1, "FF00"); }, kNoLine, ""},
        {"bitmap width 0", [](int h) { return zk_tspl_draw_bitmap(h, 0, 0, 0, 2, 0, "FF00"); }, kNoLine, ""},
        {"bitmap height 0", [](int h) { return zk_tspl_draw_bitmap(h, 0, 0, 1, 0, 0, "FF00"); }, kNoLine, ""},
        {"bitmap x -1", [](int h) { return zk_tspl_draw_bitmap(h, -1, 0, 1, 2, 0, "FF00"); }, kNoLine, ""},
        {"bitmap data absent", [](int h) { return zk_tspl_draw_bitmap(h, 0, 0, 1, 2, 0, nullptr); }, kNoLine, ""},
        {"bitmap not hex", [](int h) { return zk_tspl_draw_bitmap(h, 0, 0, 1, 2, 0, "FF0G"); }, kNoLine, ""},
        {"bitmap with a command", [](int h) { return zk_tspl_draw_bitmap(h, 0, 0, 1, 2, 0, "FF\r\nPRINT 1"); },
         kNoLine, ""},

        {"print", [](int h) { return zk_tspl_print(h, 1, 1); }, ZK_OK, "PRINT 1,1\r\n"},
        {"print sets 0", [](int h) { return zk_tspl_print(h, 0, 1); }, kNoLine, ""},
        {"print copies 0", [](int h) { return zk_tspl_print(h, 1, 0); }, kNoLine, ""},
    };
}

std::string as_text(const Bytes &bytes, size_t from, size_t count)
{
    if (from >= bytes.size()) return "";
    return std::string(bytes.begin() + from, bytes.begin() + std::min(bytes.size(), from + count));
}

} // namespace

// Each case is followed by a marker write, so that a case that sends a byte
// too many (or one too few) shows at that case.
TEST(TsplImmediate, EachFunctionSendsItsTemplateOrNothing)
{
    LoopbackPrinter printer;
    ASSERT_TRUE(printer.listening());
    const int h = zk_connect_net_printer("127.0.0.1", printer.port(), 1000);
    ASSERT_GT(h, 0);

    const uint8_t marker[] = {'#', '\n'};
    size_t seen = 0;
    zktest::StdoutCapture console;
    for (const Case &c : immediate_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(h), c.result);
        ASSERT_EQ(zk_write(h, marker, sizeof marker), 2);
        const std::string expected = c.bytes + "#\n";
        ASSERT_TRUE(printer.wait_for_bytes(seen + expected.size()));
        EXPECT_EQ(as_text(printer.received(), seen, expected.size()), expected);
        seen += expected.size();
    }
    EXPECT_TRUE(zk_close(h));
    ASSERT_TRUE(printer.wait_for_disconnect());
    EXPECT_EQ(printer.received().size(), seen);
    EXPECT_EQ(console.finish(), "");
}

// A handle that names no open connection passes every argument check: the
// line is formatted (the text converted) and the write's ZK_ERR_PARAM is
// the result. A conversion failure comes first.
TEST(TsplImmediate, UnknownHandleIsReportedByTheWrite)
{
    const int unknown = 987654;
    EXPECT_EQ(zk_tspl_set_page_size(unknown, 40, 30, 2, 0), ZK_ERR_PARAM);
    EXPECT_EQ(zk_tspl_set_print_param(unknown, 4, 8, 0), ZK_ERR_PARAM);
    EXPECT_EQ(zk_tspl_clear(unknown), ZK_ERR_PARAM);
    EXPECT_EQ(zk_tspl_draw_text(unknown, 0, 0, "3", 0, 1, 1, "\xE4\xB8\xAD"), ZK_ERR_PARAM);
    EXPECT_EQ(zk_tspl_draw_text(unknown, 0, 0, "3", 0, 1, 1, "\xF0\x9F\x98\x80"), ZK_ERR_RESOURCE);
    EXPECT_EQ(zk_tspl_draw_bitmap(unknown, 0, 0, 1, 1, 0, "00"), ZK_ERR_PARAM);
    EXPECT_EQ(zk_tspl_print(unknown, 1, 1), ZK_ERR_PARAM);
}

// A printer that has closed the connection: the first write still goes
// into the socket and draws a reset, the next one fails. Each multi-line
// function gives the transport's ZK_ERR_WRITE unchanged (not mapped to 0),
// and so do the single-line ones once the connection is gone.
TEST(TsplImmediate, FailedWriteEndsTheCallWithWriteError)
{
    LoopbackPrinter printer;
    ASSERT_TRUE(printer.listening());
    const int h = zk_connect_net_printer("127.0.0.1", printer.port(), 1000);
    ASSERT_GT(h, 0);
    ASSERT_EQ(zk_tspl_clear(h), ZK_OK);
    ASSERT_TRUE(printer.wait_for_bytes(5));
    printer.close_connection();

    int result = ZK_OK;
    for (int i = 0; i < 50 && result == ZK_OK; ++i) {
        result = zk_tspl_set_page_size(h, 40, 30, 2, 0);
        if (result == ZK_OK) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(result, ZK_ERR_WRITE);
    EXPECT_EQ(zk_tspl_set_print_param(h, 4, 8, 0), ZK_ERR_WRITE);
    EXPECT_EQ(zk_tspl_draw_text(h, 0, 0, "3", 0, 1, 1, "a"), ZK_ERR_WRITE);
    EXPECT_EQ(zk_tspl_draw_bitmap(h, 0, 0, 1, 1, 0, "00"), ZK_ERR_WRITE);
    EXPECT_EQ(zk_tspl_print(h, 1, 1), ZK_ERR_WRITE);
    EXPECT_TRUE(zk_close(h));
}
