// Command buffers in tests: an owner that destroys the buffer, and what a
// buffer holds, as bytes or as text.
#ifndef ZEKORA_TESTS_COMMAND_BUFFERS_H
#define ZEKORA_TESTS_COMMAND_BUFFERS_H

#include <memory>
#include <string>

#include "byte_text.h"
#include "zekora.h"

namespace zktest {

struct CommandBufferDeleter {
    void operator()(zk_command_buffer *buffer) const { zk_destroy_command_buffer(buffer); }
};
using UniqueCommandBuffer = std::unique_ptr<zk_command_buffer, CommandBufferDeleter>;

// The `length` bytes queued in the buffer.
Bytes bytes_in(const zk_command_buffer *buffer);

// The same bytes as a text (TSPL commands are lines of text).
std::string text_in(const zk_command_buffer *buffer);

} // namespace zktest

#endif
