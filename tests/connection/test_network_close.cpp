// The end of a network job: zk_close() ends the connection in order, so a
// status answer nobody read cannot reset it and throw away what is still
// queued, and zk_drain() tells whether the printer took every byte.
// The printers here are played by a thread on a loopback socket with a
// small receive buffer, so that a printer that reads slowly or stops
// reading holds our bytes in our own queue, as a real printer's small
// buffer does.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "loopback_listener.h"
#include "stdout_capture.h"
#include "zekora.h"

namespace {

using Clock = std::chrono::steady_clock;

// One connection's printer: answers each 1B 76 with one status byte, reads
// `chunk` bytes at a time with a pause after each, stops reading for good
// after `read_limit` bytes (when set), or closes as soon as it accepts.
class TestPrinter {
public:
    struct Behaviour {
        size_t chunk = 65536;
        int pause_us = 0;
        size_t read_limit = 0; // 0: read everything
        bool close_at_once = false;
    };

    explicit TestPrinter(Behaviour b) : b_(b)
    {
        listener_ = zktest::listen_on_loopback(1, port_);
        // A small receive buffer, set before the connection is accepted, is
        // the window the printer offers.
        const int small = 16384;
        setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        thread_ = std::thread([this] { serve(); });
    }
    ~TestPrinter()
    {
        stop_ = true;
        thread_.join();
        if (listener_ >= 0) close(listener_);
    }

    uint16_t port() const { return port_; }
    size_t received() const { return received_.load(); }
    bool saw_end() const { return saw_end_.load(); }

private:
    void serve()
    {
        const int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        if (b_.close_at_once) {
            close(fd);
            return;
        }
        std::vector<uint8_t> chunk(b_.chunk);
        uint8_t last = 0;
        while (!stop_) {
            if (b_.read_limit && received_ >= b_.read_limit) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            const ssize_t n = recv(fd, chunk.data(), chunk.size(), 0);
            if (n <= 0) {
                saw_end_ = n == 0;
                break;
            }
            for (ssize_t i = 0; i < n; ++i) {
                if (last == 0x1B && chunk[i] == 0x76) {
                    const uint8_t answer = 0x00;
                    send(fd, &answer, 1, MSG_NOSIGNAL);
                }
                last = chunk[i];
            }
            received_ += static_cast<size_t>(n);
            if (b_.pause_us) std::this_thread::sleep_for(std::chrono::microseconds(b_.pause_us));
        }
        close(fd);
    }

    Behaviour b_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> received_{0};
    std::atomic<bool> saw_end_{false};
};

// The status request ahead of a job, as receipts often begin, and the job.
std::vector<uint8_t> job_with_status_request(size_t size)
{
    std::vector<uint8_t> job(size);
    for (size_t i = 0; i < size; ++i) job[i] = static_cast<uint8_t>('A' + i % 26);
    job[0] = 0x1B;
    job[1] = 0x76;
    return job;
}

int write_job(int h, const std::vector<uint8_t> &job)
{
    return zk_write(h, job.data(), static_cast<int>(job.size()));
}

} // namespace

TEST(NetworkClose, AnUnreadStatusAnswerDoesNotCutTheJobOff)
{
    // A printer that answers the status request and reads about 1.5 MB/s:
    // the close finds the answer unread and most of the job still queued.
    TestPrinter printer({16384, 10000, 0, false});
    const int h = zk_connect_net_printer("127.0.0.1", printer.port(), 30000);
    ASSERT_GT(h, 0);
    const std::vector<uint8_t> job = job_with_status_request(2 * 1024 * 1024);
    ASSERT_EQ(write_job(h, job), static_cast<int>(job.size()));
    EXPECT_TRUE(zk_close(h));
    const auto start = Clock::now();
    while (printer.received() < job.size() && Clock::now() - start < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(printer.received(), job.size());
}

TEST(NetworkClose, DrainWaitsForASlowPrinterToTakeEverything)
{
    TestPrinter printer({16384, 10000, 0, false});
    const int h = zk_connect_net_printer("127.0.0.1", printer.port(), 30000);
    ASSERT_GT(h, 0);
    const std::vector<uint8_t> job = job_with_status_request(1024 * 1024);
    ASSERT_EQ(write_job(h, job), static_cast<int>(job.size()));
    uint64_t delivered = 0;
    EXPECT_EQ(zk_drain(h, 2000, &delivered), ZK_OK);
    EXPECT_EQ(delivered, job.size());
    // Taken by the printer's side: all of it is in its hands by now.
    EXPECT_GE(printer.received() + 65536 * 2, job.size());
    EXPECT_TRUE(zk_close(h));
}

TEST(NetworkClose, APrinterThatStopsReadingFailsTheDrainWithWhatItTook)
{
    TestPrinter printer({16384, 0, 256 * 1024, false});
    const int h = zk_connect_net_printer("127.0.0.1", printer.port(), 30000);
    ASSERT_GT(h, 0);
    const std::vector<uint8_t> job = job_with_status_request(768 * 1024);
    // What the kernel queues goes out in the write; the rest waits.
    const int written = write_job(h, job);
    uint64_t delivered = 0;
    const auto start = Clock::now();
    EXPECT_EQ(zk_drain(h, 300, &delivered), ZK_ERR_WRITE);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_GE(delivered, 256u * 1024);
    EXPECT_LT(delivered, job.size());
    (void)written;
    // The end of the job gives up after its limit without progress, and
    // says what the printer took.
    const auto closing = Clock::now();
    EXPECT_EQ(zk_close_job(h, 1000, &delivered), ZK_ERR_WRITE);
    const auto waited = Clock::now() - closing;
    // About the limit (the clock is read in whole milliseconds), not less.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::seconds(30));
    EXPECT_GE(delivered, 256u * 1024);
    EXPECT_LT(delivered, job.size());
    EXPECT_FALSE(zk_close(h));
}

TEST(NetworkClose, APrinterThatClosesAtOnceFailsTheDrain)
{
    TestPrinter printer({65536, 0, 0, true});
    const int h = zk_connect_net_printer("127.0.0.1", printer.port(), 3000);
    ASSERT_GT(h, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // it has closed
    const std::vector<uint8_t> job = job_with_status_request(100000);
    write_job(h, job); // may still be queued by the kernel
    uint64_t delivered = 12345;
    EXPECT_EQ(zk_drain(h, 1000, &delivered), ZK_ERR_WRITE);
    EXPECT_LT(delivered, job.size());
    EXPECT_TRUE(zk_close(h));
}

TEST(NetworkClose, DrainArguments)
{
    uint64_t delivered = 0;
    EXPECT_EQ(zk_drain(12345, 100, &delivered), ZK_ERR_PARAM);
    TestPrinter printer({});
    const int h = zk_connect_net_printer("127.0.0.1", printer.port(), 3000);
    ASSERT_GT(h, 0);
    EXPECT_EQ(zk_drain(h, 0, &delivered), ZK_ERR_PARAM);
    EXPECT_EQ(zk_drain(h, 100, nullptr), ZK_OK); // nothing written: all taken
    EXPECT_TRUE(zk_close(h));
    EXPECT_TRUE(printer.saw_end() || printer.received() == 0);
}
