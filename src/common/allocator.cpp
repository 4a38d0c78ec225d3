/*
 * Wraps the C allocator so that sizes are checked against a ceiling before memory is touched.
 */
#include "common/allocator.h"

#include <cstdlib>
#include <cstring>

namespace zekora {

void *allocate_zeroed(std::size_t size, std::size_t ceiling)
{
    if (size > ceiling) return nullptr;
    // calloc takes large blocks as fresh pages, which are zero already.
    return std::calloc(1, size ? size : 1);
}

void *reallocate_zeroed(void *block, std::size_t old_size, std::size_t new_size,
                        std::size_t ceiling)
{
    if (new_size > ceiling) return nullptr;
    if (!block) return allocate_zeroed(new_size, ceiling);
    void *grown = std::realloc(block, new_size ? new_size : 1);
    if (!grown) return nullptr;
    // realloc leaves the added tail unset: growing 100 bytes to 160 clears the 60 from offset 100.
    // When shrinking, the unsigned difference would wrap, hence the test.
    if (new_size > old_size)
        std::memset(static_cast<unsigned char *>(grown) + old_size, 0, new_size - old_size);
    return grown;
}

void release_allocation(void *block)
{
    std::free(block);
}

} // namespace zekora
