/*
 * Formats a message and hands it to standard output or, cut into lines, to a registered callback.
 * The callback and its user data are one pair shared by all threads under a lock. The unfinished
 * line is kept per thread, so text without a line end waits there for that thread's next call.
 */
#include "console.h"

#include <pthread.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "zekora.h"
#include "mutex_lock.h"

namespace zekora {
namespace {

pthread_mutex_t g_sink_lock = PTHREAD_MUTEX_INITIALIZER;
zk_message_callback g_callback = nullptr;
void *g_user_data = nullptr;

// This thread's line so far. The library's lines are short; a longer one
// is passed on in pieces of this size.
constexpr std::size_t kLineRoom = 1024;
thread_local char t_line[kLineRoom];
thread_local std::size_t t_used = 0;
thread_local int t_level = 0;

void pass_on(zk_message_callback callback, void *user_data)
{
    t_line[t_used] = '\0';
    callback(user_data, t_level, t_line);
    t_used = 0;
}

} // namespace

void console_print(MessageLevel level, const char *format, ...)
{
    zk_message_callback callback = nullptr;
    void *user_data = nullptr;
    {
        // The pair is copied and the lock released before the callback runs, so the callback may
        // itself call zk_set_message_callback without deadlock.
        MutexLock hold(g_sink_lock);
        callback = g_callback;
        user_data = g_user_data;
    }
    va_list args;
    va_start(args, format);
    if (!callback) {
        std::vprintf(format, args);
        va_end(args);
        return;
    }
    char text[kLineRoom];
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n <= 0) return;
    // vsnprintf returns the uncut length: for 1500 only the 1023 bytes stored are used.
    const std::size_t length = static_cast<std::size_t>(n) < sizeof text ? static_cast<std::size_t>(n) : sizeof text - 1;
    for (std::size_t i = 0; i < length; ++i) {
        if (t_used == 0) t_level = static_cast<int>(level);
        if (text[i] == '\n') {
            pass_on(callback, user_data);
            continue;
        }
        t_line[t_used++] = text[i];
        // At 1023 characters the last byte is left for pass_on's terminator.
        if (t_used == kLineRoom - 1) pass_on(callback, user_data);
    }
}

} // namespace zekora

extern "C" {

ZK_API void zk_set_message_callback(zk_message_callback callback, void *user_data)
{
    zekora::MutexLock hold(zekora::g_sink_lock);
    zekora::g_callback = callback;
    zekora::g_user_data = user_data;
}

} // extern "C"
