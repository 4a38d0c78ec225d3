// The label printer's symbols: BARCODE (linear, POSTNET's two heights and
// CODE49's stacked rows), QRCODE (automatic and manual modes), DMATRIX and
// PDF417, all encoded by zint.
#include <zint.h>

#include <algorithm>
#include <cctype>

#include "page/barcode.h"
#include "tspl/tspl_printer.h"

namespace zkvp {

namespace {

// One row of the type table: the name a stream uses, the zint symbology it maps to, and how
// barcode() prepares the data and draws the result. Rows are filled by position, so a new field
// belongs at the end with a default, or the rows below shift their meaning.
struct Kind {
    const char *name;
    int symbology;
    // When true, barcode() hands the command's wide value to draw_linear; otherwise it passes 0,
    // and the wide value is only checked for its range.
    bool narrow_wide;
    // Counts the main symbol's digits only, since barcode() cuts an add-on off first: EAN13+5 has
    // 13 here, not 18. It is 0 for types that have no such fixed length.
    size_t with_check; // length of the data with their check digit
    int option_2 = 0;  // zint's option_2: 1 adds the check character of 25C, 39C and MSIC
    size_t add_on = 0; // digits of an EAN/UPC add-on at the end of the data (2 or 5)
    // How the bars are drawn: one row of bars, bars of two heights
    // (POSTNET), or rows of bars stacked (CODE49).
    enum class Drawing { Bars, Heights, Stacked } drawing = Drawing::Bars;
};

// Names are matched whole and with their case, so each must occur once. EAN13 and EAN8 share
// BARCODE_EANX, where zint tells them apart by the number of digits.
const Kind kKinds[] = {{"128", BARCODE_CODE128, false, 0},      {"128M", BARCODE_CODE128, false, 0},
                       {"EAN128", BARCODE_GS1_128, false, 0},   {"39", BARCODE_EXCODE39, true, 0},
                       {"39S", BARCODE_CODE39, true, 0},        {"39C", BARCODE_EXCODE39, true, 0, 1},
                       {"93", BARCODE_CODE93, false, 0},        {"EAN13", BARCODE_EANX, false, 13},
                       {"EAN13+2", BARCODE_EANX, false, 13, 0, 2}, {"EAN13+5", BARCODE_EANX, false, 13, 0, 5},
                       {"EAN8", BARCODE_EANX, false, 8},        {"EAN8+2", BARCODE_EANX, false, 8, 0, 2},
                       {"EAN8+5", BARCODE_EANX, false, 8, 0, 5}, {"UPCA", BARCODE_UPCA, false, 12},
                       {"UPCA+2", BARCODE_UPCA, false, 12, 0, 2}, {"UPCA+5", BARCODE_UPCA, false, 12, 0, 5},
                       {"UPCE", BARCODE_UPCE, false, 8},        {"UPCE+2", BARCODE_UPCE, false, 8, 0, 2},
                       {"UPCE+5", BARCODE_UPCE, false, 8, 0, 5}, {"25", BARCODE_C25INTER, true, 0},
                       {"25C", BARCODE_C25INTER, true, 0, 1},   {"ITF14", BARCODE_ITF14, true, 14},
                       {"EAN14", BARCODE_EAN14, false, 14},     {"CODA", BARCODE_CODABAR, true, 0},
                       {"MSI", BARCODE_MSI_PLESSEY, false, 0},  {"MSIC", BARCODE_MSI_PLESSEY, false, 0, 1},
                       {"PLESSEY", BARCODE_PLESSEY, false, 0},  {"TELEPEN", BARCODE_TELEPEN, false, 0},
                       {"TELEPENN", BARCODE_TELEPEN_NUM, false, 0},
                       {"11", BARCODE_CODE11, true, 0},
                       {"POSTNET", BARCODE_POSTNET, false, 0, 0, 0, Kind::Drawing::Heights},
                       {"CODE49", BARCODE_CODE49, false, 0, 0, 0, Kind::Drawing::Stacked}};

// POSTNET's check digit, which the symbol carries after the data: the sum
// of all digits is a multiple of ten.
char postnet_check(const std::string &digits)
{
    // The digits 12345 add up to 15, so the check digit is 10 - 5 = 5. The outer % 10 is for sums
    // that are already a multiple of ten, which would otherwise give 10 instead of 0. The data
    // must be digits only; barcode() calls this after zint has accepted them.
    int sum = 0;
    for (char ch : digits) sum += ch - '0';
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

// 128M data: !nnn are code values: 103..105 start code sets A..C, 99..101
// switch, 102 is FNC1; in code set C the digits go in pairs.
std::string code128m(const std::string &content)
{
    // The code values are dropped and zint chooses its own code sets for what is left:
    // "!105123456!100ABC" becomes "123456ABC".
    std::string data;
    for (size_t i = 0; i < content.size(); ++i) {
        // All three digits must be there. A "!" with fewer digits after it is ordinary data and is
        // kept.
        if (content[i] == '!' && i + 3 < content.size() && std::isdigit(static_cast<unsigned char>(content[i + 1])) &&
            std::isdigit(static_cast<unsigned char>(content[i + 2])) &&
            std::isdigit(static_cast<unsigned char>(content[i + 3]))) {
            // Together with the loop's own increment this passes the "!" and its three digits.
            i += 3;
            continue;
        }
        data.push_back(content[i]);
    }
    return data;
}

// EAN128 data as element strings, "(01)0950..." or "0109 50...", bracketed for zint.
std::string ean128(const std::string &content)
{
    // One opening bracket anywhere selects the form with written-out identifiers, where every
    // round bracket is swapped for a square one: "(01)095" becomes "[01]095".
    if (content.find('(') != std::string::npos) {
        std::string out;
        for (char ch : content) out.push_back(ch == '(' ? '[' : ch == ')' ? ']' : ch);
        return out;
    }
    // Without brackets the identifiers have to be found in the digits, so blanks go first.
    // barcode() takes an empty result to mean that the data are not GS1 element strings.
    std::vector<uint8_t> digits;
    for (char ch : content)
        if (ch != ' ') digits.push_back(static_cast<uint8_t>(ch));
    return gs1_bracketed(digits);
}

// QRCODE data in manual mode: segments that start with their mode letter
// (N numeric, A alphanumeric, K kanji, B bytes with a four-digit count),
// joined by "!".
std::string manual_qr_data(const std::string &content, std::string *error)
{
    // Only the segments' contents are joined; the mode letters are dropped and zint segments the
    // data anew. "N123!AABC!B0003x!y" gives "123ABCx!y". A caller must test *error and not the
    // result, because empty content gives an empty string without an error.
    std::string data;
    size_t i = 0;
    while (i < content.size()) {
        const char mode = content[i++];
        if (mode == 'B') {
            // The comma operator stores the message first and then returns the empty string.
            if (i + 4 > content.size()) return *error = "a byte segment without its four-digit count", "";
            const size_t count = std::strtoul(content.substr(i, 4).c_str(), nullptr, 10);
            i += 4;
            // Bytes are taken by count and not up to a "!", so a byte segment may contain one.
            // substr stops at the end of the content when the count asks for more than is left.
            data += content.substr(i, count);
            i = std::min(content.size(), i + count);
        } else if (mode == 'N' || mode == 'A' || mode == 'K') {
            // The last segment has no "!" after it: find then gives npos, which min turns into the
            // end of the content.
            const size_t end = std::min(content.find('!', i), content.size());
            data += content.substr(i, end - i);
            i = end;
        } else {
            return *error = std::string("segment mode \"") + mode + "\" unknown", "";
        }
        // The separator is optional here, so a byte segment, whose length is known, may be
        // followed directly by the next mode letter.
        if (i < content.size() && content[i] == '!') ++i;
    }
    return data;
}

} // namespace

Bitmap TsplPrinter::small_text_block(const Bitmap &bars, const Symbol &s, long readable) const
{
    // Without text the bars go back as they are, with no gap or empty text row added below.
    if (readable <= 0) return bars;
    std::string t;
    // Characters outside printable ASCII, such as control codes in the encoded data, are left out
    // of the text line.
    for (char ch : s.text)
        if (static_cast<unsigned char>(ch) >= 0x20 && static_cast<unsigned char>(ch) < 0x7F) t.push_back(ch);
    const Bitmap label = small_text(t);
    // The block is as wide as the wider part, so a text longer than the bars is not cut; two blank
    // dot rows separate them.
    Bitmap block(std::max(bars.width, label.width), bars.height + 2 + label.height);
    blit(block, bars, 0, 0);
    // Bars 200 dots wide with a text of 120 start the text at 0 for 1, at 80 for 3 and at 40 for
    // any other positive value.
    const int tx = readable == 1 ? 0 : readable == 3 ? block.width - label.width : (block.width - label.width) / 2;
    blit(block, label, tx, bars.height + 2);
    return block;
}

// BARCODE x,y,"type",height,human readable,rotation,narrow,wide,[alignment,]"content"
std::string TsplPrinter::barcode(const Line &l)
{
    // The type in the third field is text, so ints() can cover only x and y here; the numbers
    // after it are parsed below. The content is read from the back because the optional alignment
    // moves its index.
    if (l.f.size() < 9 || !l.ints(2) || !l.f.back().quoted) return kMalformed;
    long h = 0, readable = 0, rot = 0, narrow = 1, wide = 1;
    if (!to_int(l.f[3].text, &h) || !to_int(l.f[4].text, &readable) || !to_int(l.f[5].text, &rot) ||
        !to_int(l.f[6].text, &narrow) || !to_int(l.f[7].text, &wide) || h <= 0 || h > 10000 || narrow < 1 ||
        narrow > 10 || wide < 1 || wide > 30)
        return kMalformed;
    const std::string type = l.f[2].text;
    std::string content = l.f.back().text;
    const Kind *kind = nullptr;
    for (const Kind &k : kKinds)
        if (type == k.name) kind = &k;
    if (!kind) return "barcode type \"" + type + "\" not supported: nothing drawn";
    SymbolRequest req;
    req.symbology = kind->symbology;
    if (type == "128M") content = code128m(content);
    char check = 0;
    std::string add_on; // an EAN/UPC add-on's digits, apart from the main symbol's
    if (kind->symbology == BARCODE_GS1_128) {
        // The bracketed form replaces the content, so an error from zint shows what was encoded;
        // the refusal below quotes the line's own field instead.
        content = ean128(content);
        if (content.empty()) return "barcode EAN128 \"" + l.f.back().text + "\" not drawn: not GS1 element strings";
        req.gs1 = true;
        req.data.assign(content.begin(), content.end());
    } else {
        // An add-on's digits end the data: the main symbol's digits (with
        // or without their check digit) come first, and zint takes the two
        // joined by "+".
        if (kind->add_on) {
            // At least one digit must remain for the main symbol. For EAN13+2, "590123412345712"
            // splits into "5901234123457" and the add-on "12".
            if (content.size() <= kind->add_on) return "barcode " + type + " \"" + content + "\" not drawn: no add-on";
            add_on = content.substr(content.size() - kind->add_on);
            content.resize(content.size() - kind->add_on);
        }
        // This runs after the add-on is cut off and before it is joined again, since the length
        // rule holds for the main digits alone. A check digit taken off the data comes back in
        // `check`, which stays 0 otherwise.
        req.data = without_check_digit(std::vector<uint8_t>(content.begin(), content.end()), kind->with_check, &check);
        // From here on content is what the main symbol encodes; the check digit and add-on are put
        // back near the end, for the transcript only.
        content.assign(req.data.begin(), req.data.end());
        if (!add_on.empty()) {
            req.data.push_back('+');
            req.data.insert(req.data.end(), add_on.begin(), add_on.end());
        }
    }
    req.option_2 = kind->option_2;
    const Symbol s = encode_symbol(req);
    if (!s.ok) return "barcode \"" + content + (add_on.empty() ? "" : "+" + add_on) + "\" not drawn: " + s.error;
    // Only the drawing is limited to the longest label side; the transcript still gives the height
    // that was asked for.
    const int height = static_cast<int>(std::min(h, static_cast<long>(settings_.max_label_dots)));
    Bitmap bars;
    // draw_linear gets the width limit as an argument, but the other two drawing functions do not,
    // so it is tested here. A symbol that is too wide leaves `bars` empty and ends in the same
    // message as a linear one.
    if (static_cast<long>(s.columns) * narrow <= 2 * settings_.max_label_dots) {
        if (kind->drawing == Kind::Drawing::Heights) bars = draw_two_heights(s, static_cast<int>(narrow), height);
        else if (kind->drawing == Kind::Drawing::Stacked) bars = draw_stacked(s, static_cast<int>(narrow), height);
    }
    if (kind->drawing == Kind::Drawing::Bars)
        bars = draw_linear(s, static_cast<int>(narrow), height, kind->narrow_wide ? static_cast<int>(wide) : 0,
                           2 * settings_.max_label_dots);
    if (bars.empty()) return "barcode \"" + content + "\" wider than the label: not drawn";
    // What zint added (the check character of 25C, 39C and MSIC) is part
    // of what a scanner reads: the symbol's own text, without 39's stars.
    std::string scanned;
    if (kind->option_2)
        for (char ch : s.text)
            if (ch != '*') scanned.push_back(ch);
    // The order matters: the plain case is built first, then GS1 and the types with an added check
    // character replace it by the symbol's own text. POSTNET's digit is appended last, computed
    // from content while that is still the bare data.
    std::string payload = content;
    if (check) payload.push_back(check);
    if (!add_on.empty()) payload += "+" + add_on;
    if (req.gs1) payload = s.text;
    if (kind->option_2) payload = scanned;
    if (kind->symbology == BARCODE_POSTNET) payload.push_back(postnet_check(content));
    const Mark what{Mark::Kind::Barcode, 0, 0, 0, 0, payload, type, ""};
    const std::string turned = place(small_text_block(bars, s, readable), l.v[0], l.v[1], rot, Blend::Or, &what);
    // Done after the mark is made, so that the transcript shows the data as the stream gave them,
    // check digit and add-on included.
    if (check) content.push_back(check);
    if (!add_on.empty()) content += "+" + add_on;
    std::string added = kind->option_2 ? ", printed with its check character as \"" + scanned + "\"" : "";
    if (kind->symbology == BARCODE_POSTNET) added = ", with its check digit " + payload.substr(payload.size() - 1);
    if (s.rows > 1 && kind->drawing == Kind::Drawing::Stacked) added = ", " + num(s.rows) + " rows";
    return "barcode " + type + " \"" + content + "\", " + num(s.columns) + " modules, " + num(h) + " dots tall" +
           (readable ? ", with its text" : "") + added + check_digit_note(check, s) + turned;
}

// QRCODE x,y,ECC level,cell width,mode,rotation,[model,mask,]"content"
std::string TsplPrinter::qrcode(const Line &l)
{
    if (l.f.size() < 6 || !l.ints(2) || !l.f.back().quoted) return kMalformed;
    long cell = 0, rot = 0;
    if (!to_int(l.f[3].text, &cell) || cell < 1 || cell > 20) return kMalformed;
    // The result is ignored on purpose: a rotation that is no number leaves rot at 0 and the
    // symbol is drawn upright.
    to_int(l.f[5].text, &rot);
    static const std::string levels = "LMQH";
    // An empty level is looked up as "?", which is not among the levels, so it is refused like any
    // unknown letter without reading past the text.
    const size_t level = levels.find(l.f[2].text.empty() ? '?' : l.f[2].text[0]);
    if (l.f[2].text.size() != 1 || level == std::string::npos) return "error-correction level \"" + l.f[2].text + "\": " + std::string(kMalformed);
    std::string m;
    int mask = -1;
    // Options stand between the rotation and the content, in any order. S0 to S7 fix the mask, the
    // last one winning, and options not known here are passed over.
    for (size_t i = 6; i + 1 < l.f.size(); ++i) {
        const std::string &t = l.f[i].text;
        if (t == "M1") m += ", model 1 drawn as model 2";
        if (t.size() == 2 && t[0] == 'S' && t[1] >= '0' && t[1] <= '7') mask = t[1] - '0';
    }
    std::string content = l.f.back().text;
    // With seven fields or more the content is clear of the mode and rotation fields, so field 4
    // is then surely the mode.
    const bool manual = l.f.size() >= 7 && l.f[4].text == "M";
    if (manual) {
        std::string error;
        content = manual_qr_data(content, &error);
        if (!error.empty()) return "QR code in manual mode: " + error + ", not drawn";
        m += ", manual mode (segments as zint chooses them)";
    }
    SymbolRequest req;
    req.symbology = BARCODE_QRCODE;
    req.data.assign(content.begin(), content.end());
    // zint counts the levels from 1: L is 1, M 2, Q 3 and H 4.
    req.option_1 = static_cast<int>(level) + 1;
    // zint keeps the mask in the bits from 8 up, plus one so that 0 can mean its own choice: S0
    // gives 256 and S7 gives 2048.
    if (mask >= 0) req.option_3 = (mask + 1) << 8;
    const Symbol s = encode_symbol(req);
    const std::string text = shown(content);
    if (!s.ok) return "QR code \"" + text + "\" not drawn: " + s.error;
    const Mark what{Mark::Kind::Symbol, 0, 0, 0, 0, text, "QR", ""};
    const std::string turned = place(draw_matrix(s, static_cast<int>(cell)), l.v[0], l.v[1], rot, Blend::Or, &what);
    return "QR code \"" + text + "\", level " + levels[level] + ", " + num(s.columns) + "x" + num(s.rows) +
           " modules of " + num(cell) + " dots" + (mask >= 0 ? ", mask " + num(mask) : "") + m + turned;
}

// DMATRIX x,y,width,height,[xm,row,col,]"content": modules xm dots (default 6).
std::string TsplPrinter::data_matrix(const Line &l)
{
    // Width and height must be numbers, but the size drawn follows from the symbol and the module
    // size alone.
    if (l.f.size() < 5 || !l.ints(4) || !l.f.back().quoted) return kMalformed;
    long module = 6;
    // "x4" gives modules of 4 dots; an x without a number after it keeps the default. Fields
    // without that letter, such as row and column, are passed over.
    for (size_t i = 4; i + 1 < l.f.size(); ++i)
        if (!l.f[i].text.empty() && (l.f[i].text[0] == 'x' || l.f[i].text[0] == 'X'))
            to_int(l.f[i].text.substr(1), &module);
    // Keeps the scale usable whatever the stream asks for: "x0" is drawn with 1 dot and "x500"
    // with 40.
    module = std::clamp(module, 1L, 40L);
    const std::string &content = l.f.back().text;
    SymbolRequest req;
    req.symbology = BARCODE_DATAMATRIX;
    req.data.assign(content.begin(), content.end());
    const Symbol s = encode_symbol(req);
    if (!s.ok) return "DataMatrix \"" + shown(content) + "\" not drawn: " + s.error;
    const Mark what{Mark::Kind::Symbol, 0, 0, 0, 0, shown(content), "DataMatrix", ""};
    const std::string turned = place(draw_matrix(s, static_cast<int>(module)), l.v[0], l.v[1], 0, Blend::Or, &what);
    return "DataMatrix \"" + shown(content) + "\", " + num(s.columns) + "x" + num(s.rows) + " modules of " +
           num(module) + " dots" + turned;
}

// PDF417 x,y,width,height,rotate,[options,]"content": modules 3 dots wide, rows 3 modules tall.
std::string TsplPrinter::pdf417(const Line &l)
{
    // Five leading numbers are needed because the fifth, the rotation, is later read straight from
    // l.v without a further check.
    if (l.f.size() < 6 || !l.ints(5) || !l.f.back().quoted) return kMalformed;
    const std::string &content = l.f.back().text;
    SymbolRequest req;
    req.symbology = BARCODE_PDF417;
    req.data.assign(content.begin(), content.end());
    const Symbol s = encode_symbol(req);
    if (!s.ok) return "PDF417 \"" + shown(content) + "\" not drawn: " + s.error;
    const Mark what{Mark::Kind::Symbol, 0, 0, 0, 0, shown(content), "PDF417", ""};
    const std::string turned = place(draw_matrix(s, 3, 9), l.v[0], l.v[1], l.v[4], Blend::Or, &what);
    return "PDF417 \"" + shown(content) + "\", " + num(s.columns) + " modules by " + num(s.rows) + " rows" + turned;
}

} // namespace zkvp
