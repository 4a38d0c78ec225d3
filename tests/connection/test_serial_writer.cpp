// The serial writer's pieces and pauses, seen from the system calls it
// makes on a real pseudo-terminal. This test program puts its own write()
// in front of the C library's: it records the size of every call the
// library makes on the watched descriptor, can make the port accept only
// part of a piece or nothing, and passes everything on to the real write.
#include <dlfcn.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "pty_pair.h"
#include "stdout_capture.h"
#include "zekora.h"

using zktest::PtyPair;
using zktest::StdoutCapture;

namespace {

using WriteFn = ssize_t (*)(int, const void *, size_t);

std::atomic<int> g_watched_fd{-1};
std::mutex g_calls_mutex;
std::vector<size_t> g_call_sizes;
// Scripted answers for the next calls: a number of bytes to accept at most,
// or 0 for a call that accepts nothing. Empty: the port takes what it can.
std::vector<size_t> g_script;

WriteFn real_write()
{
    static WriteFn fn = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
    return fn;
}

// The slave descriptor the library opened: the newest descriptor naming the
// pty's slave device.
int find_library_fd(const std::string &path)
{
    for (int fd = 1023; fd > 2; --fd) {
        char link[64], target[256];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t n = readlink(link, target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        if (path == target) return fd;
    }
    return -1;
}

class WatchedPort {
public:
    explicit WatchedPort(const std::vector<size_t> &script = {})
    {
        StdoutCapture quiet;
        handle_ = zk_open_serial(pty_.slave_path().c_str(), 115200);
        std::lock_guard<std::mutex> lock(g_calls_mutex);
        g_call_sizes.clear();
        g_script = script;
        g_watched_fd = find_library_fd(pty_.slave_path());
    }
    ~WatchedPort()
    {
        g_watched_fd = -1;
        StdoutCapture quiet;
        zk_close(handle_);
    }
    int handle() const { return handle_; }
    const PtyPair &pty() const { return pty_; }
    std::vector<size_t> calls() const
    {
        std::lock_guard<std::mutex> lock(g_calls_mutex);
        return g_call_sizes;
    }

private:
    PtyPair pty_;
    int handle_ = -1;
};

} // namespace

extern "C" ssize_t write(int fd, const void *buf, size_t count)
{
    if (fd >= 0 && fd == g_watched_fd.load()) {
        std::lock_guard<std::mutex> lock(g_calls_mutex);
        g_call_sizes.push_back(count);
        if (!g_script.empty()) {
            const size_t accept = g_script.front();
            g_script.erase(g_script.begin());
            if (accept == 0) return 0;
            if (accept < count) count = accept;
        }
    }
    return real_write()(fd, buf, count);
}

TEST(SerialWriter, SendsPiecesOfAtMost256BytesWithPauses)
{
    WatchedPort port;
    ASSERT_GT(port.handle(), 0);
    std::vector<uint8_t> job(600);
    for (size_t i = 0; i < job.size(); ++i) job[i] = static_cast<uint8_t>(i);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(zk_write(port.handle(), job.data(), 600), 600);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(4000));
    EXPECT_EQ(port.calls(), (std::vector<size_t>{256, 256, 88}));
    EXPECT_EQ(port.pty().read_master(600), job);
}

// A piece the port takes only in part continues with its remainder as the
// start of the next piece; a call that takes nothing is tried again.
TEST(SerialWriter, PartlyAcceptedAndRefusedPiecesContinueWhereTheyStopped)
{
    WatchedPort port({100, 0, 0});
    ASSERT_GT(port.handle(), 0);
    std::vector<uint8_t> job(600);
    for (size_t i = 0; i < job.size(); ++i) job[i] = static_cast<uint8_t>(i * 3);
    EXPECT_EQ(zk_write(port.handle(), job.data(), 600), 600);
    EXPECT_EQ(port.calls(), (std::vector<size_t>{256, 256, 256, 256, 244}));
    EXPECT_EQ(port.pty().read_master(600), job);
}

// Opening the port throws away what was waiting on it.
TEST(SerialWriter, OpenDiscardsWaitingInput)
{
    PtyPair pty;
    pty.write_master({0x41, 0x42, 0x43});
    usleep(50000);
    StdoutCapture quiet;
    int h = zk_open_serial(pty.slave_path().c_str(), 9600);
    ASSERT_GT(h, 0);
    pty.write_master({0x07});
    uint8_t buf[8] = {};
    EXPECT_EQ(zk_read(h, buf, sizeof buf), 1);
    EXPECT_EQ(buf[0], 0x07);
    EXPECT_TRUE(zk_close(h));
}

// Hardware flow control is left as the port had it.
TEST(SerialWriter, HardwareFlowControlStaysAsFound)
{
    for (bool rtscts : {true, false}) {
        SCOPED_TRACE(rtscts);
        PtyPair pty;
        termios tio = pty.slave_settings();
        if (rtscts)
            tio.c_cflag |= CRTSCTS;
        else
            tio.c_cflag &= ~CRTSCTS;
        pty.set_slave_settings(tio);
        const tcflag_t before = pty.slave_settings().c_cflag & CRTSCTS;
        StdoutCapture quiet;
        int h = zk_open_serial(pty.slave_path().c_str(), 9600);
        ASSERT_GT(h, 0);
        EXPECT_EQ(pty.slave_settings().c_cflag & CRTSCTS, before);
        EXPECT_TRUE(zk_close(h));
    }
}
