// The status queries and their one-byte answers: ESC v of ESC/POS receipt
// printers and ESC ! ? of TSPL label printers. Both send the query and read
// the answer with one zk_read(), so they wait as long as a read on the
// connection waits.
#include <cstdio>

#include "common/console.h"
#include "escpos/escpos_commands.h"
#include "tspl/tspl_twins.h"
#include "zekora.h"

namespace {

// Sends the query and reads what the printer answers into `answer`; gives
// ZK_ERR_WRITE when the query cannot be sent, otherwise ZK_OK with the read's
// result in *count.
template <typename Query>
int ask(int handle, const Query &query, uint8_t (&answer)[4], int *count)
{
    if (zk_write(handle, query.data(), query.size()) < 0) return ZK_ERR_WRITE;
    *count = zk_read(handle, answer, sizeof answer);
    return ZK_OK;
}

inline int bit(uint8_t byte, int n)
{
    return (byte >> n) & 0x01;
}

} // namespace

extern "C" ZK_API int zk_get_printer_status(int handle, zk_printer_status *status)
{
    if (!status) return ZK_ERR_PARAM;
    *status = zk_printer_status{};

    uint8_t answer[4] = {0, 0, 0, 0};
    int n = 0;
    if (ask(handle, zekora::escpos::status_query(), answer, &n) != ZK_OK) return ZK_ERR_WRITE;
    zekora::console_print(zekora::MessageLevel::debug, "[DEBUG] zk_read返回值: %d\n", n);
    zekora::console_print(zekora::MessageLevel::debug, "[DEBUG] 打印机状态原始字节: 0x%02X (二进制: ", answer[0]);
    for (int b = 7; b >= 0; --b) zekora::console_print(zekora::MessageLevel::debug, "%d", bit(answer[0], b));
    zekora::console_print(zekora::MessageLevel::debug, ")\n");
    if (n <= 0) return ZK_ERR_READ;

    status->paper_status = bit(answer[0], 0);
    status->work_status = bit(answer[0], 1);
    status->buffer_status = bit(answer[0], 2);
    status->error_status = bit(answer[0], 3);
    return ZK_OK;
}

extern "C" ZK_API int zk_get_tspl_printer_status(int handle, zk_tspl_status *status)
{
    if (!status) return ZK_ERR_PARAM;
    *status = zk_tspl_status{};

    uint8_t answer[4] = {0, 0, 0, 0};
    int n = 0;
    if (ask(handle, zekora::tspl_status_query(), answer, &n) != ZK_OK) return ZK_ERR_WRITE;
    if (n <= 0) return ZK_ERR_READ;

    const uint8_t b = answer[0];
    status->head_open = bit(b, 0);
    status->paper_jam = bit(b, 1);
    status->paper_out = bit(b, 2);
    status->ribbon_out = bit(b, 3);
    status->paused = bit(b, 4);
    status->printing = bit(b, 5);
    status->cover_open = bit(b, 6);
    status->raw = b;
    return ZK_OK;
}
