// sample_serial against a pseudo-terminal that plays the printer: the seven
// steps on the console, the exact bytes on the wire (1B 40, the 23 bytes of
// the test line, the GBK line, the status command, three line feeds), the
// speed the port runs at, a status answer, no status answer, and a port
// that cannot be opened.
#include <gtest/gtest.h>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pty_pair.h"
#include "sample_runs.h"

using namespace samplestest;
using zktest::FakeUsbBus;

namespace {

// The printer side of the pty: records every byte, answers the status
// command 1B 76 with `answer` (nothing when empty), and notes the speed the
// port was set to when the first bytes arrive.
class PtyPrinter {
public:
    explicit PtyPrinter(Bytes answer) : answer_(std::move(answer)), thread_([this] { serve(); }) {}
    ~PtyPrinter() { stop(); }

    const std::string &path() const { return pty_.slave_path(); }

    // Stops once everything written so far has been read.
    void stop()
    {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    Bytes received() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    speed_t speed_seen() const { return speed_; }

private:
    void serve()
    {
        bool answered = false;
        for (;;) {
            pollfd p{pty_.master_fd(), POLLIN, 0};
            const int ready = poll(&p, 1, 20);
            if (ready <= 0) {
                if (stopping_) return;
                continue;
            }
            uint8_t chunk[512];
            const ssize_t n = read(pty_.master_fd(), chunk, sizeof chunk);
            if (n <= 0) {
                if (stopping_) return;
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            if (received_.empty()) {
                const termios settings = pty_.slave_settings();
                speed_ = cfgetospeed(&settings);
            }
            received_.insert(received_.end(), chunk, chunk + n);
            if (!answered && !answer_.empty() && contains_status_command()) {
                pty_.write_master(answer_);
                answered = true;
            }
        }
    }
    bool contains_status_command() const
    {
        for (size_t i = 0; i + 1 < received_.size(); ++i)
            if (received_[i] == 0x1B && received_[i + 1] == 0x76) return true;
        return false;
    }

    zktest::PtyPair pty_;
    const Bytes answer_;
    mutable std::mutex mutex_;
    Bytes received_;
    std::atomic<speed_t> speed_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Everything the sample sends when every step succeeds: 1B 40, the test
// line, the Chinese line in GBK, the status command, then three line feeds.
//
// A pseudo-terminal has no transmit queue, so the drain before the close's
// flush returns at once, and the flush can drop line feeds that the kernel
// has not yet moved to the master side; on a real port they have left the
// wire by then. So the line feeds may arrive short at the end, but every
// byte that does arrive must be the expected one.
void expect_wire(const Bytes &received)
{
    const Bytes head = Bytes{0x1B, 0x40} + bytes_of("Hello, Serial Printer!\n") +
                       Bytes{0xB2, 0xE2, 0xCA, 0xD4, 0xD6, 0xD0, 0xCE, 0xC4, 0xB4, 0xF2, 0xD3, 0xA1, 0x0A} + // 测试中文打印\n
                       Bytes{0x1B, 0x76};
    ASSERT_GE(received.size(), head.size());
    EXPECT_EQ(Bytes(received.begin(), received.begin() + static_cast<long>(head.size())), head);
    const Bytes feeds(received.begin() + static_cast<long>(head.size()), received.end());
    EXPECT_LE(feeds.size(), 3u);
    EXPECT_EQ(feeds, Bytes(feeds.size(), 0x0A));
}

// The console up to the status query.
std::string first_steps(const std::string &path, int baud)
{
    const std::string b = std::to_string(baud);
    return "=== 串口打印机测试 ===\n"
           "串口设备: " + path + "\n"
           "波特率: " + b + "\n"
           "\n"
           "1. 打开串口...\n"
           "串口设备 " + path + " 已成功打开，波特率: " + b + "\n"
           "✓ 串口打开成功，句柄: 1\n"
           "\n2. 发送初始化命令...\n"
           "✓ 初始化成功\n"
           "\n3. 发送测试文本...\n"
           "✓ 测试文本发送成功，写入字节数: 23\n"
           "\n4. 发送中文文本...\n"
           "✓ 中文文本发送成功\n"
           "\n5. 查询打印机状态...\n";
}

// The console from the line feeds to the end.
std::string last_steps(const std::string &path)
{
    return "\n6. 发送换行...\n"
           "✓ 换行发送成功\n"
           "\n7. 关闭串口...\n"
           "串口 " + path + " 已恢复原始设置\n"
           "串口 " + path + " 已关闭\n"
           "✓ 串口关闭成功\n"
           "\n=== 测试完成 ===\n";
}

} // namespace

TEST(SampleSerial, SevenStepsWithAStatusAnswerAtTheBaudRateGiven)
{
    FakeUsbBus no_usb;
    struct Case {
        std::vector<std::string> baud_arg;
        int shown;
        speed_t applied;
        uint8_t answer;
        const char *status_lines;
    };
    const Case cases[] = {
        {{}, 115200, B115200, 0x01,
         "[DEBUG] zk_read返回值: 1\n"
         "[DEBUG] 打印机状态原始字节: 0x01 (二进制: 00000001)\n"
         "✓ 状态查询成功\n"
         "  纸张状态: 无纸\n"
         "  工作状态: 空闲\n"
         "  缓冲状态: 未满\n"
         "  错误状态: 正常\n"},
        {{"abc"}, 0, B9600, 0x0E,
         "[DEBUG] zk_read返回值: 1\n"
         "[DEBUG] 打印机状态原始字节: 0x0E (二进制: 00001110)\n"
         "✓ 状态查询成功\n"
         "  纸张状态: 有纸\n"
         "  工作状态: 打印中\n"
         "  缓冲状态: 满\n"
         "  错误状态: 错误\n"},
        {{"19200"}, 19200, B19200, 0x00,
         "[DEBUG] zk_read返回值: 1\n"
         "[DEBUG] 打印机状态原始字节: 0x00 (二进制: 00000000)\n"
         "✓ 状态查询成功\n"
         "  纸张状态: 有纸\n"
         "  工作状态: 空闲\n"
         "  缓冲状态: 未满\n"
         "  错误状态: 正常\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        PtyPrinter printer({c.answer});
        std::vector<std::string> args{printer.path()};
        args.insert(args.end(), c.baud_arg.begin(), c.baud_arg.end());

        const SampleRun r = run_sample("serial", args);
        printer.stop();

        EXPECT_EQ(r.out, first_steps(printer.path(), c.shown) + c.status_lines + last_steps(printer.path()));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exit_code, 0);
        expect_wire(printer.received());
        EXPECT_EQ(printer.speed_seen(), c.applied);
    }
}

TEST(SampleSerial, APrinterThatDoesNotAnswerTheStatusIsOnlyAWarning)
{
    FakeUsbBus no_usb;
    PtyPrinter printer({}); // never answers: the read waits its 2 s
    const SampleRun r = run_sample("serial", {printer.path(), "115200"});
    printer.stop();

    EXPECT_EQ(r.out, first_steps(printer.path(), 115200) +
                         "[DEBUG] zk_read返回值: 0\n"
                         "[DEBUG] 打印机状态原始字节: 0x00 (二进制: 00000000)\n"
                         "⚠ 状态查询失败，错误码: -5 (可能设备不支持)\n" +
                         last_steps(printer.path()));
    EXPECT_EQ(r.exit_code, 0);
    expect_wire(printer.received());
}

TEST(SampleSerial, APortThatCannotBeOpenedEndsTheRunAtStepOne)
{
    FakeUsbBus no_usb;
    const std::string path = "/nonexistent/ttyZK0";
    const SampleRun r = run_sample("serial", {path, "9600"});

    EXPECT_EQ(r.out, "=== 串口打印机测试 ===\n"
                     "串口设备: " + path + "\n"
                     "波特率: 9600\n"
                     "\n"
                     "1. 打开串口...\n"
                     "无法打开串口设备: " + path + "，错误: No such file or directory\n"
                     "✗ 打开串口失败，错误码: -3\n");
    EXPECT_EQ(r.exit_code, 1);
}
