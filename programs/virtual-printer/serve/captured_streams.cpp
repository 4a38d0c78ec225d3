// The captured streams: --input and --replay.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "serve/connection.h"
#include "serve/servers.h"

namespace zkvp {

namespace {

// One stream from a file (- for standard input) as one job.
int decode_file(const ServeOptions &o, const Settings &s, RunOutput &out, const std::string &path, long number)
{
    // Standard input leaves `owned` at -1, so only a file opened here belongs to it.
    Fd owned(path == "-" ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const int fd = path == "-" ? STDIN_FILENO : owned.get();
    if (fd < 0) {
        std::cerr << "zekora-virtual-printer: cannot open " << path << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    // With keep_until_end false, transcript lines go into the run as they come; with no reply
    // function, the printer's answers are dropped.
    Connection c(s, out, false, nullptr, "input " + path, number, o.name);
    std::vector<uint8_t> buf(64 * 1024);
    for (;;) {
        const ssize_t n = read(fd, buf.data(), buf.size());
        // An interrupted read is tried again unless a stop was requested; then the bytes read so
        // far are finished as a normal job and the result is 0.
        if (n < 0 && errno == EINTR) {
            if (stop_requested()) break;
            continue;
        }
        if (n < 0) {
            std::cerr << "zekora-virtual-printer: reading " << path << ": " << std::strerror(errno) << "\n";
            // What arrived before the read error is still decoded and committed.
            c.finish();
            return 1;
        }
        if (n == 0) break;
        c.feed(buf.data(), static_cast<size_t>(n));
    }
    c.finish();
    return 0;
}

} // namespace

int serve_input(const ServeOptions &o, const Settings &s, RunOutput &out)
{
    return decode_file(o, s, out, o.input_path, 1);
}

// The streams --keep-streams kept: DIR/stream-*.bin and DIR/*/stream-*.bin,
// in the order of their paths.
int serve_replay(const ServeOptions &o, const Settings &s, RunOutput &out)
{
    std::vector<std::string> files;
    // The lambda receives itself as `self` in order to recurse; passing false for `deeper` stops
    // it one folder down.
    const auto scan = [&files](const std::string &dir, bool deeper, auto &self) -> void {
        DIR *d = opendir(dir.c_str());
        if (!d) return;
        while (const dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string path = dir + "/" + name;
            struct stat st {};
            // lstat does not follow links, so a symbolic link counts as neither folder nor regular
            // file and is skipped.
            if (lstat(path.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode) && deeper) self(path, false, self);
            else if (S_ISREG(st.st_mode) && name.rfind("stream-", 0) == 0 && name.size() > 4 &&
                     name.compare(name.size() - 4, 4, ".bin") == 0)
                files.push_back(path);
        }
        closedir(d);
    };
    scan(o.input_path, true, scan);
    // readdir promises no order. Paths compare as text, so stream-10.bin comes before
    // stream-2.bin, and job numbers follow that order.
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::cerr << "zekora-virtual-printer: no stream-*.bin in " << o.input_path << " or its folders\n";
        return 1;
    }
    // The first file that fails ends the replay with 1, while a requested stop skips the remaining
    // files and still returns 0.
    for (size_t k = 0; k < files.size() && !stop_requested(); ++k)
        if (decode_file(o, s, out, files[k], static_cast<long>(k + 1)) != 0) return 1;
    return 0;
}

} // namespace zkvp
