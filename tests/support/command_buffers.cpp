/*
 * Copies a buffer's first length bytes into independent containers; zero bytes are kept, not taken
 * as an end.
 */
#include "command_buffers.h"

namespace zktest {

Bytes bytes_in(const zk_command_buffer *buffer)
{
    return Bytes(buffer->data, buffer->data + buffer->length);
}

std::string text_in(const zk_command_buffer *buffer)
{
    return std::string(reinterpret_cast<const char *>(buffer->data), static_cast<size_t>(buffer->length));
}

} // namespace zktest
