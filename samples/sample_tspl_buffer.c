/*
 * sample_tspl_buffer - composes one complete TSPL label in a command buffer
 * (page set-up, two texts, a barcode, two QR codes, a bar and a box) and
 * sends it to the first USB label printer in a single write.
 *
 * Usage: sample_tspl_buffer        (arguments are ignored)
 *
 * The builders' results are not checked: a line whose builder failed is
 * simply missing from the label.
 */
#include <stdio.h>

#include "zekora.h"

int main(void)
{
    printf("TSPL 缓冲区命令测试程序\n");
    printf("正在连接打印机...\n");

    int handle = zk_open_usb();
    if (handle < 0) {
        printf("打开打印机失败，错误码: %d\n", handle);
        return 1;
    }
    printf("打印机连接成功，句柄: %d\n", handle);

    zk_command_buffer *buffer = zk_create_command_buffer(2048);
    if (buffer == NULL) {
        printf("创建命令缓冲区失败\n");
        zk_close(handle);
        return 1;
    }

    printf("正在构建TSPL命令...\n");
    printf("使用简洁宏构建命令...\n");

    /* Page: 55 x 80 mm, no gap; speed 4, density 10, direction 0. */
    zk_cmd_tspl_set_page_size(buffer, 55, 80, 0, 0);
    zk_cmd_tspl_set_print_param(buffer, 4, 10, 0);
    zk_cmd_tspl_clear(buffer);
    zk_cmd_tspl_set_reference(buffer, 0, 0);

    /* Texts: x, y, font, rotation, x and y multipliers, text (GBK). */
    zk_cmd_tspl_draw_text(buffer, 0, 0, "3", 0, 1, 1, "简洁API测试");
    zk_cmd_tspl_draw_text(buffer, 0, 30, "1", 0, 2, 2, "Large Text");

    /* Barcode: x, y, type, height, readable, rotation, narrow, wide. */
    zk_cmd_tspl_draw_barcode(buffer, 20, 60, "128M", 80, 1, 0, 2, 2, "!104DEFGH");

    /* QR codes: x, y, error correction level, cell width, content. */
    zk_cmd_tspl_draw_qrcode(buffer, 220, 0, "H", 5, "Macro API Test");
    zk_cmd_tspl_draw_qrcode(buffer, 220, 180, "H", 5, "QR 测试");

    /* A bar (x, y, width, height) and a box (corners and thickness). */
    zk_cmd_tspl_draw_line(buffer, 0, 200, 190, 5);
    zk_cmd_tspl_draw_box(buffer, 0, 260, 180, 320, 2);

    /* One set of one copy. */
    zk_cmd_tspl_print(buffer, 1, 1);

    printf("正在发送TSPL命令到打印机...\n");
    int result = zk_send_command_buffer(handle, buffer);
    if (result != ZK_OK) {
        printf("发送命令失败，错误码: %d\n", result);
    } else {
        printf("TSPL命令发送成功！\n");
    }

    zk_destroy_command_buffer(buffer);
    zk_close(handle);
    printf("测试完成！\n");
    return 0;
}
