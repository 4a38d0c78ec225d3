// Serial printers over a pseudo-terminal.
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "elapsed_time.h"
#include "pty_pair.h"
#include "quiet_open.h"
#include "stdout_capture.h"
#include "zekora.h"

using zktest::PtyPair;
using zktest::StdoutCapture;
using zktest::open_serial_quietly;
using zktest::seconds_since;

namespace {

// Settings a port might have before the library takes it over: canonical
// input with echo, output processing, software flow control, 7E2.
termios cooked_settings(const PtyPair &pty)
{
    termios tio = pty.slave_settings();
    tio.c_lflag |= ICANON | ECHO | ECHOE | ISIG;
    tio.c_oflag |= OPOST | ONLCR;
    tio.c_iflag |= IXON | IXOFF | ICRNL;
    tio.c_cflag &= ~CSIZE;
    tio.c_cflag |= CS7 | PARENB | CSTOPB;
    cfsetispeed(&tio, B4800);
    cfsetospeed(&tio, B4800);
    return tio;
}

} // namespace

TEST(Serial, OpenAppliesRaw8N1AndCloseRestoresOriginalSettings)
{
    PtyPair pty;
    pty.set_slave_settings(cooked_settings(pty));
    const termios before = pty.slave_settings(); // what the port really holds

    StdoutCapture open_capture;
    int h = zk_open_serial(pty.slave_path().c_str(), 115200);
    EXPECT_EQ(open_capture.finish(), "串口设备 " + pty.slave_path() + " 已成功打开，波特率: 115200\n");
    ASSERT_GT(h, 0);

    const termios raw = pty.slave_settings();
    EXPECT_EQ(cfgetispeed(&raw), static_cast<speed_t>(B115200));
    EXPECT_EQ(cfgetospeed(&raw), static_cast<speed_t>(B115200));
    EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(raw.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(raw.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(raw.c_iflag & (IXON | IXOFF | IXANY | INLCR | IGNCR | ICRNL), 0u);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ECHOE | ISIG), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(raw.c_cc[VMIN], 0);
    EXPECT_EQ(raw.c_cc[VTIME], 5);
    // Flags outside the raw set stay as found.
    EXPECT_EQ(raw.c_oflag & ONLCR, before.c_oflag & ONLCR);

    StdoutCapture close_capture;
    EXPECT_TRUE(zk_close(h));
    EXPECT_EQ(close_capture.finish(), "串口 " + pty.slave_path() + " 已恢复原始设置\n串口 " + pty.slave_path() + " 已关闭\n");
    const termios after = pty.slave_settings();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_FALSE(zk_close(h));
}

// Only the five listed rates are applied; anything else runs at 9600 while
// the message shows the number passed.
TEST(Serial, BaudNumbersMapToSpeeds)
{
    struct Case {
        int baud;
        speed_t speed;
    };
    const Case cases[] = {{9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600},
                          {115200, B115200}, {4800, B9600},  {0, B9600},      {-7, B9600}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.baud);
        PtyPair pty;
        StdoutCapture capture;
        int h = zk_open_serial(pty.slave_path().c_str(), c.baud);
        EXPECT_EQ(capture.finish(),
                  "串口设备 " + pty.slave_path() + " 已成功打开，波特率: " + std::to_string(c.baud) + "\n");
        ASSERT_GT(h, 0);
        const termios tio = pty.slave_settings();
        EXPECT_EQ(cfgetospeed(&tio), c.speed);
        EXPECT_EQ(cfgetispeed(&tio), c.speed);
        StdoutCapture quiet;
        EXPECT_TRUE(zk_close(h));
    }
}

TEST(Serial, OpenFailuresPrintTheSystemError)
{
    StdoutCapture missing;
    EXPECT_EQ(zk_open_serial("/nonexistent/ttyZK0", 9600), ZK_ERR_OPEN);
    EXPECT_EQ(missing.finish(), "无法打开串口设备: /nonexistent/ttyZK0，错误: No such file or directory\n");

    StdoutCapture not_a_terminal;
    EXPECT_EQ(zk_open_serial("/dev/null", 9600), ZK_ERR_OPEN);
    EXPECT_EQ(not_a_terminal.finish(), "无法获取串口原始设置，错误: Inappropriate ioctl for device\n");

    EXPECT_EQ(zk_open_serial(nullptr, 9600), ZK_ERR_PARAM);
}

// A path longer than 255 bytes is kept as its first 255 bytes.
TEST(Serial, LongPathIsShortenedInCloseMessages)
{
    PtyPair pty;
    std::string path = "/dev";
    while (path.size() < 300) path += "/.";
    path += pty.slave_path().substr(4); // "/dev/./././.../pts/N"
    ASSERT_GT(path.size(), 255u);

    StdoutCapture open_capture;
    int h = zk_open_serial(path.c_str(), 9600);
    EXPECT_EQ(open_capture.finish(), "串口设备 " + path + " 已成功打开，波特率: 9600\n");
    ASSERT_GT(h, 0);
    const std::string shortened = path.substr(0, 255);
    StdoutCapture close_capture;
    EXPECT_TRUE(zk_close(h));
    EXPECT_EQ(close_capture.finish(), "串口 " + shortened + " 已恢复原始设置\n串口 " + shortened + " 已关闭\n");
}

TEST(Serial, WriteDeliversEveryByteInOrder)
{
    PtyPair pty;
    StdoutCapture quiet;
    int h = zk_open_serial(pty.slave_path().c_str(), 9600);
    ASSERT_GT(h, 0);
    std::vector<uint8_t> job(600);
    for (size_t i = 0; i < job.size(); ++i) job[i] = static_cast<uint8_t>(i * 7 + 1);
    // 600 bytes go out as three pieces with two 2 ms pauses.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(zk_write(h, job.data(), static_cast<int>(job.size())), 600);
    EXPECT_GE(seconds_since(start), 0.004);
    EXPECT_EQ(pty.read_master(600), job);
    EXPECT_TRUE(zk_close(h));
}

// Closing right after a write loses nothing: what the printer has not read
// yet stays queued for it, while stale input from the printer is discarded.
// On a pseudo-terminal (virtual printers, serial-to-network bridges) the
// drain returns before the other side has read anything.
TEST(Serial, CloseKeepsUnreadOutputAndDiscardsInput)
{
    PtyPair pty;
    StdoutCapture quiet;
    int h = zk_open_serial(pty.slave_path().c_str(), 115200);
    ASSERT_GT(h, 0);
    pty.write_master({0x12, 0x34});
    const std::vector<uint8_t> job = {0x1B, 0x40, 'Z', 'e', 'k', 0x0A, 0x1C, 0x0C};
    EXPECT_EQ(zk_write(h, job.data(), static_cast<int>(job.size())), static_cast<int>(job.size()));
    EXPECT_TRUE(zk_close(h));
    EXPECT_EQ(pty.read_master(job.size()), job);

    // The test's own descriptor on the slave finds the printer's two bytes gone.
    termios tio = pty.slave_settings();
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    pty.set_slave_settings(tio);
    uint8_t left[2];
    EXPECT_EQ(read(pty.slave_fd(), left, sizeof left), 0);
}

// A port that nobody reads fills up and keeps answering "would block"; the
// write gives up after 10 seconds without progress instead of hanging.
TEST(Serial, WriteToStalledPortGivesUpAfterTenSeconds)
{
    PtyPair pty;
    int h = open_serial_quietly(pty.slave_path(), 9600);
    ASSERT_GT(h, 0);
    std::vector<uint8_t> job(256 * 1024, 0x55);
    StdoutCapture capture;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(zk_write(h, job.data(), static_cast<int>(job.size())), ZK_ERR_WRITE);
    const double waited = seconds_since(start);
    EXPECT_EQ(capture.finish(), "串口写入失败: Resource temporarily unavailable\n");
    EXPECT_GE(waited, 9.9);
    EXPECT_LT(waited, 13.0);
    // Drain what the port buffered so the close can finish its own drain.
    std::thread reader([&] { pty.read_master(job.size(), 1500); });
    StdoutCapture close_quiet;
    EXPECT_TRUE(zk_close(h));
    reader.join();
}

TEST(Serial, WriteFailureOtherThanWouldBlockPrintsErrorAndGivesWriteError)
{
    auto pty = std::make_unique<PtyPair>();
    int h = open_serial_quietly(pty->slave_path(), 9600);
    ASSERT_GT(h, 0);
    pty.reset(); // the master side goes away: writes now fail with EIO
    const uint8_t byte = 0x0A;
    StdoutCapture capture;
    EXPECT_EQ(zk_write(h, &byte, 1), ZK_ERR_WRITE);
    EXPECT_EQ(capture.finish(), "串口写入失败: Input/output error\n");
    StdoutCapture close_quiet;
    EXPECT_TRUE(zk_close(h));
}

TEST(Serial, ReadGivesWaitingBytesOrZeroAfterTwoSeconds)
{
    PtyPair pty;
    StdoutCapture quiet;
    int h = zk_open_serial(pty.slave_path().c_str(), 9600);
    ASSERT_GT(h, 0);

    pty.write_master({0x01, 0x02, 0x03});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    uint8_t buf[2] = {};
    EXPECT_EQ(zk_read(h, buf, sizeof buf), 2); // at most size bytes
    EXPECT_EQ(buf[0], 0x01);
    EXPECT_EQ(buf[1], 0x02);
    EXPECT_EQ(zk_read(h, buf, sizeof buf), 1);
    EXPECT_EQ(buf[0], 0x03);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(zk_read(h, buf, sizeof buf), 0);
    const double waited = seconds_since(start);
    EXPECT_GE(waited, 1.9);
    EXPECT_LT(waited, 3.0);
    EXPECT_TRUE(zk_close(h));
}
