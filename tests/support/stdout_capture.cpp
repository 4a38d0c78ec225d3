/*
 * Points the standard output descriptor at an unlinked temporary file, which finish() reads back
 * after restoring the saved descriptor.
 */
#include "stdout_capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace zktest {

StdoutCapture::StdoutCapture()
{
    std::fflush(stdout);
    char path[] = "/tmp/zk_stdout_XXXXXX";
    file_fd_ = mkstemp(path);
    if (file_fd_ < 0) std::abort();
    unlink(path);
    saved_fd_ = dup(STDOUT_FILENO);
    dup2(file_fd_, STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture()
{
    finish();
}

std::string StdoutCapture::finish()
{
    // A repeated call, such as the destructor's, returns the text already collected.
    if (saved_fd_ < 0) return text_;
    // Text still buffered must reach the file before the descriptor is switched back.
    std::fflush(stdout);
    dup2(saved_fd_, STDOUT_FILENO);
    close(saved_fd_);
    saved_fd_ = -1;
    lseek(file_fd_, 0, SEEK_SET);
    char chunk[4096];
    ssize_t n;
    while ((n = read(file_fd_, chunk, sizeof chunk)) > 0) text_.append(chunk, static_cast<size_t>(n));
    close(file_fd_);
    file_fd_ = -1;
    return text_;
}

} // namespace zktest
