// The library's console lines: to standard output, as they always went, or
// to the caller's message callback (zk_set_message_callback), one whole line
// at a time.
#ifndef ZEKORA_COMMON_CONSOLE_H
#define ZEKORA_COMMON_CONSOLE_H

namespace zekora {

enum class MessageLevel { debug = 0, info = 1, error = 2 };

// printf: without a callback the text goes to standard output exactly as
// printf writes it; with one, the text is added to this thread's line and
// every completed line (without its line end) is passed on, at the level of
// the call that began it.
void console_print(MessageLevel level, const char *format, ...) __attribute__((format(printf, 2, 3)));

} // namespace zekora

#endif
