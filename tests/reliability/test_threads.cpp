// Many threads on the connections at once, meant to run under
// ThreadSanitizer as well: writes on one handle stay whole, open and close
// churn never hands a number out twice, and a handle closed while another
// thread is inside zk_write or zk_read sends nothing anywhere else and does
// not keep the close waiting.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "loopback_printer.h"
#include "pty_pair.h"
#include "quiet_open.h"
#include "stdout_capture.h"
#include "zekora.h"

using zktest::Bytes;
using zktest::LoopbackPrinter;

namespace {

constexpr int kThreads = 8;

// A record names its writer and its number and carries a payload that
// depends on both, so a record that was cut or mixed with another is seen:
// 'R', writer, number (2 bytes), payload length (2 bytes), payload.
Bytes make_record(int writer, int number)
{
    const int length = 16 + (writer * 131 + number * 17) % 1000;
    Bytes record = {'R', static_cast<uint8_t>(writer), static_cast<uint8_t>(number & 0xFF),
                    static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(length & 0xFF),
                    static_cast<uint8_t>(length >> 8)};
    for (int i = 0; i < length; ++i) record.push_back(static_cast<uint8_t>(writer * 29 + number * 7 + i));
    return record;
}

// Splits a stream into records; false at the first byte that is not where a
// whole record would put it. Counts the records of each writer, in order.
bool parse_records(const Bytes &stream, std::vector<int> &next_number, std::string &why)
{
    size_t at = 0;
    while (at < stream.size()) {
        if (stream.size() - at < 6 || stream[at] != 'R' || stream[at + 1] >= next_number.size()) {
            why = "no record header at offset " + std::to_string(at);
            return false;
        }
        const int writer = stream[at + 1];
        const int number = stream[at + 2] | stream[at + 3] << 8;
        const Bytes expected = make_record(writer, number);
        if (stream.size() - at < expected.size() || !std::equal(expected.begin(), expected.end(), stream.begin() + at)) {
            why = "record " + std::to_string(writer) + "/" + std::to_string(number) + " is not whole";
            return false;
        }
        if (number != next_number[writer]) {
            why = "writer " + std::to_string(writer) + " record " + std::to_string(number) + " out of order";
            return false;
        }
        ++next_number[writer];
        at += expected.size();
    }
    return true;
}

} // namespace

TEST(Threads, EightWritersOnOneNetworkHandleNeverInterleave)
{
    constexpr int kWrites = 1000;
    LoopbackPrinter printer;
    int h = zk_connect_net_printer("127.0.0.1", printer.port(), 5000);
    ASSERT_GT(h, 0);

    size_t total = 0;
    for (int w = 0; w < kThreads; ++w)
        for (int n = 0; n < kWrites; ++n) total += make_record(w, n).size();

    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kThreads; ++w) {
        writers.emplace_back([&, w] {
            for (int n = 0; n < kWrites; ++n) {
                const Bytes record = make_record(w, n);
                if (zk_write(h, record.data(), static_cast<int>(record.size())) != static_cast<int>(record.size()))
                    ++failures;
            }
        });
    }
    for (std::thread &t : writers) t.join();
    EXPECT_EQ(failures.load(), 0);
    ASSERT_TRUE(printer.wait_for_bytes(total, 20000));
    EXPECT_TRUE(zk_close(h));

    std::vector<int> next_number(kThreads, 0);
    std::string why;
    EXPECT_TRUE(parse_records(printer.received(), next_number, why)) << why;
    EXPECT_EQ(next_number, std::vector<int>(kThreads, kWrites));
}

// Eight threads open, use and close connections, some holding two at once,
// so the ten slots are often all taken. Every number is handed out once;
// an open finds a free slot or is refused with ZK_ERR_PARAM.
TEST(Threads, OpenCloseChurnOnTheTenSlotsNeverReusesAHandle)
{
    constexpr int kRounds = 100;
    LoopbackPrinter printer;
    std::mutex seen_mutex;
    std::vector<int> seen;
    std::atomic<int> opens{0}, refused{0}, bad{0}, bytes{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<int> mine;
            for (int round = 0; round < kRounds; ++round) {
                const int wanted = (round + t) % 3 == 0 ? 2 : 1;
                int held[2] = {0, 0};
                for (int i = 0; i < wanted; ++i) {
                    ++opens;
                    held[i] = zk_connect_net_printer("127.0.0.1", printer.port(), 2000);
                    if (held[i] == ZK_ERR_PARAM)
                        ++refused;
                    else if (held[i] <= 0)
                        ++bad;
                }
                for (int h : held) {
                    if (h <= 0) continue;
                    mine.push_back(h);
                    const uint8_t byte = static_cast<uint8_t>(t);
                    if (zk_write(h, &byte, 1) == 1)
                        ++bytes;
                    else
                        ++bad;
                    if (!zk_close(h)) ++bad;
                    if (zk_close(h)) ++bad;
                }
            }
            std::lock_guard<std::mutex> lock(seen_mutex);
            seen.insert(seen.end(), mine.begin(), mine.end());
        });
    }
    for (std::thread &t : threads) t.join();

    EXPECT_EQ(bad.load(), 0);
    std::vector<int> sorted = seen;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a handle was handed out twice";
    EXPECT_EQ(static_cast<int>(seen.size()) + refused.load(), opens.load()) << "every open gave a handle or a refusal";
    EXPECT_TRUE(printer.wait_for_bytes(static_cast<size_t>(bytes.load()), 10000));
    // All ten slots are free again.
    std::vector<int> all;
    for (int i = 0; i < 10; ++i) all.push_back(zk_connect_net_printer("127.0.0.1", printer.port(), 2000));
    for (int h : all) {
        EXPECT_GT(h, sorted.empty() ? 0 : sorted.back());
        EXPECT_TRUE(zk_close(h));
    }
}

// ---------------------------------------------------------------------------
// Closing a handle that another thread is using. Each round: a user thread
// works on connection A until its calls fail; the test closes A while the
// user is busy and at once opens B, which takes the same slot. A late call
// on A must fail with ZK_ERR_PARAM (or ZK_ERR_WRITE when the close cut a
// write short) and B must receive nothing but its own bytes.

namespace {

enum class Use { net_write, net_read_without_timeout, serial_write };

struct CloseCase {
    const char *name;
    Use use;
};

const CloseCase kCloseCases[] = {
    {"NetworkWrite", Use::net_write},
    {"NetworkReadWithoutTimeout", Use::net_read_without_timeout},
    {"SerialWrite", Use::serial_write},
};

std::ostream &operator<<(std::ostream &os, const CloseCase &c) { return os << c.name; }

class CloseWhileInUse : public ::testing::TestWithParam<CloseCase> {};

const Bytes kLateBytes(700, 'L');

// zk_close without the serial close lines on the console.
bool close_quietly(int handle)
{
    zktest::StdoutCapture quiet;
    return zk_close(handle);
}
const Bytes kOwnBytes = {'B', 'O', 'K'};

// Opens connection B on fresh peers and checks that only its own bytes
// arrive there.
void check_next_connection_gets_only_its_own_bytes(Use use)
{
    if (use == Use::serial_write) {
        zktest::PtyPair pty;
        int b = zktest::open_serial_quietly(pty.slave_path(), 115200);
        ASSERT_GT(b, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(zk_write(b, kOwnBytes.data(), 3), 3);
        EXPECT_EQ(pty.read_master(3, 2000), kOwnBytes);
        EXPECT_TRUE(close_quietly(b));
        EXPECT_TRUE(pty.read_master(1, 20).empty());
        return;
    }
    LoopbackPrinter other;
    int b = zk_connect_net_printer("127.0.0.1", other.port(), 2000);
    ASSERT_GT(b, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(zk_write(b, kOwnBytes.data(), 3), 3);
    EXPECT_TRUE(zk_close(b));
    ASSERT_TRUE(other.wait_for_disconnect());
    EXPECT_EQ(other.received(), kOwnBytes);
}

} // namespace

TEST_P(CloseWhileInUse, LateCallsTouchNothingAndCloseDoesNotWait)
{
    constexpr int kRounds = 60;
    const Use use = GetParam().use;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        LoopbackPrinter printer;
        zktest::PtyPair pty;
        int a = use == Use::serial_write ? zktest::open_serial_quietly(pty.slave_path(), 115200)
                                         : zk_connect_net_printer("127.0.0.1", printer.port(),
                                                                  use == Use::net_read_without_timeout ? 0 : 2000);
        ASSERT_GT(a, 0);
        // The pty is read all along, so serial writes keep going.
        std::atomic<bool> draining{true};
        std::thread drain([&] {
            while (draining) pty.read_master(1 << 20, 5);
        });

        std::atomic<int> calls{0};
        std::vector<int> results;
        std::thread user([&] {
            for (;;) {
                int r;
                if (use == Use::net_read_without_timeout) {
                    uint8_t buf[16];
                    r = zk_read(a, buf, sizeof buf);
                } else {
                    r = zk_write(a, kLateBytes.data(), static_cast<int>(kLateBytes.size()));
                }
                ++calls;
                results.push_back(r);
                // A read woken by the close sees the end of the connection
                // (0); the call after it meets the closed handle.
                if (r < 0) break;
            }
        });
        while (calls.load() < 1 + round % 3 && use != Use::net_read_without_timeout)
            std::this_thread::yield();
        if (use == Use::net_read_without_timeout) std::this_thread::sleep_for(std::chrono::milliseconds(2));

        // The close must come back although a read may be waiting without a
        // time-out; if it hangs, the printer ends the connection so that the
        // test can report it instead of hanging as well.
        auto closing = std::async(std::launch::async, [a] { return close_quietly(a); });
        if (closing.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            printer.close_connection();
            ADD_FAILURE() << "zk_close waited for a read in progress";
        }
        EXPECT_TRUE(closing.get());
        check_next_connection_gets_only_its_own_bytes(use);
        user.join();
        draining = false;
        drain.join();

        ASSERT_FALSE(results.empty());
        const int last = results.back();
        EXPECT_TRUE(last == ZK_ERR_PARAM || last == ZK_ERR_WRITE) << last;
        for (size_t i = 0; i + 1 < results.size(); ++i) EXPECT_GE(results[i], 0) << "call " << i;
        EXPECT_FALSE(zk_close(a));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseWhileInUse, ::testing::ValuesIn(kCloseCases),
                         [](const ::testing::TestParamInfo<CloseCase> &info) { return std::string(info.param.name); });
