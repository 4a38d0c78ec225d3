// The buffered GBK text builder.
#include <cstdint>

#include "gbk_text.h"
#include "zekora.h"

using namespace zekora;

// The text is converted in full before the append, so a failed conversion returns with nothing
// added to the buffer.
extern "C" ZK_API int zk_cmd_add_text_gbk(zk_command_buffer *buffer, const char *text)
{
    if (!text) return ZK_ERR_PARAM;
    GbkText gbk;
    if (convert_utf8_to_gbk(text, gbk) != ZK_OK) return ZK_ERR_RESOURCE;
    // An empty text converts to zero bytes, which the append refuses.
    return zk_add_command_to_buffer(buffer, reinterpret_cast<const uint8_t *>(gbk.bytes.get()),
                                    gbk.length);
}

extern "C" ZK_API int zk_cmd_add_text_gbk_lossy(zk_command_buffer *buffer, const char *text, int *replaced)
{
    // Cleared ahead of the checks, so a refused or failed call leaves 0 rather than a stale count.
    // The real count is stored before the append and stands even if the append fails.
    if (replaced) *replaced = 0;
    if (!text || !buffer || !*text) return ZK_ERR_PARAM;
    GbkText gbk;
    int count = 0;
    if (convert_utf8_to_gbk_lossy(text, gbk, &count) != ZK_OK) return ZK_ERR_RESOURCE;
    if (replaced) *replaced = count;
    return zk_add_command_to_buffer(buffer, reinterpret_cast<const uint8_t *>(gbk.bytes.get()), gbk.length);
}
