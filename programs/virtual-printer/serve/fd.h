// A file descriptor owned: closed when it goes.
#ifndef ZEKORA_VP_FD_H
#define ZEKORA_VP_FD_H

#include <unistd.h>

namespace zkvp {

// Ownership moves with the object: a move leaves -1 in the source, and negative values are not
// passed to close, so the source then closes nothing.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd &operator=(Fd &&other) noexcept
    {
        // Without this test, a self-move would close the descriptor and keep -1.
        if (this != &other) {
            if (fd_ >= 0) close(fd_);
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace zkvp

#endif
