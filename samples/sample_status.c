/*
 * sample_status - opens the first USB printer, asks it for its status byte
 * once and shows the four flags in words.
 *
 * Usage: sample_status        (arguments are ignored)
 *
 * A printer that does not answer the status command is reported, but the
 * run still ends normally.
 */
#include <stdio.h>

#include "zekora.h"

int main(void)
{
    printf("=== 打印机状态查询测试 ===\n");

    int handle = zk_open_usb();
    if (handle < 0) {
        printf("打开打印机失败: %d\n", handle);
        return 1;
    }
    printf("打印机连接成功，句柄: %d\n", handle);

    zk_printer_status status;
    int result = zk_get_printer_status(handle, &status);
    if (result == ZK_OK) {
        printf("状态查询成功：\n");
        printf("  纸张状态: %s\n", status.paper_status ? "无纸" : "有纸");
        printf("  工作状态: %s\n", status.work_status ? "打印中" : "空闲");
        printf("  缓存状态: %s\n", status.buffer_status ? "已满" : "未满");
        printf("  错误状态: %s\n", status.error_status ? "错误" : "正常");
    } else {
        printf("状态查询失败，错误码: %d\n", result);
        switch (result) {
        case ZK_ERR_WRITE:
            printf("  写入命令失败\n");
            break;
        case ZK_ERR_READ:
            printf("  读取数据失败（打印机无响应或不支持状态查询）\n");
            break;
        case ZK_ERR_PARAM:
            printf("  参数错误\n");
            break;
        default:
            printf("  其他错误\n");
            break;
        }
    }

    zk_close(handle);
    printf("测试结束\n");
    return 0;
}
