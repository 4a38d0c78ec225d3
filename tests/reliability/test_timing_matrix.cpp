// Every timing a network printer shows, against every way a C caller ends a
// job: write then close; write, drain, close; write then zk_close_job().
// The invariant in every cell: every byte arrives and success is reported,
// or a failure is reported with the count; never success with bytes
// missing; never a wait beyond the stated limits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fake_usb_printer.h"
#include "pty_pair.h"
#include "quiet_open.h"
#include "stdout_capture.h"
#include "timing_printer.h"
#include "zekora.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class Ending { close, drain_then_close, close_job };

const char *ending_name(Ending e)
{
    switch (e) {
    case Ending::close: return "write+close";
    case Ending::drain_then_close: return "write+drain+close";
    case Ending::close_job: return "write+close_job";
    }
    return "?";
}

struct Row {
    const char *name;
    std::vector<std::string> script;
    size_t size;
    // The printer takes everything: success is the only right answer.
    bool takes_all;
    // The printer throws away bytes its side acknowledged (a reset after
    // reading part): zk_drain() cannot see it, zk_close_job() must.
    bool discards_acknowledged = false;
    int io_timeout_ms = 30000;
    // How long the printer may take nothing: generous, never itself the
    // assertion; the slow printer gets the default of the programs (its
    // acknowledgements come in bursts with gaps of over 10 s).
    int limit_ms = 10000;
};

std::vector<uint8_t> make_job(size_t size)
{
    std::vector<uint8_t> job(size);
    for (size_t i = 0; i < size; ++i) job[i] = static_cast<uint8_t>('A' + i % 26);
    // A status request first, as receipts often begin: its answer is what
    // the printer sends while the job is still on its way.
    job[0] = 0x1B;
    job[1] = 0x76;
    return job;
}

struct Outcome {
    std::string cell;
    bool reported_success = false;
    bool reported_failure = false;
    uint64_t delivered = 0;
    double seconds = 0;
    zktest::Bytes received;
    bool printer_done = false;
};

Outcome run_cell(const Row &row, Ending ending)
{
    Outcome out;
    out.cell = std::string(row.name) + " / " + ending_name(ending);
    zktest::TimingPrinter printer(row.script);
    if (printer.port() == 0) return out;
    const std::vector<uint8_t> job = make_job(row.size);
    const int h = zk_connect_net_printer("127.0.0.1", printer.port(), row.io_timeout_ms);
    if (h <= 0) return out;
    const auto start = Clock::now();
    const int written = zk_write(h, job.data(), static_cast<int>(job.size()));
    if (written != static_cast<int>(job.size())) out.reported_failure = true;
    switch (ending) {
    case Ending::close:
        zk_close(h);
        break;
    case Ending::drain_then_close: {
        const int rc = zk_drain(h, row.limit_ms, &out.delivered);
        if (rc == ZK_OK && !out.reported_failure) out.reported_success = true;
        if (rc != ZK_OK) out.reported_failure = true;
        zk_close(h);
        break;
    }
    case Ending::close_job: {
        const int rc = zk_close_job(h, row.limit_ms, &out.delivered);
        if (rc == ZK_OK && !out.reported_failure) out.reported_success = true;
        if (rc != ZK_OK) out.reported_failure = true;
        break;
    }
    }
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // A printer that reads everything closes when our end arrives.
    out.printer_done = !printer.wait_event("closed", 1, row.takes_all ? 60000 : 2000).empty();
    out.received = printer.received();
    return out;
}

void check(const Row &row, Ending ending, const Outcome &o)
{
    SCOPED_TRACE(o.cell);
    const std::vector<uint8_t> job = make_job(row.size);
    const bool whole = o.received == zktest::Bytes(job.begin(), job.end());
    if (row.takes_all) {
        EXPECT_TRUE(o.printer_done);
        EXPECT_TRUE(whole) << o.received.size() << " of " << job.size() << " bytes arrived";
        EXPECT_FALSE(o.reported_failure);
        if (ending != Ending::close) {
            EXPECT_TRUE(o.reported_success);
            EXPECT_EQ(o.delivered, job.size());
        }
    } else {
        EXPECT_FALSE(whole);
        if (ending == Ending::close_job) {
            EXPECT_TRUE(o.reported_failure);
        }
        if (o.reported_failure) {
            EXPECT_LE(o.delivered, job.size());
            EXPECT_GE(o.delivered, o.received.size());
        }
    }
    // Never success with bytes missing (zk_drain vouches for what the
    // printer acknowledged only).
    if (o.reported_success && !(row.discards_acknowledged && ending == Ending::drain_then_close)) {
        EXPECT_TRUE(whole) << "success reported with " << o.received.size() << " of " << job.size() << " bytes";
    }
    // The stated limits: the row's limit without progress (the close's own, after
    // a send timed out: the connection's time-out), the 5 s wait for the
    // printer's end, and the time the printer needs to read the job.
    EXPECT_LT(o.seconds, 120.0);
}

const std::vector<Row> &rows()
{
    static const std::vector<Row> all = {
        {"answers at once", {"--answer", "0"}, 2 * 1024 * 1024, true},
        {"answers 20 ms late", {"--answer", "0.02"}, 2 * 1024 * 1024, true},
        {"answers 200 ms late", {"--answer", "0.2"}, 2 * 1024 * 1024, true},
        {"never answers", {"--answer", "never"}, 2 * 1024 * 1024, true},
        {"1 KB/s, small window, status byte every 200 ms",
         {"--rate", "1000", "--rcvbuf", "8192", "--unsolicited", "0.2"}, 30000, true, false, 30000, 120000},
        {"stalls 3 s, then resumes", {"--stall", "100000", "3"}, 1024 * 1024, true},
        {"ends its sending side early", {"--shut-early", "10"}, 1024 * 1024, true},
        {"reads 2000 bytes, then resets", {"--reset-after", "2000"}, 4096, false, true},
        {"never reads", {"--read-limit", "0", "--rcvbuf", "4096"}, 8 * 1024 * 1024, false, false, 1000},
    };
    return all;
}

void run_row(const Row &row)
{
    // The three endings of a row run side by side, each with a printer of
    // its own.
    const Ending endings[] = {Ending::close, Ending::drain_then_close, Ending::close_job};
    Outcome outcomes[3];
    std::vector<std::thread> cells;
    for (int i = 0; i < 3; ++i) cells.emplace_back([&, i] { outcomes[i] = run_cell(row, endings[i]); });
    for (std::thread &t : cells) t.join();
    for (int i = 0; i < 3; ++i) check(row, endings[i], outcomes[i]);
}

} // namespace

TEST(TimingMatrix, APrinterThatAnswersAtOnce) { run_row(rows()[0]); }
TEST(TimingMatrix, APrinterThatAnswers20msLate) { run_row(rows()[1]); }
TEST(TimingMatrix, APrinterThatAnswers200msLate) { run_row(rows()[2]); }
TEST(TimingMatrix, APrinterThatNeverAnswers) { run_row(rows()[3]); }
TEST(TimingMatrix, ASlowPrinterWithUnsolicitedStatusBytes) { run_row(rows()[4]); }
TEST(TimingMatrix, APrinterThatStallsAndResumes) { run_row(rows()[5]); }
TEST(TimingMatrix, APrinterThatEndsItsSideEarly) { run_row(rows()[6]); }
TEST(TimingMatrix, APrinterThatResetsAfterAcknowledging) { run_row(rows()[7]); }
TEST(TimingMatrix, APrinterThatNeverReads) { run_row(rows()[8]); }

// Twenty 2 MiB jobs in a row to printers answering at once, 20 and 200 ms
// late: every byte arrives each time.
TEST(TimingMatrix, TwentyCloseJobsInARowArriveWhole)
{
    for (const char *answer : {"0", "0.02", "0.2"}) {
        for (int run = 0; run < 20; ++run) {
            SCOPED_TRACE(std::string("answer ") + answer + ", run " + std::to_string(run));
            const Row row = {"", {"--answer", answer}, 2 * 1024 * 1024, true};
            const Outcome o = run_cell(row, Ending::close);
            check(row, Ending::close, o);
            if (HasFailure()) return;
        }
    }
}

TEST(TimingMatrix, CloseJobArguments)
{
    uint64_t delivered = 7;
    EXPECT_EQ(zk_close_job(12345, 1000, &delivered), ZK_ERR_PARAM);
    zktest::TimingPrinter printer({});
    ASSERT_NE(printer.port(), 0);
    const int h = zk_connect_net_printer("127.0.0.1", printer.port(), 3000);
    ASSERT_GT(h, 0);
    // A time-out below 1 leaves the handle open.
    EXPECT_EQ(zk_close_job(h, 0, &delivered), ZK_ERR_PARAM);
    const uint8_t byte = 0x0A;
    EXPECT_EQ(zk_write(h, &byte, 1), 1);
    EXPECT_EQ(zk_close_job(h, 1000, nullptr), ZK_OK);
    EXPECT_FALSE(zk_close(h));
    EXPECT_EQ(zk_close_job(h, 1000, &delivered), ZK_ERR_PARAM);
}

// A serial printer (a pseudo-terminal) that reads slowly, answers the
// status request late and sends a status byte of its own every 20 ms while
// the job is written and closed: every byte arrives and the end of the job
// says so.
TEST(TimingMatrixSerial, ASlowChattyPrinterGetsTheWholeJob)
{
    zktest::PtyPair pty;
    const int h = zktest::open_serial_quietly(pty.slave_path(), 115200);
    ASSERT_GT(h, 0);
    const std::vector<uint8_t> job = make_job(48 * 1024);
    std::atomic<bool> done{false};
    zktest::Bytes got;
    std::thread printer([&] {
        uint8_t last = 0;
        while (!done || got.size() < job.size()) {
            const zktest::Bytes piece = pty.read_master(1, 20);
            for (uint8_t b : piece) {
                if (last == 0x1B && b == 0x76) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    pty.write_master({0x00});
                }
                last = b;
            }
            got.insert(got.end(), piece.begin(), piece.end());
            pty.write_master({0x00}); // unsolicited
            if (done && piece.empty()) break;
        }
    });
    zktest::StdoutCapture quiet;
    EXPECT_EQ(zk_write(h, job.data(), static_cast<int>(job.size())), static_cast<int>(job.size()));
    uint64_t delivered = 0;
    EXPECT_EQ(zk_close_job(h, 10000, &delivered), ZK_OK);
    EXPECT_EQ(delivered, job.size());
    done = true;
    printer.join();
    EXPECT_EQ(got, zktest::Bytes(job.begin(), job.end()));
}

// A USB printer unplugged in the middle of a job: the write fails, and the
// end of the job reports the job lost even though the close itself works.
TEST(TimingMatrixUsb, APrinterGoneMidJobFailsTheEnd)
{
    zktest::FakeUsbBus bus({zktest::UsbDeviceDescription::printer()});
    const int h = zktest::open_usb_quietly();
    ASSERT_GT(h, 0);
    const std::vector<uint8_t> piece = make_job(4096);
    EXPECT_EQ(zk_write(h, piece.data(), static_cast<int>(piece.size())), static_cast<int>(piece.size()));
    bus.device(0).unplug_after_transfers(0);
    EXPECT_EQ(zk_write(h, piece.data(), static_cast<int>(piece.size())), ZK_ERR_WRITE);
    uint64_t delivered = 0;
    zktest::StdoutCapture quiet;
    EXPECT_EQ(zk_close_job(h, 1000, &delivered), ZK_ERR_WRITE);
    EXPECT_EQ(delivered, piece.size());
    EXPECT_FALSE(zk_close(h));
}

// The same printer plugged in throughout: the end of the job is a success.
TEST(TimingMatrixUsb, AWholeJobEndsInSuccess)
{
    zktest::FakeUsbBus bus({zktest::UsbDeviceDescription::printer()});
    const int h = zktest::open_usb_quietly();
    ASSERT_GT(h, 0);
    const std::vector<uint8_t> job = make_job(100000);
    EXPECT_EQ(zk_write(h, job.data(), static_cast<int>(job.size())), static_cast<int>(job.size()));
    uint64_t delivered = 0;
    zktest::StdoutCapture quiet;
    EXPECT_EQ(zk_close_job(h, 1000, &delivered), ZK_OK);
    EXPECT_EQ(delivered, job.size());
    EXPECT_EQ(bus.device(0).received(), zktest::Bytes(job.begin(), job.end()));
}
