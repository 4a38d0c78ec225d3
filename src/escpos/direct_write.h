// What the direct ESC/POS functions share: their range check and the rule
// by which a series of writes ends.
#ifndef ZEKORA_ESCPOS_DIRECT_WRITE_H
#define ZEKORA_ESCPOS_DIRECT_WRITE_H

#include <cstddef>
#include <cstdint>

#include "../common/write_result.h"
#include "zekora.h"

namespace zekora {

inline bool in_range(int value, int low, int high)
{
    return value >= low && value <= high;
}

// One zk_write call's worth of bytes.
struct DirectWrite {
    const uint8_t *bytes;
    int length;
};

// Sends the writes in order, one zk_write each. The first negative result
// stops the series and is given back unchanged (what went out stays out);
// otherwise the last write's count becomes ZK_OK.
template <std::size_t N>
int send_writes(int handle, const DirectWrite (&writes)[N])
{
    int written = 0;
    for (const DirectWrite &w : writes) {
        written = zk_write(handle, w.bytes, w.length);
        if (written < 0) return written;
    }
    return pass_write_result(written);
}

} // namespace zekora

#endif
