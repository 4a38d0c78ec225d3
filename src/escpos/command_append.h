// Appending one whole command to a command buffer from its byte values.
#ifndef ZEKORA_ESCPOS_COMMAND_APPEND_H
#define ZEKORA_ESCPOS_COMMAND_APPEND_H

#include <cstdint>

#include "zekora.h"

namespace zekora {

// Builds the command in a local work area and appends it with one call, so
// that it is queued whole or not at all.
template <typename... Values>
int append_command(zk_command_buffer *buffer, Values... values)
{
    const uint8_t command[] = {static_cast<uint8_t>(values)...};
    return zk_add_command_to_buffer(buffer, command, static_cast<int>(sizeof command));
}

} // namespace zekora

#endif
