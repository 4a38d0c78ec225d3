// A program of the build tree run as a child process that sees the test's
// fake USB devices, with a pipe to its standard input, so a test can feed it
// data while it runs and send it signals.
#ifndef ZEKORA_TESTS_FAKES_RUNNING_PROGRAM_H
#define ZEKORA_TESTS_FAKES_RUNNING_PROGRAM_H

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "byte_text.h"
#include "fake_usb_printer.h"

namespace clitest {

// How a program ended and what it printed.
struct Result {
    int exit_code = -1;  // exit status, or 128 + signal number
    bool timed_out = false;
    std::string out;     // standard output
    std::string err;     // standard error
};

class RunningProgram {
public:
    // Starts `path` with arguments `argv` (argv[0] included) and this
    // process's environment plus the fake USB bus and `extra_env`; a name in
    // `unset_env` is removed.
    RunningProgram(const std::string &path, const std::vector<std::string> &argv,
                   const std::vector<std::string> &extra_env = {},
                   const std::vector<std::string> &unset_env = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram &) = delete;
    RunningProgram &operator=(const RunningProgram &) = delete;

    bool started() const { return pid_ > 0; }
    void write_stdin(const zktest::Bytes &bytes);
    void close_stdin();
    void send_signal(int signal);
    // Standard output and standard error seen so far.
    std::string out_so_far() const;
    // Waits up to timeout_ms until `seen` holds for the standard output so
    // far, woken by each piece of output; false on time-out.
    bool wait_for_output(const std::function<bool(const std::string &)> &seen, int timeout_ms) const;
    std::string err_so_far() const;
    // Closes standard input, waits for the end (killing the program after
    // `timeout_ms`) and gives what it printed and its exit status.
    Result finish(int timeout_ms = 20000);

private:
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    mutable std::mutex mutex_;
    mutable std::condition_variable output_;
    std::string out_;
    std::string err_;
    std::thread reader_;
    bool finished_ = false;
    Result result_;
};

// Runs a program to its end with `input` on standard input, killing it
// after `timeout_ms`.
Result run_program(const std::string &path, const std::vector<std::string> &argv, const zktest::Bytes &input = {},
                   const std::vector<std::string> &extra_env = {}, const std::vector<std::string> &unset_env = {},
                   int timeout_ms = 20000);

// A TCP port on 127.0.0.1 where nothing listens: connections are refused.
int refusing_port();

} // namespace clitest

#endif
