// A command buffer that cannot grow: a record made by hand around a real
// block whose capacity cannot double within the int range, with only `room`
// bytes left free. Appends that fit go in; any append that needs more gives
// ZK_ERR_RESOURCE from the growth. The block is reserved address space
// (MAP_NORESERVE): only the touched tail is ever backed by memory.
#ifndef ZEKORA_TESTS_FULL_COMMAND_BUFFER_H
#define ZEKORA_TESTS_FULL_COMMAND_BUFFER_H

#include <climits>
#include <string>

#include "byte_text.h"
#include "zekora.h"

namespace zktest {

class FullCommandBuffer {
public:
    // The capacity of the record: doubling it leaves the int range.
    static constexpr int kCapacity = (INT_MAX / 2) + 1;

    explicit FullCommandBuffer(int room);
    ~FullCommandBuffer();
    FullCommandBuffer(const FullCommandBuffer &) = delete;
    FullCommandBuffer &operator=(const FullCommandBuffer &) = delete;

    // False when the block could not be reserved.
    bool ok() const { return block_ != nullptr; }
    zk_command_buffer *get() { return &record_; }

    // True while the record still has its first block, capacity and fill.
    bool untouched() const;

    // The bytes appended after the initial fill, as bytes or as text.
    Bytes appended() const;
    std::string appended_text() const;

private:
    int room_;
    void *block_ = nullptr;
    zk_command_buffer record_{};
};

} // namespace zktest

#endif
