// Which printer model a command buffer or a connection has, and where the
// model-aware builders put their bytes. A connection keeps its model in its
// slot; a buffer (a plain caller-visible record) in a table here, keyed by
// its address and left when the buffer is destroyed.
#ifndef ZEKORA_ESCPOS_MODEL_BINDING_H
#define ZEKORA_ESCPOS_MODEL_BINDING_H

#include "../common/byte_builder.h"
#include "../common/command_sink.h"
#include "printer_models.h"
#include "zekora.h"

namespace zekora {

// A destination with its model.
struct ModelTarget {
    CommandSink sink;
    const PrinterModel *model;
    int handle; // the connection, 0 for a buffer
};

// ZK_OK with *target filled, or ZK_ERR_PARAM for a NULL buffer or an
// unknown handle.
int buffer_target(zk_command_buffer *buffer, ModelTarget *target);
int connection_target(int handle, ModelTarget *target);

// Puts what a builder gathered with one append or write: ZK_OK for nothing
// gathered, ZK_ERR_RESOURCE when the gathering ran out of memory.
int put_built(const ModelTarget &target, const ByteBuilder &bytes);

// Runs `build(model, bytes)` for the buffer's or the connection's model and
// puts the bytes whole; a result other than ZK_OK from build puts nothing.
template <typename Build>
int build_for_buffer(zk_command_buffer *buffer, Build build)
{
    ModelTarget target{CommandSink::buffer(buffer), nullptr, 0};
    if (buffer_target(buffer, &target) != ZK_OK) return ZK_ERR_PARAM;
    ByteBuilder bytes;
    const int rc = build(*target.model, bytes);
    return rc != ZK_OK ? rc : put_built(target, bytes);
}

template <typename Build>
int build_for_connection(int handle, Build build)
{
    ModelTarget target{CommandSink::connection(handle), nullptr, handle};
    if (connection_target(handle, &target) != ZK_OK) return ZK_ERR_PARAM;
    ByteBuilder bytes;
    const int rc = build(*target.model, bytes);
    return rc != ZK_OK ? rc : put_built(target, bytes);
}

// The model of a buffer (the default when none was chosen).
const PrinterModel &buffer_model(const zk_command_buffer *buffer);

// Called as a buffer is destroyed.
void forget_buffer_model(const zk_command_buffer *buffer);

} // namespace zekora

#endif
