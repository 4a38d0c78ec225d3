#include "text_layout.h"

#include <cstdlib>
#include <cstring>

namespace zekora {
namespace {

constexpr uint32_t kUnreadable = 0xFFFFFFFF;

// Punctuation that may not begin a line (it closes what came before) and
// that may not end one (it opens what follows), after the line-breaking
// rules for Chinese and Japanese text.
constexpr uint32_t kClosing[] = {0x3001, 0x3002, 0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF01, 0xFF09, 0xFF3D,
                                 0xFF5D, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x3017, 0x3019, 0x301B,
                                 0x301F, 0x2019, 0x201D, 0xFF60, 0x00BB, 0x30FB, 0x30FC, 0x2026, 0x2025, 0x3005,
                                 ',', '.', ';', ':', '!', '?', ')', ']', '}'};
constexpr uint32_t kOpening[] = {0xFF08, 0xFF3B, 0xFF5B, 0x3008, 0x300A, 0x300C, 0x300E, 0x3010, 0x3014, 0x3016,
                                 0x3018, 0x301A, 0x301D, 0x2018, 0x201C, 0xFF5F, 0x00AB, '(', '[', '{'};

template <size_t N>
bool among(uint32_t c, const uint32_t (&set)[N])
{
    for (uint32_t s : set)
        if (s == c) return true;
    return false;
}

bool closing(uint32_t c) { return among(c, kClosing); }
bool opening(uint32_t c) { return among(c, kOpening); }
bool space(uint32_t c) { return c == ' ' || c == '\t' || c == 0x3000; }

// A character after which, or before which, a line may break without a
// space: the wide characters of CJK text.
bool breaks_anywhere(const MeasuredText &t, size_t i) { return t.columns.get()[i] == 2; }

// May the line break between characters i - 1 and i (no space between)?
bool break_allowed(const MeasuredText &t, size_t i)
{
    const uint32_t before = t.chars.get()[i - 1], after = t.chars.get()[i];
    if (closing(after) || opening(before)) return false;
    return breaks_anywhere(t, i - 1) || breaks_anywhere(t, i);
}

} // namespace

int columns_of(const MeasuredText &t, size_t from, size_t to)
{
    int columns = 0;
    for (size_t i = from; i < to; ++i) columns += t.columns.get()[i];
    return columns;
}

LineList::~LineList()
{
    std::free(lines_);
}

bool LineList::add(const TextLine &line)
{
    if (failed_) return false;
    if (count_ == capacity_) {
        const size_t grown = capacity_ ? capacity_ * 2 : 16;
        void *p = std::realloc(lines_, grown * sizeof(TextLine));
        if (!p) {
            failed_ = true;
            return false;
        }
        lines_ = static_cast<TextLine *>(p);
        capacity_ = grown;
    }
    lines_[count_++] = line;
    return true;
}

size_t fit_characters(const MeasuredText &t, size_t from, size_t to, int width, int *used)
{
    int columns = 0;
    size_t i = from;
    while (i < to && columns + t.columns.get()[i] <= width) columns += t.columns.get()[i++];
    // Marks that take no column stay with their character.
    while (i < to && t.columns.get()[i] == 0 && t.chars.get()[i] != '\n') ++i;
    if (used) *used = columns;
    return i;
}

bool wrap_lines(const MeasuredText &t, size_t from, size_t to, int width, LineList &lines)
{
    const uint32_t *c = t.chars.get();
    size_t pos = from;
    bool any = false;
    while (pos < to || !any) {
        any = true;
        // The paragraph: up to a line feed.
        size_t stop = pos;
        while (stop < to && c[stop] != '\n') ++stop;
        int used = 0;
        const size_t limit = fit_characters(t, pos, stop, width, &used);
        size_t end = limit, next = limit;
        if (limit < stop) {
            // The last place to break at or before the limit: a space, or
            // between two characters where CJK allows it.
            size_t best = pos;
            for (size_t i = limit; i > pos; --i) {
                if (space(c[i])) {
                    best = i;
                    break;
                }
                if (break_allowed(t, i)) {
                    best = i;
                    break;
                }
            }
            // A word that no line could hold is broken where this line ends,
            // as text wrappers do, rather than begun on the next.
            size_t word = limit;
            while (word > pos && !space(c[word - 1])) --word;
            size_t word_end = limit;
            while (word_end < stop && !space(c[word_end])) ++word_end;
            const bool too_long = columns_of(t, word, word_end) > width && word > pos && best >= word - 1;
            if (best > pos && !too_long) {
                end = best;
            } else {
                // A word longer than the line: broken at the limit, moved back
                // over closing punctuation that would begin the next line.
                end = limit;
                while (end > pos + 1 && closing(c[end])) --end;
                if (end == pos) end = limit > pos ? limit : pos + 1;
            }
            next = end;
        } else {
            next = stop;
        }
        // Spaces at the break belong to neither line.
        size_t line_end = end;
        while (line_end > pos && space(c[line_end - 1])) --line_end;
        if (!lines.add(TextLine{pos, line_end, columns_of(t, pos, line_end)})) return false;
        pos = next;
        if (pos < to && c[pos] == '\n') {
            ++pos;
            if (pos == to) break; // a final line feed ends the last line
            continue;
        }
        while (pos < stop && space(c[pos])) ++pos;
        if (pos == stop && stop < to) ++pos; // the line feed after the spaces
        if (pos >= to) break;
    }
    return true;
}

void append_spaces(ByteBuilder &utf8, int count)
{
    static const char kSpaces[] = "                                                                ";
    while (count > 0) {
        const int n = count < 64 ? count : 64;
        utf8.append(kSpaces, static_cast<size_t>(n));
        count -= n;
    }
}

void append_characters(const char *text, const MeasuredText &t, size_t begin, size_t end, ByteBuilder &utf8)
{
    if (end <= begin) return;
    const uint32_t from = t.offsets.get()[begin], to = t.offsets.get()[end];
    // Bytes that were no UTF-8 are printed as "?", as the lossy text does.
    bool clean = true;
    for (size_t i = begin; i < end && clean; ++i) clean = t.chars.get()[i] != kUnreadable;
    if (clean) {
        utf8.append(text + from, to - from);
        return;
    }
    for (size_t i = begin; i < end; ++i) {
        if (t.chars.get()[i] == kUnreadable) utf8.push('?');
        else utf8.append(text + t.offsets.get()[i], t.offsets.get()[i + 1] - t.offsets.get()[i]);
    }
}

} // namespace zekora
