/*
 * Routes command bytes to a buffer or a connection, as fixed when the sink was made.
 */
#include "common/command_sink.h"

#include "common/write_result.h"

namespace zekora {

int CommandSink::put(const uint8_t *bytes, int count) const
{
    if (to_buffer_) return zk_add_command_to_buffer(buffer_, bytes, count);
    return pass_write_result(zk_write(handle_, bytes, count));
}

int CommandSink::put_series(std::initializer_list<Piece> pieces) const
{
    int rc = ZK_OK;
    for (const Piece &piece : pieces) {
        rc = put(piece);
        // Stopping here keeps later pieces from following a gap.
        if (rc != ZK_OK) return rc;
    }
    return rc;
}

} // namespace zekora
