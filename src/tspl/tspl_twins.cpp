/*
 * Turns the arguments of a TSPL command into protocol lines and hands them to a sink, which
 * decides whether they are written to a connection or appended to a buffer. Each command first
 * checks its arguments, then converts text to GBK where it needs to, and only then puts its first
 * line, so a refused argument or failed conversion leaves the output untouched. Formatted lines
 * all pass through put_line; the clear command puts fixed bytes instead. Commands of several lines
 * stop at the first failure, and lines already put are not taken back.
 */
#include "tspl_twins.h"

#include "common/in_range.h"
#include "escpos/gbk_text.h"

namespace zekora {
namespace {

// CLS CR LF: a fixed sequence, not formatted.
constexpr uint8_t kClearLine[] = {0x43, 0x4C, 0x53, 0x0D, 0x0A};

} // namespace

// The line is formatted completely before the sink sees it, so a formatting error puts nothing.
// The TsplLine owns the bytes and lives until the put returns.
int put_line(const CommandSink &sink, TsplTemplate which, std::initializer_list<LineField> fields)
{
    TsplLine line;
    const int rc = format_line(line, which, fields);
    if (rc != ZK_OK) return rc;
    return sink.put(line);
}

int put_page_size(const CommandSink &sink, int width_mm, int height_mm, int gap_mm, int gap_offset_mm)
{
    // Label sizes must be at least 1, while a gap and its offset may be zero.
    if (width_mm <= 0 || height_mm <= 0 || gap_mm < 0 || gap_offset_mm < 0) return ZK_ERR_PARAM;
    const int rc = put_line(sink, TsplTemplate::size, {width_mm, height_mm});
    if (rc != ZK_OK) return rc;
    return put_line(sink, TsplTemplate::gap, {gap_mm, gap_offset_mm});
}

int put_print_param(const CommandSink &sink, int speed, int density, int direction)
{
    if (!in_range(speed, 1, 12) || !in_range(density, 0, 15) || !in_range(direction, 0, 1))
        return ZK_ERR_PARAM;
    int rc = put_line(sink, TsplTemplate::speed, {speed});
    if (rc != ZK_OK) return rc;
    rc = put_line(sink, TsplTemplate::density, {density});
    if (rc != ZK_OK) return rc;
    return put_line(sink, TsplTemplate::direction, {direction});
}

int put_clear(const CommandSink &sink)
{
    // The array is bytes rather than a string literal, so sizeof gives exactly the 5 bytes to
    // send, with no terminating zero.
    return sink.put(kClearLine, sizeof kClearLine);
}

int put_reference(const CommandSink &sink, int x, int y)
{
    if (x < 0 || y < 0) return ZK_ERR_PARAM;
    return put_line(sink, TsplTemplate::reference, {x, y});
}

int put_text(const CommandSink &sink, int x, int y, const char *font, int rotation, int x_multiplier,
             int y_multiplier, const char *text)
{
    // The null tests must stay ahead of holds_line_break, which reads its string at once. The text
    // is checked for line breaks while still in UTF-8, before the conversion.
    if (x < 0 || y < 0 || !font || !text || !in_range(rotation, 0, 270) || !in_range(x_multiplier, 1, 10) ||
        !in_range(y_multiplier, 1, 10) || holds_line_break(font) || holds_line_break(text))
        return ZK_ERR_PARAM;

    // The LineField below only points at the converted bytes, so this object has to outlive the
    // put_line call.
    GbkText gbk;
    const int rc = convert_utf8_to_gbk(text, gbk, GbkTerminator::zero);
    if (rc != ZK_OK) return rc;
    // Both strings stand in quotes in the template, so a double quote in either is escaped: the 3
    // bytes a"b go out as the 6 bytes a\["]b.
    return put_line(sink, TsplTemplate::text,
                    {x, y, font, rotation, x_multiplier, y_multiplier,
                     LineField(gbk.bytes.get(), static_cast<std::size_t>(gbk.length))});
}

int put_barcode(const CommandSink &sink, int readable_max, int x, int y, const char *code_type, int height,
                int readable, int rotation, int narrow, int wide, const char *content)
{
    // The upper limit for `readable` comes from the caller, as the two families differ in it; the
    // other limits are the same for both.
    if (x < 0 || y < 0 || !code_type || !content || height <= 0 || !in_range(readable, 0, readable_max) ||
        !in_range(rotation, 0, 270) || !in_range(narrow, 1, 10) || !in_range(wide, 1, 30) ||
        holds_line_break(code_type) || holds_line_break(content))
        return ZK_ERR_PARAM;
    return put_line(sink, TsplTemplate::barcode,
                    {x, y, code_type, height, readable, rotation, narrow, wide, content});
}

int put_qrcode(const CommandSink &sink, QrcodeForm form, int x, int y, const char *ecc_level, int cell_width,
               const char *content)
{
    // The level goes into the line without quotes, where nothing is escaped, so it must be a
    // single known letter: "M" passes, "LM" and "m" do not.
    if (x < 0 || y < 0 || !ecc_level || !content || !in_range(cell_width, 1, 10) || !is_ecc_level(ecc_level) ||
        holds_line_break(content))
        return ZK_ERR_PARAM;

    // This form leaves before the conversion, so it cannot fail for content that has no GBK form.
    if (form == QrcodeForm::m1_s1_unconverted)
        return put_line(sink, TsplTemplate::qrcode_m1_s1, {x, y, ecc_level, cell_width, content});

    GbkText gbk;
    const int rc = convert_utf8_to_gbk(content, gbk, GbkTerminator::zero);
    if (rc != ZK_OK) return rc;
    return put_line(sink, TsplTemplate::qrcode_m2_s7,
                    {x, y, ecc_level, cell_width, LineField(gbk.bytes.get(), static_cast<std::size_t>(gbk.length))});
}

bool bitmap_fields_valid(int x, int y, int width_bytes, int height, int mode)
{
    return x >= 0 && y >= 0 && width_bytes > 0 && height > 0 && in_range(mode, 0, 2);
}

int put_bitmap_hex(const CommandSink &sink, int x, int y, int width_bytes, int height, int mode,
                   const char *hex_data)
{
    // The data is an unquoted field, and allowing only hexadecimal digits also rules out commas,
    // quotes and line breaks that would upset the line.
    if (!bitmap_fields_valid(x, y, width_bytes, height, mode) || !hex_data || !is_hex_text(hex_data))
        return ZK_ERR_PARAM;
    return put_line(sink, TsplTemplate::bitmap_hex, {x, y, width_bytes, height, mode, hex_data});
}

int put_print(const CommandSink &sink, int sets, int copies)
{
    // Both counts start at 1, so a zero is refused rather than sent as a request to print nothing.
    if (sets <= 0 || copies <= 0) return ZK_ERR_PARAM;
    return put_line(sink, TsplTemplate::print, {sets, copies});
}

} // namespace zekora
