// TSPL command lines: the templates, the formatter that fills them into an
// area sized to the line, and the checks that keep caller strings inside
// the field they were given for.
//
// TSPL is a line protocol. A CR or LF inside a caller's string would end the
// line and start commands of the caller's choosing, and a double quote would
// end a quoted field early. So every string field is refused when it holds
// CR or LF, a double quote inside a quoted field is sent as TSPL's own escape
// \["], and the unquoted fields accept only their own alphabet.
#ifndef ZEKORA_TSPL_TSPL_LINE_H
#define ZEKORA_TSPL_TSPL_LINE_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "common/heap_block.h"

namespace zekora {

// Every TSPL line the library formats; the template of each exists once,
// in tspl_line.cpp, and both the immediate and the buffered family use it.
enum class TsplTemplate {
    size,           // SIZE w mm,h mm
    gap,            // GAP g mm,o mm
    speed,          // SPEED s
    density,        // DENSITY d
    direction,      // DIRECTION r
    reference,      // REFERENCE x,y
    shift,          // SHIFT n
    bar,            // BAR x,y,w,h
    box,            // BOX x,y,x_end,y_end,thickness
    text,           // TEXT x,y,"font",rotation,xm,ym,"text"
    barcode,        // BARCODE x,y,"type",height,readable,rotation,narrow,wide,"content"
    qrcode_m1_s1,   // QRCODE x,y,ecc,cell,A,0,M1,S1,"content"
    qrcode_m2_s7,   // QRCODE x,y,ecc,cell,A,0,M2,S7,"content"
    bitmap_hex,     // BITMAP x,y,width_bytes,height,mode,hex
    bitmap_header,  // BITMAP x,y,width_bytes,height,mode,  (raw bytes follow)
    print,          // PRINT sets,copies
};

// One value for a template's %d (a number) or %s (a string of bytes).
struct LineField {
    LineField(int value) : number(value) {}
    LineField(const char *s);
    LineField(const char *bytes, std::size_t count) : text(bytes), length(count), is_text(true) {}

    int number = 0;
    const char *text = nullptr;
    std::size_t length = 0;
    bool is_text = false;
};

// A formatted line. Lines of numbers and ordinary strings fit the area held
// inside the object; a longer line (long caller strings, hexadecimal bitmaps)
// gets a heap area sized to fit it, so it is sent whole and nothing beyond
// it is ever sent.
class TsplLine {
public:
    TsplLine() = default;
    TsplLine(const TsplLine &) = delete;
    TsplLine &operator=(const TsplLine &) = delete;

    const uint8_t *data() const { return reinterpret_cast<const uint8_t *>(data_); }
    int size() const { return length_; }

private:
    friend int format_line(TsplLine &line, TsplTemplate which, std::initializer_list<LineField> fields);

    static constexpr std::size_t kInlineArea = 1024;
    HeapBlock<char> heap_area_;
    char *data_ = inline_area_;
    int length_ = 0;
    char inline_area_[kInlineArea];
};

// Formats the template with the fields, in order. A %s that stands between
// double quotes in the template is a quoted field: each double quote in its
// value is written as \["]. Gives ZK_OK, or ZK_ERR_RESOURCE when a heap area
// cannot be had or the line would not fit an int length.
int format_line(TsplLine &line, TsplTemplate which, std::initializer_list<LineField> fields);

// True when the string holds a CR or an LF.
bool holds_line_break(const char *s);
// True for exactly one of the letters L, M, Q, H.
bool is_ecc_level(const char *s);
// True when every character is a hexadecimal digit (an empty string is).
bool is_hex_text(const char *s);

} // namespace zekora

#endif
