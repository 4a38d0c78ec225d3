/*
 * Turns the bytes of a text document into lines a printer can take. filter_text has is_utf8 check
 * the document first, then hands it to wrap_text, which evens out control characters and lets
 * zk_wrap_lines choose the breaks. tspl_text works on a single line, sending it through GBK and
 * back so that it keeps only characters GBK has. Nothing is kept between calls.
 */
#include "text_layout.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "zekora.h"

namespace zkapp {

std::vector<std::string> wrap_text(const std::string &text, const char *model, int columns)
{
    if (columns < 2) columns = 2;
    // Line ends as line feeds, tabs as spaces to the next multiple of
    // eight, other control characters dropped; then the library's wrapping
    // in the model's columns.
    std::string plain;
    int column = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r') {
            // The CR of a CR LF pair is skipped and its LF ends the line, so the pair gives one
            // line end, not two.
            if (i + 1 < text.size() && text[i + 1] == '\n') continue;
            plain += '\n';
            column = 0;
        } else if (c == '\n' || c == '\f') {
            plain += '\n';
            column = 0;
        } else if (c == '\t') {
            // From column 2 this gives 6 spaces, from column 8 a full 8.
            const int spaces = 8 - column % 8;
            plain.append(static_cast<size_t>(spaces), ' ');
            column += spaces;
        } else if (c >= 0x20 && c != 0x7F) {
            plain += static_cast<char>(c);
            if ((c & 0xC0) != 0x80) ++column; // close enough for the tab stops
        }
    }
    std::vector<std::string> out;
    // The first call, without an array, only counts the lines; the second fills an array of that
    // size. Offsets count bytes in plain, not in text.
    const int count = zk_wrap_lines(model, plain.c_str(), columns, nullptr, 0);
    if (count <= 0) return out;
    std::vector<zk_text_line> lines(static_cast<size_t>(count));
    if (zk_wrap_lines(model, plain.c_str(), columns, lines.data(), count) != count) return out;
    for (const zk_text_line &l : lines) out.push_back(plain.substr(l.offset, l.length));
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
        // A full output buffer (E2BIG) only means another round; a bad or cut-off sequence fails
        // with another errno. The converted text is thrown away.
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
    // A two-byte GBK character takes at most three bytes in UTF-8, so twice the length is enough:
    // 20 such bytes need at most 30 and get 44.
    std::string utf8(static_cast<size_t>(gbk->length) * 2 + 4, '\0');
    char *in = reinterpret_cast<char *>(gbk->data), *outp = &utf8[0];
    size_t in_left = static_cast<size_t>(gbk->length), out_left = utf8.size();
    const size_t rc = iconv(cd, &in, &in_left, &outp, &out_left);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) return std::string(line.size(), '?');
    utf8.resize(utf8.size() - out_left);
    for (char ch : utf8) {
        if (ch == '"') safe += "\\[\"]";
        else safe += ch;
    }
    return safe;
}

} // namespace zkapp
