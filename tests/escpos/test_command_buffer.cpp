// The command buffer: creation, the doubling growth rule, refusals, and the
// send that appends CR LF, writes once and empties the buffer whatever the
// write gave.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <vector>

#include "command_buffers.h"
#include "printer_session.h"
#include "pty_pair.h"
#include "stdout_capture.h"
#include "zekora.h"

using zktest::Bytes;
using zktest::bytes_in;

namespace {

using Buffer = zktest::UniqueCommandBuffer;

Buffer make_buffer(int capacity) { return Buffer(zk_create_command_buffer(capacity)); }

Bytes pattern(size_t n, uint8_t seed)
{
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(seed + i * 7);
    return out;
}

} // namespace

TEST(CommandBuffer, CreationCapacity)
{
    struct Case {
        int requested;
        int capacity;
    };
    for (const Case c : {Case{0, 1024}, Case{-5, 1024}, Case{2048, 2048}, Case{1, 1}}) {
        SCOPED_TRACE(c.requested);
        Buffer b = make_buffer(c.requested);
        ASSERT_NE(b, nullptr);
        EXPECT_NE(b->data, nullptr);
        EXPECT_EQ(b->capacity, c.capacity);
        EXPECT_EQ(b->size, c.capacity);
        EXPECT_EQ(b->length, 0);
    }
}

// Growth doubles from the current capacity to the smallest sufficient
// multiple, keeps what was queued, and keeps size equal to capacity.
TEST(CommandBuffer, GrowthDoublesFromCurrentCapacity)
{
    struct Case {
        int capacity;
        int held;
        int appended;
        int grown;
    };
    const Case cases[] = {
        {1024, 1000, 24, 1024},   // filled exactly, no growth
        {1024, 1000, 100, 2048},  // one doubling
        {1024, 1000, 3000, 4096}, // two doublings in one step
        {3, 2, 2, 6},             // not rounded to a power of two
        {1000, 0, 1001, 2000},
        {1, 0, 5000, 8192},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.capacity << " holding " << c.held << " + " << c.appended);
        Buffer b = make_buffer(c.capacity);
        ASSERT_NE(b, nullptr);
        const Bytes first = pattern(static_cast<size_t>(c.held), 1);
        if (c.held > 0) {
            ASSERT_EQ(zk_add_command_to_buffer(b.get(), first.data(), c.held), ZK_OK);
        }
        const Bytes second = pattern(static_cast<size_t>(c.appended), 99);
        ASSERT_EQ(zk_add_command_to_buffer(b.get(), second.data(), c.appended), ZK_OK);
        EXPECT_EQ(b->capacity, c.grown);
        EXPECT_EQ(b->size, c.grown);
        Bytes expected = first;
        expected.insert(expected.end(), second.begin(), second.end());
        EXPECT_EQ(bytes_in(b.get()), expected);
    }
}

TEST(CommandBuffer, RefusedAppendsLeaveBufferUnchanged)
{
    Buffer b = make_buffer(16);
    const uint8_t init[] = {0x1B, 0x40};
    ASSERT_EQ(zk_add_command_to_buffer(b.get(), init, 2), ZK_OK);
    const uint8_t *block = b->data;

    struct Case {
        const char *what;
        const uint8_t *data;
        int count;
        int result;
    };
    const Case cases[] = {
        {"count 0", init, 0, ZK_ERR_PARAM},
        {"negative count", init, -3, ZK_ERR_PARAM},
        {"null bytes", nullptr, 2, ZK_ERR_PARAM},
        // Neither request fits a signed 32-bit length: refused before any
        // byte is read.
        {"length + count overflows", init, INT_MAX, ZK_ERR_RESOURCE},
        {"doubled capacity overflows", init, INT_MAX - 2, ZK_ERR_RESOURCE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(zk_add_command_to_buffer(b.get(), c.data, c.count), c.result);
        EXPECT_EQ(b->length, 2);
        EXPECT_EQ(b->capacity, 16);
        EXPECT_EQ(b->size, 16);
        EXPECT_EQ(b->data, block);
    }
    EXPECT_EQ(bytes_in(b.get()), (Bytes{0x1B, 0x40}));
    EXPECT_EQ(zk_add_command_to_buffer(nullptr, init, 2), ZK_ERR_PARAM);
}

// The largest capacity doubling can reach from 1024 is 2^30; a request just
// above it cannot be met.
TEST(CommandBuffer, RequestBeyondDoublingRangeIsRefused)
{
    Buffer b = make_buffer(1024);
    const uint8_t byte = 0x0A;
    ASSERT_EQ(zk_add_command_to_buffer(b.get(), &byte, 1), ZK_OK);
    EXPECT_EQ(zk_add_command_to_buffer(b.get(), &byte, (1 << 30)), ZK_ERR_RESOURCE);
    EXPECT_EQ(b->capacity, 1024);
    EXPECT_EQ(b->length, 1);
}

// When memory runs out the append fails with ZK_ERR_RESOURCE and the old
// block, capacity and contents stay. Run in a child whose address space is
// limited, so that the allocation really fails.
TEST(CommandBuffer, FailedGrowthKeepsOldBlock)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an address-space limit cannot be combined with the sanitizer's shadow memory";
#else
    EXPECT_EXIT(
        {
            Buffer b = make_buffer(1 << 20);
            const Bytes held = pattern(1000, 5);
            if (zk_add_command_to_buffer(b.get(), held.data(), 1000) != ZK_OK) _exit(10);
            const uint8_t *block = b->data;
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = 512u << 20;
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(11);
            // 1000 + 600 MiB needs a block of 1 GiB (1 MiB doubled 10 times).
            const uint8_t byte = 0x0A;
            if (zk_add_command_to_buffer(b.get(), &byte, 600 << 20) != ZK_ERR_RESOURCE) _exit(12);
            if (b->data != block || b->capacity != (1 << 20) || b->size != (1 << 20) || b->length != 1000) _exit(13);
            if (bytes_in(b.get()) != held) _exit(14);
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
#endif
}

TEST(CommandBuffer, ClearAndDestroyAcceptNull)
{
    zk_clear_command_buffer(nullptr);
    zk_destroy_command_buffer(nullptr);
    Buffer b = make_buffer(8);
    const uint8_t bytes[] = {1, 2, 3};
    ASSERT_EQ(zk_add_command_to_buffer(b.get(), bytes, 3), ZK_OK);
    zk_clear_command_buffer(b.get());
    EXPECT_EQ(b->length, 0);
    EXPECT_EQ(b->capacity, 8);
}

TEST(CommandBuffer, SendAppendsLineEndAndEmpties)
{
    zktest::PrinterSession session;
    ASSERT_TRUE(session.ok());

    // Capacity 3 holding 1B 40: the line end makes it grow to 6.
    Buffer b = make_buffer(3);
    const uint8_t init[] = {0x1B, 0x40};
    ASSERT_EQ(zk_add_command_to_buffer(b.get(), init, 2), ZK_OK);
    int rc = 1;
    Bytes sent = session.capture([&](int h) { return zk_send_command_buffer(h, b.get()); }, &rc);
    EXPECT_EQ(rc, ZK_OK);
    EXPECT_EQ(sent, (Bytes{0x1B, 0x40, 0x0D, 0x0A}));
    EXPECT_EQ(b->length, 0);
    EXPECT_EQ(b->capacity, 6);
    EXPECT_EQ(b->size, 6);

    // The emptied buffer takes the next job; an empty one is refused and
    // sends nothing.
    sent = session.capture([&](int h) { return zk_send_command_buffer(h, b.get()); }, &rc);
    EXPECT_EQ(rc, ZK_ERR_PARAM);
    EXPECT_TRUE(sent.empty());
    sent = session.capture([&](int h) { return zk_send_command_buffer(h, nullptr); }, &rc);
    EXPECT_EQ(rc, ZK_ERR_PARAM);
    EXPECT_TRUE(sent.empty());

    const uint8_t lf = 0x0A;
    ASSERT_EQ(zk_add_command_to_buffer(b.get(), &lf, 1), ZK_OK);
    sent = session.capture([&](int h) { return zk_send_command_buffer(h, b.get()); }, &rc);
    EXPECT_EQ(rc, ZK_OK);
    EXPECT_EQ(sent, (Bytes{0x0A, 0x0D, 0x0A}));
    EXPECT_EQ(b->capacity, 6);
}

TEST(CommandBuffer, SendToUnknownHandleStillEmpties)
{
    Buffer b = make_buffer(1024);
    const uint8_t init[] = {0x1B, 0x40};
    ASSERT_EQ(zk_add_command_to_buffer(b.get(), init, 2), ZK_OK);
    EXPECT_EQ(zk_send_command_buffer(9999, b.get()), ZK_ERR_PARAM);
    EXPECT_EQ(b->length, 0);
    EXPECT_EQ(b->capacity, 1024);
}

// A transport failure is passed on as ZK_ERR_WRITE and the job is dropped:
// a serial printer whose far side has gone.
TEST(CommandBuffer, FailedSendStillEmpties)
{
    zktest::PtyPair pty;
    zktest::StdoutCapture cap;
    const int h = zk_open_serial(pty.slave_path().c_str(), 9600);
    ASSERT_GT(h, 0);
    // Put /dev/null in the master's place: the master side is closed and
    // every write on the slave now fails.
    const int null_fd = open("/dev/null", O_RDWR);
    ASSERT_GE(null_fd, 0);
    ASSERT_EQ(dup2(null_fd, pty.master_fd()), pty.master_fd());
    close(null_fd);

    Buffer b = make_buffer(1024);
    const uint8_t init[] = {0x1B, 0x40};
    ASSERT_EQ(zk_add_command_to_buffer(b.get(), init, 2), ZK_OK);
    EXPECT_EQ(zk_send_command_buffer(h, b.get()), ZK_ERR_WRITE);
    EXPECT_EQ(b->length, 0);
    EXPECT_EQ(b->capacity, 1024);
    zk_close(h);
    const std::string out = cap.finish();
    EXPECT_NE(out.find("串口写入失败: "), std::string::npos) << out;
}
