// The ESC/POS status query (ESC v) and its one-byte answer.
#include <cstdio>

#include "escpos/escpos_commands.h"
#include "zekora.h"

extern "C" ZK_API int zk_get_printer_status(int handle, zk_printer_status *status)
{
    if (!status) return ZK_ERR_PARAM;
    *status = zk_printer_status{};

    constexpr auto query = zekora::escpos::status_query();
    if (zk_write(handle, query.data(), query.size()) < 0) return ZK_ERR_WRITE;

    uint8_t answer[4] = {0, 0, 0, 0};
    const int n = zk_read(handle, answer, sizeof answer);
    std::printf("[DEBUG] zk_read返回值: %d\n", n);
    std::printf("[DEBUG] 打印机状态原始字节: 0x%02X (二进制: ", answer[0]);
    for (int bit = 7; bit >= 0; --bit) std::printf("%d", (answer[0] >> bit) & 1);
    std::printf(")\n");
    if (n <= 0) return ZK_ERR_READ;

    status->paper_status = answer[0] & 0x01;
    status->work_status = (answer[0] >> 1) & 0x01;
    status->buffer_status = (answer[0] >> 2) & 0x01;
    status->error_status = (answer[0] >> 3) & 0x01;
    return ZK_OK;
}
