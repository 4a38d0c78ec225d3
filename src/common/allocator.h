// Zeroing allocators with a ceiling on the size of any one block, for code
// whose allocation sizes come from untrusted input (the picture decoder).
// A block of fresh memory reads as zeros, so a decoder that fails to write
// part of its output leaves zeros there rather than earlier heap contents;
// a request above the ceiling fails as an allocation failure would, so a
// hostile header cannot make the process take gigabytes.
#ifndef ZEKORA_COMMON_ALLOCATOR_H
#define ZEKORA_COMMON_ALLOCATOR_H

#include <cstddef>

namespace zekora {

// A zeroed block of `size` bytes (at least one byte is taken for 0), or null
// when `size` exceeds `ceiling` or memory cannot be had.
void *allocate_zeroed(std::size_t size, std::size_t ceiling);

// Grows or shrinks `block` (which held `old_size` bytes; null for a new
// block) to `new_size` bytes; bytes past `old_size` read as zeros. Null when
// `new_size` exceeds `ceiling` or memory cannot be had; `block` is then left
// as it was, still owned by the caller.
void *reallocate_zeroed(void *block, std::size_t old_size, std::size_t new_size,
                        std::size_t ceiling);

// Releases a block from the two functions above (null is allowed).
void release_allocation(void *block);

} // namespace zekora

#endif
