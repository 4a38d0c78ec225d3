// The two rules by which a function that ends in zk_write() turns the write
// result into its own result code.
#ifndef ZEKORA_COMMON_WRITE_RESULT_H
#define ZEKORA_COMMON_WRITE_RESULT_H

#include "zekora.h"

namespace zekora {

// A byte count (short or not) is success; a negative result is passed on.
inline int pass_write_result(int written)
{
    return written < 0 ? written : ZK_OK;
}

// A byte count is success; any negative result becomes ZK_ERR_WRITE.
inline int write_result_as_write_error(int written)
{
    return written < 0 ? ZK_ERR_WRITE : ZK_OK;
}

} // namespace zekora

#endif
