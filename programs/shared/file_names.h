// What the programs read from a file's name.
#ifndef ZEKORA_PROGRAMS_FILE_NAMES_H
#define ZEKORA_PROGRAMS_FILE_NAMES_H

#include <cctype>
#include <cstring>
#include <string>

namespace zkprograms {

// Whether `path` ends in `suffix` (lower case, such as ".png"), in any case.
inline bool has_suffix(const std::string &path, const char *suffix)
{
    const size_t n = std::strlen(suffix);
    if (path.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) != suffix[i]) return false;
    return true;
}

} // namespace zkprograms

#endif
