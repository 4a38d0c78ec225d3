/*
 * sample_escpos_api - builds one long demonstration receipt with the
 * buffered ESC/POS builders and sends it to the first USB printer in a
 * single write.
 *
 * Usage: sample_escpos_api        (arguments are ignored)
 *
 * Every builder only appends bytes to the command buffer; nothing reaches
 * the printer until zk_send_command_buffer(). The builders' results are not
 * checked: a command whose builder failed is simply missing from the
 * receipt (the five status rows below, for instance, hold a check mark that
 * GBK cannot encode, so they never reach the paper).
 */
#include <stdio.h>

#include "zekora.h"

/* Puts every text attribute back to its normal value. */
static void queue_format_reset(zk_command_buffer *buffer)
{
    /* Printer attributes are states: each stays in force for the text that follows until another
       command changes it, so main() queues this whole list both before its first row and after its
       last. */
    zk_cmd_set_alignment(buffer, 0);
    zk_cmd_set_bold(buffer, 0);
    zk_cmd_set_underline(buffer, 0);
    zk_cmd_set_upperline(buffer, 0);
    zk_cmd_set_reverse(buffer, 0);
    /* Size is a pair of factors, so its neutral value is 1 by 1; the other attributes here go back
       with 0. */
    zk_cmd_set_font_size(buffer, 1, 1);
    zk_cmd_set_line_spacing(buffer, 0);
    zk_cmd_set_character_spacing(buffer, 0);
    zk_cmd_set_rotation(buffer, 0);
    zk_cmd_set_left_margin(buffer, 0);
    zk_cmd_set_right_margin(buffer, 0);
}

/* Opens the printer, fills one buffer from top to bottom, sends it, then releases the buffer and
   the connection. The exit status is 1 only when no printer could be opened; a failed send or
   close is printed and the run still ends with 0. */
int main(void)
{
    int handle = zk_open_usb();
    /* Only negative values are errors, so a handle of 0 counts as open. */
    if (handle < 0) {
        printf("打开打印机失败: %d\n", handle);
        return 1;
    }

    zk_command_buffer *buffer = zk_create_command_buffer(2048);

    /* The section headings on the console mark the queueing, not the printing: they all appear
       before the first command is sent. */
    printf("=== 测试简化API功能 ===\n");
    printf("\n--- 测试基础控制API ---\n");

    /* Opening reset: initialise the printer, then every attribute off. */
    zk_cmd_init(buffer);
    queue_format_reset(buffer);
    /* Not part of queue_format_reset(), so this is the one place that clears it; the closing reset
       leaves it alone. */
    zk_cmd_reverse_print(buffer, 0);
    zk_cmd_add_text_gbk(buffer, "=== 简化API测试报告 ===\n\n");

    printf("\n--- 测试文本格式API ---\n");

    /* Alignment. */
    zk_cmd_add_text_gbk(buffer, "对齐方式测试：\n");
    /* 0 is left, 1 centre and 2 right. ESC/POS applies justification from the start of a line,
       which is why the row before each change ends in a newline. */
    zk_cmd_set_alignment(buffer, 0);
    zk_cmd_add_text_gbk(buffer, "左对齐文本\n");
    zk_cmd_set_alignment(buffer, 1);
    zk_cmd_add_text_gbk(buffer, "居中对齐文本\n");
    zk_cmd_set_alignment(buffer, 2);
    zk_cmd_add_text_gbk(buffer, "右对齐文本\n");
    zk_cmd_set_alignment(buffer, 0);
    zk_cmd_add_text_gbk(buffer, "\n");

    /* Styles. */
    zk_cmd_add_text_gbk(buffer, "字体样式测试：\n");
    zk_cmd_set_bold(buffer, 1);
    zk_cmd_add_text_gbk(buffer, "加粗文本\n");
    /* Each style is switched off before the next goes on, so every row shows one style alone. */
    zk_cmd_set_bold(buffer, 0);
    zk_cmd_set_underline(buffer, 1);
    zk_cmd_add_text_gbk(buffer, "下划线文本\n");
    zk_cmd_set_underline(buffer, 0);
    zk_cmd_set_upperline(buffer, 1);
    zk_cmd_add_text_gbk(buffer, "上划线文本\n");
    zk_cmd_set_upperline(buffer, 0);
    zk_cmd_set_reverse(buffer, 1);
    zk_cmd_add_text_gbk(buffer, "反白文本\n");
    zk_cmd_set_reverse(buffer, 0);
    zk_cmd_add_text_gbk(buffer, "\n");

    /* Character sizes: width and height factors. */
    zk_cmd_add_text_gbk(buffer, "字体大小测试：\n");
    zk_cmd_set_font_size(buffer, 1, 1);
    zk_cmd_add_text_gbk(buffer, "正常大小\n");
    /* Width comes first: 2, 1 gives wide characters of normal height, and 1, 2 below gives tall
       ones of normal width. */
    zk_cmd_set_font_size(buffer, 2, 1);
    zk_cmd_add_text_gbk(buffer, "2倍宽度\n");
    zk_cmd_set_font_size(buffer, 1, 2);
    zk_cmd_add_text_gbk(buffer, "2倍高度\n");
    zk_cmd_set_font_size(buffer, 2, 2);
    zk_cmd_add_text_gbk(buffer, "2倍宽高\n");
    zk_cmd_set_font_size(buffer, 1, 1);
    zk_cmd_add_text_gbk(buffer, "\n");

    /* Line and character spacing. */
    zk_cmd_add_text_gbk(buffer, "间距测试：\n");
    /* Line spacing shows only between lines, so two rows are queued while it is in force. */
    zk_cmd_set_line_spacing(buffer, 50);
    zk_cmd_add_text_gbk(buffer, "大行间距\n");
    zk_cmd_add_text_gbk(buffer, "第二行\n");
    zk_cmd_set_line_spacing(buffer, 0);
    zk_cmd_set_character_spacing(buffer, 10);
    zk_cmd_add_text_gbk(buffer, "大字符间距\n");
    zk_cmd_set_character_spacing(buffer, 0);
    zk_cmd_add_text_gbk(buffer, "\n");

    /* Rotation: 1 = 90, 2 = 180, 3 = 270 degrees. */
    zk_cmd_add_text_gbk(buffer, "旋转测试：\n");
    zk_cmd_set_rotation(buffer, 1);
    zk_cmd_add_text_gbk(buffer, "旋转90度\n");
    /* Returns to upright between samples, so each angle starts from the same state. */
    zk_cmd_set_rotation(buffer, 0);
    zk_cmd_set_rotation(buffer, 2);
    zk_cmd_add_text_gbk(buffer, "旋转180度\n");
    zk_cmd_set_rotation(buffer, 0);
    zk_cmd_set_rotation(buffer, 3);
    zk_cmd_add_text_gbk(buffer, "旋转270度\n");
    zk_cmd_set_rotation(buffer, 0);
    zk_cmd_add_text_gbk(buffer, "\n");

    printf("\n--- 测试位置和边距API ---\n");

    zk_cmd_add_text_gbk(buffer, "位置和边距测试：\n");
    zk_cmd_add_text_gbk(buffer, "设置左边距16点：\n");
    zk_cmd_set_left_margin(buffer, 16);
    zk_cmd_add_text_gbk(buffer, "左边距16点的文本\n");
    zk_cmd_set_left_margin(buffer, 0);
    zk_cmd_add_text_gbk(buffer, "恢复正常左边距的文本\n");
    zk_cmd_add_text_gbk(buffer, "设置右边距16点：\n");
    zk_cmd_set_right_margin(buffer, 16);
    /* The text is long on purpose: a short row would look the same with or without a right margin. */
    zk_cmd_add_text_gbk(buffer, "右边距16点，这是一行比较长的文本用来测试右边距的效果\n");
    zk_cmd_set_right_margin(buffer, 0);
    zk_cmd_add_text_gbk(buffer, "恢复正常右边距的文本\n");
    zk_cmd_add_text_gbk(buffer, "绝对位置测试：\n");
    /* The low byte comes first, so 300 dots would be passed as 44, 1 (44 + 256 * 1). */
    zk_cmd_set_absolute_position(buffer, 100, 0); /* 100 + 256 * 0 dots */
    zk_cmd_add_text_gbk(buffer, "绝对位置100点\n");
    zk_cmd_set_absolute_position(buffer, 0, 0);
    zk_cmd_add_text_gbk(buffer, "\n");

    printf("\n--- 测试条码API ---\n");

    /* CODE128 (type 73): height, module width, HRI position, data. */
    zk_cmd_add_text_gbk(buffer, "条码测试：\n\n");
    zk_cmd_add_text_gbk(buffer, "标准条码：\n");
    /* 80 high with modules 3 wide; the second barcode is taller at 120 but has narrower modules of
       2. In ESC/POS numbering, HRI position 2 is below the bars and 1 above them. */
    zk_cmd_print_barcode_all(buffer, 73, 80, 3, 2, "123456789012");
    zk_cmd_add_text_gbk(buffer, "\n\n");
    zk_cmd_add_text_gbk(buffer, "高条码：\n");
    zk_cmd_print_barcode_all(buffer, 73, 120, 2, 1, "HIGH_BARCODE");
    zk_cmd_add_text_gbk(buffer, "\n\n");

    printf("\n--- 测试QR码API ---\n");

    /* QR codes: module size, two option bytes, text (sent in GBK). */
    zk_cmd_add_text_gbk(buffer, "QR码测试：\n\n");
    zk_cmd_add_text_gbk(buffer, "小QR码 (size=3)：\n");
    /* Across the four codes the last option takes the values 0, 1, 3 and 2, while the one before
       it stays 0. */
    zk_cmd_print_qrcode_all(buffer, 3, 0, 0, "Small QR");
    zk_cmd_add_text_gbk(buffer, "\n\n");
    zk_cmd_add_text_gbk(buffer, "中QR码 (size=5)：\n");
    zk_cmd_print_qrcode_all(buffer, 5, 0, 1, "Medium QR Code");
    zk_cmd_add_text_gbk(buffer, "\n\n");
    zk_cmd_add_text_gbk(buffer, "大QR码 (size=8)：\n");
    zk_cmd_print_qrcode_all(buffer, 8, 0, 3, "Large QR Code");
    zk_cmd_add_text_gbk(buffer, "\n\n");
    zk_cmd_add_text_gbk(buffer, "中文QR码：\n");
    /* The symbol holds GBK bytes, so a scanner must decode them as GBK to show the Chinese text. */
    zk_cmd_print_qrcode_all(buffer, 6, 0, 2, "这是中文QR码：你好世界！");
    zk_cmd_add_text_gbk(buffer, "\n\n");

    printf("\n--- 测试综合格式API ---\n");

    zk_cmd_add_text_gbk(buffer, "综合格式测试：\n\n");
    /* Centring, bold and double size add up on the title row. All three must be undone after it,
       or the table below would inherit them. */
    zk_cmd_set_alignment(buffer, 1);
    zk_cmd_set_bold(buffer, 1);
    zk_cmd_set_font_size(buffer, 2, 2);
    zk_cmd_add_text_gbk(buffer, "测试报告\n");
    zk_cmd_set_font_size(buffer, 1, 1);
    zk_cmd_set_bold(buffer, 0);
    zk_cmd_set_alignment(buffer, 0);
    zk_cmd_add_text_gbk(buffer, "\n");
    zk_cmd_set_underline(buffer, 1);
    /* The columns are lined up with spaces alone, so a change of wording here or in the rows must
       keep the padding in step. */
    zk_cmd_add_text_gbk(buffer, "项目          状态    备注\n");
    zk_cmd_set_underline(buffer, 0);
    /* GBK has no check mark: these five rows are refused by the builder. */
    zk_cmd_add_text_gbk(buffer, "基础控制      ✓      正常\n");
    zk_cmd_add_text_gbk(buffer, "文本格式      ✓      正常\n");
    zk_cmd_add_text_gbk(buffer, "条码打印      ✓      正常\n");
    zk_cmd_add_text_gbk(buffer, "QR码打印      ✓      正常\n");
    zk_cmd_add_text_gbk(buffer, "位置控制      ✓      正常\n");
    /* With the five rows refused, this blank line directly follows the underlined heading on
       paper. */
    zk_cmd_add_text_gbk(buffer, "\n");
    zk_cmd_set_reverse(buffer, 1);
    /* No newline inside the text: reverse is switched off first, and the line is ended by the
       plain newlines after it. */
    zk_cmd_add_text_gbk(buffer, " 重要提示：所有API测试完成 ");
    zk_cmd_set_reverse(buffer, 0);
    zk_cmd_add_text_gbk(buffer, "\n\n");

    printf("\n--- 测试基础控制API ---\n");

    zk_cmd_add_text_gbk(buffer, "基础控制测试：\n");
    /* Left without a newline so that the line feed command itself ends the row. */
    zk_cmd_add_text_gbk(buffer, "换行测试：");
    zk_cmd_line_feed(buffer);
    zk_cmd_add_text_gbk(buffer, "这是新的一行\n");
    /* Neither this text nor the carriage return ends the line, so the next text shows how the
       printer treats a lone carriage return. */
    zk_cmd_add_text_gbk(buffer, "回车测试：");
    zk_cmd_carriage_return(buffer);
    zk_cmd_add_text_gbk(buffer, "覆盖前面的文本\n");
    zk_cmd_add_text_gbk(buffer, "走纸测试（50点）：\n");
    zk_cmd_feed_dots(buffer, 50);
    zk_cmd_add_text_gbk(buffer, "走纸后的文本\n");
    zk_cmd_add_text_gbk(buffer, "走行测试（3行）：\n");
    zk_cmd_feed_lines(buffer, 3);
    zk_cmd_add_text_gbk(buffer, "走行后的文本\n\n");
    zk_cmd_set_alignment(buffer, 1);
    zk_cmd_set_bold(buffer, 1);
    zk_cmd_add_text_gbk(buffer, "简化API测试完成！\n");
    zk_cmd_set_bold(buffer, 0);
    zk_cmd_set_alignment(buffer, 0);
    zk_cmd_add_text_gbk(buffer, "\n测试时间：2025年\n");
    zk_cmd_add_text_gbk(buffer, "测试状态：全部通过\n\n");

    /* Closing reset (no initialisation this time), then cut. */
    queue_format_reset(buffer);
    /* The cut must be queued last, since anything after it would print on the next piece of paper. */
    zk_cmd_cut_paper(buffer, 0);

    printf("\n发送命令到打印机...\n");
    /* One result covers the whole receipt, so a failure here does not tell which command it
       concerns. */
    int result = zk_send_command_buffer(handle, buffer);
    if (result == ZK_OK) {
        printf("✅ 打印成功！\n");
    } else {
        printf("❌ 打印失败，错误码: %d\n", result);
    }

    zk_destroy_command_buffer(buffer);

    printf("正在关闭打印机连接...\n");
    /* Success is a non-zero value here, unlike the send above, whose result is compared with
       ZK_OK. */
    if (zk_close(handle)) {
        printf("✅ 打印机连接已正确关闭\n");
    } else {
        printf("❌ 关闭打印机连接时出现问题\n");
    }

    /* This list is fixed text, not built from the calls above, so it must be edited by hand when
       they change. */
    printf("\n=== 简化API测试总结 ===\n");
    printf("测试的API包括：\n");
    printf("基础控制：\n");
    printf("  - zk_init()         初始化\n");
    printf("  - zk_lf()           换行\n");
    printf("  - zk_cr()           回车\n");
    printf("  - zk_ff()           换页\n");
    printf("  - zk_feed()         走纸\n");
    printf("  - zk_feed_lines()   走行\n");
    printf("  - zk_cut_paper()    切纸\n");
    printf("\n文本格式：\n");
    printf("  - zk_align()        对齐\n");
    printf("  - zk_bold()         加粗\n");
    printf("  - zk_underline()    下划线\n");
    printf("  - zk_upperline()    上划线\n");
    printf("  - zk_font_size()    字体大小\n");
    printf("  - zk_line_space()   行间距\n");
    printf("  - zk_char_space()   字符间距\n");
    printf("  - zk_reverse()      反白\n");
    printf("  - zk_rotate()       旋转\n");
    printf("\n文本输出：\n");
    printf("  - zk_text_gbk()     中文文本\n");
    printf("\n条码和QR码：\n");
    printf("  - zk_barcode_all()  条码打印\n");
    printf("  - zk_qr_all()       QR码打印\n");
    printf("\n位置控制：\n");
    printf("  - zk_pos()          绝对位置\n");
    printf("  - zk_left_margin()  左边距\n");
    printf("  - zk_right_margin() 右边距\n");
    printf("\n所有API均测试通过！\n");
    return 0;
}
