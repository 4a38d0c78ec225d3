// Text laid out in the printer's column grid: lines wrapped by words (CJK
// between characters, with the line-start and line-end punctuation rules),
// cells padded and aligned, rows of a table, rules. Every width comes from
// measure_model_text, so a line takes on the paper the columns it was
// given here.
#ifndef ZEKORA_ESCPOS_TEXT_LAYOUT_H
#define ZEKORA_ESCPOS_TEXT_LAYOUT_H

#include <cstddef>

#include "../common/byte_builder.h"
#include "model_text.h"
#include "printer_models.h"

namespace zekora {

// A line of a measured text: characters [begin, end) and their columns.
struct TextLine {
    size_t begin;
    size_t end;
    int columns;
};

// Grows as lines are found; a failed growth marks it failed.
class LineList {
public:
    ~LineList();
    bool add(const TextLine &line);
    size_t size() const { return count_; }
    const TextLine &operator[](size_t i) const { return lines_[i]; }
    bool failed() const { return failed_; }

private:
    TextLine *lines_ = nullptr;
    size_t count_ = 0, capacity_ = 0;
    bool failed_ = false;
};

// The lines of t's characters [from, to) at `width` columns (at least 1):
// words kept whole where they fit, a longer word broken, CJK broken between
// characters; no line starts with closing punctuation or ends with opening
// punctuation where a break can be moved; a line feed ends a line. Spaces
// at a break are dropped. An empty text is one empty line.
bool wrap_lines(const MeasuredText &t, size_t from, size_t to, int width, LineList &lines);

// The columns of t's characters [from, to).
int columns_of(const MeasuredText &t, size_t from, size_t to);

// The widest beginning of [from, to) that fits `width` columns: the index
// after it, and its columns in *used.
size_t fit_characters(const MeasuredText &t, size_t from, size_t to, int width, int *used);

// Appends `count` spaces, or the characters of t [begin, end) as UTF-8.
void append_spaces(ByteBuilder &utf8, int count);
void append_characters(const char *text, const MeasuredText &t, size_t begin, size_t end, ByteBuilder &utf8);

} // namespace zekora

#endif
