// A process that holds 1,100 descriptors before it opens any printer, so
// every descriptor the library waits on is numbered above 1023 (past what
// select() can take). Every transport must work as in any other process,
// and every wait must keep its time-out: a connect that cannot finish gives
// up after 5 seconds, a serial read with nothing to read after 2.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "elapsed_time.h"
#include "fake_usb_printer.h"
#include "loopback_printer.h"
#include "pty_pair.h"
#include "quiet_open.h"
#include "stdout_capture.h"
#include "unaccepting_listener.h"
#include "zekora.h"

using zktest::Bytes;
using zktest::seconds_since;

namespace {

constexpr int kHeldDescriptors = 1100;

// Raises the soft descriptor limit as far as needed and holds 1,100
// descriptors for the life of the test program.
class ManyDescriptors : public ::testing::Environment {
public:
    void SetUp() override
    {
        rlimit limit = {};
        getrlimit(RLIMIT_NOFILE, &limit);
        const rlim_t wanted = kHeldDescriptors + 400;
        if (limit.rlim_cur < wanted && (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= wanted)) {
            limit.rlim_cur = wanted;
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        // Copies of one descriptor on the root folder: nothing under /dev,
        // which the USB test bed would want to keep track of.
        const int root = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        held_.push_back(root);
        while (held_.size() < kHeldDescriptors) {
            int fd = fcntl(root, F_DUPFD_CLOEXEC, 0);
            if (fd < 0) break;
            held_.push_back(fd);
        }
    }
    void TearDown() override
    {
        for (int fd : held_) close(fd);
    }
    static size_t held() { return held_.size(); }

private:
    static std::vector<int> held_;
};

std::vector<int> ManyDescriptors::held_;

// The next descriptor the process would get.
int next_descriptor()
{
    int fd = open("/", O_RDONLY | O_DIRECTORY);
    close(fd);
    return fd;
}

class AboveFdSetSize : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ManyDescriptors::held(), static_cast<size_t>(kHeldDescriptors)) << "descriptor limit too low";
        ASSERT_GT(next_descriptor(), 1024);
    }
};

} // namespace

// The fake USB bus must exist before the process's first USB open, and the
// descriptors before every test.
zktest::FakeUsbBus *g_bus = nullptr;

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    zktest::FakeUsbBus bus({zktest::UsbDeviceDescription::printer()});
    g_bus = &bus;
    ::testing::AddGlobalTestEnvironment(new ManyDescriptors);
    return RUN_ALL_TESTS();
}

TEST_F(AboveFdSetSize, NetworkWriteReadAndAConnectThatCannotFinish)
{
    zktest::LoopbackPrinter printer;
    printer.set_status_answer({0x04});
    int h = zk_connect_net_printer("127.0.0.1", printer.port(), 1000);
    ASSERT_GT(h, 0);
    const uint8_t query[] = {0x1B, 0x76};
    EXPECT_EQ(zk_write(h, query, 2), 2);
    uint8_t answer[4] = {};
    EXPECT_EQ(zk_read(h, answer, sizeof answer), 1);
    EXPECT_EQ(answer[0], 0x04);
    EXPECT_TRUE(zk_close(h));

    zktest::UnacceptingListener listener;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(zk_connect_net_printer("127.0.0.1", listener.port(), 100), ZK_ERR_OPEN);
    const double waited = seconds_since(start);
    EXPECT_GE(waited, 4.8);
    EXPECT_LT(waited, 7.0);
}

TEST_F(AboveFdSetSize, SerialReadWaitsTwoSecondsAndGetsWhatComes)
{
    zktest::PtyPair pty;
    int h = zktest::open_serial_quietly(pty.slave_path(), 9600);
    ASSERT_GT(h, 0);
    uint8_t buf[4] = {};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(zk_read(h, buf, sizeof buf), 0);
    const double waited = seconds_since(start);
    EXPECT_GE(waited, 1.9);
    EXPECT_LT(waited, 3.0);

    pty.write_master({0x12, 0x34});
    EXPECT_EQ(zk_read(h, buf, sizeof buf), 2);
    EXPECT_EQ(buf[0], 0x12);
    const uint8_t job[] = {'O', 'K'};
    EXPECT_EQ(zk_write(h, job, 2), 2);
    EXPECT_EQ(pty.read_master(2), (Bytes{'O', 'K'}));
    zktest::StdoutCapture close_quiet;
    EXPECT_TRUE(zk_close(h));
}

TEST_F(AboveFdSetSize, UsbWriteAndStatusQuery)
{
    zktest::FakeUsbPrinter &printer = g_bus->device(0);
    printer.set_status_answer({0x01});
    int h = zktest::open_usb_quietly();
    ASSERT_GT(h, 0);
    const uint8_t job[] = {0x1B, 0x40};
    EXPECT_EQ(zk_write(h, job, 2), 2);
    zk_printer_status status = {};
    zktest::StdoutCapture quiet;
    EXPECT_EQ(zk_get_printer_status(h, &status), ZK_OK);
    quiet.finish();
    EXPECT_EQ(status.paper_status, 1);
    EXPECT_EQ(printer.transfers(), (std::vector<Bytes>{{0x1B, 0x40}, {0x1B, 0x76}}));
    EXPECT_TRUE(zk_close(h));
}
