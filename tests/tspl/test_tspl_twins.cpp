// The TSPL commands that exist both as immediate functions and as buffered
// builders, from one table run through both: the immediate function against
// a network printer on 127.0.0.1 (the bytes on the wire), the buffered twin
// into a command buffer (the bytes appended). Refused calls send or append
// nothing. Where the twins differ (the QRCODE form, the BARCODE `readable`
// range) a row gives the buffered builder's own result and bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "command_buffers.h"
#include "loopback_printer.h"
#include "stdout_capture.h"
#include "zekora.h"

using zktest::LoopbackPrinter;
using zktest::text_in;

namespace {

// One family of the twins: the immediate functions on a handle, or the
// buffered builders on a buffer.
class Twin {
public:
    // Picks the immediate family by leaving the buffer null, since the wrappers below branch on
    // that pointer alone. The handle has to name an open connection for a row's bytes to reach the
    // printer.
    static Twin immediate(int handle) { return Twin(handle, nullptr); }
    // The handle 0 is a filler that is not read while a buffer is present. The buffer has to be
    // non-null: with a null one the object would quietly act as the immediate family on handle 0,
    // so the caller checks it first. The Twin does not own the buffer.
    static Twin buffered(zk_command_buffer *buffer) { return Twin(0, buffer); }

    // Both families give two lines, SIZE then GAP. The rows accept a width and height from 1 and a
    // gap and offset from 0, with INT_MAX still written in full. A refused gap of -1 must also
    // hold back the SIZE line, although width and height are good by themselves.
    int page_size(int w, int h, int gap, int offset) const
    {
        return buffer_ ? zk_cmd_tspl_set_page_size(buffer_, w, h, gap, offset)
                       : zk_tspl_set_page_size(handle_, w, h, gap, offset);
    }
    // The rows pin speed to 1 to 12, density to 0 to 15 and direction to 0 or 1. The three values
    // become three lines, and all are checked before the first goes out: print_param(4, 8, 2) has
    // a good speed and density but is expected to give no SPEED line at all.
    int print_param(int speed, int density, int direction) const
    {
        return buffer_ ? zk_cmd_tspl_set_print_param(buffer_, speed, density, direction)
                       : zk_tspl_set_print_param(handle_, speed, density, direction);
    }
    // There is no argument to refuse here, so the table needs a single row for it.
    int clear() const { return buffer_ ? zk_cmd_tspl_clear(buffer_) : zk_tspl_clear(handle_); }
    // Zero is accepted for either coordinate and -1 is refused for either, each tried while the
    // other one is good, so that a failing row points at one check.
    int reference(int x, int y) const
    {
        return buffer_ ? zk_cmd_tspl_set_reference(buffer_, x, y) : zk_tspl_set_reference(handle_, x, y);
    }
    // Only the text goes through the GBK conversion; the font name is written with its own bytes.
    // So the same three bytes E4 B8 AD come out unchanged as a font and as D6 D0 as a text. A text
    // that cannot be converted gives ZK_ERR_RESOURCE, while a bad range, a null string or a CR or
    // LF gives ZK_ERR_PARAM.
    int text(int x, int y, const char *font, int rotation, int xm, int ym, const char *text) const
    {
        return buffer_ ? zk_cmd_tspl_draw_text(buffer_, x, y, font, rotation, xm, ym, text)
                       : zk_tspl_draw_text(handle_, x, y, font, rotation, xm, ym, text);
    }
    // The accepted range of readable depends on the family: the rows let 2 and 4 through in a
    // buffer but refuse them at once, and refuse -1 and 5 in both. Type and content are quoted and
    // escaped but not converted, so UTF-8 content stays UTF-8 in either family.
    int barcode(int x, int y, const char *type, int height, int readable, int rotation, int narrow, int wide,
                const char *content) const
    {
        return buffer_ ? zk_cmd_tspl_draw_barcode(buffer_, x, y, type, height, readable, rotation, narrow, wide,
                                                  content)
                       : zk_tspl_draw_barcode(handle_, x, y, type, height, readable, rotation, narrow, wide, content);
    }
    // The error correction level stands in the line without quotes, so just the exact one-letter
    // strings L, M, Q and H pass; "h", "HL" and "H\r\nCLS" are refused. Because only the buffered
    // builder converts the content, a character that GBK lacks is sent by the immediate function
    // and gives ZK_ERR_RESOURCE in the buffer.
    int qrcode(int x, int y, const char *ecc, int cell, const char *content) const
    {
        return buffer_ ? zk_cmd_tspl_draw_qrcode(buffer_, x, y, ecc, cell, content)
                       : zk_tspl_draw_qrcode(handle_, x, y, ecc, cell, content);
    }
    // The digits are copied as they come, lower case included, and a space or a G in them is
    // refused. Their number is not compared with the picture size: 8 bytes by 8 rows would need
    // 128 digits, yet "7F" is accepted. Unlike the raw BITMAP builder, both twins end this line
    // with CR LF.
    int bitmap(int x, int y, int width_bytes, int height, int mode, const char *hex) const
    {
        return buffer_ ? zk_cmd_tspl_draw_bitmap(buffer_, x, y, width_bytes, height, mode, hex)
                       : zk_tspl_draw_bitmap(handle_, x, y, width_bytes, height, mode, hex);
    }
    // Both counts start at 1. The row with 2 and 3 uses unequal numbers, so swapped arguments
    // would show, which 1,1 cannot do.
    int print(int sets, int copies) const
    {
        return buffer_ ? zk_cmd_tspl_print(buffer_, sets, copies) : zk_tspl_print(handle_, sets, copies);
    }

private:
    // Private, so that a Twin comes from one of the two named functions and has either a handle or
    // a buffer to work on.
    Twin(int handle, zk_command_buffer *buffer) : handle_(handle), buffer_(buffer) {}
    int handle_;
    // Null means the immediate family; each wrapper makes its choice by this test.
    zk_command_buffer *buffer_;
};

// What one family gives: the result and the bytes sent or appended.
struct Outcome {
    // Needed because no result or byte string could itself mean "same as the immediate function":
    // ZK_ERR_RESOURCE with no bytes is a real differing outcome, used by the QRCODE row with a
    // character that GBK lacks.
    bool set = false;
    int result = ZK_OK;
    std::string bytes;
};

// The buffered builder's outcome where it is not the immediate function's.
Outcome buffered(int result, std::string bytes)
{
    // Sets the flag along with the values, so a row that ends with this call replaces both the
    // shared result and the shared bytes; neither can be replaced alone.
    return Outcome{true, result, std::move(bytes)};
}

// One row of the table, run once by each test. In "barcode readable 2" the immediate test expects
// kNoLine and no bytes, while the buffered test reads ZK_OK and the BARCODE line from the last
// member. The members are filled by position, so their order must stay in step with the rows.
struct Case {
    const char *name;
    // Takes the family as an argument, so the same call with the same values runs through both and
    // a row cannot drift apart between them.
    std::function<int(const Twin &)> call;
    int result;         // expected result code of both twins
    std::string bytes;  // expected bytes of both (none unless result is 0)
    // The empty default lets a row stop after its bytes when both twins agree.
    Outcome buffered_differs = {};

    int buffered_result() const { return buffered_differs.set ? buffered_differs.result : result; }
    // Returns a reference into this row, valid as long as the row itself lives.
    const std::string &buffered_bytes() const { return buffered_differs.set ? buffered_differs.bytes : bytes; }
};

// The result of a row refused by an argument check, where no line may appear. Rows refused by the
// GBK conversion name ZK_ERR_RESOURCE instead.
constexpr int kNoLine = ZK_ERR_PARAM;

// With the 20 bytes before it and the 3 after it, this text makes a TEXT line of 2023 bytes, far
// past the 1023 and 1024 byte rows, and it must still come out uncut.
const std::string kLongText(2000, 't');
// Longer than 511 bytes by itself, for the BARCODE and QRCODE rows that expect the whole content.
const std::string kLongContent(600, '7');
// 10000 digits stand for 5000 bytes, which fits both pictures that use it: 50 bytes by 100 rows
// and 100 bytes by 50 rows.
const std::string kLongHex(10000, 'A');

// The TEXT line around a text, and a text that makes that line exactly
// `length` bytes long.
const std::string kTextHead = "TEXT 1,2,\"3\",0,1,1,\"";
const std::string kTextTail = "\"\r\n";
// The head is 20 bytes and the tail 3, so a line of 1023 bytes needs 1000 letters and one of 1024
// needs 1001. The length must be at least 23, because the subtraction is unsigned and would wrap
// round below that. The head's numbers must match the arguments in the rows that use it.
std::string text_for_line_of(size_t length)
{
    return std::string(length - kTextHead.size() - kTextTail.size(), 'w');
}

// Builds the whole table anew for each test. The rows work on both sides of a limit where there is
// one, such as speed 12 and 13. Some names occur twice, "page size" for one, so a name in a
// failure message may fit two rows and the values then tell them apart.
std::vector<Case> twin_cases()
{
    // In the expected bytes a quote inside a string grows from one byte to four: a"b becomes
    // a\["]b. Characters typed directly, such as 中, rely on the compiler storing UTF-8. Hex
    // escapes take every hex digit that follows, so in the "text in GBK" row the letter A after
    // \xE0 is written as \x41; a plain A would be read as part of the escape.
    return {
        // SIZE and GAP
        {"page size", [](const Twin &t) { return t.page_size(40, 30, 2, 0); }, ZK_OK,
         "SIZE 40 mm,30 mm\r\nGAP 2 mm,0 mm\r\n"},
        {"page size gap 0 0", [](const Twin &t) { return t.page_size(1, 1, 0, 0); }, ZK_OK,
         "SIZE 1 mm,1 mm\r\nGAP 0 mm,0 mm\r\n"},
        {"page width 0", [](const Twin &t) { return t.page_size(0, 30, 2, 0); }, kNoLine, ""},
        {"page height 0", [](const Twin &t) { return t.page_size(40, 0, 2, 0); }, kNoLine, ""},
        {"page gap -1", [](const Twin &t) { return t.page_size(40, 30, -1, 0); }, kNoLine, ""},
        {"page gap offset -1", [](const Twin &t) { return t.page_size(40, 30, 2, -1); }, kNoLine, ""},

        // SPEED, DENSITY, DIRECTION
        {"print param high", [](const Twin &t) { return t.print_param(12, 15, 1); }, ZK_OK,
         "SPEED 12\r\nDENSITY 15\r\nDIRECTION 1\r\n"},
        {"print param low", [](const Twin &t) { return t.print_param(1, 0, 0); }, ZK_OK,
         "SPEED 1\r\nDENSITY 0\r\nDIRECTION 0\r\n"},
        {"speed 13", [](const Twin &t) { return t.print_param(13, 8, 0); }, kNoLine, ""},
        {"speed 0", [](const Twin &t) { return t.print_param(0, 8, 0); }, kNoLine, ""},
        {"density 16", [](const Twin &t) { return t.print_param(4, 16, 0); }, kNoLine, ""},
        {"density -1", [](const Twin &t) { return t.print_param(4, -1, 0); }, kNoLine, ""},
        {"direction 2", [](const Twin &t) { return t.print_param(4, 8, 2); }, kNoLine, ""},

        {"clear", [](const Twin &t) { return t.clear(); }, ZK_OK, "CLS\r\n"},

        {"reference", [](const Twin &t) { return t.reference(0, 7); }, ZK_OK, "REFERENCE 0,7\r\n"},
        {"reference x -1", [](const Twin &t) { return t.reference(-1, 7); }, kNoLine, ""},
        {"reference y -1", [](const Twin &t) { return t.reference(7, -1); }, kNoLine, ""},

        // TEXT: ranges, the GBK step, the safe form
        {"text rotation 45 multipliers 10",
         [](const Twin &t) { return t.text(10, 20, "TSS24.BF2", 45, 10, 10, "abc"); }, ZK_OK,
         "TEXT 10,20,\"TSS24.BF2\",45,10,10,\"abc\"\r\n"},
        {"text rotation 270", [](const Twin &t) { return t.text(0, 0, "3", 270, 1, 1, "x"); }, ZK_OK,
         "TEXT 0,0,\"3\",270,1,1,\"x\"\r\n"},
        {"text rotation 271", [](const Twin &t) { return t.text(0, 0, "3", 271, 1, 1, "x"); }, kNoLine, ""},
        {"text rotation -1", [](const Twin &t) { return t.text(0, 0, "3", -1, 1, 1, "x"); }, kNoLine, ""},
        {"text x multiplier 11", [](const Twin &t) { return t.text(0, 0, "3", 0, 11, 1, "x"); }, kNoLine, ""},
        {"text x multiplier 0", [](const Twin &t) { return t.text(0, 0, "3", 0, 0, 1, "x"); }, kNoLine, ""},
        {"text y multiplier 11", [](const Twin &t) { return t.text(0, 0, "3", 0, 1, 11, "x"); }, kNoLine, ""},
        {"text y multiplier 0", [](const Twin &t) { return t.text(0, 0, "3", 0, 1, 0, "x"); }, kNoLine, ""},
        {"text x -1", [](const Twin &t) { return t.text(-1, 0, "3", 0, 1, 1, "x"); }, kNoLine, ""},
        {"text y -1", [](const Twin &t) { return t.text(0, -1, "3", 0, 1, 1, "x"); }, kNoLine, ""},
        {"text font absent", [](const Twin &t) { return t.text(0, 0, nullptr, 0, 1, 1, "x"); }, kNoLine, ""},
        {"text text absent", [](const Twin &t) { return t.text(0, 0, "3", 0, 1, 1, nullptr); }, kNoLine, ""},
        {"text empty", [](const Twin &t) { return t.text(1, 2, "3", 0, 1, 1, ""); }, ZK_OK,
         "TEXT 1,2,\"3\",0,1,1,\"\"\r\n"},
        {"text in GBK, font unconverted",
         [](const Twin &t) { return t.text(1, 2, "\xE4\xB8\xAD", 0, 1, 1, "\xE4\xB8\xAD"); }, ZK_OK,
         "TEXT 1,2,\"\xE4\xB8\xAD\",0,1,1,\"\xD6\xD0\"\r\n"},
        {"text character GBK lacks",
         [](const Twin &t) { return t.text(1, 2, "3", 0, 1, 1, "\xF0\x9F\x98\x80"); }, ZK_ERR_RESOURCE, ""},
        {"text not UTF-8", [](const Twin &t) { return t.text(1, 2, "3", 0, 1, 1, "a\xFF"); },
         ZK_ERR_RESOURCE, ""},
        {"text LF", [](const Twin &t) { return t.text(1, 2, "3", 0, 1, 1, "a\nPRINT 9,9"); }, kNoLine, ""},
        {"text CR", [](const Twin &t) { return t.text(1, 2, "3", 0, 1, 1, "a\r"); }, kNoLine, ""},
        {"font LF", [](const Twin &t) { return t.text(1, 2, "3\n", 0, 1, 1, "a"); }, kNoLine, ""},
        {"text and font quotes escaped",
         [](const Twin &t) { return t.text(1, 2, "a\"b", 0, 1, 1, "say \"hi\""); }, ZK_OK,
         "TEXT 1,2,\"a\\[\"]b\",0,1,1,\"say \\[\"]hi\\[\"]\"\r\n"},
        {"text line of 1023 bytes",
         [](const Twin &t) { return t.text(1, 2, "3", 0, 1, 1, text_for_line_of(1023).c_str()); }, ZK_OK,
         kTextHead + text_for_line_of(1023) + kTextTail},
        {"text line of 1024 bytes",
         [](const Twin &t) { return t.text(1, 2, "3", 0, 1, 1, text_for_line_of(1024).c_str()); }, ZK_OK,
         kTextHead + text_for_line_of(1024) + kTextTail},
        {"text longer than 1023 bytes sent whole",
         [](const Twin &t) { return t.text(1, 2, "3", 0, 1, 1, kLongText.c_str()); }, ZK_OK,
         "TEXT 1,2,\"3\",0,1,1,\"" + kLongText + "\"\r\n"},

        // BARCODE
        {"barcode", [](const Twin &t) { return t.barcode(10, 20, "128", 100000, 1, 90, 10, 30, "A1"); },
         ZK_OK, "BARCODE 10,20,\"128\",100000,1,90,10,30,\"A1\"\r\n"},
        {"barcode low ends", [](const Twin &t) { return t.barcode(0, 0, "39", 1, 0, 0, 1, 1, ""); }, ZK_OK,
         "BARCODE 0,0,\"39\",1,0,0,1,1,\"\"\r\n"},
        {"barcode readable 2", [](const Twin &t) { return t.barcode(0, 0, "128", 50, 2, 0, 2, 2, "1"); },
         kNoLine, "", buffered(ZK_OK, "BARCODE 0,0,\"128\",50,2,0,2,2,\"1\"\r\n")},
        {"barcode readable -1", [](const Twin &t) { return t.barcode(0, 0, "128", 50, -1, 0, 2, 2, "1"); },
         kNoLine, ""},
        {"barcode height 0", [](const Twin &t) { return t.barcode(0, 0, "128", 0, 0, 0, 2, 2, "1"); },
         kNoLine, ""},
        {"barcode rotation 271", [](const Twin &t) { return t.barcode(0, 0, "128", 5, 0, 271, 2, 2, "1"); },
         kNoLine, ""},
        {"barcode narrow 0", [](const Twin &t) { return t.barcode(0, 0, "128", 5, 0, 0, 0, 2, "1"); },
         kNoLine, ""},
        {"barcode narrow 11", [](const Twin &t) { return t.barcode(0, 0, "128", 5, 0, 0, 11, 2, "1"); },
         kNoLine, ""},
        {"barcode wide 31", [](const Twin &t) { return t.barcode(0, 0, "128", 5, 0, 0, 2, 31, "1"); },
         kNoLine, ""},
        {"barcode wide 0", [](const Twin &t) { return t.barcode(0, 0, "128", 5, 0, 0, 2, 0, "1"); },
         kNoLine, ""},
        {"barcode x -1", [](const Twin &t) { return t.barcode(-1, 0, "128", 5, 0, 0, 2, 2, "1"); },
         kNoLine, ""},
        {"barcode type absent", [](const Twin &t) { return t.barcode(0, 0, nullptr, 5, 0, 0, 2, 2, "1"); },
         kNoLine, ""},
        {"barcode content absent",
         [](const Twin &t) { return t.barcode(0, 0, "128", 5, 0, 0, 2, 2, nullptr); }, kNoLine, ""},
        {"barcode content LF", [](const Twin &t) { return t.barcode(0, 0, "128", 5, 0, 0, 2, 2, "1\nCLS"); },
         kNoLine, ""},
        {"barcode type CR", [](const Twin &t) { return t.barcode(0, 0, "128\r", 5, 0, 0, 2, 2, "1"); },
         kNoLine, ""},
        {"barcode content quote escaped, UTF-8 unconverted",
         [](const Twin &t) { return t.barcode(0, 0, "128", 5, 0, 0, 2, 2, "1\"\xE4\xB8\xAD"); }, ZK_OK,
         "BARCODE 0,0,\"128\",5,0,0,2,2,\"1\\[\"]\xE4\xB8\xAD\"\r\n"},
        {"barcode longer than 511 bytes sent whole",
         [](const Twin &t) { return t.barcode(0, 0, "128", 5, 0, 0, 2, 2, kLongContent.c_str()); }, ZK_OK,
         "BARCODE 0,0,\"128\",5,0,0,2,2,\"" + kLongContent + "\"\r\n"},

        // QRCODE: model 1, mask 1 and the content unconverted at once; model 2,
        // mask 7 and the content in GBK in a buffer
        {"qrcode", [](const Twin &t) { return t.qrcode(10, 10, "H", 5, "abc"); }, ZK_OK,
         "QRCODE 10,10,H,5,A,0,M1,S1,\"abc\"\r\n", buffered(ZK_OK, "QRCODE 10,10,H,5,A,0,M2,S7,\"abc\"\r\n")},
        {"qrcode UTF-8 unconverted or in GBK, cell 10",
         [](const Twin &t) { return t.qrcode(0, 0, "L", 10, "\xE4\xB8\xAD"); }, ZK_OK,
         "QRCODE 0,0,L,10,A,0,M1,S1,\"\xE4\xB8\xAD\"\r\n",
         buffered(ZK_OK, "QRCODE 0,0,L,10,A,0,M2,S7,\"\xD6\xD0\"\r\n")},
        {"qrcode ecc M, quote escaped", [](const Twin &t) { return t.qrcode(0, 0, "M", 1, "a\"b"); }, ZK_OK,
         "QRCODE 0,0,M,1,A,0,M1,S1,\"a\\[\"]b\"\r\n", buffered(ZK_OK, "QRCODE 0,0,M,1,A,0,M2,S7,\"a\\[\"]b\"\r\n")},
        {"qrcode ecc Q", [](const Twin &t) { return t.qrcode(0, 0, "Q", 1, "q"); }, ZK_OK,
         "QRCODE 0,0,Q,1,A,0,M1,S1,\"q\"\r\n", buffered(ZK_OK, "QRCODE 0,0,Q,1,A,0,M2,S7,\"q\"\r\n")},
        {"qrcode cell 0", [](const Twin &t) { return t.qrcode(0, 0, "H", 0, "a"); }, kNoLine, ""},
        {"qrcode cell 11", [](const Twin &t) { return t.qrcode(0, 0, "H", 11, "a"); }, kNoLine, ""},
        {"qrcode y -1", [](const Twin &t) { return t.qrcode(0, -1, "H", 5, "a"); }, kNoLine, ""},
        {"qrcode ecc absent", [](const Twin &t) { return t.qrcode(0, 0, nullptr, 5, "a"); }, kNoLine, ""},
        {"qrcode content absent", [](const Twin &t) { return t.qrcode(0, 0, "H", 5, nullptr); }, kNoLine, ""},
        {"qrcode ecc lower case", [](const Twin &t) { return t.qrcode(0, 0, "h", 5, "a"); }, kNoLine, ""},
        {"qrcode ecc empty", [](const Twin &t) { return t.qrcode(0, 0, "", 5, "a"); }, kNoLine, ""},
        {"qrcode ecc two letters", [](const Twin &t) { return t.qrcode(0, 0, "HL", 5, "a"); }, kNoLine, ""},
        {"qrcode ecc with a command", [](const Twin &t) { return t.qrcode(0, 0, "H,5,A\r\nCLS", 5, "a"); },
         kNoLine, ""},
        {"qrcode content CR", [](const Twin &t) { return t.qrcode(0, 0, "H", 5, "a\rb"); }, kNoLine, ""},
        {"qrcode longer than 511 bytes sent whole",
         [](const Twin &t) { return t.qrcode(0, 0, "H", 5, kLongContent.c_str()); }, ZK_OK,
         "QRCODE 0,0,H,5,A,0,M1,S1,\"" + kLongContent + "\"\r\n",
         buffered(ZK_OK, "QRCODE 0,0,H,5,A,0,M2,S7,\"" + kLongContent + "\"\r\n")},

        // BITMAP (hexadecimal text)
        {"bitmap", [](const Twin &t) { return t.bitmap(0, 0, 1, 2, 0, "FF00"); }, ZK_OK,
         "BITMAP 0,0,1,2,0,FF00\r\n"},
        {"bitmap mode 2, lower case digits", [](const Twin &t) { return t.bitmap(3, 4, 2, 1, 2, "09af"); },
         ZK_OK, "BITMAP 3,4,2,1,2,09af\r\n"},
        {"bitmap length not compared", [](const Twin &t) { return t.bitmap(0, 0, 8, 8, 1, "7F"); }, ZK_OK,
         "BITMAP 0,0,8,8,1,7F\r\n"},
        {"bitmap large", [](const Twin &t) { return t.bitmap(0, 0, 50, 100, 0, kLongHex.c_str()); }, ZK_OK,
         "BITMAP 0,0,50,100,0," + kLongHex + "\r\n"},
        {"bitmap mode 3", [](const Twin &t) { return t.bitmap(0, 0, 1, 2, 3, "FF00"); }, kNoLine, ""},
        {"bitmap mode -1", [](const Twin &t) { return t.bitmap(0, 0, 1, 2, -1, "FF00"); }, kNoLine, ""},
        {"bitmap width 0", [](const Twin &t) { return t.bitmap(0, 0, 0, 2, 0, "FF00"); }, kNoLine, ""},
        {"bitmap height 0", [](const Twin &t) { return t.bitmap(0, 0, 1, 0, 0, "FF00"); }, kNoLine, ""},
        {"bitmap x -1", [](const Twin &t) { return t.bitmap(-1, 0, 1, 2, 0, "FF00"); }, kNoLine, ""},
        {"bitmap data absent", [](const Twin &t) { return t.bitmap(0, 0, 1, 2, 0, nullptr); }, kNoLine, ""},
        {"bitmap not hex", [](const Twin &t) { return t.bitmap(0, 0, 1, 2, 0, "FF0G"); }, kNoLine, ""},
        {"bitmap with a command", [](const Twin &t) { return t.bitmap(0, 0, 1, 2, 0, "FF\r\nPRINT 1"); },
         kNoLine, ""},

        {"print", [](const Twin &t) { return t.print(1, 1); }, ZK_OK, "PRINT 1,1\r\n"},
        {"print sets 0", [](const Twin &t) { return t.print(0, 1); }, kNoLine, ""},
        {"print copies 0", [](const Twin &t) { return t.print(1, 0); }, kNoLine, ""},
        {"page size", [](const Twin &t) { return t.page_size(55, 80, 0, 0); }, ZK_OK,
         "SIZE 55 mm,80 mm\r\nGAP 0 mm,0 mm\r\n"},
        {"page size extremes",
         [](const Twin &t) { return t.page_size(INT_MAX, 1, INT_MAX, 3); }, ZK_OK,
         "SIZE 2147483647 mm,1 mm\r\nGAP 2147483647 mm,3 mm\r\n"},
        {"page width 0", [](const Twin &t) { return t.page_size(0, 80, 0, 0); }, kNoLine, ""},
        {"page height -1", [](const Twin &t) { return t.page_size(55, -1, 0, 0); }, kNoLine, ""},
        {"page gap -1", [](const Twin &t) { return t.page_size(55, 80, -1, 0); }, kNoLine, ""},
        {"page gap offset -1", [](const Twin &t) { return t.page_size(55, 80, 0, -1); }, kNoLine, ""},
        {"print param", [](const Twin &t) { return t.print_param(4, 10, 0); }, ZK_OK,
         "SPEED 4\r\nDENSITY 10\r\nDIRECTION 0\r\n"},
        {"print param density 16", [](const Twin &t) { return t.print_param(4, 16, 0); }, kNoLine, ""},
        {"print param speed 13", [](const Twin &t) { return t.print_param(13, 1, 0); }, kNoLine, ""},
        {"print param direction 2", [](const Twin &t) { return t.print_param(4, 1, 2); }, kNoLine,
         ""},
        {"reference", [](const Twin &t) { return t.reference(8, 0); }, ZK_OK, "REFERENCE 8,0\r\n"},
        {"reference y -1", [](const Twin &t) { return t.reference(8, -1); }, kNoLine, ""},
        // TEXT
        {"text in GBK", [](const Twin &t) { return t.text(10, 10, "TSS24.BF2", 0, 1, 1,
                                                                     "简洁API测试"); },
         ZK_OK, "TEXT 10,10,\"TSS24.BF2\",0,1,1,\"\xBC\xF2\xBD\xE0\x41PI\xB2\xE2\xCA\xD4\"\r\n"},
        {"text rotation 45", [](const Twin &t) { return t.text(0, 0, "1", 45, 10, 10, ""); }, ZK_OK,
         "TEXT 0,0,\"1\",45,10,10,\"\"\r\n"},
        {"text rotation 271", [](const Twin &t) { return t.text(0, 0, "1", 271, 1, 1, "a"); }, kNoLine,
         ""},
        {"text multiplier 11", [](const Twin &t) { return t.text(0, 0, "1", 0, 1, 11, "a"); }, kNoLine,
         ""},
        {"text font absent", [](const Twin &t) { return t.text(0, 0, nullptr, 0, 1, 1, "a"); },
         kNoLine, ""},
        {"text absent", [](const Twin &t) { return t.text(0, 0, "1", 0, 1, 1, nullptr); }, kNoLine, ""},
        {"text character GBK lacks",
         [](const Twin &t) { return t.text(0, 0, "1", 0, 1, 1, "a\xF0\x9F\x98\x80"); },
         ZK_ERR_RESOURCE, ""},
        {"text LF", [](const Twin &t) { return t.text(0, 0, "1", 0, 1, 1, "a\r\nPRINT 5"); }, kNoLine,
         ""},
        {"font CR", [](const Twin &t) { return t.text(0, 0, "1\r", 0, 1, 1, "a"); }, kNoLine, ""},
        {"text quote escaped", [](const Twin &t) { return t.text(0, 0, "1", 0, 1, 1, "\"中\""); },
         ZK_OK, "TEXT 0,0,\"1\",0,1,1,\"\\[\"]\xD6\xD0\\[\"]\"\r\n"},
        {"text longer than 1023 bytes appended whole",
         [](const Twin &t) { return t.text(0, 0, "1", 0, 1, 1, kLongText.c_str()); }, ZK_OK,
         "TEXT 0,0,\"1\",0,1,1,\"" + kLongText + "\"\r\n"},
        // BARCODE: content unconverted
        {"barcode readable 4",
         [](const Twin &t) { return t.barcode(0, 20, "128", 60, 4, 0, 2, 2, "中"); }, kNoLine, "",
         buffered(ZK_OK, "BARCODE 0,20,\"128\",60,4,0,2,2,\"\xE4\xB8\xAD\"\r\n")},
        {"barcode readable 5", [](const Twin &t) { return t.barcode(0, 20, "128", 60, 5, 0, 2, 2, "1"); },
         kNoLine, ""},
        {"barcode wide 30, narrow 10",
         [](const Twin &t) { return t.barcode(0, 0, "EAN13", 1, 0, 270, 10, 30, "1"); }, ZK_OK,
         "BARCODE 0,0,\"EAN13\",1,0,270,10,30,\"1\"\r\n"},
        {"barcode wide 31", [](const Twin &t) { return t.barcode(0, 0, "128", 1, 0, 0, 1, 31, "1"); },
         kNoLine, ""},
        {"barcode height 0", [](const Twin &t) { return t.barcode(0, 0, "128", 0, 0, 0, 1, 1, "1"); },
         kNoLine, ""},
        {"barcode content LF", [](const Twin &t) { return t.barcode(0, 0, "128", 1, 0, 0, 1, 1, "\n"); },
         kNoLine, ""},
        {"barcode type quote escaped",
         [](const Twin &t) { return t.barcode(0, 0, "1\"2", 1, 0, 0, 1, 1, "x"); }, ZK_OK,
         "BARCODE 0,0,\"1\\[\"]2\",1,0,0,1,1,\"x\"\r\n"},
        {"barcode longer than 511 bytes appended whole",
         [](const Twin &t) { return t.barcode(0, 0, "128", 1, 0, 0, 1, 1, kLongContent.c_str()); },
         ZK_OK, "BARCODE 0,0,\"128\",1,0,0,1,1,\"" + kLongContent + "\"\r\n"},
        {"qrcode in GBK", [](const Twin &t) { return t.qrcode(200, 10, "M", 4, "QR 测试"); }, ZK_OK,
         "QRCODE 200,10,M,4,A,0,M1,S1,\"QR 测试\"\r\n",
         buffered(ZK_OK, "QRCODE 200,10,M,4,A,0,M2,S7,\"QR \xB2\xE2\xCA\xD4\"\r\n")},
        {"qrcode character GBK lacks",
         [](const Twin &t) { return t.qrcode(0, 0, "M", 4, "\xF0\x9F\x98\x80"); }, ZK_OK,
         "QRCODE 0,0,M,4,A,0,M1,S1,\"\xF0\x9F\x98\x80\"\r\n", buffered(ZK_ERR_RESOURCE, "")},
        {"qrcode ecc other than L M Q H", [](const Twin &t) { return t.qrcode(0, 0, "X", 4, "a"); },
         kNoLine, ""},
        {"qrcode ecc with a command", [](const Twin &t) { return t.qrcode(0, 0, "H\r\nCLS", 4, "a"); },
         kNoLine, ""},
        {"qrcode cell 11", [](const Twin &t) { return t.qrcode(0, 0, "H", 11, "a"); }, kNoLine, ""},
        {"qrcode content LF", [](const Twin &t) { return t.qrcode(0, 0, "H", 1, "a\n"); }, kNoLine, ""},
        {"qrcode quote escaped", [](const Twin &t) { return t.qrcode(0, 0, "L", 1, "\""); }, ZK_OK,
         "QRCODE 0,0,L,1,A,0,M1,S1,\"\\[\"]\"\r\n", buffered(ZK_OK, "QRCODE 0,0,L,1,A,0,M2,S7,\"\\[\"]\"\r\n")},
        {"qrcode Q longer than 511 bytes",
         [](const Twin &t) { return t.qrcode(0, 0, "Q", 1, kLongContent.c_str()); }, ZK_OK,
         "QRCODE 0,0,Q,1,A,0,M1,S1,\"" + kLongContent + "\"\r\n",
         buffered(ZK_OK, "QRCODE 0,0,Q,1,A,0,M2,S7,\"" + kLongContent + "\"\r\n")},
        // BITMAP (hexadecimal text)
        {"bitmap hex", [](const Twin &t) { return t.bitmap(0, 0, 1, 2, 0, "FF00"); }, ZK_OK,
         "BITMAP 0,0,1,2,0,FF00\r\n"},
        {"bitmap hex large", [](const Twin &t) { return t.bitmap(0, 0, 100, 50, 1, kLongHex.c_str()); },
         ZK_OK, "BITMAP 0,0,100,50,1," + kLongHex + "\r\n"},
        {"bitmap hex mode 3", [](const Twin &t) { return t.bitmap(0, 0, 1, 2, 3, "FF00"); }, kNoLine,
         ""},
        {"bitmap hex not hex", [](const Twin &t) { return t.bitmap(0, 0, 1, 2, 0, "FF 00"); }, kNoLine,
         ""},
        {"bitmap hex absent", [](const Twin &t) { return t.bitmap(0, 0, 1, 2, 0, nullptr); }, kNoLine,
         ""},
        {"print", [](const Twin &t) { return t.print(2, 3); }, ZK_OK, "PRINT 2,3\r\n"},
        {"print copies 0", [](const Twin &t) { return t.print(1, 0); }, kNoLine, ""},
    };
}

// Cuts one case's share out of everything received. A range that runs past the end is shortened:
// with 10 bytes, from 7 and count 5 give the 3 bytes at 7 to 9. The comparison then fails on a
// short string instead of reading beyond the data.
std::string as_text(const zktest::Bytes &bytes, size_t from, size_t count)
{
    // A start beyond the end would already make an invalid iterator in the next line, before the
    // end is clipped.
    if (from >= bytes.size()) return "";
    return std::string(bytes.begin() + from, bytes.begin() + std::min(bytes.size(), from + count));
}

} // namespace

// Each case is followed by a marker write, so that a case that sends a byte
// too many (or one too few) shows at that case.
TEST(TsplTwins, ImmediateFunctionsSendTheirTemplateOrNothing)
{
    LoopbackPrinter printer;
    ASSERT_TRUE(printer.listening());
    // All rows share this one connection, so their bytes follow each other in a single stream and
    // have to be told apart by position.
    const int h = zk_connect_net_printer("127.0.0.1", printer.port(), 1000);
    ASSERT_GT(h, 0);

    // It also gives refused cases something to wait for. Silence alone could mean that bytes are
    // still on their way, but once "#\n" arrives directly after the previous case, nothing was
    // sent in between.
    const uint8_t marker[] = {'#', '\n'};
    // The offset at which the current case begins, as the printer keeps all bytes since the
    // connection. The first row has 33 bytes and the marker 2, so the second starts at 35; that
    // one has 31 and 2, so the third starts at 68.
    size_t seen = 0;
    zktest::StdoutCapture console;
    // The temporary vector lives until the loop ends, so the reference to each row stays valid.
    for (const Case &c : twin_cases()) {
        SCOPED_TRACE(c.name);
        // A wrong result is noted and the row goes on, since its bytes are still worth comparing.
        // The marker write and the wait below end the test instead, because without them the
        // position in the stream is no longer known.
        EXPECT_EQ(c.call(Twin::immediate(h)), c.result);
        // zk_write is expected to return the number of bytes written, here 2, unlike the TSPL
        // functions, whose success is ZK_OK.
        ASSERT_EQ(zk_write(h, marker, sizeof marker), 2);
        const std::string expected = c.bytes + "#\n";
        // The bytes arrive on the printer's side some time after the write returns, so the total
        // has to be waited for before it is read.
        ASSERT_TRUE(printer.wait_for_bytes(seen + expected.size()));
        // If a refused case did send "CLS\r\n", the two bytes compared here would be "CL" and not
        // "#\n".
        EXPECT_EQ(as_text(printer.received(), seen, expected.size()), expected);
        // Moves on by what was expected, not by what came. After a surplus byte the later rows are
        // shifted and fail too, so the first failing row is the one to look at.
        seen += expected.size();
    }
    // Closing comes before the last count: once the printer has seen the disconnect no more bytes
    // can follow, and the total shows whether anything came after the final marker, which the loop
    // does not look at.
    EXPECT_TRUE(zk_close(h));
    ASSERT_TRUE(printer.wait_for_disconnect());
    EXPECT_EQ(printer.received().size(), seen);
    // Read after the close, so the capture covers the closing as well as all the rows: none of it
    // may print to standard output.
    EXPECT_EQ(console.finish(), "");
}

// No marker is needed here, as each row gets a buffer of its own and the whole contents are
// compared, so a surplus or lacking byte shows by itself.
TEST(TsplTwins, BufferedBuildersAppendTheirTemplateOrNothing)
{
    zktest::StdoutCapture console;
    for (const Case &c : twin_cases()) {
        SCOPED_TRACE(c.name);
        // The 16 bytes asked for are fewer than many of the lines need, from the 33 bytes of SIZE
        // and GAP up to the 10000 digits of the large BITMAP, so the rows also show that contents
        // outgrowing the buffer arrive whole.
        zktest::UniqueCommandBuffer buffer(zk_create_command_buffer(16));
        // Must come before the Twin is made, because a null buffer would select the immediate
        // functions.
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(c.call(Twin::buffered(buffer.get())), c.buffered_result());
        // Checked for refused rows too: there the new buffer must still be empty, which shows that
        // the builder appended no part of a line before refusing.
        EXPECT_EQ(text_in(buffer.get()), c.buffered_bytes());
    }
    EXPECT_EQ(console.finish(), "");
}
