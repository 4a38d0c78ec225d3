// Names of the library's result codes for messages: "ZK_ERR_WRITE" etc.
#ifndef ZEKORA_PROGRAMS_RESULT_NAMES_H
#define ZEKORA_PROGRAMS_RESULT_NAMES_H

namespace zekora {

// The name of a ZK_ result code, or "result N" for a value that is none.
const char *result_name(int code);

} // namespace zekora

#endif
