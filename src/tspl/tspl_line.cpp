#include "tspl_line.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "zekora.h"

namespace zekora {
namespace {

// printf-style: %d a signed decimal number, %s a string of bytes; \" is one
// double quote and \r\n the line end CR LF.
const char *template_text(TsplTemplate which)
{
    switch (which) {
    case TsplTemplate::size: return "SIZE %d mm,%d mm\r\n";
    case TsplTemplate::gap: return "GAP %d mm,%d mm\r\n";
    case TsplTemplate::speed: return "SPEED %d\r\n";
    case TsplTemplate::density: return "DENSITY %d\r\n";
    case TsplTemplate::direction: return "DIRECTION %d\r\n";
    case TsplTemplate::reference: return "REFERENCE %d,%d\r\n";
    case TsplTemplate::shift: return "SHIFT %d\r\n";
    case TsplTemplate::bar: return "BAR %d,%d,%d,%d\r\n";
    case TsplTemplate::box: return "BOX %d,%d,%d,%d,%d\r\n";
    case TsplTemplate::text: return "TEXT %d,%d,\"%s\",%d,%d,%d,\"%s\"\r\n";
    case TsplTemplate::barcode: return "BARCODE %d,%d,\"%s\",%d,%d,%d,%d,%d,\"%s\"\r\n";
    case TsplTemplate::qrcode_m1_s1: return "QRCODE %d,%d,%s,%d,A,0,M1,S1,\"%s\"\r\n";
    case TsplTemplate::qrcode_m2_s7: return "QRCODE %d,%d,%s,%d,A,0,M2,S7,\"%s\"\r\n";
    case TsplTemplate::bitmap_hex: return "BITMAP %d,%d,%d,%d,%d,%s\r\n";
    case TsplTemplate::bitmap_header: return "BITMAP %d,%d,%d,%d,%d,";
    case TsplTemplate::print: return "PRINT %d,%d\r\n";
    }
    return "";
}

// TSPL's escape for a double quote inside a quoted field.
constexpr char kQuoteEscape[] = "\\[\"]";
constexpr std::size_t kQuoteEscapeLength = sizeof kQuoteEscape - 1;

// The longest line this formatter makes: its length and terminating zero
// must fit the int counts that writes and appends take.
constexpr std::size_t kMaxLineLength = static_cast<std::size_t>(INT_MAX) - 1;
constexpr std::size_t kTooLong = static_cast<std::size_t>(-1);

// Appends `count` bytes at `out + *used` (when out is set) and counts them.
// False once the line would pass kMaxLineLength.
bool emit(char *out, std::size_t *used, const char *bytes, std::size_t count)
{
    if (count > kMaxLineLength - *used) return false;
    if (out) std::memcpy(out + *used, bytes, count);
    *used += count;
    return true;
}

bool emit_quoted(char *out, std::size_t *used, const char *text, std::size_t length)
{
    const char *run = text;
    const char *end = text + length;
    for (const char *p = text; p < end; ++p) {
        if (*p != '"') continue;
        if (!emit(out, used, run, static_cast<std::size_t>(p - run))) return false;
        if (!emit(out, used, kQuoteEscape, kQuoteEscapeLength)) return false;
        run = p + 1;
    }
    return emit(out, used, run, static_cast<std::size_t>(end - run));
}

// Expands the template into `out` (or only measures it when out is null).
// Gives the line's length, or kTooLong when it would pass the limit or the
// fields do not match the template.
std::size_t expand(const char *tpl, std::initializer_list<LineField> fields, char *out)
{
    std::size_t used = 0;
    const LineField *field = fields.begin();
    for (const char *p = tpl; *p; ++p) {
        if (p[0] != '%' || (p[1] != 'd' && p[1] != 's')) {
            if (!emit(out, &used, p, 1)) return kTooLong;
            continue;
        }
        if (field == fields.end()) return kTooLong;
        bool ok;
        if (p[1] == 'd') {
            if (field->is_text) return kTooLong;
            char digits[16];
            const int n = std::snprintf(digits, sizeof digits, "%d", field->number);
            ok = emit(out, &used, digits, static_cast<std::size_t>(n));
        } else {
            if (!field->is_text) return kTooLong;
            const bool quoted = p > tpl && p[-1] == '"';
            ok = quoted ? emit_quoted(out, &used, field->text, field->length)
                        : emit(out, &used, field->text, field->length);
        }
        if (!ok) return kTooLong;
        ++field;
        ++p;
    }
    return field == fields.end() ? used : kTooLong;
}

} // namespace

LineField::LineField(const char *s) : text(s), length(std::strlen(s)), is_text(true) {}

int format_line(TsplLine &line, TsplTemplate which, std::initializer_list<LineField> fields)
{
    line.heap_area_.reset();
    line.data_ = line.inline_area_;
    line.length_ = 0;

    const char *tpl = template_text(which);
    const std::size_t length = expand(tpl, fields, nullptr);
    if (length == kTooLong) return ZK_ERR_RESOURCE;

    // The area counts the terminating zero.
    if (length + 1 > TsplLine::kInlineArea) {
        line.heap_area_ = allocate_block<char>(length + 1);
        if (!line.heap_area_) return ZK_ERR_RESOURCE;
        line.data_ = line.heap_area_.get();
    }
    expand(tpl, fields, line.data_);
    line.data_[length] = '\0';
    line.length_ = static_cast<int>(length);
    return ZK_OK;
}

bool holds_line_break(const char *s)
{
    return std::strpbrk(s, "\r\n") != nullptr;
}

bool is_ecc_level(const char *s)
{
    return s[0] != '\0' && s[1] == '\0' && std::strchr("LMQH", s[0]) != nullptr;
}

bool is_hex_text(const char *s)
{
    for (; *s; ++s) {
        const char c = *s;
        const bool digit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (!digit) return false;
    }
    return true;
}

} // namespace zekora
