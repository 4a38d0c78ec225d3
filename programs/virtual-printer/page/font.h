// The printer's characters: glyphs from GNU Unifont's .hex form (8x16 and
// 16x16 bitmaps), drawn into the printer's character cells.
#ifndef ZEKORA_VP_FONT_H
#define ZEKORA_VP_FONT_H

#include <cstdint>
#include <string>
#include <vector>

#include "page/bitmap.h"

namespace zkvp {

class Font {
public:
    // Reads the lines "XXXX:HEX" of a unifont.hex file; other lines are
    // skipped. An empty text gives a font without glyphs (boxes are drawn).
    static Font from_hex(const std::string &text);
    // The same, from a unifont.hex file (a font without glyphs when it
    // cannot be read).
    static Font from_file(const std::string &path);
    // Where Debian's unifont package puts it.
    static constexpr const char *kUnifontPath = "/usr/share/unifont/unifont.hex";

    bool empty() const { return glyphs_ == 0; }
    size_t glyph_count() const { return glyphs_; }
    // The glyph at its own size (8x16 or 16x16); empty when there is none.
    Bitmap glyph(uint32_t cp) const;
    // Whether the glyph is a 16-wide one.
    bool is_wide(uint32_t cp) const;

    // The character drawn into a cell of `w` x `h` dots. A glyph is scaled
    // to the cell by nearest neighbour (8x16 to 12x24 takes source pixel
    // (x*2/3, y*2/3)); an 8-wide glyph in a cell meant for a wide character
    // is scaled to half the cell and centred; a cell lower than 16 dots
    // takes the glyph's middle rows. `wide_cell` says which the cell is.
    // Missing glyphs are drawn as a hollow box.
    Bitmap cell(uint32_t cp, int w, int h, bool wide_cell) const;

private:
    struct Entry {
        uint32_t offset = 0;
        uint8_t width = 0; // 0: no glyph, 8 or 16
    };
    std::vector<Entry> index_; // by code point, plane 0
    std::vector<uint8_t> rows_;
    size_t glyphs_ = 0;
};

// The font, or with none a font without glyphs (characters drawn as boxes).
const Font &font_or_boxes(const Font *font);

} // namespace zkvp

#endif
