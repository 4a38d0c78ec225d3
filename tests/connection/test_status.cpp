// The status query against a loopback network printer and a serial pty.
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

TEST(Status, AnswerBitsFillTheFourFlags)
{
    struct Case {
        Bytes answer;
        zk_printer_status expected;
        std::string debug;
    };
    const Case cases[] = {
        {{0x05}, {1, 0, 1, 0}, "[DEBUG] zk_read返回值: 1\n[DEBUG] 打印机状态原始字节: 0x05 (二进制: 00000101)\n"},
        {{0x80}, {0, 0, 0, 0}, "[DEBUG] zk_read返回值: 1\n[DEBUG] 打印机状态原始字节: 0x80 (二进制: 10000000)\n"},
        {{0x0A}, {0, 1, 0, 1}, "[DEBUG] zk_read返回值: 1\n[DEBUG] 打印机状态原始字节: 0x0A (二进制: 00001010)\n"},
        {{0xFF}, {1, 1, 1, 1}, "[DEBUG] zk_read返回值: 1\n[DEBUG] 打印机状态原始字节: 0xFF (二进制: 11111111)\n"},
        // Only the first of several bytes is read as the status.
        {{0x01, 0x0E, 0x0E}, {1, 0, 0, 0}, "[DEBUG] zk_read返回值: 3\n[DEBUG] 打印机状态原始字节: 0x01 (二进制: 00000001)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.debug);
        LoopbackPrinter printer;
        printer.set_status_answer(c.answer);
        int h = zk_connect_net_printer("127.0.0.1", printer.port(), 1000);
        ASSERT_GT(h, 0);
        // The answer must arrive in one piece for the 3-byte case.
        zk_printer_status status = {7, 7, 7, 7};
        StdoutCapture capture;
        EXPECT_EQ(zk_get_printer_status(h, &status), ZK_OK);
        EXPECT_EQ(capture.finish(), c.debug);
        EXPECT_EQ(status.paper_status, c.expected.paper_status);
        EXPECT_EQ(status.work_status, c.expected.work_status);
        EXPECT_EQ(status.buffer_status, c.expected.buffer_status);
        EXPECT_EQ(status.error_status, c.expected.error_status);
        EXPECT_EQ(printer.received(), (Bytes{0x1B, 0x76}));
        EXPECT_TRUE(zk_close(h));
    }
}

TEST(Status, NoAnswerOverNetworkGivesReadError)
{
    LoopbackPrinter printer; // never answers
    int h = zk_connect_net_printer("127.0.0.1", printer.port(), 200);
    ASSERT_GT(h, 0);
    zk_printer_status status = {1, 1, 1, 1};
    StdoutCapture capture;
    EXPECT_EQ(zk_get_printer_status(h, &status), ZK_ERR_READ);
    EXPECT_EQ(capture.finish(),
              "[DEBUG] zk_read返回值: -5\n[DEBUG] 打印机状态原始字节: 0x00 (二进制: 00000000)\n");
    EXPECT_EQ(status.paper_status + status.work_status + status.buffer_status + status.error_status, 0);
    EXPECT_TRUE(zk_close(h));
}

TEST(Status, SerialPrinterThatDoesNotAnswerGivesReadErrorAfterTwoSeconds)
{
    zktest::PtyPair pty;
    int h = zktest::open_serial_quietly(pty.slave_path(), 9600);
    ASSERT_GT(h, 0);
    zk_printer_status status;
    StdoutCapture capture;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(zk_get_printer_status(h, &status), ZK_ERR_READ);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
    EXPECT_EQ(capture.finish(),
              "[DEBUG] zk_read返回值: 0\n[DEBUG] 打印机状态原始字节: 0x00 (二进制: 00000000)\n");
    EXPECT_EQ(pty.read_master(2), (Bytes{0x1B, 0x76}));
    StdoutCapture close_quiet;
    EXPECT_TRUE(zk_close(h));
}

TEST(Status, SerialPrinterAnswer)
{
    zktest::PtyPair pty;
    int h = zktest::open_serial_quietly(pty.slave_path(), 115200);
    ASSERT_GT(h, 0);
    pty.write_master({0x04}); // waiting before the query is asked for
    zk_printer_status status;
    StdoutCapture capture;
    EXPECT_EQ(zk_get_printer_status(h, &status), ZK_OK);
    EXPECT_EQ(capture.finish(),
              "[DEBUG] zk_read返回值: 1\n[DEBUG] 打印机状态原始字节: 0x04 (二进制: 00000100)\n");
    EXPECT_EQ(status.buffer_status, 1);
    EXPECT_EQ(status.paper_status, 0);
    StdoutCapture close_quiet;
    EXPECT_TRUE(zk_close(h));
}

TEST(Status, UnknownHandleAndNullRecord)
{
    zk_printer_status status = {1, 1, 1, 1};
    StdoutCapture capture;
    EXPECT_EQ(zk_get_printer_status(0, &status), ZK_ERR_WRITE);
    EXPECT_EQ(zk_get_printer_status(12345, &status), ZK_ERR_WRITE);
    EXPECT_EQ(capture.finish(), "");
    EXPECT_EQ(status.paper_status + status.work_status + status.buffer_status + status.error_status, 0);

    LoopbackPrinter printer;
    int h = zk_connect_net_printer("127.0.0.1", printer.port(), 200);
    ASSERT_GT(h, 0);
    EXPECT_EQ(zk_get_printer_status(h, nullptr), ZK_ERR_PARAM);
    EXPECT_TRUE(zk_close(h));
    ASSERT_TRUE(printer.wait_for_disconnect());
    EXPECT_TRUE(printer.received().empty());
}
