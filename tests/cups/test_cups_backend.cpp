// The CUPS backend run as cupsd runs it, without cupsd: device discovery,
// jobs from a file (with copies) and from standard input, the pieces a USB
// printer receives, paper status, exit codes, and a cancelled job.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "build_tree.h"
#include "fake_usb_printer.h"
#include "loopback_printer.h"
#include "picture_fixtures.h"
#include "running_program.h"

using clitest::Result;
using zktest::Bytes;
using zktest::FakeUsbBus;
using zktest::LoopbackPrinter;
using zktest::ScratchDir;
using zktest::UsbDeviceDescription;
using zktest::operator+;

namespace {

// Exit codes of <cups/backend.h>, written out as CUPS documents them.
constexpr int kOk = 0, kFailed = 1, kStop = 4, kCancel = 5, kRetry = 6;

std::string backend() { return zktest::build_file("zekora-cups-backend"); }

// argv as cupsd builds it: the URI (without password) as argv[0], job id,
// user, title, copies, options and, for raw queues, the spool file.
std::vector<std::string> job_args(const std::string &copies, const std::string &file = "")
{
    std::vector<std::string> argv{"zekora", "42", "alice", "receipt", copies, "job-uuid=urn:uuid:1"};
    if (!file.empty()) argv.push_back(file);
    return argv;
}

Result run_job(const std::string &uri, const std::vector<std::string> &argv, const Bytes &input = {})
{
    return clitest::run_program(backend(), argv, input, {"DEVICE_URI=" + uri});
}

Bytes pattern(size_t size)
{
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>((i * 7 + i / 256) & 0xFF);
    return b;
}

bool has_line(const std::string &text, const std::string &line)
{
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

std::string net_uri(const LoopbackPrinter &printer) { return "zekora://net/127.0.0.1:" + std::to_string(printer.port()); }

} // namespace

TEST(CupsBackend, DiscoveryListsUsbPrintersAndTheHandTypedKinds)
{
    const std::string typed = "network zekora \"Unknown\" \"Zekora network printer\"\n"
                              "serial zekora \"Unknown\" \"Zekora serial printer\"\n";
    {
        FakeUsbBus empty;
        const Result r = clitest::run_program(backend(), {"zekora"});
        EXPECT_EQ(r.exit_code, kOk);
        EXPECT_EQ(r.out, typed);
    }
    FakeUsbBus bus({UsbDeviceDescription::hub(), UsbDeviceDescription::printer(0x0fe6, 0x811e)});
    const Result r = clitest::run_program(backend(), {"zekora"});
    const std::string node = bus.device(1).devnode();
    EXPECT_EQ(r.exit_code, kOk);
    EXPECT_EQ(r.out, "direct zekora://usb/0fe6:811e \"Unknown\" \"Zekora USB printer 0fe6:811e (bus " +
                         node.substr(13, 3) + " device " + node.substr(17, 3) +
                         ")\" \"MFG:Unknown;MDL:USB 0fe6-811e;CLS:PRINTER;\" \"\"\n" + typed);
    EXPECT_EQ(bus.device(1).opens_seen(), 0);
    EXPECT_EQ(bus.device(1).claim_count(), 0);
}

TEST(CupsBackend, AJobFileIsSentUnchangedOncePerCopy)
{
    ScratchDir dir;
    const Bytes data = pattern(10000);
    const std::string file = dir.write("d00042-001", data);

    LoopbackPrinter printer;
    const Result r = run_job(net_uri(printer), job_args("3", file));
    EXPECT_EQ(r.exit_code, kOk) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(has_line(r.err, "STATE: +connecting-to-device")) << r.err;
    EXPECT_TRUE(has_line(r.err, "STATE: -connecting-to-device")) << r.err;
    EXPECT_TRUE(has_line(r.err, "INFO: Ready to print.")) << r.err;
    EXPECT_TRUE(printer.wait_for_disconnect());
    EXPECT_EQ(printer.connections(), 1);
    EXPECT_EQ(printer.received(), data + data + data);
}

TEST(CupsBackend, DataOnStandardInputIsSentOnce)
{
    // With filters in front, cupsd passes no file and the filters made the
    // copies; the URI may come as argv[0] alone.
    const Bytes data = pattern(5000);
    LoopbackPrinter printer;
    std::vector<std::string> argv = job_args("2");
    argv[0] = net_uri(printer);
    const Result r = clitest::run_program(backend(), argv, data, {}, {"DEVICE_URI"});
    EXPECT_EQ(r.exit_code, kOk) << r.err;
    EXPECT_TRUE(printer.wait_for_disconnect());
    EXPECT_EQ(printer.received(), data);
}

TEST(CupsBackend, UsbJobsGoInPiecesAfterAStatusQuery)
{
    ScratchDir dir;
    const Bytes data = pattern(10000);
    const std::string file = dir.write("job", data);
    struct Case {
        uint8_t answer;
        const char *paper_state;
        int marker_level;
    };
    const Case cases[] = {{0x00, "STATE: -media-empty-error", -3}, {0x01, "STATE: +media-empty-error", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        UsbDeviceDescription d = UsbDeviceDescription::printer();
        d.status_answer = {c.answer};
        FakeUsbBus bus({d});
        const Result r = run_job("zekora://usb/1234:5678", job_args("1", file));
        EXPECT_EQ(r.exit_code, kOk) << r.err;
        EXPECT_TRUE(has_line(r.err, c.paper_state)) << r.err;
        EXPECT_TRUE(has_line(r.err, "ATTR: marker-colors=none marker-names=Paper marker-types=other marker-levels=" +
                                        std::to_string(c.marker_level)))
            << r.err;
        const std::vector<Bytes> transfers = bus.device(0).transfers();
        ASSERT_EQ(transfers.size(), 4u);
        EXPECT_EQ(transfers[0], (Bytes{0x1B, 0x76}));
        EXPECT_EQ(transfers[1].size(), 4096u);
        EXPECT_EQ(transfers[2].size(), 4096u);
        EXPECT_EQ(transfers[1] + transfers[2] + transfers[3], data);
    }
}

TEST(CupsBackend, ExitCodesTellCupsWhatToDoWithTheJob)
{
    ScratchDir dir;
    const std::string file = dir.write("job", pattern(100));
    const std::string refused = "zekora://net/127.0.0.1:" + std::to_string(clitest::refusing_port());
    FakeUsbBus no_printer;
    struct Case {
        std::string uri;
        std::vector<std::string> argv;
        int exit_code;
        std::string line; // one line of standard error
    };
    const std::vector<Case> cases = {
        // The printer may come back: the job waits.
        {refused, job_args("1", file), kRetry,
         "INFO: cannot connect to 127.0.0.1:" + refused.substr(23) + ": connection refused (ZK_ERR_OPEN); will try "
         "again later."},
        {"zekora://usb", job_args("1", file), kRetry,
         "INFO: cannot open a USB printer: no USB device found (ZK_ERR_OPEN); will try again later."},
        {"zekora://serial/dev/ttyNOSUCH0", job_args("1", file), kRetry,
         "INFO: cannot open serial port /dev/ttyNOSUCH0: No such file or directory (ZK_ERR_OPEN); will try again "
         "later."},
        // URIs that can never work stop the queue.
        {"zekora://net/127.0.0.1:99999", job_args("1", file), kStop,
         "ERROR: Bad printer URI zekora://net/127.0.0.1:99999: port \"99999\": not a number from 1 to 65535"},
        {"zekora://admin:s3cret@net/127.0.0.1", job_args("1", file), kStop,
         "ERROR: Bad printer URI zekora://net/127.0.0.1: user name or password: not supported in a printer URI"},
        {"zekora://net/admin:pa?s3cret@127.0.0.1", job_args("1", file), kStop,
         "ERROR: Bad printer URI zekora://net/127.0.0.1: user name or password: not supported in a printer URI"},
        {"zekora://net/admin:p#s3cret@127.0.0.1", job_args("1", file), kStop,
         "ERROR: Bad printer URI zekora://net/127.0.0.1: user name or password: not supported in a printer URI"},
        {"zekora://admin:pa/s3cret@127.0.0.1", job_args("1", file), kStop,
         "ERROR: Bad printer URI zekora://127.0.0.1: user name or password: not supported in a printer URI"},
        {"zekora://serial/dev/shm", job_args("1", file), kStop,
         "ERROR: cannot open serial port /dev/shm: not a character device (ZK_ERR_OPEN)"},
        {"zekora://serial/dev/null", job_args("1", file), kStop,
         "ERROR: cannot open serial port /dev/null: not a serial port (not a terminal device) (ZK_ERR_OPEN)"},
        // A job that cannot be read fails.
        {refused, job_args("1", dir.file("missing")), kFailed,
         "ERROR: Cannot open the print file: No such file or directory"},
        {refused, {"zekora", "1", "2"}, kFailed, "Usage: zekora job-id user title copies options [file]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uri);
        const Result r = run_job(c.uri, c.argv);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_TRUE(has_line(r.err, c.line)) << r.err;
        EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
    }
}

// A job the printer took part of is not sent again by itself: that would
// print the part twice. With zekora-retry-partial it is; a job the printer
// took none of always is.
TEST(CupsBackend, AJobThatBreaksMidwayIsNotTriedAgainUnlessAsked)
{
    ScratchDir dir;
    const std::string file = dir.write("job", pattern(10000));
    const struct {
        std::string options;
        int exit_code;
        std::string line;
    } cases[] = {
        {"job-uuid=urn:uuid:1", kCancel,
         "ERROR: The printer took 4096 of 10000 bytes (ZK_ERR_WRITE); the job is not sent again, which would print "
         "that part twice (the job option zekora-retry-partial=true allows it)."},
        {"job-uuid=urn:uuid:1 zekora-retry-partial=true", kRetry,
         "ERROR: The printer took 4096 of 10000 bytes (ZK_ERR_WRITE); will try again later, as zekora-retry-partial "
         "asks."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options);
        UsbDeviceDescription d = UsbDeviceDescription::printer();
        d.status_answer = {0x00};
        FakeUsbBus bus({d});
        bus.device(0).unplug_after_transfers(2); // the status query and one piece
        std::vector<std::string> argv = job_args("1", file);
        argv[5] = c.options;
        const Result r = run_job("zekora://usb", argv);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_TRUE(has_line(r.err, c.line)) << r.err;
    }
    UsbDeviceDescription d = UsbDeviceDescription::printer();
    d.status_answer = {0x00};
    FakeUsbBus bus({d});
    bus.device(0).unplug_after_transfers(1); // the status query only
    const Result r = run_job("zekora://usb", job_args("1", file));
    EXPECT_EQ(r.exit_code, kRetry);
    EXPECT_TRUE(has_line(r.err, "ERROR: The printer took none of the 10000 bytes (ZK_ERR_WRITE); will try again later."))
        << r.err;
}

TEST(CupsBackend, SigtermEndsTheJobCleanlyBetweenPieces)
{
    LoopbackPrinter printer;
    clitest::RunningProgram job(backend(), job_args("1"), {"DEVICE_URI=" + net_uri(printer)});
    ASSERT_TRUE(job.started());
    const Bytes first = pattern(3000);
    job.write_stdin(first);
    ASSERT_TRUE(printer.wait_for_bytes(first.size()));
    job.send_signal(SIGTERM); // the backend now waits for more input
    // Standard input stays open until the backend has ended the job by itself.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (job.err_so_far().find("INFO: Job canceled") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const Result r = job.finish();
    EXPECT_EQ(r.exit_code, kOk) << r.err;
    EXPECT_TRUE(has_line(r.err, "INFO: Job canceled after 3000 bytes.")) << r.err;
    EXPECT_TRUE(printer.wait_for_disconnect());
    EXPECT_EQ(printer.received(), first);
}

TEST(CupsBackend, SigtermEndsAWriteThePrinterDoesNotTake)
{
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer runs a signal's handler only once the interrupted call
    // is back in its own code; a send the kernel keeps waiting for room can
    // leave SIGTERM and the grace alarm pending for good. The other builds
    // check this.
    GTEST_SKIP() << "signal handlers are deferred under ThreadSanitizer";
#endif
    // A network printer that accepts the connection and then reads nothing:
    // the backend's send waits for room that never comes.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    const int small = 4096;
    setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    getsockname(listener, reinterpret_cast<sockaddr *>(&address), &len);
    const std::string uri = "zekora://net/127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    clitest::RunningProgram job(backend(), job_args("1"), {"DEVICE_URI=" + uri});
    ASSERT_TRUE(job.started());
    std::thread feeder([&] { job.write_stdin(pattern(16 << 20)); }); // ends when the backend does
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (job.err_so_far().find("INFO: Sending data to printer.") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the send is stuck by now
    job.send_signal(SIGTERM);
    while (job.err_so_far().find("INFO: Job canceled") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    feeder.join();
    const Result r = job.finish();
    close(listener);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, kOk) << r.err;
    // Either the blocked write gave up on the signal, or the grace period
    // ended it.
    EXPECT_NE(r.err.find("\nINFO: Job canceled"), std::string::npos) << r.err;
}
