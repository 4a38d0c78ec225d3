// The TSPL status query (1B 21 3F): each bit of the answer fills its flag
// over the network and a serial port, nothing is printed, and a printer that
// never answers gives ZK_ERR_READ after the same waits as the ESC/POS query.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "loopback_printer.h"
#include "pty_pair.h"
#include "quiet_open.h"
#include "stdout_capture.h"
#include "zekora.h"

using zktest::Bytes;
using zktest::LoopbackPrinter;
using zktest::StdoutCapture;

namespace {

// The flags in the order of the answer's bits 0 to 6.
std::vector<int> flags(const zk_tspl_status &s)
{
    return {s.head_open, s.paper_jam, s.paper_out, s.ribbon_out, s.paused, s.printing, s.cover_open};
}

} // namespace

TEST(TsplStatus, EachAnswerBitFillsItsFlag)
{
    struct Case {
        uint8_t answer;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {0x00, {0, 0, 0, 0, 0, 0, 0}}, {0x01, {1, 0, 0, 0, 0, 0, 0}}, {0x02, {0, 1, 0, 0, 0, 0, 0}},
        {0x04, {0, 0, 1, 0, 0, 0, 0}}, {0x08, {0, 0, 0, 1, 0, 0, 0}}, {0x10, {0, 0, 0, 0, 1, 0, 0}},
        {0x20, {0, 0, 0, 0, 0, 1, 0}}, {0x40, {0, 0, 0, 0, 0, 0, 1}}, {0x80, {0, 0, 0, 0, 0, 0, 0}},
        {0xFF, {1, 1, 1, 1, 1, 1, 1}}, {0x45, {1, 0, 1, 0, 0, 0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        LoopbackPrinter printer;
        printer.set_tspl_status_answer({c.answer});
        const int h = zk_connect_net_printer("127.0.0.1", printer.port(), 1000);
        ASSERT_GT(h, 0);
        zk_tspl_status status;
        status.raw = -1;
        StdoutCapture console;
        EXPECT_EQ(zk_get_tspl_printer_status(h, &status), ZK_OK);
        EXPECT_EQ(console.finish(), "");
        EXPECT_EQ(flags(status), c.expected);
        EXPECT_EQ(status.raw, c.answer);
        EXPECT_EQ(printer.received(), (Bytes{0x1B, 0x21, 0x3F}));
        EXPECT_TRUE(zk_close(h));
    }
}

TEST(TsplStatus, SerialPrinterAnswerAndSilence)
{
    zktest::PtyPair pty;
    const int h = zktest::open_serial_quietly(pty.slave_path(), 115200);
    ASSERT_GT(h, 0);
    pty.write_master({0x24});
    zk_tspl_status status;
    EXPECT_EQ(zk_get_tspl_printer_status(h, &status), ZK_OK);
    EXPECT_EQ(flags(status), (std::vector<int>{0, 0, 1, 0, 0, 1, 0}));
    EXPECT_EQ(pty.read_master(3), (Bytes{0x1B, 0x21, 0x3F}));

    // Silence: the serial read's two seconds, as for the ESC/POS query.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(zk_get_tspl_printer_status(h, &status), ZK_ERR_READ);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
    EXPECT_EQ(flags(status), (std::vector<int>{0, 0, 0, 0, 0, 0, 0}));
    StdoutCapture close_quiet;
    EXPECT_TRUE(zk_close(h));
}

TEST(TsplStatus, SilentNetworkPrinterGivesTheSameReadErrorAsTheEscPosQuery)
{
    LoopbackPrinter printer; // answers neither query
    const int h = zk_connect_net_printer("127.0.0.1", printer.port(), 200);
    ASSERT_GT(h, 0);
    zk_tspl_status tspl;
    zk_printer_status escpos;
    StdoutCapture console;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(zk_get_tspl_printer_status(h, &tspl), ZK_ERR_READ);
    const auto tspl_wait = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(zk_get_printer_status(h, &escpos), ZK_ERR_READ);
    const auto escpos_wait = std::chrono::steady_clock::now() - start - tspl_wait;
    console.finish();
    EXPECT_GE(tspl_wait, std::chrono::milliseconds(190));
    EXPECT_GE(escpos_wait, std::chrono::milliseconds(190));
    EXPECT_TRUE(zk_close(h));
}

TEST(TsplStatus, UnknownHandleAndNullRecord)
{
    zk_tspl_status status;
    status.head_open = 7;
    EXPECT_EQ(zk_get_tspl_printer_status(0, &status), ZK_ERR_WRITE);
    EXPECT_EQ(status.head_open, 0);
    EXPECT_EQ(zk_get_tspl_printer_status(1, nullptr), ZK_ERR_PARAM);
}
