// Owners for blocks that come from malloc, so that every path of a call
// releases what it took. The library never uses operator new: it reports
// exhausted memory as a result code instead of throwing.
#ifndef ZEKORA_COMMON_HEAP_BLOCK_H
#define ZEKORA_COMMON_HEAP_BLOCK_H

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace zekora {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};

// A malloc'd array of T released with free.
template <typename T>
using HeapBlock = std::unique_ptr<T[], FreeDeleter>;

// Allocates count elements of T; empty on failure. A count of 0 still gives
// a block (of one byte) so that callers can tell success from failure.
template <typename T>
HeapBlock<T> allocate_block(std::size_t count)
{
    return HeapBlock<T>(static_cast<T *>(std::malloc(count ? count * sizeof(T) : 1)));
}

} // namespace zekora

#endif
