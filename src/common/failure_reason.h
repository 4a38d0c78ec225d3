// The calling thread's reason for the last call that failed, in English,
// as zk_last_error_message() gives it. Kept in the thread's own storage
// (no allocation); a success leaves it as it was. Reasons name files,
// handles and causes, never a password or a picture's contents.
#ifndef ZEKORA_COMMON_FAILURE_REASON_H
#define ZEKORA_COMMON_FAILURE_REASON_H

namespace zekora {

// Sets the reason (printf-style, cut at 383 bytes); gives `code` back, so
// that a failure reads `return fail_because(ZK_ERR_OPEN, "...", ...);`.
int fail_because(int code, const char *format, ...) __attribute__((format(printf, 2, 3)));

const char *failure_reason();

// The common words for an errno value: "permission denied (...)" with the
// group to join for a device, "no such file", ...; `group` may be null.
const char *errno_words(int error, const char *group);

} // namespace zekora

#endif
