#include "library_console.h"

#include <fcntl.h>
#include <unistd.h>

namespace zkprograms {

LibraryConsole::LibraryConsole(bool quiet)
{
    std::fflush(stdout);
    saved_fd_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved_fd_ < 0) return;
    const int target = quiet ? open("/dev/null", O_WRONLY | O_CLOEXEC) : STDERR_FILENO;
    if (target < 0 || dup2(target, STDOUT_FILENO) < 0) {
        if (target > STDERR_FILENO) ::close(target);
        ::close(saved_fd_);
        saved_fd_ = -1;
        return;
    }
    if (target > STDERR_FILENO) ::close(target);
    results_ = fdopen(saved_fd_, "w");
    // Line by line, so the library's lines keep their place among the
    // program's own messages on standard error.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
}

LibraryConsole::~LibraryConsole()
{
    std::fflush(stdout);
    if (results_) std::fflush(results_);
    if (saved_fd_ >= 0) dup2(saved_fd_, STDOUT_FILENO);
    if (results_)
        std::fclose(results_); // closes saved_fd_
    else if (saved_fd_ >= 0)
        ::close(saved_fd_);
}

} // namespace zkprograms
