// Captures what the process writes to standard output (the library prints
// its messages there) between construction and finish().
#ifndef ZEKORA_TESTS_STDOUT_CAPTURE_H
#define ZEKORA_TESTS_STDOUT_CAPTURE_H

#include <string>

namespace zktest {

class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    // Restores standard output and gives everything written meanwhile.
    std::string finish();

private:
    int saved_fd_ = -1;
    int file_fd_ = -1;
    std::string text_;
};

} // namespace zktest

#endif
