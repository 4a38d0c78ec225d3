// The GBK conversion step on several threads at once, on one thread after
// texts it refused, and for texts on both sides of the length where the
// converted bytes move from the step's own area to the heap: every text
// converts to the bytes of Python's gbk codec (stored below), whatever the
// thread converted before.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "byte_text.h"
#include "command_buffers.h"
#include "zekora.h"

using zktest::Bytes;
using zktest::bytes_in;

namespace {

struct Case {
    const char *utf8;
    int result;     // of zk_cmd_add_text_gbk
    Bytes expected; // what it queues
};

// Expected bytes from Python: text.encode("gbk").
const std::vector<Case> &cases()
{
    static const std::vector<Case> table = {
        {"测试报告\n", ZK_OK, {0xB2, 0xE2, 0xCA, 0xD4, 0xB1, 0xA8, 0xB8, 0xE6, 0x0A}},
        {"✓", ZK_ERR_RESOURCE, {}},
        {"商品: 可乐 x2 ￥6.00\t合计: ￥12.00\r\n", ZK_OK,
         {0xC9, 0xCC, 0xC6, 0xB7, 0x3A, 0x20, 0xBF, 0xC9, 0xC0, 0xD6, 0x20, 0x78, 0x32, 0x20, 0xA3, 0xA4, 0x36, 0x2E,
          0x30, 0x30, 0x09, 0xBA, 0xCF, 0xBC, 0xC6, 0x3A, 0x20, 0xA3, 0xA4, 0x31, 0x32, 0x2E, 0x30, 0x30, 0x0D, 0x0A}},
        // Cut off inside the three-byte form of 试.
        {"测\xE8\xAF", ZK_ERR_RESOURCE, {}},
        {"繁體中文測試，臺灣與香港", ZK_OK,
         {0xB7, 0xB1, 0xF3, 0x77, 0xD6, 0xD0, 0xCE, 0xC4, 0x9C, 0x79, 0xD4, 0x87, 0xA3, 0xAC, 0xC5, 0x5F, 0x9E, 0xB3,
          0xC5, 0x63, 0xCF, 0xE3, 0xB8, 0xDB}},
        {"ABC你好\xFF", ZK_ERR_RESOURCE, {}},
        {"丂丄丅丆丏丒丗丟", ZK_OK,
         {0x81, 0x40, 0x81, 0x41, 0x81, 0x42, 0x81, 0x43, 0x81, 0x44, 0x81, 0x45, 0x81, 0x46, 0x81, 0x47}},
        {"票据😀", ZK_ERR_RESOURCE, {}},
        {"\n", ZK_OK, {0x0A}},
    };
    return table;
}

// Converts every case `rounds` times, starting at case `first`; gives the
// number of conversions that did not give the expected result and bytes.
int convert_cases(std::size_t first, int rounds)
{
    const auto &table = cases();
    int mismatches = 0;
    zktest::UniqueCommandBuffer buffer(zk_create_command_buffer(64));
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t i = 0; i < table.size(); ++i) {
            const Case &c = table[(first + i) % table.size()];
            zk_clear_command_buffer(buffer.get());
            const int rc = zk_cmd_add_text_gbk(buffer.get(), c.utf8);
            if (rc != c.result || bytes_in(buffer.get()) != c.expected) ++mismatches;
        }
    }
    return mismatches;
}

TEST(GbkThreads, OneThreadAfterRefusedTexts)
{
    EXPECT_EQ(convert_cases(0, 20), 0);
    EXPECT_EQ(convert_cases(1, 20), 0);
}

TEST(GbkThreads, ManyThreadsAtOnce)
{
    constexpr int kThreads = 8;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &mismatches] { mismatches += convert_cases(static_cast<std::size_t>(t), 300); });
    for (auto &th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// Threads that convert once and end, one after another and side by side:
// each ends with its descriptor closed (the leak checker of the sanitizer
// build sees any that is not).
TEST(GbkThreads, ShortLivedThreads)
{
    std::atomic<int> mismatches{0};
    for (int round = 0; round < 20; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([t, &mismatches] { mismatches += convert_cases(static_cast<std::size_t>(t), 1); });
        for (auto &th : threads) th.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}

// Every user of the step on threads of its own: the TSPL text line carries
// the converted text between quotes, the QR code its bytes and a zero.
TEST(GbkThreads, EveryBufferedUserOnThreads)
{
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&mismatches] {
            const Bytes gbk = {0xB2, 0xE2, 0xCA, 0xD4, 0xB1, 0xA8, 0xB8, 0xE6};
            for (int i = 0; i < 200; ++i) {
                zktest::UniqueCommandBuffer b(zk_create_command_buffer(0));
                if (zk_cmd_print_qrcode(b.get(), 0, 1, "测试报告") != ZK_OK) ++mismatches;
                Bytes qr = {0x1D, 0x6B, 0x20, 0x00, 0x01};
                qr.insert(qr.end(), gbk.begin(), gbk.end());
                qr.push_back(0x00);
                if (bytes_in(b.get()) != qr) ++mismatches;
                zk_clear_command_buffer(b.get());
                if (zk_cmd_tspl_draw_text(b.get(), 10, 20, "TSS24.BF2", 0, 1, 1, "测试报告") != ZK_OK) ++mismatches;
                std::string line = "TEXT 10,20,\"TSS24.BF2\",0,1,1,\"";
                Bytes tspl(line.begin(), line.end());
                tspl.insert(tspl.end(), gbk.begin(), gbk.end());
                for (char ch : std::string("\"\r\n")) tspl.push_back(static_cast<uint8_t>(ch));
                if (bytes_in(b.get()) != tspl) ++mismatches;
            }
        });
    }
    for (auto &th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// Texts of n UTF-8 bytes take 2n bytes of room (2n + 1 with the TSPL
// line's terminating zero); the step keeps 512 of its own. Around that
// edge, ASCII (1 byte a character) and 报 (E6 8A A5 in UTF-8, B1 A8 in GBK)
// with ASCII padding.
TEST(GbkLengths, AroundTheOwnArea)
{
    for (int n = 250; n <= 262; ++n) {
        for (int chinese = 0; chinese <= 2; ++chinese) {
            std::string utf8;
            Bytes gbk;
            for (int k = 0; k < chinese * 40; ++k) {
                utf8 += "\xE6\x8A\xA5";
                gbk.push_back(0xB1);
                gbk.push_back(0xA8);
            }
            while (static_cast<int>(utf8.size()) < n) {
                const char c = static_cast<char>('A' + utf8.size() % 26);
                utf8 += c;
                gbk.push_back(static_cast<uint8_t>(c));
            }
            SCOPED_TRACE("n = " + std::to_string(n) + ", chinese = " + std::to_string(chinese));

            zktest::UniqueCommandBuffer b(zk_create_command_buffer(0));
            ASSERT_EQ(zk_cmd_add_text_gbk(b.get(), utf8.c_str()), ZK_OK);
            EXPECT_EQ(bytes_in(b.get()), gbk);

            zk_clear_command_buffer(b.get());
            ASSERT_EQ(zk_cmd_tspl_draw_text(b.get(), 0, 0, "1", 0, 1, 1, utf8.c_str()), ZK_OK);
            const std::string head = "TEXT 0,0,\"1\",0,1,1,\"";
            Bytes line(head.begin(), head.end());
            line.insert(line.end(), gbk.begin(), gbk.end());
            for (char ch : std::string("\"\r\n")) line.push_back(static_cast<uint8_t>(ch));
            EXPECT_EQ(bytes_in(b.get()), line);

            // A character GBK lacks at the very end refuses the whole text.
            zk_clear_command_buffer(b.get());
            EXPECT_EQ(zk_cmd_add_text_gbk(b.get(), (utf8 + "\xE2\x9C\x93").c_str()), ZK_ERR_RESOURCE);
            EXPECT_EQ(bytes_in(b.get()), Bytes{});
        }
    }
}

} // namespace
