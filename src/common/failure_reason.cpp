/*
 * Keeps a formatted failure reason per thread until that thread's next failure replaces it, and
 * turns errno values into words. The two texts have separate buffers, so errno_words() can supply
 * an argument to fail_because() without overlapping its destination.
 */
#include "failure_reason.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "zekora.h"

namespace zekora {
namespace {

thread_local char t_reason[384] = "";
thread_local char t_words[160] = "";

} // namespace

int fail_because(int code, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(t_reason, sizeof t_reason, format, args);
    va_end(args);
    return code;
}

const char *failure_reason()
{
    return t_reason;
}

const char *errno_words(int error, const char *group)
{
    if ((error == EACCES || error == EPERM) && group) {
        std::snprintf(t_words, sizeof t_words, "permission denied (add the user to group %s)", group);
        return t_words;
    }
    char buffer[96];
    // The GNU strerror_r gives its text, which may not be in buffer.
    const char *text = strerror_r(error, buffer, sizeof buffer);
    // Copied because the text may be the C library's own, which must not be altered. "No such
    // device" gets a small n; a word starting with two capitals stays.
    std::snprintf(t_words, sizeof t_words, "%s", text);
    // Lower case, as the reasons read.
    if (t_words[0] >= 'A' && t_words[0] <= 'Z' && !(t_words[1] >= 'A' && t_words[1] <= 'Z'))
        t_words[0] = static_cast<char>(t_words[0] - 'A' + 'a');
    return t_words;
}

} // namespace zekora

extern "C" ZK_API const char *zk_last_error_message(void)
{
    return zekora::failure_reason();
}
