// The immediate TSPL functions against a network printer on 127.0.0.1 where
// only they are concerned: the write's result is theirs. (What each sends,
// and what it refuses, is in the table shared with the buffered twins.)
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "loopback_printer.h"
#include "zekora.h"

using zktest::LoopbackPrinter;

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
