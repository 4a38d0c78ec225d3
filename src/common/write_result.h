// How a function that ends in zk_write() turns the write result into its own
// result code. (The picture printers and the status query, which report any
// failed write as ZK_ERR_WRITE, print the raw result first and map it where
// they print.)
#ifndef ZEKORA_COMMON_WRITE_RESULT_H
#define ZEKORA_COMMON_WRITE_RESULT_H

#include "zekora.h"

namespace zekora {

// A byte count (short or not) is success; a negative result is passed on.
inline int pass_write_result(int written)
{
    return written < 0 ? written : ZK_OK;
}

} // namespace zekora

#endif
