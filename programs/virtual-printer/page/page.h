// What a page is once printed, and where pages go: the picture with a record
// of what was put on it, and the receiver of pages, answers and transcript
// lines.
#ifndef ZEKORA_VP_PAGE_H
#define ZEKORA_VP_PAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "page/bitmap.h"

namespace zkvp {

// One thing a page holds, as data: a line of text, a symbol, a picture, a
// shape, or an event on the paper (cut, drawer pulse, beep). Positions and
// sizes are in dots from the page's top-left corner.
struct Mark {
    enum class Kind { Text, Barcode, Symbol, Picture, Shape, Cut, Pulse, Beep };
    Kind kind = Kind::Text;
    int x = 0, y = 0, width = 0, height = 0;
    std::string text;      // text: the characters (UTF-8); symbols: the payload
    std::string symbology; // symbols: "EAN-13", "QR", ...; shapes: "box", "circle", ...
    std::string style;     // text: "bold underline 2x1" and the like; empty when plain
};
const char *mark_kind_name(Mark::Kind k);

struct Page {
    enum class Kind { Receipt, Label };
    Kind kind = Kind::Receipt;
    Bitmap image;
    int sets = 1;   // labels: PRINT m,n
    int copies = 1;
    std::vector<Mark> marks;
};

// Receives everything a decoder produces. Called on the decoding thread.
class Output {
public:
    virtual ~Output() = default;
    virtual void page(Page page) = 0;
    // Bytes the printer sends back (status answers).
    virtual void answer(const std::vector<uint8_t> &bytes) = 0;
    // One transcript line, without its line end.
    virtual void transcript(const std::string &line) = 0;
};

} // namespace zkvp

#endif
