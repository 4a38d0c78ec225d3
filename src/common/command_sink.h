// Where the bytes of a command go: an open connection (one zk_write per put,
// a byte count mapped to ZK_OK and a negative result passed on) or a command
// buffer (one append per put, its result passed on). The buffered builders,
// the direct functions, the TSPL families and the bit-row printers all put
// their commands through one of these, so a command is encoded once and only
// its destination differs.
#ifndef ZEKORA_COMMON_COMMAND_SINK_H
#define ZEKORA_COMMON_COMMAND_SINK_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "zekora.h"

namespace zekora {

// One put's worth of bytes.
struct Piece {
    Piece(const uint8_t *data, int count) : bytes(data), length(count) {}
    // Anything with data() and size(), such as an encoded command or a
    // formatted line, converts to its bytes.
    template <typename Bytes>
    Piece(const Bytes &b) : bytes(b.data()), length(b.size())
    {
    }

    const uint8_t *bytes;
    int length;
};

class CommandSink {
public:
    static CommandSink connection(int handle) { return CommandSink(false, handle, nullptr); }
    static CommandSink buffer(zk_command_buffer *buffer) { return CommandSink(true, 0, buffer); }

    // One write or one append: whole or not at all.
    int put(const uint8_t *bytes, int count) const;
    int put(const Piece &piece) const { return put(piece.bytes, piece.length); }

    // Puts the pieces in order, each with its own write or append. The first
    // result other than ZK_OK ends the series and is given back; what went
    // before it stays sent or queued.
    int put_series(std::initializer_list<Piece> pieces) const;

private:
    CommandSink(bool to_buffer, int handle, zk_command_buffer *buffer)
        : to_buffer_(to_buffer), handle_(handle), buffer_(buffer)
    {
    }

    bool to_buffer_;
    int handle_;
    zk_command_buffer *buffer_;
};

// One whole command appended to a command buffer: the buffered builders'
// single append.
inline int queue(zk_command_buffer *buffer, const Piece &command)
{
    return CommandSink::buffer(buffer).put(command);
}

// One whole command written to a connection.
inline int send(int handle, const Piece &command)
{
    return CommandSink::connection(handle).put(command);
}

} // namespace zekora

#endif
