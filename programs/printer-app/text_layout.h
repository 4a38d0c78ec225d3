// Plain text laid out for printer fonts: words wrapped to the paper's
// columns by the library, as the printer's model measures its characters.
#ifndef ZEKORA_PRINTER_APP_TEXT_LAYOUT_H
#define ZEKORA_PRINTER_APP_TEXT_LAYOUT_H

#include <string>
#include <vector>

namespace zkapp {

// Label text: the printer's 24-dot font with GBK, one line every
// kLabelLineDots dots, kLabelTextMargin dots from the label's edges.
constexpr const char *kLabelFont = "TSS24.BF2";
constexpr int kLabelLineDots = 28;
constexpr int kLabelTextMargin = 8;
constexpr int kLabelColumnDots = 12;

// Receipt fonts are 12 dots a column.
constexpr int kReceiptColumnDots = 12;

// Splits UTF-8 text into lines of at most `columns` columns of the
// library's printer model `model`: at line ends (LF, CR LF, CR; a form feed
// ends a line too), then as zk_wrap_lines wraps (between words, CJK between
// characters). Tabs become spaces to the next multiple of eight; other
// control characters are dropped.
std::vector<std::string> wrap_text(const std::string &text, const char *model, int columns);

// Whether `text` is UTF-8 throughout (a text document must be).
bool is_utf8(const std::string &text);

// A line as a TSPL TEXT string: characters GBK lacks become "?" and a
// double quote the printer's escape for one.
std::string tspl_text(const std::string &line);

} // namespace zkapp

#endif
