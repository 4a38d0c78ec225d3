// How a printer reads the bytes of its text: the single-byte code pages it
// carries (ESC t, TSPL CODEPAGE), the double-byte Chinese encodings and
// UTF-8. Every table comes from the system's iconv.
#ifndef ZEKORA_VP_CODE_PAGES_H
#define ZEKORA_VP_CODE_PAGES_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zkvp {

struct Coding {
    enum class Kind {
        Single,  // one byte a character (bytes below 0x80 are ASCII unless the page says otherwise)
        Gbk,     // GBK as the library's printers read it: 0x80 is the euro sign
        Gb18030, // GBK's superset with its four-byte sequences
        Big5,
        Utf8,
    };
    Kind kind;
    const char *name;  // as the transcript names it: "PC437", "GB18030", ...
    const char *iconv; // iconv's name for it
    // A byte at which the printers' page holds the euro sign where iconv's
    // older table of it has none (0: none).
    uint8_t euro = 0;
    // The 32 characters at 80..9F where the printers' page holds block and
    // box-drawing characters that iconv's table of it lacks (null: none).
    const uint16_t *graphics = nullptr;
    // Bytes below 80 are ASCII, whatever iconv's table has there.
    bool ascii = false;
    // The page's table, built on first use (see code_pages.cpp).
    mutable std::atomic<const void *> table{nullptr};
};

// One character read from text bytes.
struct TextChar {
    uint32_t cp = 0;    // the character, U+FFFD for bytes that are none
    size_t bytes = 0;   // bytes it took; 0: its other bytes are still to come
    bool double_byte = false; // a character of a double-byte encoding (drawn in a wide cell)
    bool valid = true;
};

// Reads the character at p (n >= 1 bytes there). Gives bytes == 0 only when
// the character is incomplete and more may come (never when `final`).
TextChar read_char(const Coding &coding, const uint8_t *p, size_t n, bool final);

// The whole of `size` bytes as UTF-8, what is no character as U+FFFD.
std::string to_utf8(const Coding &coding, const uint8_t *data, size_t size);

void append_utf8(std::string &out, uint32_t cp);

// The library's printers: GBK.
const Coding &gbk_coding();
const Coding &gb18030_coding();
const Coding &utf8_coding();
// ESC t n: the code page a printer of Epson's table holds at n, or null.
const Coding *escpos_code_page(int n);
// A single-byte page by iconv's name for it ("CP437", "ISO-8859-1"), or
// null.
const Coding *code_page_named(const std::string &iconv_name);
// TSPL CODEPAGE NAME ("UTF-8", "437", "1252", "936", ...), or null.
const Coding *tspl_code_page(const std::string &name);

// ESC R n, the international character sets: the character set n puts at
// one of the 12 ASCII places it changes (23 24 40 5B 5C 5D 5E 60 7B 7C 7D
// 7E), or 0 where the byte keeps its ASCII character (any other byte, set
// 0, or a set not held: n above 16).
uint32_t international_character(int set, uint8_t byte);
// Its name ("Japan"), or null for a set not held.
const char *international_set_name(int set);

namespace gbk {
// A byte that starts a two-byte character.
inline bool is_lead(uint8_t b) { return b >= 0x81 && b <= 0xFE; }
// The character of a two-byte GBK code, or 0 when GBK has none there.
uint32_t decode_pair(uint8_t lead, uint8_t trail);
// UTF-8 text of GBK bytes; bytes that are no character become U+FFFD.
inline std::string to_utf8(const uint8_t *data, size_t size) { return zkvp::to_utf8(gbk_coding(), data, size); }
} // namespace gbk

} // namespace zkvp

#endif
