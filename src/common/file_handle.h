// An owner for a stdio stream, closed on every path of the call that
// opened it.
#ifndef ZEKORA_COMMON_FILE_HANDLE_H
#define ZEKORA_COMMON_FILE_HANDLE_H

#include <cstdio>
#include <memory>

namespace zekora {

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

} // namespace zekora

#endif
