/*
 * sample_picture - prints one picture file on the first USB receipt printer
 * as 24-dot ESC * bands, then feeds the paper.
 *
 * Usage: sample_picture <picture file> [threshold]
 *
 * Pixels darker than the threshold (0-255, default 128) are printed. The
 * threshold is read with atoi, so text that is not a number reads as 0,
 * which the library replaces by 128.
 */
#include <stdio.h>
#include <stdlib.h>

#include "zekora.h"

static void print_usage(const char *program)
{
    printf("用法: %s <图片文件路径> [阈值]\n", program);
    printf("支持格式: .jpg, .jpeg, .png, .bmp\n");
    printf("阈值: 可选参数，范围0-255，默认128\n");
    printf("高度: 支持任意高度，自动分段打印\n");
    printf("示例:\n");
    printf("  %s image.jpg        # 使用默认阈值128\n", program);
    printf("  %s image.jpg 100    # 使用自定义阈值100\n", program);
    printf("  %s tall_image.png   # 支持任意高度图片\n", program);
}

int main(int argc, char *argv[])
{
    if (argc < 2 || argc > 3) {
        print_usage(argv[0]);
        return 1;
    }

    const char *path = argv[1];
    int threshold_given = (argc == 3);
    int threshold = 128;
    if (threshold_given) {
        threshold = atoi(argv[2]);
        if (threshold < 0 || threshold > 255) {
            printf("错误: 阈值必须在0-255范围内\n");
            return 1;
        }
    }

    printf("正在连接打印机...\n");
    int handle = zk_open_usb();
    if (handle < 0) {
        printf("打开打印机失败，错误码: %d\n", handle);
        return 1;
    }
    printf("打印机连接成功，句柄: %d\n", handle);

    printf("正在初始化打印机...\n");
    int result = zk_init_printer(handle);
    if (result != ZK_OK) {
        printf("初始化打印机失败，错误码: %d\n", result);
        zk_close(handle);
        return 1;
    }

    if (threshold_given) {
        printf("正在打印图片: %s (阈值: %d)\n", path, threshold);
    } else {
        printf("正在打印图片: %s (默认阈值: 128)\n", path);
    }
    result = zk_print_image_1b2a(handle, path, threshold);
    if (result != ZK_OK) {
        printf("打印图片失败，错误码: %d\n", result);
        switch (result) {
        case ZK_ERR_RESOURCE:
            printf("错误: 内存分配失败或图片解码失败\n");
            break;
        case ZK_ERR_PARAM:
            printf("错误: 参数错误或不支持的图片格式\n");
            break;
        default:
            printf("错误: 未知错误\n");
            break;
        }
        zk_close(handle);
        return 1;
    }

    printf("图片打印成功！\n");
    printf("正在走纸...\n");
    result = zk_print_with_feed(handle, 50);
    if (result != ZK_OK) {
        printf("走纸失败，错误码: %d\n", result);
    }

    printf("正在关闭打印机...\n");
    zk_close(handle);
    printf("操作完成！\n");
    return 0;
}
