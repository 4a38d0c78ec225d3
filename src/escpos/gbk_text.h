// The one UTF-8 to GBK conversion step that every text function uses.
#ifndef ZEKORA_ESCPOS_GBK_TEXT_H
#define ZEKORA_ESCPOS_GBK_TEXT_H

#include <cstddef>

#include "../common/heap_block.h"

namespace zekora {

// Converted text: a heap block with room for 2 x the input length (plus one
// byte when a terminating zero was asked for) and the converted length.
struct GbkText {
    HeapBlock<char> bytes;
    int length = 0;
};

enum class GbkTerminator { none, zero };

// Converts the NUL-terminated UTF-8 text with one iconv call, on the calling
// thread's descriptor reset to its initial state (any number of threads may
// convert at once). With GbkTerminator::zero a zero byte follows
// the converted bytes. Gives ZK_OK, or ZK_ERR_RESOURCE when the descriptor
// cannot be opened, memory cannot be had, the input's doubled length would
// overflow, or the text is not valid UTF-8 or holds a character GBK lacks;
// `out` is then left empty. The caller has already refused a null text.
int convert_utf8_to_gbk(const char *utf8, GbkText &out, GbkTerminator terminator = GbkTerminator::none);

} // namespace zekora

#endif
