// The library's console lines on standard output by default, and through
// the message callback when one is set: whole lines, at their level, from
// the thread that printed them, and nothing on standard output.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_printer.h"
#include "stdout_capture.h"
#include "zekora.h"

using zktest::Bytes;
using zktest::LoopbackPrinter;
using zktest::StdoutCapture;

namespace {

struct Line {
    int level;
    std::string text;
    bool operator==(const Line &o) const { return level == o.level && text == o.text; }
};

void PrintTo(const Line &l, std::ostream *os) { *os << "{" << l.level << ", \"" << l.text << "\"}"; }

struct Collected {
    std::mutex lock;
    std::vector<Line> lines;
};

void collect(void *data, int level, const char *line)
{
    auto *c = static_cast<Collected *>(data);
    std::lock_guard<std::mutex> hold(c->lock);
    c->lines.push_back({level, line});
}

// Restores standard output as the sink whatever a test does.
struct CallbackScope {
    CallbackScope(zk_message_callback cb, void *data) { zk_set_message_callback(cb, data); }
    ~CallbackScope() { zk_set_message_callback(nullptr, nullptr); }
};

const char kNoSuchPort[] = "/dev/ttyZEKORA-NOSUCH";
const std::string kNoSuchPortLine =
    std::string("无法打开串口设备: ") + kNoSuchPort + "，错误: No such file or directory";

std::vector<Line> status_lines(uint8_t answer)
{
    char raw[64];
    std::snprintf(raw, sizeof raw, "[DEBUG] 打印机状态原始字节: 0x%02X (二进制: ", answer);
    std::string bits;
    for (int b = 7; b >= 0; --b) bits += ((answer >> b) & 1) ? '1' : '0';
    return {{ZK_MESSAGE_DEBUG, "[DEBUG] zk_read返回值: 1"}, {ZK_MESSAGE_DEBUG, std::string(raw) + bits + ")"}};
}

int status_query(const LoopbackPrinter &printer)
{
    const int h = zk_connect_net_printer("127.0.0.1", printer.port(), 1000);
    if (h <= 0) return h;
    zk_printer_status status{};
    const int rc = zk_get_printer_status(h, &status);
    zk_close(h);
    return rc;
}

} // namespace

TEST(Messages, GoToStandardOutputUntilACallbackIsSetAndAfterItIsRemoved)
{
    Collected got;
    {
        StdoutCapture capture;
        EXPECT_LT(zk_open_serial(kNoSuchPort, 9600), 0);
        EXPECT_EQ(capture.finish(), kNoSuchPortLine + "\n");
    }
    {
        CallbackScope scope(collect, &got);
        StdoutCapture capture;
        EXPECT_LT(zk_open_serial(kNoSuchPort, 9600), 0);
        EXPECT_EQ(capture.finish(), "") << "nothing of the library on standard output";
    }
    EXPECT_EQ(got.lines, (std::vector<Line>{{ZK_MESSAGE_ERROR, kNoSuchPortLine}}));
    StdoutCapture capture;
    EXPECT_LT(zk_open_serial(kNoSuchPort, 9600), 0);
    EXPECT_EQ(capture.finish(), kNoSuchPortLine + "\n") << "back on standard output";
    EXPECT_EQ(got.lines.size(), 1u);
}

TEST(Messages, ALinePrintedInPiecesArrivesWhole)
{
    LoopbackPrinter printer;
    printer.set_status_answer({0x05});
    Collected got;
    CallbackScope scope(collect, &got);
    StdoutCapture capture;
    EXPECT_EQ(status_query(printer), ZK_OK);
    EXPECT_EQ(capture.finish(), "");
    EXPECT_EQ(got.lines, status_lines(0x05));
}

TEST(Messages, IgnoringThemSilencesTheLibrary)
{
    CallbackScope scope(zk_ignore_messages, nullptr);
    LoopbackPrinter printer;
    printer.set_status_answer({0x0A});
    StdoutCapture capture;
    EXPECT_EQ(status_query(printer), ZK_OK);
    EXPECT_LT(zk_open_serial(kNoSuchPort, 9600), 0);
    EXPECT_EQ(capture.finish(), "");
}

// Each thread's pieces make its own lines: two threads querying at once
// never mix their pieces into one line.
TEST(Messages, ThreadsKeepTheirOwnLines)
{
    LoopbackPrinter first, second;
    first.set_status_answer({0x01});
    second.set_status_answer({0xFE});
    Collected got;
    CallbackScope scope(collect, &got);
    constexpr int kRounds = 30;
    auto run = [](const LoopbackPrinter *p) {
        for (int i = 0; i < kRounds; ++i) EXPECT_EQ(status_query(*p), ZK_OK);
    };
    std::thread a(run, &first), b(run, &second);
    a.join();
    b.join();
    const std::vector<Line> one = status_lines(0x01), other = status_lines(0xFE);
    ASSERT_EQ(got.lines.size(), static_cast<size_t>(4 * kRounds));
    for (const Line &l : got.lines)
        EXPECT_TRUE(l == one[0] || l == one[1] || l == other[1]) << l.text;
}
