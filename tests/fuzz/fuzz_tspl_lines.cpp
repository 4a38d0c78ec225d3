// The buffered TSPL builders with any numbers and strings. A builder either
// refuses (nothing appended) or appends exactly its lines, each ending in
// CR LF; no CR or LF from a caller's string ever lands inside a line, and a
// string holding one is refused. Lines of numbers only are compared with
// the command formats printed by snprintf.
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "zekora.h"

namespace {

// As the builders see the string: up to its first NUL.
bool holds_line_break(const std::string &s)
{
    const char *text = s.c_str();
    return std::strchr(text, '\r') != nullptr || std::strchr(text, '\n') != nullptr;
}

std::string line_of(const char *format, int a, int b = 0, int c = 0, int d = 0, int e = 0)
{
    char text[128];
    std::snprintf(text, sizeof text, format, a, b, c, d, e);
    return text;
}

// Checks the bytes a builder appended: `lines` lines, each ending in CR LF
// with no other CR or LF, the first starting with `keyword`.
void check_lines(const std::string &out, int lines, const char *keyword)
{
    int seen = 0;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t cr = out.find_first_of("\r\n", start);
        fuzz::require(cr != std::string::npos && out[cr] == '\r' && cr + 1 < out.size() && out[cr + 1] == '\n',
                      "every line ends in CR LF, with no CR or LF inside");
        start = cr + 2;
        ++seen;
    }
    fuzz::require(seen == lines, "exactly the builder's number of lines");
    fuzz::require(out.compare(0, std::strlen(keyword), keyword) == 0, "the line starts with its command");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    zk_command_buffer *buffer = zk_create_command_buffer(8);
    fuzz::require(buffer != nullptr, "a command buffer");
    const int which = in.byte() % 12;
    int n[8];
    for (int &v : n) v = in.number();
    const std::string s1 = in.text(), s2 = in.text(600);

    int rc = ZK_OK;
    int lines = 1;
    const char *keyword = "";
    std::string exact;       // the expected lines when they hold numbers only
    bool strings = false;    // a caller string is part of the line
    bool line_break = false; // one of the strings passed holds CR or LF
    switch (which) {
    case 0:
        rc = zk_cmd_tspl_set_page_size(buffer, n[0], n[1], n[2], n[3]);
        lines = 2, keyword = "SIZE ";
        exact = line_of("SIZE %d mm,%d mm\r\n", n[0], n[1]) + line_of("GAP %d mm,%d mm\r\n", n[2], n[3]);
        break;
    case 1:
        rc = zk_cmd_tspl_set_print_param(buffer, n[0], n[1], n[2]);
        lines = 3, keyword = "SPEED ";
        exact = line_of("SPEED %d\r\n", n[0]) + line_of("DENSITY %d\r\n", n[1]) +
                line_of("DIRECTION %d\r\n", n[2]);
        break;
    case 2: rc = zk_cmd_tspl_clear(buffer), keyword = "CLS", exact = "CLS\r\n"; break;
    case 3:
        rc = zk_cmd_tspl_set_reference(buffer, n[0], n[1]), keyword = "REFERENCE ";
        exact = line_of("REFERENCE %d,%d\r\n", n[0], n[1]);
        break;
    case 4: rc = zk_cmd_tspl_set_shift(buffer, n[0]), keyword = "SHIFT ", exact = line_of("SHIFT %d\r\n", n[0]); break;
    case 5:
        rc = zk_cmd_tspl_draw_text(buffer, n[0], n[1], s1.c_str(), n[2], n[3], n[4], s2.c_str());
        keyword = "TEXT ", strings = true, line_break = holds_line_break(s1) || holds_line_break(s2);
        break;
    case 6:
        rc = zk_cmd_tspl_draw_barcode(buffer, n[0], n[1], s1.c_str(), n[2], n[3], n[4], n[5], n[6], s2.c_str());
        keyword = "BARCODE ", strings = true, line_break = holds_line_break(s1) || holds_line_break(s2);
        break;
    case 7:
        rc = zk_cmd_tspl_draw_qrcode(buffer, n[0], n[1], s1.c_str(), n[2], s2.c_str());
        keyword = "QRCODE ", strings = true, line_break = holds_line_break(s1) || holds_line_break(s2);
        break;
    case 8:
        rc = zk_cmd_tspl_draw_line(buffer, n[0], n[1], n[2], n[3]), keyword = "BAR ";
        exact = line_of("BAR %d,%d,%d,%d\r\n", n[0], n[1], n[2], n[3]);
        break;
    case 9:
        rc = zk_cmd_tspl_draw_box(buffer, n[0], n[1], n[2], n[3], n[4]), keyword = "BOX ";
        exact = line_of("BOX %d,%d,%d,%d,%d\r\n", n[0], n[1], n[2], n[3], n[4]);
        break;
    case 10:
        rc = zk_cmd_tspl_draw_bitmap(buffer, n[0], n[1], n[2], n[3], n[4], s2.c_str());
        keyword = "BITMAP ", strings = true, line_break = holds_line_break(s2);
        break;
    default:
        rc = zk_cmd_tspl_print(buffer, n[0], n[1]), keyword = "PRINT ";
        exact = line_of("PRINT %d,%d\r\n", n[0], n[1]);
        break;
    }

    const std::string out(reinterpret_cast<const char *>(buffer->data), static_cast<std::size_t>(buffer->length));
    if (line_break) fuzz::require(rc == ZK_ERR_PARAM, "a string holding CR or LF is refused");
    if (rc == ZK_OK) {
        check_lines(out, lines, keyword);
        if (!strings) fuzz::require(out == exact, "the command lines as specified");
    } else {
        fuzz::require(rc == ZK_ERR_PARAM || rc == ZK_ERR_RESOURCE, "refused with ZK_ERR_PARAM or ZK_ERR_RESOURCE");
        fuzz::require(out.empty(), "a refused command appends nothing");
    }
    zk_destroy_command_buffer(buffer);
    return 0;
}
