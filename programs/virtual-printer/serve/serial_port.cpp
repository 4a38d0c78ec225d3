// The serial printer: a pseudo-terminal whose other end the printer reads.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "serve/connection.h"
#include "serve/servers.h"

namespace zkvp {

int serve_pty(const ServeOptions &o, const Settings &s, RunOutput &out)
{
    Fd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (master.get() < 0 || grantpt(master.get()) != 0 || unlockpt(master.get()) != 0) {
        std::cerr << "zekora-virtual-printer: cannot create a pseudo-terminal: " << std::strerror(errno) << "\n";
        return 1;
    }
    const std::string slave = ptsname(master.get());
    // A printer's port, as serial ports are: group dialout, 0660 (where this
    // user may give it that group), so that a printer application running as
    // its own user in dialout can open it. It is no session's terminal.
    if (const group *dialout = getgrnam("dialout");
        dialout && chown(slave.c_str(), static_cast<uid_t>(-1), dialout->gr_gid) == 0)
        chmod(slave.c_str(), 0660);
    {
        // Raw from the start, so that no byte is changed on its way.
        Fd s_fd(open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        termios t{};
        if (s_fd.get() >= 0 && tcgetattr(s_fd.get(), &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(s_fd.get(), TCSANOW, &t);
        }
    }
    // Only an older link of ours is replaced: a file at the path is not
    // removed.
    struct stat existing {};
    if (lstat(o.pty_path.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
        std::cerr << "zekora-virtual-printer: " << o.pty_path
                  << " exists and is not a symbolic link: give a path where the link can be made\n";
        return 2;
    }
    unlink(o.pty_path.c_str());
    if (symlink(slave.c_str(), o.pty_path.c_str()) != 0) {
        std::cerr << "zekora-virtual-printer: cannot link " << o.pty_path << " to " << slave << ": "
                  << std::strerror(errno) << "\n";
        return 1;
    }
    std::cout << "serial port " << o.pty_path << " -> " << slave << "\n" << std::flush;

    // A connection runs from the first bytes after the port was opened to
    // the moment nobody has it open any more.
    long started = 0, served = 0;
    std::unique_ptr<Connection> c;
    const auto reply = [&](const std::vector<uint8_t> &b) { write_all(master.get(), b, false); };
    std::vector<uint8_t> buf(64 * 1024);
    while (!stop_requested() && !done_jobs(o, served)) {
        pollfd p{master.get(), POLLIN, 0};
        const int r = poll(&p, 1, 50);
        if (r > 0 && (p.revents & POLLIN)) {
            const ssize_t n = read(master.get(), buf.data(), buf.size());
            if (n > 0) {
                if (!c)
                    c = std::make_unique<Connection>(s, out, false, reply, "serial port " + o.pty_path, ++started, o.name);
                c->feed(buf.data(), static_cast<size_t>(n));
                continue;
            }
        }
        if (r > 0 && (p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLIN)) {
            if (c) {
                c->finish();
                c.reset();
                ++served;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (c) c->finish();
    unlink(o.pty_path.c_str());
    return 0;
}

} // namespace zkvp
