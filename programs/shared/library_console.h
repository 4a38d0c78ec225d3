// The library writes its progress and diagnostic lines to standard output.
// A program whose standard output carries results moves them out of the
// way: while a LibraryConsole lives, descriptor 1 is standard error (or
// /dev/null when quiet), and results go to results(), the original
// standard output.
#ifndef ZEKORA_PROGRAMS_LIBRARY_CONSOLE_H
#define ZEKORA_PROGRAMS_LIBRARY_CONSOLE_H

#include <cstdio>

namespace zkprograms {

class LibraryConsole {
public:
    explicit LibraryConsole(bool quiet);
    ~LibraryConsole();
    LibraryConsole(const LibraryConsole &) = delete;
    LibraryConsole &operator=(const LibraryConsole &) = delete;

    // The original standard output (stdout itself if it could not be kept).
    FILE *results() const { return results_ ? results_ : stdout; }

private:
    int saved_fd_ = -1;
    FILE *results_ = nullptr;
};

} // namespace zkprograms

#endif
