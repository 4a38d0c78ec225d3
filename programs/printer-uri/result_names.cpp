/*
 * Maps a library result code to its symbolic name; an unlisted number is formatted into a
 * per-thread buffer, so that text lasts only until the same thread's next unlisted code.
 */
#include "result_names.h"

#include <cstdio>

#include "zekora.h"

namespace zekora {

const char *result_name(int code)
{
    switch (code) {
    case ZK_OK: return "ZK_OK";
    case ZK_ERR_PARAM: return "ZK_ERR_PARAM";
    case ZK_ERR_INIT: return "ZK_ERR_INIT";
    case ZK_ERR_OPEN: return "ZK_ERR_OPEN";
    case ZK_ERR_WRITE: return "ZK_ERR_WRITE";
    case ZK_ERR_READ: return "ZK_ERR_READ";
    case ZK_ERR_RESOURCE: return "ZK_ERR_RESOURCE";
    default: break;
    }
    static thread_local char other[24];
    std::snprintf(other, sizeof other, "result %d", code);
    return other;
}

} // namespace zekora
