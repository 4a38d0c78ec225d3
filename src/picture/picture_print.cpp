/*
 * Decodes a picture file for printing and turns a failed decode into a result code with a worded
 * reason. Arguments are checked before the file is touched; a failed decode then goes to
 * decode_failure_result, which takes the code from the error's kind alone. The printer's
 * initialize command is sent separately and needs no picture.
 */
#include "picture/picture_print.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/failure_reason.h"

#include "common/console.h"
#include "escpos/escpos_commands.h"
#include "zekora.h"

namespace zekora {

int decode_failure_result(const DecodeError &error, const char *path)
{
    const int code = error.kind == DecodeFailure::undecodable ? ZK_ERR_PARAM : ZK_ERR_RESOURCE;
    // At most 200 bytes of the path are kept: with "picture " and the final null that is 209,
    // inside the 240.
    char name[240];
    if (path) std::snprintf(name, sizeof name, "picture %.200s", path);
    else std::snprintf(name, sizeof name, "the picture in memory");
    // A null reason becomes empty text, so strcmp and %s below always get a string.
    const char *reason = error.reason ? error.reason : "";
    if (error.kind == DecodeFailure::out_of_memory) return fail_because(code, "%s: no memory to decode it", name);
    if (error.kind == DecodeFailure::too_large) return fail_because(code, "%s: larger than the library takes", name);
    // Matched by exact text; other wording falls through to the last message.
    if (std::strcmp(reason, "can't fopen") == 0) {
        // access() is asked for the cause, and errno read only when it fails; otherwise EIO stands
        // in.
        const int error_number = path && access(path, R_OK) != 0 ? errno : EIO;
        return fail_because(code, "cannot read %s: %s", name,
                            error_number == ENOENT ? "no such file" : errno_words(error_number, nullptr));
    }
    if (std::strcmp(reason, "unknown image type") == 0)
        return fail_because(code, "%s: not a picture file (PNG, JPEG, BMP, GIF, TGA, PSD, PNM, HDR)", name);
    return fail_because(code, "%s: damaged or cut short (%s)", name, reason);
}

int load_print_picture(const char *image_path, int threshold, DecodedPicture &picture)
{
    if (!image_path || threshold < 0 || threshold > 255) {
        console_print(MessageLevel::error, "参数错误: image_path=%s, threshold=%d\n", image_path ? image_path : "NULL", threshold);
        return ZK_ERR_PARAM;
    }
    console_print(MessageLevel::info, "开始加载图片: %s\n", image_path);
    if (!picture.decode_file(image_path)) {
        console_print(MessageLevel::error, "加载图片失败: %s\n", picture.error().reason);
        return decode_failure_result(picture.error(), image_path);
    }
    console_print(MessageLevel::info, "图片信息: 宽度=%d, 高度=%d, 通道数=%d\n", picture.width(), picture.height(), picture.channels());
    return ZK_OK;
}

int send_picture_init(int handle)
{
    const auto init = escpos::initialize();
    const int written = zk_write(handle, init.data(), init.size());
    if (written < 0) {
        console_print(MessageLevel::error, "发送初始化命令失败: ret=%d\n", written);
        return ZK_ERR_WRITE;
    }
    return ZK_OK;
}

} // namespace zekora
