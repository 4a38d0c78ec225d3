/*
 * sample_tspl_picture - prints one picture file as a TSPL label: page
 * set-up, the picture as a raw-bytes BITMAP at 10,10, and PRINT, all sent
 * to the first USB label printer in a single write.
 *
 * Usage: sample_tspl_picture <picture file> <threshold>
 *
 * Pixels darker than the threshold (0-255) are printed. The threshold is
 * read with atoi, so text that is not a number reads as 0, which the
 * library replaces by 128.
 */
#include <stdio.h>
#include <stdlib.h>

#include "zekora.h"

int main(int argc, char *argv[])
{
    if (argc != 3) {
        printf("用法: %s <图片文件> <阈值>\n", argv[0]);
        printf("示例: %s logo.png 128\n", argv[0]);
        return 1;
    }

    const char *path = argv[1];
    int threshold = atoi(argv[2]);
    if (threshold < 0 || threshold > 255) {
        printf("阈值必须在0-255之间\n");
        return 1;
    }

    printf("正在连接USB打印机...\n");
    int handle = zk_open_usb();
    if (handle < 0) {
        printf("连接USB打印机失败: %d\n", handle);
        return 1;
    }
    printf("USB打印机连接成功，句柄: %d\n\n", handle);

    zk_command_buffer *buffer = zk_create_command_buffer(8192);
    if (buffer == NULL) {
        printf("创建命令缓冲区失败\n");
        zk_close(handle);
        return 1;
    }

    /* Page: 58 x 70 mm with a 2 mm gap; speed 4, density 8, direction 0. */
    printf("设置TSPL页面参数...\n");
    zk_cmd_tspl_set_page_size(buffer, 58, 70, 2, 0);
    zk_cmd_tspl_set_print_param(buffer, 4, 8, 0);
    zk_cmd_tspl_clear(buffer);
    zk_cmd_tspl_set_reference(buffer, 0, 0);

    /* The picture at x 10, y 10, bitmap mode 0 (overwrite). */
    printf("处理图片并添加到命令缓冲区...\n");
    int result = zk_cmd_tspl_print_image_bitmap(buffer, path, 10, 10, threshold, 0);
    if (result != ZK_OK) {
        printf("图片处理失败: %d\n", result);
        zk_destroy_command_buffer(buffer);
        zk_close(handle);
        return 1;
    }
    printf("图片处理成功，已添加到命令缓冲区\n");
    zk_cmd_tspl_print(buffer, 1, 1);

    printf("发送命令到打印机...\n");
    result = zk_send_command_buffer(handle, buffer);
    if (result != ZK_OK) {
        printf("发送命令失败: %d\n", result);
    } else {
        printf("命令发送成功！\n");
    }

    zk_destroy_command_buffer(buffer);
    zk_close(handle);
    return 0;
}
