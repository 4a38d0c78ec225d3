// The receipt printer's symbols: barcodes (GS k, DC2 n), QR codes (GS k 20,
// GS n 20, GS ( k), PDF417, MaxiCode, Micro QR, DataMatrix and Aztec (GS
// ( k), and the older 2D command (GS Z, ESC Z), all encoded by zint.
#include <zint.h>

#include <algorithm>
#include <cstdio>

#include "page/barcode.h"
#include "escpos/escpos_printer.h"

namespace zkvp {

namespace {

// One row for each value GS k can name. print_linear looks the row up by type, linear_request
// turns the raw bytes into what zint takes, encode_symbol encodes them and place_block puts the
// bars on the paper. A with_check of 0 marks kinds whose data have no fixed length with a check
// digit.
struct LinearKind {
    int type;        // GS k m (m = 65..79; m = 0..6 is m + 65)
    int symbology;   // zint's
    const char *name;
    size_t with_check; // length of the data with their check digit
};

// Types run from 65 to 79 without a gap, since barcode_nul reaches the first seven by adding 65.
// EAN-13 and EAN-8 share one zint symbology and differ here only in name and in the length with
// their check digit, 13 or 8.
const LinearKind kLinear[] = {
    {65, BARCODE_UPCA, "UPC-A", 12},          {66, BARCODE_UPCE, "UPC-E", 8},
    {67, BARCODE_EANX, "EAN-13", 13},         {68, BARCODE_EANX, "EAN-8", 8},
    {69, BARCODE_CODE39, "CODE39", 0},        {70, BARCODE_C25INTER, "ITF", 0},
    {71, BARCODE_CODABAR, "CODABAR", 0},      {72, BARCODE_CODE93, "CODE93", 0},
    {73, BARCODE_CODE128, "CODE128", 0},      {74, BARCODE_GS1_128, "GS1-128", 0},
    {75, BARCODE_DBAR_OMN, "GS1 DataBar Omnidirectional", 14}, {76, BARCODE_DBAR_OMN, "GS1 DataBar Truncated", 14},
    {77, BARCODE_DBAR_LTD, "GS1 DataBar Limited", 14}, {78, BARCODE_DBAR_EXP, "GS1 DataBar Expanded", 0},
    {79, BARCODE_CODE128, "CODE128 (automatic code sets)", 0},
};

// CODE128 data in the printers' form: {A, {B, {C select a code set (in set
// C each byte is a pair of digits), {{ is a brace, {1 is FNC1 (at the start
// it makes the symbol GS1-128; later it ends a field, kept as a GS byte);
// {2, {3, {4 and {S are functions and a shift that zint places itself.
struct Code128 {
    std::vector<uint8_t> data;
    bool gs1 = false;
    std::string error;
    bool error_names_data = false; // the error is about the data as a whole: they are quoted with it
};

// Turns the escapes into plain characters for zint. For example {C followed by the bytes 0x0C 0x22
// 0x05 gives the digits 123405. On an error the data gathered so far stay in the result, so the
// caller must look at error first.
Code128 read_code128(const std::vector<uint8_t> &raw)
{
    Code128 out;
    char set = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        // A brace that is the last byte has no partner and falls through as ordinary data. In set
        // C that makes it the value 123, which is refused as above 99.
        if (raw[i] == '{' && i + 1 < raw.size()) {
            const uint8_t k = raw[++i];
            if (k == 'A' || k == 'B' || k == 'C') set = static_cast<char>(k);
            else if (k == '{') out.data.push_back('{');
            else if (k == '1' && out.data.empty()) out.gs1 = true;
            else if (k == '1') out.data.push_back(0x1D);
            continue;
        }
        // Both digits are written even when the value is below 10, so 5 becomes 05 and the pairs
        // after it stay aligned.
        if (set == 'C') {
            if (raw[i] > 99) {
                out.error = "code set C value " + num(raw[i]) + " above 99, not printed";
                return out;
            }
            out.data.push_back(static_cast<uint8_t>('0' + raw[i] / 10));
            out.data.push_back(static_cast<uint8_t>('0' + raw[i] % 10));
        } else {
            out.data.push_back(raw[i]);
        }
        // A data byte came before any code set was chosen. The loop stops here and the check below
        // reports it; empty input ends at the same error.
        if (!set) break;
    }
    if (!set) {
        out.error = "no code set selection ({A, {B or {C) at the start, a real printer prints nothing";
        out.error_names_data = true;
    }
    return out;
}

// What zint is to encode for a barcode of this kind; false with *meaning
// set when the data cannot be printed.
bool linear_request(const LinearKind &kind, const std::vector<uint8_t> &raw, const std::string &shown,
                    SymbolRequest *req, char *check, std::string *meaning)
{
    // The symbology from the table is only the starting value: CODE128 data that begin with FNC1
    // change it to GS1-128 further down, and the GS1 step at the end depends on that change.
    req->symbology = kind.symbology;
    *check = 0;
    if (kind.type == 73) {
        const Code128 c = read_code128(raw);
        if (!c.error.empty()) {
            *meaning = std::string(kind.name) + (c.error_names_data ? " \"" + shown + "\": " : ": ") + c.error;
            return false;
        }
        req->data = c.data;
        if (c.gs1) {
            req->symbology = BARCODE_GS1_128;
            req->gs1 = true;
        }
    } else if (kind.type == 69) {
        // The asterisk is CODE39's start and stop character, which the encoder adds itself, so
        // those sent with the data are dropped.
        for (uint8_t b : raw)
            if (b != '*') req->data.push_back(b);
    } else if (kind.type == 75 || kind.type == 76 || kind.type == 77) {
        // A leading type byte (72..77) as some printers take it, then a GTIN.
        std::vector<uint8_t> d = raw;
        // The values 72 to 77 are the letters H to M in ASCII, so a GTIN, which starts with a
        // digit (48 to 57), never loses its first character here. Only one such byte is taken off.
        if (!d.empty() && d[0] >= 72 && d[0] <= 77) d.erase(d.begin());
        req->data = without_check_digit(d, kind.with_check, check);
    } else {
        req->data = without_check_digit(raw, kind.with_check, check);
        req->gs1 = kind.type == 74 || kind.type == 78;
    }
    // GS1 data reach zint with their identifiers in square brackets. Data that hold an opening
    // parenthesis are taken as already split, so (01) becomes [01]; the others go through
    // gs1_bracketed, whose empty result means they could not be split.
    if (req->gs1 && req->symbology != BARCODE_CODE128 &&
        std::find(req->data.begin(), req->data.end(), '(') != req->data.end()) {
        // Element strings with their identifiers in parentheses, as a
        // printer takes them: the parentheses delimit, they are not encoded.
        for (uint8_t &b : req->data) b = b == '(' ? '[' : b == ')' ? ']' : b;
    } else if (req->gs1 && req->symbology != BARCODE_CODE128) {
        const std::string bracketed = gs1_bracketed(req->data);
        if (bracketed.empty()) {
            *meaning = std::string(kind.name) + " \"" + shown + "\" not printed: not GS1 element strings";
            return false;
        }
        req->data.assign(bracketed.begin(), bracketed.end());
    }
    return true;
}

} // namespace

// The payload a barcode carries as a scanner reads it: EAN/UPC with their
// check digit, GS1 element strings with their identifiers in brackets, the
// data otherwise.
static std::string symbol_payload(const Symbol &s, const SymbolRequest &req, const std::string &data)
{
    if (req.gs1) return s.text;
    if (req.symbology == BARCODE_EANX || req.symbology == BARCODE_UPCA || req.symbology == BARCODE_UPCE) {
        std::string digits;
        // Only the digits of zint's text are kept, so any other character in it does not get into
        // the payload.
        for (char ch : s.text)
            if (ch >= '0' && ch <= '9') digits.push_back(ch);
        return digits;
    }
    return data;
}

// What a symbol holds, for the transcript: UTF-8 where the bytes are UTF-8
// (or, in the library's dialect, GBK as its printers read them), else
// ISO 8859-1, the symbols' own default.
std::string EscposPrinter::payload_text(const std::vector<uint8_t> &data) const
{
    if (!generic()) return to_utf8(gbk_coding(), data.data(), data.size());
    // The bytes count as UTF-8 only if every character is valid. The first invalid one makes the
    // whole payload ISO 8859-1, never a mix: a lone E9 turns all the bytes into Latin-1
    // characters. Control codes, 00 to 1F and 7F to 9F, then show as the replacement character
    // U+FFFD.
    for (size_t i = 0; i < data.size();) {
        const TextChar ch = read_char(utf8_coding(), data.data() + i, data.size() - i, true);
        if (!ch.valid) {
            std::string latin1;
            for (uint8_t b : data) append_utf8(latin1, b < 0x20 || (b >= 0x7F && b < 0xA0) ? 0xFFFD : b);
            return latin1;
        }
        i += ch.bytes;
    }
    return std::string(data.begin(), data.end());
}

// ---------------------------------------------------------------------------
// Barcode settings

void EscposPrinter::barcode_height(const Command &c)
{
    // A height of 0 is kept as 1 so that there is a row of dots to draw, while the transcript
    // still shows the 0 that was sent.
    barcode_.height = std::max<int>(c.p[2], 1);
    say(c, "barcode height " + num(c.p[2]) + " dots");
}

void EscposPrinter::barcode_module(const Command &c)
{
    const uint8_t v = c.p[2];
    if (v < 1 || v > 6) return say(c, "barcode module width " + num(v) + ": must be 1 to 6, ignored");
    barcode_.module = v;
    say(c, "barcode module width " + num(v) + " dots");
}

void EscposPrinter::barcode_text(const Command &c)
{
    const uint8_t v = c.p[2];
    // Both the number and its ASCII digit are accepted, so 2 and '2' (50) mean below. The result
    // is a pair of bits, 1 above and 2 below, which with_hri tests one by one. Anything over 3
    // turns the text off.
    const int h = v >= '0' && v <= '3' ? v - '0' : v;
    barcode_.hri = h <= 3 ? h : 0;
    static const char *names[] = {"not printed", "above", "below", "above and below"};
    say(c, std::string("barcode text ") + (h <= 3 ? names[h] : "position unknown: not printed"));
}

void EscposPrinter::barcode_font(const Command &c)
{
    barcode_.hri_font_b = c.p[2] & 1;
    say(c, std::string("barcode text font ") + (c.p[2] & 1 ? "B" : "A"));
}

void EscposPrinter::barcode_position(const Command &c)
{
    // The two bytes are low then high: 00 04 is 1024 and is held to 767. From here on barcodes no
    // longer follow the alignment, because print_linear uses any position that is not negative.
    const int pos = std::min(c.p[2] | c.p[3] << 8, 767);
    barcode_.position = pos;
    say(c, "barcode position " + num(pos) + " dots from the left");
}

void EscposPrinter::barcode_place(const Command &c)
{
    say(c, "barcode position x " + num(c.p[2] | c.p[3] << 8) + ", y " + num(c.p[4] | c.p[5] << 8) +
               " (x used for the next barcode)");
    barcode_.position = c.p[2] | c.p[3] << 8;
}

void EscposPrinter::qr_module(const Command &c)
{
    const uint8_t v = c.p[2];
    if (v < 1 || v > 16) return say(c, "QR module size " + num(v) + ": must be 1 to 16, ignored");
    // This is the same setting that GS ( k function 67 changes. Micro QR, DataMatrix and Aztec
    // printed through GS ( k use it too, so a change here reaches them all.
    symbols_.module = v;
    say(c, "QR module size " + num(v) + " dots");
}

void EscposPrinter::qr_position(const Command &c)
{
    // print_qr and print_matrix both place their symbols at this x, so it moves every
    // two-dimensional symbol printed afterwards and not only QR codes.
    symbols_.x = c.p[2] | c.p[3] << 8;
    say(c, "QR position x " + num(symbols_.x) + ", y " + num(c.p[4] | c.p[5] << 8) +
               " (x used, y has no meaning on a receipt)");
}

// ---------------------------------------------------------------------------
// Barcodes

// GS k m d... 00 (m = 0..6).
void EscposPrinter::barcode_nul(const Command &c)
{
    std::string meaning;
    // The old numbering is moved to the new one, so 4 becomes 69, CODE39. The command's last byte
    // is its closing NUL and is left out of the data.
    print_linear(c.p[2] + 65, std::vector<uint8_t>(c.p + 3, c.p + c.size - 1), &meaning);
    say(c, meaning);
}

// GS k m n d1..dn (m = 65..79).
void EscposPrinter::barcode_counted(const Command &c)
{
    const uint8_t m = c.p[2];
    // A size of three means the framer took no length or data for this type, so this must return
    // before the length byte is read.
    if (c.size == 3) return say(c, "barcode type " + num(m) + " unknown: the three bytes are ignored");
    const size_t len = c.p[3];
    // Data that follow the type byte directly have their first byte taken
    // as the length, as a real printer takes it.
    std::string meaning;
    if (m == 73 && len >= 0x20 && (c.available < 5 || c.p[4] != '{'))
        meaning = "barcode type 73: the first data byte " + hex2(c.p[3]) + " is read as the length (" + num(c.p[3]) +
                  " bytes), as a real printer reads it; ";
    // With a size of four the command ends at its length byte. The bytes that follow belong to
    // later commands or text, so this returns before they could be taken as barcode data.
    if (m == 73 && c.size == 4)
        return say(c, meaning + "barcode CODE128 of " + num(static_cast<long>(len)) +
                          " bytes without a code set ({A, {B or {C) at their start: the command ends here, as a "
                          "real printer ends it, and the bytes after it are ordinary data");
    std::string rest;
    print_linear(m, std::vector<uint8_t>(c.p + 4, c.p + 4 + len), &rest);
    say(c, meaning + rest);
}

// Whatever follows the first four bytes is handled as type 73, so it obeys the same rules on code
// sets as GS k 73.
void EscposPrinter::numeric_barcode(const Command &c)
{
    std::string m;
    print_linear(73, std::vector<uint8_t>(c.p + 4, c.p + c.size), &m);
    say(c, "numeric barcode: " + m);
}

// Sets *meaning on every path, so a caller can report it without checking. When nothing is printed
// it quotes the raw bytes in the current coding; when the barcode is printed it quotes the data
// that were encoded.
void EscposPrinter::print_linear(int type, const std::vector<uint8_t> &raw, std::string *meaning)
{
    const LinearKind *kind = nullptr;
    for (const LinearKind &k : kLinear)
        if (k.type == type) kind = &k;
    const std::string shown = to_utf8(coding(), raw.data(), raw.size());
    if (!kind) {
        *meaning = "barcode type " + num(type) + " not supported: \"" + shown + "\" not printed";
        return;
    }
    SymbolRequest req;
    char check = 0;
    if (!linear_request(*kind, raw, shown, &req, &check, meaning)) return;
    const Symbol s = encode_symbol(req);
    if (!s.ok) {
        *meaning = std::string(kind->name) + " \"" + shown + "\" not printed: " + s.error;
        return;
    }
    // A symbol of several rows shares the barcode height among them: 162 dots over 2 rows gives 81
    // each. The minimum of 1 keeps a row visible when the height is smaller than the number of
    // rows.
    const bool stacked = s.rows > 1;
    const Bitmap bars = stacked ? draw_matrix(s, barcode_.module, std::max(1, barcode_.height / s.rows))
                                : draw_linear(s, barcode_.module, barcode_.height);
    std::string text;
    // Only printable ASCII is drawn under or over the bars, so control bytes such as the GS that
    // ends a field are left out.
    if (barcode_.hri)
        for (char ch : s.text)
            if (static_cast<unsigned char>(ch) >= 0x20 && static_cast<unsigned char>(ch) < 0x7F) text.push_back(ch);
    const Bitmap block = with_hri(bars, text);
    const std::string extra = block.width > area() ? "; wider than the print area (" + num(block.width) + " dots), cut at its edge" : "";
    std::string data(req.data.begin(), req.data.end());
    // GS1 data were rewritten with brackets for zint and are quoted as they are; other data are
    // still in the printer's coding and have to be converted for the transcript.
    if (!req.gs1) data = to_utf8(coding(), req.data.data(), req.data.size());
    if (check) data.push_back(check);
    place_block(block, barcode_.position >= 0 ? barcode_.position : -1,
                Mark{Mark::Kind::Barcode, 0, 0, 0, 0, symbol_payload(s, req, data), kind->name, ""});
    *meaning = std::string(kind->name) + (req.symbology == BARCODE_GS1_128 && type == 73 ? " with FNC1 (GS1-128)" : "") +
               " \"" + data + "\", " + num(s.columns) + " modules of " + num(barcode_.module) + " dots, " +
               num(barcode_.height) + " dots tall" + check_digit_note(check, s) + extra;
}

// The bars with their human-readable text above, below or both, as GS H asks.
Bitmap EscposPrinter::with_hri(const Bitmap &bars, const std::string &text) const
{
    Bitmap hri;
    if (barcode_.hri) hri = text_bitmap(text, barcode_.hri_font_b);
    const bool above = barcode_.hri & 1, below = barcode_.hri & 2;
    const int gap = 2;
    // The block is as wide as the wider of bars and text, and both are centred in it. With bars
    // 162 dots tall and text 24 tall above and below, the height is 162 + 26 + 26 = 214: the bars
    // start at 26 and the lower text at 26 + 162 + 2 = 190.
    const int width = std::max(bars.width, hri.width);
    const int height = bars.height + (above ? hri.height + gap : 0) + (below ? hri.height + gap : 0);
    Bitmap block(width, height);
    int y = 0;
    if (above) {
        blit(block, hri, (width - hri.width) / 2, 0);
        y = hri.height + gap;
    }
    blit(block, bars, (width - bars.width) / 2, y);
    if (below) blit(block, hri, (width - hri.width) / 2, y + bars.height + gap);
    return block;
}

// ---------------------------------------------------------------------------
// QR codes and other two-dimensional symbols

void EscposPrinter::qr_nul(const Command &c)
{
    std::string m;
    print_qr(std::vector<uint8_t>(c.p + 5, c.p + c.size - 1), c.p[3], c.p[4], symbols_.module, &m);
    say(c, (c.p[1] == 0x6B ? "QR code, " : "QR code (1D 6E 20), ") + m);
}

// Here ecc counts from 0 (L) to 3 (H) and version 0 means automatic. Values out of range are
// replaced and noted in m, which goes in front of the final message whether or not the symbol is
// printed.
void EscposPrinter::print_qr(const std::vector<uint8_t> &data, int version, int ecc, int module, std::string *meaning)
{
    static const char levels[] = "LMQH";
    std::string m;
    if (ecc < 0 || ecc > 3) {
        m = "error-correction value " + num(ecc) + " unknown, L used; ";
        ecc = 0;
    }
    if (version < 0 || version > 40) {
        m += "version " + num(version) + " unknown, the smallest that fits used; ";
        version = 0;
    }
    SymbolRequest req;
    req.symbology = BARCODE_QRCODE;
    req.data = data;
    // zint counts the levels from 1 to 4, as symbols_.ecc does, which is why qr_function takes 1
    // off before calling and it is added again here.
    req.option_1 = ecc + 1;
    req.option_2 = version;
    Symbol s = encode_symbol(req);
    // A failure with a fixed version is tried once more with automatic size. With version 0 there
    // is nothing left to relax, so the error is reported at once.
    if (!s.ok && version != 0) {
        m += "the data do not fit version " + num(version) + ", the smallest that fits used; ";
        req.option_2 = 0;
        s = encode_symbol(req);
    }
    const std::string shown = "\"" + payload_text(data) + "\"";
    if (!s.ok) {
        *meaning = m + shown + " not printed: " + s.error;
        return;
    }
    place_block(draw_matrix(s, module), symbols_.x, Mark{Mark::Kind::Symbol, 0, 0, 0, 0, payload_text(data), "QR", ""});
    *meaning = m + shown + " (" + num(static_cast<long>(data.size())) + " bytes), level " + levels[ecc] + ", " +
               num(s.columns) + "x" + num(s.rows) + " modules of " + num(module) + " dots";
}

// Shared by the symbols other than plain QR. The three options go to zint unchanged and their
// meaning depends on the symbology. Both module and row_height are in dots; only the PDF417
// callers give a row height other than 0.
void EscposPrinter::print_matrix(const std::string &family, int symbology, const std::vector<uint8_t> &data,
                                 int option_1, int option_2, int option_3, int module, int row_height,
                                 std::string *meaning)
{
    SymbolRequest req;
    req.symbology = symbology;
    req.data = data;
    req.option_1 = option_1;
    req.option_2 = option_2;
    req.option_3 = option_3;
    if (symbology == BARCODE_MAXICODE) req.zint_scale = static_cast<float>(module) / 4;
    const Symbol s = encode_symbol(req);
    const std::string shown = "\"" + payload_text(data) + "\"";
    if (!s.ok) {
        *meaning = family + " " + shown + " not printed: " + s.error;
        return;
    }
    // When zint has supplied a finished picture it is placed as it is; otherwise the modules are
    // drawn here. The mark's name stops before " (", so "DataMatrix (ESC Z)" is recorded as
    // "DataMatrix" and a name without it stays whole.
    place_block(s.picture.empty() ? draw_matrix(s, module, row_height) : s.picture, symbols_.x,
                Mark{Mark::Kind::Symbol, 0, 0, 0, 0, payload_text(data), family.substr(0, family.find(" (")), ""});
    *meaning = family + " " + shown + " (" + num(static_cast<long>(data.size())) + " bytes), " + num(s.columns) + "x" +
               num(s.rows) + " modules of " + num(module) + " dots";
}

// GS ( k pL pH cn fn ...: cn picks the symbol family, fn the function.
void EscposPrinter::symbol_function(const Command &c)
{
    // The five bytes are 1D 28 6B pL pH, and the length that remains counts cn and fn. A command
    // of 8 bytes leaves 3, which is one parameter byte in d. The check below must come before cn
    // and fn are read.
    const size_t len = c.size - 5;
    if (len < 2) return say(c, "GS ( k without its function: no effect on the page");
    const uint8_t cn = c.p[5], fn = c.p[6];
    const uint8_t *d = c.p + 7;
    const size_t size = len - 2;
    std::string m;
    switch (cn) {
    case 0x31: m = qr_function(fn, d, size); break;
    case 0x30: m = pdf417_function(fn, d, size); break;
    case 0x32: m = maxicode_function(fn, d, size); break;
    default:
        // All other families share one store, so new data replace those of another family. The
        // family is kept with the data, and a print request works only for the family that stored
        // them last. Printing does not clear the store, so the same data can be printed again.
        if (fn == 80 && size >= 1) {
            symbols_.other.assign(d + 1, d + size);
            symbols_.other_family = cn;
            m = "2D symbol family " + num(cn) + ": data stored";
        } else if (fn == 81 && symbols_.other_family == cn && (cn == 0x36 || cn == 0x35)) {
            std::string r;
            print_matrix(cn == 0x36 ? "DataMatrix" : "Aztec", cn == 0x36 ? BARCODE_DATAMATRIX : BARCODE_AZTEC,
                         symbols_.other, -1, 0, 0, symbols_.module, 0, &r);
            m = "print: " + r;
        } else {
            m = "2D symbol family " + num(cn) + " function " + num(fn) + " (no effect on the page)";
        }
        break;
    }
    say(c, m);
}

std::string EscposPrinter::qr_function(int fn, const uint8_t *d, size_t size)
{
    switch (fn) {
    case 65:
        // Any model other than 51 switches Micro QR off again, so the flag always follows the
        // latest model command.
        symbols_.micro = size >= 1 && d[0] == 51;
        return "QR model " + std::string(size >= 1 && d[0] == 49 ? "1 (drawn as model 2)"
                                          : symbols_.micro          ? "Micro QR"
                                                                    : "2");
    case 67:
        if (size < 1 || d[0] < 1 || d[0] > 16) return "QR module size out of range, ignored";
        symbols_.module = d[0];
        return "QR module size " + num(d[0]) + " dots";
    case 69:
        if (size < 1 || d[0] < 48 || d[0] > 51) return "QR error correction out of range, ignored";
        // The ASCII digits 48 to 51 become 1 to 4: 49 gives 2, level M.
        symbols_.ecc = d[0] - 48 + 1;
        return std::string("QR error correction ") + "LMQH"[d[0] - 48];
    case 80:
        // 31 50 30 and the data.
        symbols_.qr.assign(d + std::min<size_t>(1, size), d + size);
        symbols_.has_qr = true;
        return "QR data stored: \"" + payload_text(symbols_.qr) + "\"";
    case 81: {
        // The store command may have carried no data, which sets the flag but leaves the vector
        // empty, so both are checked.
        if (!symbols_.has_qr || symbols_.qr.empty()) return "QR print: no data stored, nothing printed";
        std::string r;
        // Micro QR has no level H, so 4 is lowered to 3, level Q.
        if (symbols_.micro) {
            print_matrix("Micro QR", BARCODE_MICROQR, symbols_.qr, std::min(symbols_.ecc, 3), 0, 0, symbols_.module, 0, &r);
            return "QR print: " + r;
        }
        print_qr(symbols_.qr, 0, symbols_.ecc - 1, symbols_.module, &r);
        return "QR print: " + r;
    }
    case 82: return "QR size information request (not answered)";
    default: return "QR function " + num(fn) + " (no effect on the page)";
    }
}

std::string EscposPrinter::pdf417_function(int fn, const uint8_t *d, size_t size)
{
    // A missing parameter becomes -1, which falls outside every range below, so no case has to
    // check the size again before using v.
    const int v = size >= 1 ? d[0] : -1;
    switch (fn) {
    case 65: symbols_.pdf_columns = v > 0 ? std::min(v, 30) : 0; return "PDF417 columns " + (v > 0 ? num(v) : "automatic");
    case 66: symbols_.pdf_rows = v > 0 ? std::min(v, 90) : 0; return "PDF417 rows " + (v > 0 ? num(v) : "automatic");
    case 67:
        // A value out of range leaves the old width in place, and the message tells the width in
        // force, not the one sent.
        if (v >= 1 && v <= 8) symbols_.pdf_module = v;
        return "PDF417 module width " + num(symbols_.pdf_module) + " dots";
    case 68:
        if (v >= 2 && v <= 8) symbols_.pdf_row_height = v;
        return "PDF417 row height " + num(symbols_.pdf_row_height) + " modules";
    case 69:
        // A level is taken only when the first byte is 48 and the second is 48 to 56, giving 0 to
        // 8. Anything else stores -1, which leaves the level to zint.
        symbols_.pdf_ecc = size >= 2 && d[0] == 48 && d[1] >= 48 && d[1] <= 56 ? d[1] - 48 : -1;
        return "PDF417 error correction " + (symbols_.pdf_ecc >= 0 ? "level " + num(symbols_.pdf_ecc) : std::string("by ratio"));
    case 70: return std::string("PDF417 ") + (v == 1 ? "truncated (drawn standard)" : "standard");
    case 80:
        symbols_.pdf417.assign(d + std::min<size_t>(1, size), d + size);
        symbols_.has_pdf417 = true;
        return "PDF417 data stored: \"" + payload_text(symbols_.pdf417) + "\"";
    case 81: {
        if (!symbols_.has_pdf417 || symbols_.pdf417.empty()) return "PDF417 print: no data stored, nothing printed";
        std::string r;
        // The row height is kept in modules but print_matrix wants dots, hence the product: the
        // defaults give 3 * 3 = 9 dots. It is worked out at print time, so functions 67 and 68 may
        // come in either order.
        print_matrix("PDF417", BARCODE_PDF417, symbols_.pdf417, symbols_.pdf_ecc, symbols_.pdf_columns,
                     symbols_.pdf_rows, symbols_.pdf_module, symbols_.pdf_module * symbols_.pdf_row_height, &r);
        return "PDF417 print: " + r;
    }
    default: return "PDF417 function " + num(fn) + " (no effect on the page)";
    }
}

std::string EscposPrinter::maxicode_function(int fn, const uint8_t *d, size_t size)
{
    switch (fn) {
    case 65:
        // The digits 50 to 54 select modes 2 to 6; other values keep the mode already set, which
        // the message then repeats.
        if (size >= 1 && d[0] >= 50 && d[0] <= 54) symbols_.maxi_mode = d[0] - 48;
        return "MaxiCode mode " + num(symbols_.maxi_mode);
    case 80:
        symbols_.maxicode.assign(d + std::min<size_t>(1, size), d + size);
        symbols_.has_maxicode = true;
        return "MaxiCode data stored: \"" + payload_text(symbols_.maxicode) +
               "\"";
    case 81: {
        if (!symbols_.has_maxicode || symbols_.maxicode.empty()) return "MaxiCode print: no data stored, nothing printed";
        // The fixed module of 3 becomes a zint scale of 3 / 4 = 0.75 in print_matrix, so the QR
        // module size has no effect on MaxiCode.
        std::string r;
        // MaxiCode as zint draws its hexagons and bullseye, about an inch across.
        print_matrix("MaxiCode mode " + num(symbols_.maxi_mode), BARCODE_MAXICODE, symbols_.maxicode,
                     symbols_.maxi_mode, 0, 0, 3, 0, &r);
        return "MaxiCode print: " + r;
    }
    default: return "MaxiCode function " + num(fn) + " (no effect on the page)";
    }
}

void EscposPrinter::two_d_type(const Command &c)
{
    static const char *names[] = {"PDF417", "DataMatrix", "QR code"};
    const uint8_t v = c.p[2];
    // The check comes before the table lookup and keeps the stored type within 0 to 2, the values
    // two_d_print tells apart.
    if (v > 2) return say(c, "2D code type " + num(v) + " unknown, ignored");
    symbols_.two_d_type = v;
    say(c, std::string("2D code type: ") + names[v] + " (for ESC Z)");
}

// ESC Z m n k dL dH d...: the symbol GS Z chose, m, n and k its settings.
void EscposPrinter::two_d_print(const Command &c)
{
    // The three settings change meaning with the type. For QR they are version, level letter and
    // module size; DataMatrix uses only k, the module size; for PDF417 they are columns,
    // error-correction level and row height in modules.
    const int m = c.p[2], n = c.p[3], k = c.p[4];
    const std::vector<uint8_t> data(c.p + 7, c.p + c.size);
    std::string r;
    if (symbols_.two_d_type == 2) {
        static const std::string levels = "LMQH";
        // The level comes as a letter: 'M' is found at 1, which is what print_qr expects. An
        // unknown letter falls back to 0, level L, without a note.
        const size_t level = levels.find(static_cast<char>(n));
        print_qr(data, m, level == std::string::npos ? 0 : static_cast<int>(level), k >= 1 && k <= 16 ? k : 3, &r);
        return say(c, "QR code (ESC Z), " + r);
    }
    if (symbols_.two_d_type == 1) {
        print_matrix("DataMatrix (ESC Z)", BARCODE_DATAMATRIX, data, -1, 0, 0, k >= 1 && k <= 16 ? k : 3, 0, &r);
        return say(c, r);
    }
    // Modules are fixed at 2 dots here, so k = 4 gives rows of 8 dots and a k outside 2 to 8 gives
    // 6. Settings out of range become -1 or 0, which leaves the level or the columns to zint.
    print_matrix("PDF417 (ESC Z)", BARCODE_PDF417, data, n <= 8 ? n : -1, m >= 1 && m <= 30 ? m : 0, 0, 2,
                 2 * (k >= 2 && k <= 8 ? k : 3), &r);
    say(c, r);
}

} // namespace zkvp
