// A pseudo-terminal that plays a serial printer: the library opens the
// slave path, the test reads and writes the master side.
#ifndef ZEKORA_TESTS_PTY_PAIR_H
#define ZEKORA_TESTS_PTY_PAIR_H

#include <termios.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zktest {

class PtyPair {
public:
    // Opens the pair with both sides in raw mode (no echo, no CR/LF changes).
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    const std::string &slave_path() const { return slave_path_; }
    int master_fd() const { return master_; }
    // A descriptor on the slave kept open by the test, to read its settings.
    int slave_fd() const { return slave_; }

    termios slave_settings() const;
    void set_slave_settings(const termios &tio) const;

    // Reads whatever the library wrote, waiting until at least `count`
    // bytes have arrived or `timeout_ms` has passed.
    std::vector<uint8_t> read_master(size_t count, int timeout_ms = 2000) const;
    void write_master(const std::vector<uint8_t> &bytes) const;

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slave_path_;
};

} // namespace zktest

#endif
