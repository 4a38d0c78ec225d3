/*
 * Lays a nearly full command buffer record over a reserved mapping and later reports only what was
 * appended past the initial fill. That boundary, kCapacity - room_, is what the constructor,
 * untouched() and appended() have to agree on.
 */
#include "full_command_buffer.h"

#include <sys/mman.h>

#include <cstddef>

namespace zktest {

FullCommandBuffer::FullCommandBuffer(int room) : room_(room)
{
    block_ = mmap(nullptr, kCapacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // MAP_FAILED is not a null pointer, so it becomes null here for ok() and the destructor to
    // test.
    if (block_ == MAP_FAILED) block_ = nullptr;
    record_.data = static_cast<uint8_t *>(block_);
    record_.size = kCapacity;
    record_.capacity = kCapacity;
    // With a room of 10 the length starts at 1073741824 - 10 = 1073741814.
    record_.length = kCapacity - room;
}

FullCommandBuffer::~FullCommandBuffer()
{
    if (block_) munmap(block_, kCapacity);
}

bool FullCommandBuffer::untouched() const
{
    return record_.data == block_ && record_.capacity == kCapacity && record_.size == kCapacity &&
           record_.length == kCapacity - room_;
}

Bytes FullCommandBuffer::appended() const
{
    const uint8_t *from = record_.data + (kCapacity - room_);
    const uint8_t *end = record_.data + record_.length;
    return Bytes(from, end);
}

std::string FullCommandBuffer::appended_text() const
{
    const Bytes bytes = appended();
    return text_of(bytes);
}

} // namespace zktest
