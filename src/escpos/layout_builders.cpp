// Measuring text and the layout builders: wrapped text, a line with a left
// and a right part, table rows and rules, each gathered whole for the
// model and put with one append or write.
#include <climits>
#include <cstring>

#include "../common/in_range.h"
#include "../common/mutex_lock.h"
#include "model_binding.h"
#include "model_text.h"
#include "text_layout.h"
#include "zekora.h"

using namespace zekora;

namespace {

constexpr int kMostColumns = 32;
constexpr int kMostLineColumns = 1024;

bool mode_ok(int mode) { return mode == ZK_TEXT_STRICT || mode == ZK_TEXT_LOSSY; }

// Encodes one laid-out line (UTF-8 in `utf8`) for the model, then LF.
int put_line(const PrinterModel &m, ByteBuilder &utf8, int mode, ByteBuilder &out)
{
    utf8.push(0);
    if (utf8.failed()) return ZK_ERR_RESOURCE;
    int replaced = 0;
    if (utf8.size() > 1) {
        const int rc =
            encode_model_text(m, reinterpret_cast<const char *>(utf8.data()), mode == ZK_TEXT_LOSSY, out, &replaced);
        if (rc != ZK_OK) return rc;
    }
    out.push('\n');
    utf8.clear();
    return out.failed() ? ZK_ERR_RESOURCE : ZK_OK;
}

// The box-drawing characters of a rule style, or their ASCII stand-ins
// where the model's pages lack them (or give them two columns, as GBK
// does): horizontal, vertical, then the corners and junctions
// top-left, top, top-right, left, cross, right, bottom-left, bottom,
// bottom-right.
struct RuleChars {
    const char *part[11];
};
constexpr RuleChars kSingle = {{"─", "│", "┌", "┬", "┐", "├", "┼", "┤", "└", "┴", "┘"}};
constexpr RuleChars kDouble = {{"═", "║", "╔", "╦", "╗", "╠", "╬", "╣", "╚", "╩", "╝"}};
constexpr RuleChars kAsciiSingle = {{"-", "|", "+", "+", "+", "+", "+", "+", "+", "+", "+"}};
constexpr RuleChars kAsciiDouble = {{"=", "|", "+", "+", "+", "+", "+", "+", "+", "+", "+"}};

// Whether the model prints `text` (one character) in one column: 1 yes,
// 0 no, ZK_ERR_RESOURCE when memory ran out finding out.
int prints_in_one_column(const PrinterModel &m, const char *text)
{
    MeasuredText t;
    ByteBuilder scratch;
    int replaced = 0;
    int rc = measure_model_text(m, text, t);
    if (rc != ZK_OK) return rc;
    if (t.count != 1 || t.columns.get()[0] != 1) return 0;
    rc = encode_model_text(m, text, false, scratch, &replaced);
    if (rc == ZK_ERR_RESOURCE) return rc;
    return rc == ZK_OK ? 1 : 0;
}

// What each model prints, found once: its box-drawing sets and "…".
pthread_mutex_t g_found_lock = PTHREAD_MUTEX_INITIALIZER;
int8_t g_box[kModelLimit][2];   // 0 unknown, 1 box-drawing, 2 ASCII
int8_t g_ellipsis[kModelLimit]; // 0 unknown, 1 "…", 2 "."

// The rule characters of the model, or null when memory ran out finding
// them (nothing is remembered then).
const RuleChars *rule_chars(const PrinterModel &m, int style)
{
    const bool dbl = style == ZK_RULE_DOUBLE;
    const RuleChars &box = dbl ? kDouble : kSingle;
    const RuleChars &ascii = dbl ? kAsciiDouble : kAsciiSingle;
    const int i = model_index(m);
    {
        MutexLock lock(g_found_lock);
        if (g_box[i][dbl]) return g_box[i][dbl] == 1 ? &box : &ascii;
    }
    bool all = true;
    for (const char *part : box.part) {
        const int one = prints_in_one_column(m, part);
        if (one < 0) return nullptr;
        all = all && one == 1;
    }
    {
        MutexLock lock(g_found_lock);
        g_box[i][dbl] = all ? 1 : 2;
    }
    return all ? &box : &ascii;
}

// "…" where the model prints it in one column, "." where not; null when
// memory ran out finding out.
const char *ellipsis_for(const PrinterModel &m)
{
    const int i = model_index(m);
    {
        MutexLock lock(g_found_lock);
        if (g_ellipsis[i]) return g_ellipsis[i] == 1 ? "…" : ".";
    }
    const int one = prints_in_one_column(m, "…");
    if (one < 0) return nullptr;
    {
        MutexLock lock(g_found_lock);
        g_ellipsis[i] = one ? 1 : 2;
    }
    return one ? "…" : ".";
}

void repeat(ByteBuilder &utf8, const char *s, int count)
{
    for (int i = 0; i < count; ++i) utf8.append(s, std::strlen(s));
}

// --- tables -------------------------------------------------------------------

struct Layout {
    int count = 0;
    int width[kMostColumns] = {};
    int separator = 0; // columns between two cells
    bool border = false;
};

bool resolve(const zk_table *table, Layout &l)
{
    if (!table || !table->columns || !in_range(table->column_count, 1, kMostColumns) ||
        !in_range(table->line_columns, 1, kMostLineColumns) || !in_range(table->gap, 0, 16) ||
        (table->border != 0 && table->border != 1))
        return false;
    l.count = table->column_count;
    l.border = table->border == 1;
    l.separator = l.border ? 1 : table->gap;
    long available = table->line_columns - (l.border ? l.count + 1 : static_cast<long>(table->gap) * (l.count - 1));
    long fixed = 0, shares = 0;
    int shared = 0;
    for (int k = 0; k < l.count; ++k) {
        const zk_table_column &c = table->columns[k];
        if (c.width < 0 || c.share < 0 || (c.width == 0 && c.share == 0) || (c.width > 0 && c.share > 0)) return false;
        if (!in_range(c.align, ZK_ALIGN_LEFT, ZK_ALIGN_RIGHT) || !in_range(c.overflow, ZK_OVERFLOW_WRAP, ZK_OVERFLOW_ELLIPSIS))
            return false;
        fixed += c.width;
        shares += c.share;
        if (c.share) ++shared;
    }
    if (available < 1 || fixed > available) return false;
    const long rest = available - fixed;
    if (shared && rest < shared) return false;
    long given = 0;
    for (int k = 0; k < l.count; ++k) {
        const zk_table_column &c = table->columns[k];
        l.width[k] = c.width ? c.width : static_cast<int>(rest * c.share / shares);
        if (!c.width) given += l.width[k];
    }
    // What the shares' rounding left goes to the shared columns from the left.
    for (int k = 0; k < l.count && given < rest && shared; ++k) {
        if (table->columns[k].width) continue;
        ++l.width[k];
        ++given;
    }
    for (int k = 0; k < l.count; ++k)
        if (l.width[k] < 1) return false;
    return true;
}

struct Cell {
    MeasuredText text;
    LineList lines;
    const char *source = nullptr;
    int first = 0, span = 1, width = 0;
    int align = ZK_ALIGN_LEFT;
    bool ellipsis_cut = false;
};

// The cell's lines: wrapped, or its first line cut to the width (with "…"
// or "." when asked).
bool lay_out_cell(Cell &cell, int overflow)
{
    const MeasuredText &t = cell.text;
    if (overflow == ZK_OVERFLOW_WRAP) return wrap_lines(t, 0, t.count, cell.width, cell.lines);
    size_t stop = 0;
    while (stop < t.count && t.chars.get()[stop] != '\n') ++stop;
    int used = 0;
    size_t end = fit_characters(t, 0, stop, cell.width, &used);
    if (end < stop && overflow == ZK_OVERFLOW_ELLIPSIS) {
        end = fit_characters(t, 0, stop, cell.width - 1, &used);
        cell.ellipsis_cut = true;
    }
    return cell.lines.add(TextLine{0, end, used});
}

void align_into(ByteBuilder &utf8, const char *text, const MeasuredText &t, const TextLine &line, int width,
                int align, const char *tail, int tail_columns)
{
    const int columns = line.columns + tail_columns;
    const int free = width > columns ? width - columns : 0;
    const int before = align == ZK_ALIGN_RIGHT ? free : align == ZK_ALIGN_CENTER ? free / 2 : 0;
    append_spaces(utf8, before);
    append_characters(text, t, line.begin, line.end, utf8);
    if (tail) utf8.append(tail, std::strlen(tail));
    append_spaces(utf8, free - before);
}

int table_row(const PrinterModel &m, const zk_table *table, const char *const *cells, const int *spans, int count,
              int mode, ByteBuilder &out)
{
    Layout l;
    if (!resolve(table, l) || !cells || !in_range(count, 1, l.count)) return ZK_ERR_PARAM;
    Cell row[kMostColumns];
    int at = 0;
    for (int i = 0; i < count; ++i) {
        const int span = spans ? spans[i] : 1;
        if (span < 1 || at + span > l.count) return ZK_ERR_PARAM;
        Cell &c = row[i];
        c.source = cells[i] ? cells[i] : "";
        c.first = at;
        c.span = span;
        c.width = 0;
        for (int k = at; k < at + span; ++k) c.width += l.width[k];
        c.width += (span - 1) * l.separator;
        c.align = table->columns[at].align;
        at += span;
    }
    // Columns no cell reaches are empty cells.
    int cells_used = count;
    while (at < l.count) {
        Cell &c = row[cells_used++];
        c.source = "";
        c.first = at;
        c.width = l.width[at];
        c.align = table->columns[at].align;
        ++at;
    }
    const RuleChars *found = rule_chars(m, ZK_RULE_SINGLE);
    if (!found) return ZK_ERR_RESOURCE;
    const RuleChars &bars = *found;
    size_t height = 1;
    for (int i = 0; i < cells_used; ++i) {
        Cell &c = row[i];
        int rc = measure_model_text(m, c.source, c.text);
        if (rc != ZK_OK) return rc;
        if (!lay_out_cell(c, table->columns[c.first].overflow)) return ZK_ERR_RESOURCE;
        if (c.lines.size() > height) height = c.lines.size();
    }
    // "…" where the model prints it in one column, "." where not.
    const char *ellipsis = ellipsis_for(m);
    if (!ellipsis) return ZK_ERR_RESOURCE;
    ByteBuilder utf8;
    for (size_t y = 0; y < height; ++y) {
        if (l.border) utf8.append(bars.part[1], std::strlen(bars.part[1]));
        for (int i = 0; i < cells_used; ++i) {
            const Cell &c = row[i];
            if (i > 0) {
                if (l.border) utf8.append(bars.part[1], std::strlen(bars.part[1]));
                else append_spaces(utf8, l.separator);
            }
            if (y < c.lines.size()) {
                const bool cut = c.ellipsis_cut && y == 0;
                align_into(utf8, c.source, c.text, c.lines[y], c.width, c.align, cut ? ellipsis : nullptr, cut ? 1 : 0);
            } else {
                append_spaces(utf8, c.width);
            }
        }
        if (l.border) utf8.append(bars.part[1], std::strlen(bars.part[1]));
        const int rc = put_line(m, utf8, mode, out);
        if (rc != ZK_OK) return rc;
    }
    return ZK_OK;
}

int table_rule(const PrinterModel &m, const zk_table *table, int position, int style, ByteBuilder &out)
{
    Layout l;
    if (!resolve(table, l) || !in_range(position, ZK_RULE_TOP, ZK_RULE_BOTTOM) ||
        (style != ZK_RULE_SINGLE && style != ZK_RULE_DOUBLE))
        return ZK_ERR_PARAM;
    const RuleChars *found = rule_chars(m, style);
    if (!found) return ZK_ERR_RESOURCE;
    const RuleChars &r = *found;
    const int row = position == ZK_RULE_TOP ? 2 : position == ZK_RULE_MIDDLE ? 5 : 8; // left corner's index
    ByteBuilder utf8;
    if (l.border) utf8.append(r.part[row], std::strlen(r.part[row]));
    for (int k = 0; k < l.count; ++k) {
        if (k > 0) {
            if (l.border) utf8.append(r.part[row + 1], std::strlen(r.part[row + 1]));
            else repeat(utf8, r.part[0], l.separator);
        }
        repeat(utf8, r.part[0], l.width[k]);
    }
    if (l.border) utf8.append(r.part[row + 2], std::strlen(r.part[row + 2]));
    return put_line(m, utf8, ZK_TEXT_LOSSY, out);
}

// --- wrapped text, rows, rules ------------------------------------------------

int wrapped(const PrinterModel &m, const char *text, int columns, int mode, ByteBuilder &out)
{
    MeasuredText t;
    int rc = measure_model_text(m, text, t);
    if (rc != ZK_OK) return rc;
    LineList lines;
    if (!wrap_lines(t, 0, t.count, columns, lines)) return ZK_ERR_RESOURCE;
    ByteBuilder utf8;
    for (size_t i = 0; i < lines.size(); ++i) {
        append_characters(text, t, lines[i].begin, lines[i].end, utf8);
        rc = put_line(m, utf8, mode, out);
        if (rc != ZK_OK) return rc;
    }
    return ZK_OK;
}

int left_right(const PrinterModel &m, const char *left, const char *right, const char *leader, int columns, int mode,
               ByteBuilder &out)
{
    MeasuredText l, r, d;
    int rc = measure_model_text(m, left, l);
    if (rc == ZK_OK) rc = measure_model_text(m, right, r);
    if (rc == ZK_OK && leader && *leader) rc = measure_model_text(m, leader, d);
    if (rc != ZK_OK) return rc;
    for (size_t i = 0; i < r.count; ++i)
        if (r.chars.get()[i] == '\n') return ZK_ERR_PARAM; // the right part is one line
    const int rc_cols = columns_of(r, 0, r.count);
    const int leader_cols = leader && *leader ? columns_of(d, 0, d.count) : 0;
    if (rc_cols > columns || (leader && *leader && leader_cols < 1)) return ZK_ERR_PARAM;
    // The left part wraps in what the right part leaves (a column between).
    const int room = columns - rc_cols - 1;
    LineList lines;
    if (!wrap_lines(l, 0, l.count, room >= 1 ? room : columns, lines)) return ZK_ERR_RESOURCE;
    ByteBuilder utf8;
    const size_t with_right = room >= 1 ? lines.size() - 1 : lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        append_characters(left, l, lines[i].begin, lines[i].end, utf8);
        if (i == with_right) {
            int gap = columns - lines[i].columns - rc_cols;
            if (leader_cols && gap >= 2 + leader_cols) {
                // A space on each side, the leader repeated between.
                utf8.push(' ');
                gap -= 2;
                int filled = 0;
                while (filled + leader_cols <= gap) {
                    append_characters(leader, d, 0, d.count, utf8);
                    filled += leader_cols;
                }
                append_spaces(utf8, gap - filled + 1);
            } else {
                append_spaces(utf8, gap);
            }
            append_characters(right, r, 0, r.count, utf8);
        }
        rc = put_line(m, utf8, mode, out);
        if (rc != ZK_OK) return rc;
    }
    if (with_right == lines.size()) {
        append_spaces(utf8, columns - rc_cols);
        append_characters(right, r, 0, r.count, utf8);
        rc = put_line(m, utf8, mode, out);
    }
    return rc;
}

int rule(const PrinterModel &m, int columns, int style, ByteBuilder &out)
{
    const RuleChars *r = rule_chars(m, style);
    if (!r) return ZK_ERR_RESOURCE;
    ByteBuilder utf8;
    repeat(utf8, r->part[0], columns);
    return put_line(m, utf8, ZK_TEXT_LOSSY, out);
}

const PrinterModel *named(const char *model)
{
    return find_model(model);
}

} // namespace

extern "C" {

ZK_API int zk_text_columns(const char *model, const char *text)
{
    const PrinterModel *m = named(model);
    if (!m || !text) return ZK_ERR_PARAM;
    MeasuredText t;
    const int rc = measure_model_text(*m, text, t);
    if (rc != ZK_OK) return rc;
    const long columns = columns_of(t, 0, t.count);
    return columns > INT_MAX ? ZK_ERR_RESOURCE : static_cast<int>(columns);
}

ZK_API int zk_line_columns(const char *model, int paper_mm, int font, int width_factor)
{
    const PrinterModel *m = named(model);
    if (!m || (paper_mm != 58 && paper_mm != 80) || (font != ZK_FONT_A && font != ZK_FONT_B) ||
        !in_range(width_factor, 1, 8))
        return ZK_ERR_PARAM;
    const int dots = paper_mm == 58 ? m->dots_58mm : m->dots_80mm;
    if (!dots) return ZK_ERR_PARAM;
    const int cell = font == ZK_FONT_A ? m->font_a[0] : m->font_b[0];
    return dots / (cell * width_factor);
}

ZK_API int zk_fit_text(const char *model, const char *text, int columns, size_t *bytes)
{
    if (bytes) *bytes = 0;
    const PrinterModel *m = named(model);
    if (!m || !text || columns < 0) return ZK_ERR_PARAM;
    MeasuredText t;
    const int rc = measure_model_text(*m, text, t);
    if (rc != ZK_OK) return rc;
    int used = 0;
    const size_t end = fit_characters(t, 0, t.count, columns, &used);
    if (bytes) *bytes = t.offsets.get()[end];
    return used;
}

ZK_API int zk_wrap_lines(const char *model, const char *text, int columns, zk_text_line *lines, int max_lines)
{
    const PrinterModel *m = named(model);
    if (!m || !text || !in_range(columns, 1, kMostLineColumns) || max_lines < 0 || (max_lines > 0 && !lines))
        return ZK_ERR_PARAM;
    MeasuredText t;
    const int rc = measure_model_text(*m, text, t);
    if (rc != ZK_OK) return rc;
    LineList found;
    if (!wrap_lines(t, 0, t.count, columns, found)) return ZK_ERR_RESOURCE;
    if (found.size() > static_cast<size_t>(INT_MAX)) return ZK_ERR_RESOURCE;
    for (size_t i = 0; i < found.size() && i < static_cast<size_t>(max_lines); ++i) {
        const uint32_t from = t.offsets.get()[found[i].begin], to = t.offsets.get()[found[i].end];
        lines[i] = zk_text_line{from, to - from, found[i].columns};
    }
    return static_cast<int>(found.size());
}

ZK_API int zk_cmd_wrap_text(zk_command_buffer *buffer, const char *text, int columns, int mode)
{
    if (!text || !in_range(columns, 1, kMostLineColumns) || !mode_ok(mode)) return ZK_ERR_PARAM;
    return build_for_buffer(buffer, [=](const PrinterModel &m, ByteBuilder &out) { return wrapped(m, text, columns, mode, out); });
}

ZK_API int zk_write_wrapped_text(int handle, const char *text, int columns, int mode)
{
    if (!text || !in_range(columns, 1, kMostLineColumns) || !mode_ok(mode)) return ZK_ERR_PARAM;
    return build_for_connection(handle, [=](const PrinterModel &m, ByteBuilder &out) { return wrapped(m, text, columns, mode, out); });
}

ZK_API int zk_cmd_text_row(zk_command_buffer *buffer, const char *left, const char *right, const char *leader,
                           int columns, int mode)
{
    if (!left || !right || !in_range(columns, 1, kMostLineColumns) || !mode_ok(mode)) return ZK_ERR_PARAM;
    return build_for_buffer(buffer, [=](const PrinterModel &m, ByteBuilder &out) {
        return left_right(m, left, right, leader, columns, mode, out);
    });
}

ZK_API int zk_write_text_row(int handle, const char *left, const char *right, const char *leader, int columns, int mode)
{
    if (!left || !right || !in_range(columns, 1, kMostLineColumns) || !mode_ok(mode)) return ZK_ERR_PARAM;
    return build_for_connection(handle, [=](const PrinterModel &m, ByteBuilder &out) {
        return left_right(m, left, right, leader, columns, mode, out);
    });
}

ZK_API int zk_cmd_rule(zk_command_buffer *buffer, int columns, int style)
{
    if (!in_range(columns, 1, kMostLineColumns) || (style != ZK_RULE_SINGLE && style != ZK_RULE_DOUBLE))
        return ZK_ERR_PARAM;
    return build_for_buffer(buffer, [=](const PrinterModel &m, ByteBuilder &out) { return rule(m, columns, style, out); });
}

ZK_API int zk_write_rule(int handle, int columns, int style)
{
    if (!in_range(columns, 1, kMostLineColumns) || (style != ZK_RULE_SINGLE && style != ZK_RULE_DOUBLE))
        return ZK_ERR_PARAM;
    return build_for_connection(handle, [=](const PrinterModel &m, ByteBuilder &out) { return rule(m, columns, style, out); });
}

ZK_API int zk_cmd_table_row(zk_command_buffer *buffer, const zk_table *table, const char *const *cells, const int *spans,
                            int cell_count, int mode)
{
    if (!mode_ok(mode)) return ZK_ERR_PARAM;
    return build_for_buffer(buffer, [=](const PrinterModel &m, ByteBuilder &out) {
        return table_row(m, table, cells, spans, cell_count, mode, out);
    });
}

ZK_API int zk_write_table_row(int handle, const zk_table *table, const char *const *cells, const int *spans,
                              int cell_count, int mode)
{
    if (!mode_ok(mode)) return ZK_ERR_PARAM;
    return build_for_connection(handle, [=](const PrinterModel &m, ByteBuilder &out) {
        return table_row(m, table, cells, spans, cell_count, mode, out);
    });
}

ZK_API int zk_cmd_table_rule(zk_command_buffer *buffer, const zk_table *table, int position, int style)
{
    return build_for_buffer(buffer, [=](const PrinterModel &m, ByteBuilder &out) {
        return table_rule(m, table, position, style, out);
    });
}

ZK_API int zk_write_table_rule(int handle, const zk_table *table, int position, int style)
{
    return build_for_connection(handle, [=](const PrinterModel &m, ByteBuilder &out) {
        return table_rule(m, table, position, style, out);
    });
}

} // extern "C"
