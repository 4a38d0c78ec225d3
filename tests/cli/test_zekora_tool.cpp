// The zekora tool run as a user runs it, against a loopback TCP printer, a
// pseudo-terminal and the fake USB printer: the bytes that reach the
// printer, what goes to standard output and standard error, exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include <string>
#include <thread>
#include <vector>

#include "build_tree.h"
#include "fake_usb_printer.h"
#include "command_buffers.h"
#include "loopback_printer.h"
#include "picture_fixtures.h"
#include "pty_pair.h"
#include "running_program.h"

using clitest::Result;
using zktest::Bytes;
using zktest::FakeUsbBus;
using zktest::LoopbackPrinter;
using zktest::ScratchDir;
using zktest::UsbDeviceDescription;
using zktest::operator+;

namespace {

Result zekora(const std::vector<std::string> &args, const Bytes &input = {})
{
    std::vector<std::string> argv{"zekora"};
    argv.insert(argv.end(), args.begin(), args.end());
    return clitest::run_program(zktest::build_file("zekora"), argv, input);
}

std::string net_uri(const LoopbackPrinter &printer, const std::string &query = "")
{
    return "zekora://net/127.0.0.1:" + std::to_string(printer.port()) + query;
}

Bytes every_byte_value()
{
    Bytes b;
    for (int round = 0; round < 3; ++round)
        for (int v = 0; v < 256; ++v) b.push_back(static_cast<uint8_t>(v));
    return b;
}

// "你好, Zekora" in GBK, from an independent encoder.
const Bytes kHelloGbk = {0xC4, 0xE3, 0xBA, 0xC3, 0x2C, 0x20, 0x5A, 0x65, 0x6B, 0x6F, 0x72, 0x61};

// A 2 x 1 picture, black then white, as one ESC * band and as one row, each
// after ESC @.
Bytes black_white_bmp() { return zktest::bmp24_bytes(2, 1, [](int x, int) { return x == 0 ? zktest::Rgb{0, 0, 0} : zktest::Rgb{255, 255, 255}; }); }
const Bytes kBlackWhiteBand = {0x1B, 0x40, 0x1B, 0x63, 0x00, 0x1B, 0x2A, 0x21, 0x02, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0D};
const Bytes kBlackWhiteRow = {0x1B, 0x40, 0x1B, 0x2A, 0x01, 0x01, 0x00, 0x80, 0x0D, 0x0A};

} // namespace

TEST(ZekoraTool, ListShowsUsbPrinterCandidatesWithoutClaimingThem)
{
    {
        // No printer is a failure that says where it looked.
        FakeUsbBus empty;
        const Result r = zekora({"list"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "zekora: no USB printer found among this machine's USB devices (network and serial "
                         "printers are not listed: name them by URI, zekora://net/HOST or zekora://serial/PATH)\n");
    }
    UsbDeviceDescription class7 = UsbDeviceDescription::printer(0x0fe6, 0x811e);
    class7.device_class = 7;
    FakeUsbBus bus({UsbDeviceDescription::printer(), UsbDeviceDescription::hub(),
                    UsbDeviceDescription::vendor_specific(), class7});
    const Result r = zekora({"list"});
    const auto where = [&](size_t i) {
        const std::string node = bus.device(i).devnode(); // /dev/bus/usb/BBB/DDD
        return "bus " + node.substr(13, 3) + " device " + node.substr(17, 3);
    };
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "zekora://usb/1234:5678\t1234:5678\t" + where(0) + "\tprinter class\n" +
                         "zekora://usb/1234:5680\t1234:5680\t" + where(2) + "\n" +
                         "zekora://usb/0fe6:811e\t0fe6:811e\t" + where(3) + "\tprinter class\n");
    EXPECT_EQ(r.err, "");
    for (size_t i = 0; i < bus.size(); ++i) {
        EXPECT_EQ(bus.device(i).opens_seen(), 0) << i;
        EXPECT_EQ(bus.device(i).claim_count(), 0) << i;
        EXPECT_EQ(bus.device(i).detach_count(), 0) << i;
    }
}

TEST(ZekoraTool, StatusShowsTheFourFlagsInWords)
{
    struct Case {
        uint8_t answer;
        const char *out;
    };
    const Case cases[] = {
        {0x00, "paper: present\nprinting: no (idle)\nbuffer: not full\nerror: none\n"},
        {0x0F, "paper: out\nprinting: yes\nbuffer: full\nerror: yes\n"},
        {0x05, "paper: out\nprinting: no (idle)\nbuffer: full\nerror: none\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        UsbDeviceDescription d = UsbDeviceDescription::printer();
        d.status_answer = {c.answer};
        FakeUsbBus bus({d});
        const Result r = zekora({"status", "zekora://usb/1234:5678"});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, c.out);
        // The library's lines went to standard error, not into the results.
        EXPECT_NE(r.err.find("[DEBUG] zk_read返回值: 1\n"), std::string::npos) << r.err;
        EXPECT_EQ(bus.device(0).transfers(), (std::vector<Bytes>{{0x1B, 0x76}}));
    }
}

TEST(ZekoraTool, StatusWithoutAnAnswerSaysSo)
{
    LoopbackPrinter printer; // never answers
    for (const bool quiet : {false, true}) {
        std::vector<std::string> args{"status", net_uri(printer, "?timeout=300")};
        if (quiet) args.insert(args.begin(), "-q");
        const Result r = zekora(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "no answer\n");
        const std::string failure = "zekora: the printer gave no status answer (ZK_ERR_READ)\n";
        if (quiet)
            EXPECT_EQ(r.err, failure);
        else
            EXPECT_EQ(r.err, "[DEBUG] zk_read返回值: -5\n"
                             "[DEBUG] 打印机状态原始字节: 0x00 (二进制: 00000000)\n" + failure);
    }
}

TEST(ZekoraTool, SendPassesBytesUnchangedInOneWrite)
{
    const Bytes data = every_byte_value();
    ScratchDir dir;
    const std::string file = dir.write("job.bin", data);

    LoopbackPrinter printer;
    Result r = zekora({"send", net_uri(printer), file});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(printer.wait_for_bytes(data.size()));
    EXPECT_EQ(printer.received(), data);

    LoopbackPrinter from_stdin;
    r = zekora({"send", net_uri(from_stdin)}, data);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ASSERT_TRUE(from_stdin.wait_for_bytes(data.size()));
    EXPECT_EQ(from_stdin.received(), data);

    FakeUsbBus bus({UsbDeviceDescription::printer()});
    r = zekora({"-q", "send", "zekora://usb", file});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(bus.device(0).transfers(), (std::vector<Bytes>{data}));

}

TEST(ZekoraTool, SerialPortsCarryBytesAndStatus)
{
    ScratchDir dir;
    const Bytes data = every_byte_value();
    const std::string file = dir.write("job.bin", data);
    {
        // A pseudo-terminal has no transmit queue: the drain before the
        // close's flush returns at once, and the flush can drop bytes the
        // test has not read yet (on a real port they have left the wire).
        // So the test reads while the tool runs, and what arrives must be
        // the file's bytes from the first on.
        zktest::PtyPair pty;
        Bytes received;
        std::thread reader([&] { received = pty.read_master(data.size(), 3000); });
        const Result r = zekora({"send", "zekora://serial" + pty.slave_path() + "?baud=115200", file});
        reader.join();
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "");
        ASSERT_GE(received.size(), 256u);
        EXPECT_EQ(received, Bytes(data.begin(), data.begin() + static_cast<long>(received.size())));
        // The port's open and close lines are the library's: on stderr.
        EXPECT_NE(r.err.find("串口设备 " + pty.slave_path() + " 已成功打开，波特率: 115200\n"), std::string::npos)
            << r.err;
    }
    {
        zktest::PtyPair pty;
        std::thread printer([&] {
            if (pty.read_master(2) == Bytes{0x1B, 0x76}) pty.write_master({0x02});
        });
        const Result r = zekora({"-q", "status", "zekora://serial" + pty.slave_path()});
        printer.join();
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "paper: present\nprinting: yes\nbuffer: not full\nerror: none\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST(ZekoraTool, PrintSendsTextThroughGbkAndPicturesAsBandsOrRows)
{
    ScratchDir dir;
    const std::string text = dir.write("hello.txt", zktest::bytes_of("你好, Zekora"));
    const std::string text_nl = dir.write("hello-nl.txt", zktest::bytes_of("你好, Zekora\n"));
    const std::string picture = dir.write("bw.bmp", black_white_bmp());
    const std::string grey = dir.write("grey.bmp", zktest::solid_bmp(1, 1, 150, 150, 150));
    const Bytes lf = {0x0A};
    const Bytes cut = {0x1B, 0x69};
    const Bytes grey_white = {0x1B, 0x40, 0x1B, 0x63, 0x00, 0x1B, 0x2A, 0x21, 0x01, 0x00, 0x00, 0x00, 0x00, 0x0D};
    const Bytes grey_dark = {0x1B, 0x40, 0x1B, 0x63, 0x00, 0x1B, 0x2A, 0x21, 0x01, 0x00, 0x80, 0x00, 0x00, 0x0D};

    struct Case {
        std::vector<std::string> args; // after the URI
        Bytes expected;
    };
    const std::vector<Case> cases = {
        {{text}, kHelloGbk + lf},
        {{text_nl}, kHelloGbk + lf},
        {{picture}, kBlackWhiteBand},
        {{"--rows", picture}, kBlackWhiteRow},
        {{grey}, grey_white},
        {{"--threshold", "200", grey}, grey_dark},
        {{"--threshold=151", grey}, grey_dark},
        {{text, picture, "--cut"}, kHelloGbk + lf + kBlackWhiteBand + cut},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        LoopbackPrinter printer;
        std::vector<std::string> args{"-q", "print", net_uri(printer)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = zekora(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        ASSERT_TRUE(printer.wait_for_bytes(c.expected.size()));
        EXPECT_TRUE(printer.wait_for_disconnect());
        EXPECT_EQ(printer.received(), c.expected);
    }
}

// Pictures through the library's picture pipeline: what the tool sends is
// 1B 40 and what the pipeline queues for the same file and options.
TEST(ZekoraTool, PicturesAreDitheredFittedToThePaperAndSentAsBandsOrRaster)
{
    ScratchDir dir;
    const Bytes wide_bmp = zktest::bmp24_bytes(1000, 30, [](int x, int y) {
        const uint8_t v = static_cast<uint8_t>((x * 7 + y * 13) % 256);
        return zktest::Rgb{v, v, v};
    });
    const std::string wide = dir.write("wide.bmp", wide_bmp);
    const auto pipeline = [&](int dither, int width, int layout) {
        zk_picture_options o;
        zk_picture_options_init(&o);
        o.dither = dither;
        o.width = width;
        o.layout = layout;
        zktest::UniqueCommandBuffer b(zk_create_command_buffer(0));
        EXPECT_EQ(zk_cmd_picture_memory(b.get(), wide_bmp.data(), wide_bmp.size(), &o), ZK_OK);
        return Bytes{0x1B, 0x40} + zktest::bytes_in(b.get());
    };
    struct Case {
        std::vector<std::string> options;
        Bytes expected;
    };
    const std::vector<Case> cases = {
        {{}, pipeline(ZK_DITHER_THRESHOLD, 576, ZK_LAYOUT_BANDS)},
        {{"--paper", "58"}, pipeline(ZK_DITHER_THRESHOLD, 384, ZK_LAYOUT_BANDS)},
        {{"--width", "200", "--dither", "atkinson"}, pipeline(ZK_DITHER_ATKINSON, 200, ZK_LAYOUT_BANDS)},
        {{"--dither", "floyd-steinberg", "--raster"}, pipeline(ZK_DITHER_FLOYD_STEINBERG, 576, ZK_LAYOUT_RASTER)},
        {{"--dither=ordered", "--paper=80", "--raster"}, pipeline(ZK_DITHER_ORDERED, 576, ZK_LAYOUT_RASTER)},
    };
    // The default fits the 80 mm paper: bands of 576 columns.
    ASSERT_EQ(Bytes(cases[0].expected.begin() + 5, cases[0].expected.begin() + 10),
              (Bytes{0x1B, 0x2A, 0x21, 576 & 0xFF, 576 >> 8}));
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        LoopbackPrinter printer;
        std::vector<std::string> args{"print", net_uri(printer), wide};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = zekora(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, ""); // no terminal: no bar, and the pipeline prints nothing
        EXPECT_TRUE(printer.wait_for_disconnect());
        EXPECT_EQ(printer.received(), c.expected);
    }

    // -v: one line for each block of rows sent.
    const std::string tall = dir.write("tall.bmp", zktest::solid_bmp(8, 500, 0, 0, 0));
    LoopbackPrinter printer;
    const Result r = zekora({"-v", "print", net_uri(printer), tall});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "zekora: " + tall + ": rows 0-239 of 500 sent\nzekora: " + tall +
                         ": rows 240-479 of 500 sent\nzekora: " + tall + ": rows 480-499 of 500 sent\n");
}

// A picture that cannot be converted stops the label before anything is
// sent; an empty text file prints nothing and is no failure.
TEST(ZekoraTool, NothingIsSentForAnUnconvertiblePictureOrAnEmptyFile)
{
    ScratchDir dir;
    Bytes damaged = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    damaged.resize(64, 0x55);
    const std::string picture = dir.write("damaged.png", damaged);
    const std::string empty = dir.write("empty.txt", Bytes{});
    LoopbackPrinter printer;
    Result r = zekora({"label", net_uri(printer), picture, "--size", "40x30"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "zekora: cannot convert the picture " + picture +
                         " (ZK_ERR_RESOURCE): the picture in memory: damaged or cut short (corrupt PNG: chunk longer "
                         "than the file)\n");
    r = zekora({"-q", "print", net_uri(printer), empty});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(printer.wait_for_disconnect());
    EXPECT_EQ(printer.received(), Bytes{});
}

// Every file is read and its text checked before anything is sent: a job
// goes out whole or not at all. --lossy prints what GBK lacks as "?" and
// counts it.
TEST(ZekoraTool, AJobGoesOutWholeOrNotAtAll)
{
    ScratchDir dir;
    const std::string picture = dir.write("bw.bmp", black_white_bmp());
    const std::string order = dir.write("order.txt", zktest::bytes_of("你好, Zekora\n"));
    const std::string broken = dir.write("broken.txt", zktest::bytes_of("fine\nsnow \xE2\x98\x83 and \xF0\x9F\x98\x80\n"));
    {
        LoopbackPrinter printer;
        const Result r = zekora({"print", net_uri(printer), picture, broken});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(broken + " line 2: not UTF-8 text that GBK can represent; nothing was sent"),
                  std::string::npos)
            << r.err;
        // A later job is the printer's first connection: the refused one never connected.
        const std::string marker = dir.write("marker.bin", zktest::bytes_of("after"));
        EXPECT_EQ(zekora({"-q", "send", net_uri(printer), marker}).exit_code, 0);
        ASSERT_TRUE(printer.wait_for_bytes(5));
        EXPECT_TRUE(printer.wait_for_disconnect());
        EXPECT_EQ(printer.connections(), 1);
        EXPECT_EQ(printer.received(), zktest::bytes_of("after"));
    }
    {
        LoopbackPrinter printer;
        const Result r = zekora({"-q", "print", net_uri(printer), picture, order});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const Bytes both = kBlackWhiteBand + kHelloGbk + Bytes{0x0A};
        ASSERT_TRUE(printer.wait_for_bytes(both.size()));
        EXPECT_TRUE(printer.wait_for_disconnect());
        EXPECT_EQ(printer.received(), both);
    }
    {
        LoopbackPrinter printer;
        const Result r = zekora({"print", net_uri(printer), broken, "--lossy"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "zekora: " + broken + ": 2 characters printed as \"?\"\n");
        const Bytes lossy = zktest::bytes_of("fine\nsnow ? and ?\n");
        ASSERT_TRUE(printer.wait_for_bytes(lossy.size()));
        EXPECT_TRUE(printer.wait_for_disconnect());
        EXPECT_EQ(printer.received(), lossy);
    }
}

TEST(ZekoraTool, LabelPictureDithered)
{
    ScratchDir dir;
    const Bytes grey_bmp = zktest::solid_bmp(4, 2, 128, 128, 128);
    const std::string grey = dir.write("grey.bmp", grey_bmp);
    LoopbackPrinter printer;
    const Result r = zekora({"label", net_uri(printer), grey, "--size", "40x30", "--dither", "ordered"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(printer.wait_for_disconnect());
    // The ordered dither of grey 128: dots on half of the matrix, 0 bits.
    // Matrix rows 0 32 8 40 and 48 16 56 24: dots where M >= 32, then four
    // padding bits of 1.
    const uint8_t row0 = 0xAF, row1 = 0x5F;
    const Bytes expected = zktest::bytes_of("SIZE 40 mm,30 mm\r\nGAP 2 mm,0 mm\r\nCLS\r\nBITMAP 0,0,1,2,0,") +
                           Bytes{row0, row1} + zktest::bytes_of("PRINT 1,1\r\n");
    EXPECT_EQ(printer.received(), expected);
}

TEST(ZekoraTool, PictureProgressGoesToStandardErrorUnlessQuiet)
{
    ScratchDir dir;
    const std::string picture = dir.write("bw.bmp", black_white_bmp());
    FakeUsbBus bus({UsbDeviceDescription::printer()});
    Result r = zekora({"print", "zekora://usb", picture});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("开始搜索USB打印机设备...\n", 0), 0u) << r.err;
    EXPECT_EQ(bus.device(0).received(), kBlackWhiteBand);

    r = zekora({"print", "-q", "zekora://usb", picture});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST(ZekoraTool, LabelSendsATsplPage)
{
    ScratchDir dir;
    const std::string dot = dir.write("dot.bmp", zktest::solid_bmp(1, 1, 0, 0, 0));
    struct Case {
        std::vector<std::string> options;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"--size", "40x30"}, "SIZE 40 mm,30 mm\r\nGAP 2 mm,0 mm\r\nCLS\r\nBITMAP 0,0,1,1,0,7F\r\nPRINT 1,1\r\n"},
        {{"--size=58x40", "--gap", "0"}, "SIZE 58 mm,40 mm\r\nGAP 0 mm,0 mm\r\nCLS\r\nBITMAP 0,0,1,1,0,7F\r\nPRINT 1,1\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        LoopbackPrinter printer;
        std::vector<std::string> args{"label", net_uri(printer), dot};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = zekora(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(printer.wait_for_disconnect());
        EXPECT_EQ(printer.received(), zktest::bytes_of(c.expected));
    }
}

// The virtual printer shows what a person would get: its transcript
// decodes each connection, and it draws the receipt and the label.
TEST(ZekoraTool, ReceiptAndLabelOnTheVirtualPrinter)
{
    ScratchDir dir;
    const std::string text = dir.write("hello.txt", zktest::bytes_of("你好, Zekora\n"));
    const std::string picture = dir.write("bw.bmp", black_white_bmp());
    const std::string out = dir.file("vp");
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    clitest::RunningProgram vp(zktest::build_file("zekora-virtual-printer"),
                               {"zekora-virtual-printer", "--profile", "zekora", "--tcp", "127.0.0.1:0", "--jobs", "2", "--out", out});
    std::string port;
    for (int i = 0; i < 500 && port.empty(); ++i) {
        const std::string said = vp.out_so_far();
        const size_t at = said.find("listening on 127.0.0.1:");
        const size_t end = at == std::string::npos ? at : said.find('\n', at);
        if (end != std::string::npos) port = said.substr(at + 23, end - at - 23);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(port.empty()) << vp.err_so_far();
    const std::string uri = "zekora://net/127.0.0.1:" + port;

    Result r = zekora({"-q", "print", uri, text, picture, "--cut"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    r = zekora({"-q", "label", uri, picture, "--size", "40x30"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const Result printer = vp.finish(10000);
    EXPECT_EQ(printer.exit_code, 0) << printer.err;

    std::ifstream file(out + "/transcript.txt");
    const std::string transcript((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (const char *seen : {"# connection 1:", "# dialect: ESC/POS", "text \"你好, Zekora\"", "24-dot band, 2 columns",
                             "cut (full)", "# receipt-0001.png", "# connection 2:", "# dialect: TSPL",
                             "SIZE 40 mm,30 mm", "BITMAP hexadecimal, 8x1 dots at 0,0", "PRINT 1,1",
                             "# label-0001.png"})
        EXPECT_NE(transcript.find(seen), std::string::npos) << seen << "\n" << transcript;
    struct stat st {};
    EXPECT_EQ(stat((out + "/receipt-0001.png").c_str(), &st), 0);
    EXPECT_EQ(stat((out + "/label-0001.png").c_str(), &st), 0);
}

TEST(ZekoraTool, FailuresSayWhatFailedWithTheResultName)
{
    ScratchDir dir;
    const std::string text = dir.write("a.txt", zktest::bytes_of("a\n"));
    const std::string emoji = dir.write("emoji.txt", zktest::bytes_of("smile \xF0\x9F\x98\x80\n"));
    const std::string binary = dir.write("blob.bin", Bytes{'a', 0, 'b'});
    const std::string missing = dir.file("missing.txt");
    const std::string refused = "zekora://net/127.0.0.1:" + std::to_string(clitest::refusing_port());
    LoopbackPrinter printer;
    FakeUsbBus no_printer;

    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        // The library's reason says why.
        {{"send", refused, text},
         "zekora: cannot connect to 127.0.0.1:" + refused.substr(23) + ": connection refused (ZK_ERR_OPEN)\n"},
        {{"status", "zekora://usb"}, "zekora: cannot open a USB printer: no USB device found (ZK_ERR_OPEN)\n"},
        {{"send", "zekora://usb/1234:5678", text},
         "zekora: cannot open the USB printer 1234:5678: no USB device 1234:5678 (ZK_ERR_OPEN)\n"},
        {{"send", "zekora://usb?index=2", text}, "zekora: cannot open USB printer number 2 (ZK_ERR_OPEN)\n"},
        {{"send", "zekora://serial/dev/null", text},
         "zekora: cannot open serial port /dev/null: not a serial port (not a terminal device) (ZK_ERR_OPEN)\n"},
        {{"send", "zekora://serial/dev/ttyNOSUCH0", text},
         "zekora: cannot open serial port /dev/ttyNOSUCH0: No such file or directory (ZK_ERR_OPEN)\n"},
        {{"send", net_uri(printer), missing}, "zekora: cannot read " + missing + ": No such file or directory\n"},
        {{"print", net_uri(printer), missing}, "zekora: cannot read " + missing + ": No such file or directory\n"},
        {{"print", net_uri(printer), emoji},
         "zekora: " + emoji + " line 1: not UTF-8 text that GBK can represent; nothing was sent (--lossy prints "
         "such characters as \"?\") (ZK_ERR_RESOURCE)\n"},
        {{"print", net_uri(printer), binary},
         "zekora: " + binary + " is neither a picture nor a text file (ZK_ERR_PARAM)\n"},
        {{"label", net_uri(printer), text, "--size", "40x30"},
         "zekora: " + text + " is not a picture file (ZK_ERR_PARAM)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> args{"-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = zekora(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    // None of them sent a byte: a later job is all the printer got.
    const std::string marker = dir.write("marker.bin", zktest::bytes_of("after"));
    EXPECT_EQ(zekora({"-q", "send", net_uri(printer), marker}).exit_code, 0);
    ASSERT_TRUE(printer.wait_for_bytes(5));
    EXPECT_TRUE(printer.wait_for_disconnect());
    EXPECT_EQ(printer.received(), zktest::bytes_of("after"));
}

TEST(ZekoraTool, AWriteThatFailsMidwayIsAFailure)
{
    ScratchDir dir;
    const std::string file = dir.write("job.bin", every_byte_value());
    FakeUsbBus bus({UsbDeviceDescription::printer()});
    bus.device(0).unplug();
    const Result r = zekora({"-q", "send", "zekora://usb", file});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "zekora: sending failed: the printer took 0 of 768 bytes (ZK_ERR_WRITE): sending 768 bytes to "
                     "the printer of handle 1 failed\n");
}

TEST(ZekoraTool, UsageErrorsExitWithTwoAndOneLine)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"status"},
        {"status", "zekora://usb", "extra"},
        {"send"},
        {"send", "zekora://net/127.0.0.1:9100?timeout=x"},
        {"send", "zekora://admin:s3cret@net/127.0.0.1"},
        {"send", "zekora://net/admin:pa?s3cret@127.0.0.1"},
        {"send", "zekora://net/admin:p#s3cret@127.0.0.1"},
        {"send", "zekora://admin:pa/s3cret@127.0.0.1"},
        {"status", "zekora://serial/admin:s3cret@dev/ttyS0"},
        {"print", "zekora://usb"},
        {"print", "zekora://usb", "a.txt", "--threshold", "0"},
        {"print", "zekora://usb", "a.txt", "--threshold"},
        {"print", "zekora://usb", "a.txt", "--size", "40x30"},
        {"label", "zekora://usb", "a.bmp"},
        {"label", "zekora://usb", "a.bmp", "--size", "40"},
        {"label", "zekora://usb", "a.bmp", "--size", "0x30"},
        {"label", "zekora://usb", "a.bmp", "--size", "40x30", "--gap", "-1"},
        {"label", "zekora://usb", "a.bmp", "--size", "40x30", "--cut"},
        {"send", "zekora://usb", "--rows"},
        {"print", "zekora://usb", "a.bmp", "--dither", "halftone"},
        {"print", "zekora://usb", "a.bmp", "--dither"},
        {"print", "zekora://usb", "a.bmp", "--width", "0"},
        {"print", "zekora://usb", "a.bmp", "--width", "16385"},
        {"print", "zekora://usb", "a.bmp", "--paper", "60"},
        {"print", "zekora://usb", "a.bmp", "--paper", "58", "--width", "300"},
        {"print", "zekora://usb", "a.bmp", "--rows", "--dither", "atkinson"},
        {"print", "zekora://usb", "a.bmp", "--rows", "--raster"},
        {"label", "zekora://usb", "a.bmp", "--size", "40x30", "--raster"},
        {"label", "zekora://usb", "a.bmp", "--size", "40x30", "--width", "100"},
        {"status", "zekora://usb", "--dither", "ordered"},
        {"list", "extra"},
        {"list", "--frobnicate"},
    };
    for (const auto &args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const Result r = zekora(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("zekora: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
    }
}

TEST(ZekoraTool, HelpAndVersion)
{
    Result r = zekora({"--help"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.rfind("Usage: zekora ", 0), 0u);
    for (const char *word : {"list", "status URI", "send URI [FILE]", "print URI FILE...", "label URI FILE --size WxH"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    r = zekora({"--version"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.rfind("zekora ", 0), 0u);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
}
