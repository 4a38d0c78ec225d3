// The timing-fault printer (timing_printer.py) as a child process, for the
// C tests: a loopback printer scripted per test (late or missing status
// answers, unsolicited status bytes, slow reads with a small window, stalls,
// a printer that never reads, one that resets after acknowledging, one that
// ends its sending side early). Its events are waited for, not slept for.
#ifndef ZEKORA_TESTS_TIMING_PRINTER_H
#define ZEKORA_TESTS_TIMING_PRINTER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "byte_text.h"

namespace clitest {
class RunningProgram;
}

namespace zktest {

class TimingPrinter {
public:
    // `script`: the printer's options, e.g. {"--answer", "0.2"}.
    explicit TimingPrinter(const std::vector<std::string> &script);
    ~TimingPrinter();
    TimingPrinter(const TimingPrinter &) = delete;
    TimingPrinter &operator=(const TimingPrinter &) = delete;

    // 0 when the printer did not start.
    uint16_t port() const { return port_; }

    // Waits up to timeout_ms for the `count`th event `name` ("accepted",
    // "request", "eof", "reset", "closed", ...) and gives its JSON line, or
    // an empty string.
    std::string wait_event(const std::string &name, int count = 1, int timeout_ms = 60000) const;
    // The bytes the printer read on all its connections, once the last of
    // them closed (wait for "closed" first).
    Bytes received() const;
    // A number field of an event's JSON line ("received"), or -1.
    static long field(const std::string &event, const std::string &name);

private:
    std::unique_ptr<clitest::RunningProgram> program_;
    std::string save_path_;
    uint16_t port_ = 0;
};

} // namespace zktest

#endif
