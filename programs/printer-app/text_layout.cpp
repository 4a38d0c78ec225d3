/*
 * Turns UTF-8 text into lines that fit a printer font, checks that text is UTF-8, and prepares a
 * line for a TSPL string. Wrapping gathers characters into a word and places it on the current
 * line when a space or line end arrives, so a break can still fall before the word. Width is
 * counted in columns, one for ASCII and two for the rest, never in bytes. The UTF-8 check and the
 * TSPL conversion both rely on iconv and have a fixed answer for when it cannot be opened.
 */
#include "text_layout.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "zekora.h"

namespace zkapp {
namespace {

// Bytes in the UTF-8 sequence a lead byte starts; 1 for a byte that starts
// none (it prints as one "?").
size_t sequence_length(unsigned char lead)
{
    // C0, C1 and F5 upwards never start valid UTF-8, so they fall through to 1 along with stray
    // continuation bytes.
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

// One character with its width, kept whole so that a line break never splits its bytes.
struct Piece {
    std::string bytes;
    int columns;
};

// Places the pending word and empties it. With 10 columns and "hello " on the line, "world" would
// reach 11, so "hello" is output and "world" starts the next line.
void flush_word(std::vector<Piece> &word, std::string &line, int &used, int columns, std::vector<std::string> &out)
{
    int word_cols = 0;
    for (const Piece &p : word) word_cols += p.columns;
    if (used > 0 && used + word_cols > columns) {
        // The word goes to the next line, without the spaces before it.
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out.push_back(line);
        line.clear();
        used = 0;
    }
    for (const Piece &p : word) {
        // Splits a word longer than a line: 25 ASCII letters in 10 columns give 10, 10 and 5. A
        // two-column character that meets a single free column moves down whole.
        if (used + p.columns > columns) {
            out.push_back(line);
            line.clear();
            used = 0;
        }
        line += p.bytes;
        used += p.columns;
    }
    word.clear();
}

} // namespace

std::vector<std::string> wrap_text(const std::string &text, int columns)
{
    // Two columns is the widest character; with fewer, the split in flush_word would output an
    // empty line before each wide one.
    if (columns < 2) columns = 2;
    std::vector<std::string> out;
    std::string line;
    std::vector<Piece> word;
    int used = 0;
    auto end_line = [&]() {
        flush_word(word, line, used, columns, out);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out.push_back(line);
        line.clear();
        used = 0;
    };
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\f') {
            end_line();
            ++i;
            continue;
        }
        if (c == '\r') {
            end_line();
            i += (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        if (c == ' ' || c == '\t') {
            flush_word(word, line, used, columns, out);
            // Taken after the flush, so used includes the word before the tab: at column 3 a tab
            // adds 5 spaces, at column 8 it adds 8. Spaces beyond the paper's width are dropped.
            const int spaces = c == ' ' ? 1 : 8 - used % 8;
            for (int k = 0; k < spaces && used < columns; ++k) {
                line += ' ';
                ++used;
            }
            ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7F) {
            ++i;
            continue;
        }
        size_t n = sequence_length(c);
        // A sequence cut off by the end of the text is clipped to the bytes that remain.
        if (i + n > text.size()) n = text.size() - i;
        word.push_back({text.substr(i, n), c < 0x80 ? 1 : 2});
        i += n;
    }
    if (!word.empty() || !line.empty()) end_line();
    // No blank lines after the last text.
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

bool is_utf8(const std::string &text)
{
    iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    char *in = const_cast<char *>(text.data());
    size_t in_left = text.size();
    bool ok = true;
    while (ok && in_left > 0) {
        char out[4096];
        char *outp = out;
        size_t out_left = sizeof out;
        // E2BIG only means that the scratch output is full; it is discarded and the loop goes on.
        // Invalid bytes or a sequence cut short at the end fail the check, while empty text
        // passes.
        if (iconv(cd, &in, &in_left, &outp, &out_left) == static_cast<size_t>(-1) && errno != E2BIG) ok = false;
    }
    iconv_close(cd);
    return ok;
}

std::string tspl_text(const std::string &line)
{
    std::string safe;
    // Through GBK and back: what the printer's font lacks comes back as "?".
    zk_command_buffer *gbk = zk_create_command_buffer(static_cast<int>(line.size()) * 2 + 16);
    if (!gbk) return std::string(line.size(), '?');
    std::unique_ptr<zk_command_buffer, void (*)(zk_command_buffer *)> owned(gbk, zk_destroy_command_buffer);
    if (line.empty() || zk_cmd_add_text_gbk_lossy(gbk, line.c_str(), nullptr) != ZK_OK) return std::string();
    iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(line.size(), '?');
    // A two-byte GBK character becomes at most three UTF-8 bytes, so twice the length is enough.
    std::string utf8(static_cast<size_t>(gbk->length) * 2 + 4, '\0');
    char *in = reinterpret_cast<char *>(gbk->data), *outp = &utf8[0];
    size_t in_left = static_cast<size_t>(gbk->length), out_left = utf8.size();
    const size_t rc = iconv(cd, &in, &in_left, &outp, &out_left);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) return std::string(line.size(), '?');
    utf8.resize(utf8.size() - out_left);
    for (char ch : utf8) {
        // Escaped after the round trip, so the conversion never sees the escape: A"B becomes
        // A\["]B.
        if (ch == '"') safe += "\\[\"]";
        else safe += ch;
    }
    return safe;
}

} // namespace zkapp
