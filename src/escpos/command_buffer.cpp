// The caller-owned command buffer: appends grow it by doubling, a send
// hands the whole job to one zk_write() and empties it.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/write_result.h"
#include "escpos/escpos_commands.h"
#include "escpos/model_binding.h"
#include "zekora.h"

namespace zekora {
namespace {

constexpr int kDefaultCapacity = 1024;

// Doubles the capacity until it holds `required` bytes. A capacity that
// would leave the signed 32-bit range is refused; the buffer is then
// unchanged.
int expand_buffer(zk_command_buffer *buffer, int required)
{
    if (!buffer) return ZK_ERR_PARAM;
    long long capacity = buffer->capacity;
    while (capacity < required) capacity <<= 1;
    if (capacity > INT_MAX) return ZK_ERR_RESOURCE;

    void *grown = std::realloc(buffer->data, static_cast<size_t>(capacity));
    if (!grown) return ZK_ERR_RESOURCE;
    buffer->data = static_cast<uint8_t *>(grown);
    buffer->capacity = static_cast<int32_t>(capacity);
    buffer->size = buffer->capacity;
    return ZK_OK;
}

} // namespace
} // namespace zekora

using namespace zekora;

extern "C" {

ZK_API zk_command_buffer *zk_create_command_buffer(int initial_capacity)
{
    if (initial_capacity <= 0) initial_capacity = kDefaultCapacity;
    auto *buffer = static_cast<zk_command_buffer *>(std::malloc(sizeof(zk_command_buffer)));
    if (!buffer) return nullptr;
    buffer->data = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(initial_capacity)));
    if (!buffer->data) {
        std::free(buffer);
        return nullptr;
    }
    buffer->size = initial_capacity;
    buffer->capacity = initial_capacity;
    buffer->length = 0;
    return buffer;
}

ZK_API void zk_destroy_command_buffer(zk_command_buffer *buffer)
{
    if (!buffer) return;
    forget_buffer_model(buffer);
    std::free(buffer->data);
    std::free(buffer);
}

ZK_API void zk_clear_command_buffer(zk_command_buffer *buffer)
{
    if (buffer) buffer->length = 0;
}

ZK_API int zk_add_command_to_buffer(zk_command_buffer *buffer, const uint8_t *data, int count)
{
    if (!buffer || !data || count <= 0) return ZK_ERR_PARAM;
    if (count > INT_MAX - buffer->length) return ZK_ERR_RESOURCE;
    const int required = buffer->length + count;
    if (required > buffer->capacity) {
        int rc = expand_buffer(buffer, required);
        if (rc != ZK_OK) return rc;
    }
    std::memcpy(buffer->data + buffer->length, data, static_cast<size_t>(count));
    buffer->length = required;
    return ZK_OK;
}

ZK_API int zk_send_command_buffer(int handle, zk_command_buffer *buffer)
{
    if (!buffer || buffer->length == 0) return ZK_ERR_PARAM;
    // Without room for the line end the job still goes out, without it.
    const auto line_end = escpos::line_end();
    zk_add_command_to_buffer(buffer, line_end.data(), line_end.size());
    const int written = zk_write(handle, buffer->data, buffer->length);
    buffer->length = 0;
    return pass_write_result(written);
}

} // extern "C"
