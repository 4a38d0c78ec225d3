/*
 * sample_serial - drives an ESC/POS printer on a serial port in seven
 * numbered steps: open, initialise, raw text, Chinese text, status query,
 * line feeds, close.
 *
 * Usage: sample_serial <device path> [baud]
 *
 * The baud rate defaults to 115200. It is read with atoi, so text that is
 * not a number reads as 0; the library runs the port at 9600 baud for any
 * number it does not support.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zekora.h"

int main(int argc, char *argv[])
{
    if (argc < 2) {
        printf("用法: %s <串口设备路径> [波特率]\n", argv[0]);
        printf("示例: %s /dev/ttyUSB0 115200\n", argv[0]);
        return 1;
    }

    const char *path = argv[1];
    int baud = 115200;
    if (argc > 2) {
        baud = atoi(argv[2]);
    }

    printf("=== 串口打印机测试 ===\n");
    printf("串口设备: %s\n", path);
    printf("波特率: %d\n", baud);
    printf("\n");

    /* 1. Open the port (raw 8N1). */
    printf("1. 打开串口...\n");
    int handle = zk_open_serial(path, baud);
    if (handle < 0) {
        printf("✗ 打开串口失败，错误码: %d\n", handle);
        return 1;
    }
    printf("✓ 串口打开成功，句柄: %d\n", handle);

    /* 2. Initialise the printer (1B 40). */
    printf("\n2. 发送初始化命令...\n");
    int result = zk_init_printer(handle);
    if (result != ZK_OK) {
        printf("✗ 初始化失败，错误码: %d\n", result);
        zk_close(handle);
        return 1;
    }
    printf("✓ 初始化成功\n");

    /* 3. Plain ASCII bytes through the raw write. */
    printf("\n3. 发送测试文本...\n");
    const char *text = "Hello, Serial Printer!\n";
    int written = zk_write(handle, (const uint8_t *)text, (int)strlen(text));
    if (written < 0) {
        printf("✗ 发送测试文本失败，错误码: %d\n", written);
        zk_close(handle);
        return 1;
    }
    printf("✓ 测试文本发送成功，写入字节数: %d\n", written);

    /* 4. UTF-8 text, converted to GBK by the library. */
    printf("\n4. 发送中文文本...\n");
    result = zk_print_text_gbk(handle, "测试中文打印\n");
    if (result != ZK_OK) {
        printf("✗ 发送中文文本失败，错误码: %d\n", result);
        zk_close(handle);
        return 1;
    }
    printf("✓ 中文文本发送成功\n");

    /* 5. Status query; not every printer answers, so a failure is only a
     *    warning. */
    printf("\n5. 查询打印机状态...\n");
    zk_printer_status status;
    result = zk_get_printer_status(handle, &status);
    if (result == ZK_OK) {
        printf("✓ 状态查询成功\n");
        printf("  纸张状态: %s\n", status.paper_status ? "无纸" : "有纸");
        printf("  工作状态: %s\n", status.work_status ? "打印中" : "空闲");
        printf("  缓冲状态: %s\n", status.buffer_status ? "满" : "未满");
        printf("  错误状态: %s\n", status.error_status ? "错误" : "正常");
    } else {
        printf("⚠ 状态查询失败，错误码: %d (可能设备不支持)\n", result);
    }

    /* 6. Three line feeds to move the text past the tear bar. */
    printf("\n6. 发送换行...\n");
    int feeds_ok = 1;
    for (int i = 0; i < 3; i++) {
        result = zk_print_with_lf(handle);
        if (result != ZK_OK) {
            printf("✗ 发送换行失败，错误码: %d\n", result);
            feeds_ok = 0;
            break;
        }
    }
    if (feeds_ok) {
        printf("✓ 换行发送成功\n");
    }

    /* 7. Close: the library puts the port's original settings back. */
    printf("\n7. 关闭串口...\n");
    if (zk_close(handle)) {
        printf("✓ 串口关闭成功\n");
    } else {
        printf("✗ 串口关闭失败\n");
    }

    printf("\n=== 测试完成 ===\n");
    return 0;
}
