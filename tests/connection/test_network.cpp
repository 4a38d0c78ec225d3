#include <gtest/gtest.h>

#include "loopback_printer.h"
#include "zekora.h"

using zktest::Bytes;
using zktest::LoopbackPrinter;

TEST(Network, WriteArrivesAtPrinter)
{
    LoopbackPrinter printer;
    ASSERT_TRUE(printer.listening());
    int h = zk_connect_net_printer("127.0.0.1", printer.port(), 1000);
    ASSERT_GT(h, 0);
    const uint8_t bytes[] = {0x1B, 0x40, 0x0A};
    EXPECT_EQ(zk_write(h, bytes, 3), 3);
    ASSERT_TRUE(printer.wait_for_bytes(3));
    EXPECT_EQ(printer.received(), (Bytes{0x1B, 0x40, 0x0A}));
    EXPECT_TRUE(zk_close(h));
}
