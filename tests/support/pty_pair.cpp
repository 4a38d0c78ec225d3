/*
 * Opens a pseudo-terminal pair, makes both sides raw and lets the test act as the device on the
 * master side. The object holds both descriptors until destruction, so the master sees no hang-up
 * when another user of the slave path closes it.
 */
#include "pty_pair.h"

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace zktest {

PtyPair::PtyPair()
{
    char name[256];
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) std::abort();
    slave_path_ = name;
    termios tio;
    // The current settings are read first because cfmakeraw() changes only some of the fields.
    tcgetattr(slave_, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave_, TCSANOW, &tio);
    tcgetattr(master_, &tio);
    cfmakeraw(&tio);
    tcsetattr(master_, TCSANOW, &tio);
}

PtyPair::~PtyPair()
{
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
}

termios PtyPair::slave_settings() const
{
    termios tio;
    tcgetattr(slave_, &tio);
    return tio;
}

void PtyPair::set_slave_settings(const termios &tio) const
{
    tcsetattr(slave_, TCSANOW, &tio);
}

std::vector<uint8_t> PtyPair::read_master(size_t count, int timeout_ms) const
{
    std::vector<uint8_t> out;
    // One deadline covers the whole read, so bytes trickling in do not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (out.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd pfd = {master_, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left)) <= 0) break;
        uint8_t chunk[4096];
        ssize_t n = read(master_, chunk, sizeof chunk);
        if (n <= 0) break;
        // The whole chunk is kept, so the result can be longer than `count`; after a time-out or
        // an error it can be shorter.
        out.insert(out.end(), chunk, chunk + n);
    }
    return out;
}

void PtyPair::write_master(const std::vector<uint8_t> &bytes) const
{
    ssize_t ignored = write(master_, bytes.data(), bytes.size());
    (void)ignored;
}

} // namespace zktest
