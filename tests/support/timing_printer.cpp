/*
 * Runs a Python printer script as a child process and follows it through the event lines it
 * prints. The constructor blocks until the "listening" event yields the port, and later waits
 * search the output for further events by name and occurrence. Received bytes take a separate
 * path: the child is given a scratch file to save to, which the destructor removes.
 */
#include "timing_printer.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "running_program.h"

namespace zktest {
namespace {

std::string script_path()
{
    const char *source = std::getenv("ZEKORA_SOURCE_DIR");
    return std::string(source ? source : ".") + "/tests/support/timing_printer.py";
}

// The `count`th line of `out` that holds the event `name`, or "".
std::string find_event(const std::string &out, const std::string &name, int count)
{
    // The closing quote makes the name match whole, so "close" does not find "closed"; the space
    // after the colon must match the printed JSON.
    const std::string tag = "\"event\": \"" + name + "\"";
    size_t start = 0;
    int seen = 0;
    while (start < out.size()) {
        const size_t end = out.find('\n', start);
        if (end == std::string::npos) break; // a line still being written
        const std::string line = out.substr(start, end - start);
        // The count goes up only on lines holding the tag, so count 2 gives the second such line.
        if (line.find(tag) != std::string::npos && ++seen == count) return line;
        start = end + 1;
    }
    return "";
}

} // namespace

TimingPrinter::TimingPrinter(const std::vector<std::string> &script)
{
    char path[] = "/tmp/zekora-timing-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    save_path_ = path;
    std::vector<std::string> argv = {"python3", script_path(), "--save", save_path_};
    argv.insert(argv.end(), script.begin(), script.end());
    program_ = std::make_unique<clitest::RunningProgram>("/usr/bin/python3", argv);
    // On a time-out the line is empty, field() gives -1 and port_ stays 0.
    const std::string listening = wait_event("listening", 1, 30000);
    const long port = field(listening, "port");
    if (port > 0) port_ = static_cast<uint16_t>(port);
}

TimingPrinter::~TimingPrinter()
{
    // Standard input closed: the printer ends its connections and exits.
    program_->finish(20000);
    unlink(save_path_.c_str());
}

std::string TimingPrinter::wait_event(const std::string &name, int count, int timeout_ms) const
{
    std::string line;
    program_->wait_for_output(
        [&](const std::string &out) {
            line = find_event(out, name, count);
            return !line.empty();
        },
        timeout_ms);
    return line;
}

Bytes TimingPrinter::received() const
{
    std::ifstream in(save_path_, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

long TimingPrinter::field(const std::string &event, const std::string &name)
{
    // For "port": 9100, the key is 8 characters long, so strtol starts at the 9 and stops after
    // the digits.
    const std::string key = "\"" + name + "\": ";
    const size_t at = event.find(key);
    if (at == std::string::npos) return -1;
    return std::strtol(event.c_str() + at + key.size(), nullptr, 10);
}

} // namespace zktest
