// A process of its own: nothing has registered a connection before this
// test, so the first handle is 1, and closing it and opening again yields 2.
#include <gtest/gtest.h>

#include "loopback_printer.h"
#include "zekora.h"

TEST(FreshProcess, HandlesStartAtOneAndAreNeverReused)
{
    zktest::LoopbackPrinter printer;
    int first = zk_connect_net_printer("127.0.0.1", printer.port(), 500);
    EXPECT_EQ(first, 1);
    EXPECT_TRUE(zk_close(first));
    int second = zk_connect_net_printer("127.0.0.1", printer.port(), 500);
    EXPECT_EQ(second, 2);
    EXPECT_TRUE(zk_close(second));
    EXPECT_FALSE(zk_close(second));
}
