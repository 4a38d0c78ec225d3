/*
 * Reads printer text one character at a time into Unicode, under a Coding picked by ESC t number,
 * TSPL name or iconv name. read_char() looks single bytes and byte pairs up in a table that iconv
 * fills on first use and the Coding then keeps; UTF-8 beyond ASCII and GB18030's four-byte
 * sequences go through a converter held per thread. Bytes that stand for no character become
 * U+FFFD, and a sequence cut short waits for more data unless `final` is set. The international
 * sets at the end are a separate lookup that replaces a few ASCII codes.
 */
#include "page/code_pages.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <cstring>
#include <memory>
#include <vector>

namespace zkvp {

namespace {

using Kind = Coding::Kind;

// The Katakana page's 80..9F: blocks, box drawing and rounded corners, as
// receipt printers hold them (iconv's JIS X 0201 has none there).
const uint16_t kKatakanaGraphics[32] = {
    0x2581, 0x2582, 0x2583, 0x2584, 0x2585, 0x2586, 0x2587, 0x2588, 0x258F, 0x258E, 0x258D,
    0x258C, 0x258B, 0x258A, 0x2589, 0x253C, 0x2534, 0x252C, 0x2524, 0x251C, 0x2594, 0x2500,
    0x2502, 0x2595, 0x250C, 0x2510, 0x2514, 0x2518, 0x256D, 0x256E, 0x2570, 0x256F};

// ESC t n of Epson's table: the pages iconv has.
struct Numbered {
    int n;
    Coding coding;
};
// After the iconv name may follow the byte that holds the euro sign (D5 in PC857), the characters
// for 80..9F, and whether bytes below 80 are plain ASCII. Entries may share an iconv page: 20, 21
// and 26 all read as TIS-620.
const Numbered kEscposPages[] = {
    {0, {Kind::Single, "PC437", "CP437"}},         {1, {Kind::Single, "Katakana", "SHIFT_JIS", 0, kKatakanaGraphics, true}},
    {2, {Kind::Single, "PC850", "CP850"}},         {3, {Kind::Single, "PC860", "CP860"}},
    {4, {Kind::Single, "PC863", "CP863"}},         {5, {Kind::Single, "PC865", "CP865"}},
    {11, {Kind::Single, "PC851", "CP851"}},        {13, {Kind::Single, "PC857", "CP857", 0xD5}},
    {14, {Kind::Single, "PC737", "CP737"}},        {15, {Kind::Single, "ISO-8859-7", "ISO-8859-7"}},
    {16, {Kind::Single, "WPC1252", "CP1252"}},     {17, {Kind::Single, "PC866", "CP866"}},
    {18, {Kind::Single, "PC852", "CP852"}},        {19, {Kind::Single, "PC858", "CP858"}},
    {20, {Kind::Single, "Thai 42", "TIS-620"}},    {21, {Kind::Single, "Thai 11", "TIS-620"}},
    {26, {Kind::Single, "Thai 18", "TIS-620"}},    {30, {Kind::Single, "TCVN-3", "TCVN"}},
    {31, {Kind::Single, "TCVN-3 capitals", "TCVN"}}, {33, {Kind::Single, "PC775", "CP775"}},
    {34, {Kind::Single, "PC855", "CP855"}},        {35, {Kind::Single, "PC861", "CP861"}},
    {36, {Kind::Single, "PC862", "CP862"}},        {37, {Kind::Single, "PC864", "CP864"}},
    {38, {Kind::Single, "PC869", "CP869"}},        {39, {Kind::Single, "ISO-8859-2", "ISO-8859-2"}},
    {40, {Kind::Single, "ISO-8859-15", "ISO-8859-15"}}, {44, {Kind::Single, "PC1125", "CP1125"}},
    {45, {Kind::Single, "WPC1250", "CP1250"}},     {46, {Kind::Single, "WPC1251", "CP1251"}},
    {47, {Kind::Single, "WPC1253", "CP1253"}},     {48, {Kind::Single, "WPC1254", "CP1254"}},
    {49, {Kind::Single, "WPC1255", "CP1255"}},     {50, {Kind::Single, "WPC1256", "CP1256"}},
    {51, {Kind::Single, "WPC1257", "CP1257"}},     {52, {Kind::Single, "WPC1258", "CP1258"}},
    {53, {Kind::Single, "KZ-1048", "RK1048"}},
};

struct Named {
    const char *name;
    Coding coding;
};
// The kind decides how read_char() splits the bytes, so 936 and 950 must not be marked as
// single-byte pages.
const Named kTsplPages[] = {
    {"UTF-8", {Kind::Utf8, "UTF-8", "UTF-8"}},   {"437", {Kind::Single, "437", "CP437"}},
    {"850", {Kind::Single, "850", "CP850"}},     {"852", {Kind::Single, "852", "CP852"}},
    {"858", {Kind::Single, "858", "CP858"}},     {"860", {Kind::Single, "860", "CP860"}},
    {"863", {Kind::Single, "863", "CP863"}},     {"865", {Kind::Single, "865", "CP865"}},
    {"866", {Kind::Single, "866", "CP866"}},     {"1250", {Kind::Single, "1250", "CP1250"}},
    {"1251", {Kind::Single, "1251", "CP1251"}},  {"1252", {Kind::Single, "1252", "CP1252"}},
    {"1253", {Kind::Single, "1253", "CP1253"}},  {"1254", {Kind::Single, "1254", "CP1254"}},
    {"950", {Kind::Big5, "950", "BIG5"}},        {"936", {Kind::Gbk, "936", "GBK"}},
    {"8859-1", {Kind::Single, "8859-1", "ISO-8859-1"}}, {"8859-2", {Kind::Single, "8859-2", "ISO-8859-2"}},
    {"8859-15", {Kind::Single, "8859-15", "ISO-8859-15"}},
};

// A table belongs to its Coding object, not to the iconv name: this one and TSPL's "936" each
// build their own.
const Coding kGbk = {Kind::Gbk, "GBK", "GBK"};
const Coding kGb18030 = {Kind::Gb18030, "GB18030", "GB18030"};
const Coding kUtf8 = {Kind::Utf8, "UTF-8", "UTF-8"};

// The bytes AC 20 00 00 give 20AC. The top byte is widened before its shift, since as an int it
// could run into the sign bit.
uint32_t code_point(const unsigned char *utf32le)
{
    return static_cast<uint32_t>(utf32le[0]) | utf32le[1] << 8 | utf32le[2] << 16 |
           static_cast<uint32_t>(utf32le[3]) << 24;
}

// The one character `size` bytes stand for, through an open converter (left
// in its initial state), with whatever it held back (the Vietnamese and
// Hebrew pages hold a letter back for a combining mark): 0 when the bytes
// are no character, or more than one.
uint32_t convert(iconv_t cd, const uint8_t *bytes, size_t size)
{
    char in[8] = {};
    std::memcpy(in, bytes, std::min(size, sizeof in));
    unsigned char out[16] = {};
    char *ip = in, *op = reinterpret_cast<char *>(out);
    size_t il = std::min(size, sizeof in), ol = sizeof out;
    // Input left over means that the bytes end inside a character, which counts as a failure.
    const bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0;
    // A call without input makes iconv write out a letter it was holding back.
    const bool flushed = iconv(cd, nullptr, nullptr, &op, &ol) != static_cast<size_t>(-1);
    // Resets the converter after an error as well, because the same one serves the next character.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // One character is exactly four bytes of UTF-32; eight would be two characters.
    if (!ok || !flushed || sizeof out - ol != 4) return 0;
    return code_point(out);
}

// A page's character, or 0 for a control character, which no printer prints.
uint32_t printable(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) ? 0 : cp; }

// A converter from `from`, opened once per thread: for the sequences no
// table holds (UTF-8, GB18030's four-byte ones).
uint32_t convert_one(const char *from, const uint8_t *bytes, size_t size)
{
    struct Open {
        std::string from;
        iconv_t cd;
    };
    struct Converters {
        std::vector<Open> open;
        ~Converters()
        {
            for (Open &o : open) iconv_close(o.cd);
        }
    };
    // A converter carries state between calls, so threads cannot share one. Those of a thread are
    // closed when it ends.
    thread_local Converters converters;
    for (const Open &o : converters.open)
        if (o.from == from) return convert(o.cd, bytes, size);
    iconv_t cd = iconv_open("UTF-32LE", from);
    // The failure is not remembered: the next call tries to open the converter again.
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    converters.open.push_back(Open{from, cd});
    return convert(cd, bytes, size);
}

// Every code of a page converted once: the 256 bytes of a single-byte page
// (with what the printers' page adds to iconv's), or the lead/trail pairs of
// a double-byte one.
class Table {
public:
    // When iconv does not know the page, `codes_` stays empty and lookups give 0, which
    // read_char() turns into U+FFFD.
    explicit Table(const Coding &c)
    {
        iconv_t cd = iconv_open("UTF-32LE", c.iconv);
        if (cd == reinterpret_cast<iconv_t>(-1)) return;
        if (c.kind == Kind::Single) {
            codes_.assign(256, 0);
            for (int b = 0; b < 256; ++b) {
                const uint8_t byte = static_cast<uint8_t>(b);
                // With `ascii` set, bytes below 80 stand for themselves whatever iconv makes of
                // them. They also skip printable(), so on such a page control codes keep their
                // value, while elsewhere they become 0.
                codes_[byte] = c.ascii && b < 0x80 ? byte : printable(convert(cd, &byte, 1));
            }
            // The additions fill only places that iconv left at 0, so they cannot replace a
            // character it knows.
            if (c.euro && !codes_[c.euro]) codes_[c.euro] = 0x20AC;
            // In Shift_JIS the bytes 81..9F begin a pair and convert to nothing alone, which
            // leaves room for the graphics: 95 takes entry 21, U+2500.
            for (int b = 0x80; c.graphics && b <= 0x9F; ++b)
                if (!codes_[b]) codes_[b] = c.graphics[b - 0x80];
        } else {
            // 126 lead bytes (81..FE) by 191 trail bytes (40..FE). Trail 7F is never used but
            // keeps its place, so that index() needs no special case.
            codes_.assign(126 * 191, 0);
            for (int lead = 0x81; lead <= 0xFE; ++lead)
                for (int trail = 0x40; trail <= 0xFE; ++trail)
                    if (trail != 0x7F) {
                        const uint8_t pair[2] = {static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)};
                        codes_[index(lead, trail)] = printable(convert(cd, pair, 2));
                    }
        }
        iconv_close(cd);
    }
    uint32_t byte(uint8_t b) const { return codes_.empty() ? 0 : codes_[b]; }
    uint32_t pair(uint8_t lead, uint8_t trail) const
    {
        if (codes_.empty() || lead < 0x81 || lead > 0xFE || trail < 0x40 || trail > 0xFE || trail == 0x7F) return 0;
        return codes_[index(lead, trail)];
    }

private:
    // 81 40 is entry 0, 82 40 entry 191 and FE FE the last, 24065. Bytes outside the ranges must
    // be refused before this, as pair() does.
    static size_t index(int lead, int trail) { return static_cast<size_t>((lead - 0x81) * 191 + (trail - 0x40)); }
    std::vector<uint32_t> codes_;
};

// The coding's table: built on its first use and kept in the coding (the
// codings are the static ones above), so that reading a character is one
// lookup.
const Table &table_of(const Coding &c)
{
    // The acquire here pairs with the release below: a thread that sees the pointer also sees the
    // finished table, without taking the lock.
    if (const void *t = c.table.load(std::memory_order_acquire)) return *static_cast<const Table *>(t);
    static std::mutex building;
    static std::vector<std::unique_ptr<Table>> built; // they live as long as the codings
    std::lock_guard<std::mutex> lock(building);
    // Another thread may have built the table while this one waited for the lock.
    if (const void *t = c.table.load(std::memory_order_acquire)) return *static_cast<const Table *>(t);
    // The vector holds pointers, so its growth does not move tables that codings already point to.
    built.push_back(std::make_unique<Table>(c));
    c.table.store(built.back().get(), std::memory_order_release);
    return *built.back();
}

// `bytes` is how far the reader moves on; it must be at least 1, or a loop over the text would
// stand still.
TextChar bad(size_t bytes, bool wide) { return TextChar{0xFFFD, bytes, wide, false}; }

TextChar read_utf8(const uint8_t *p, size_t n, bool final)
{
    const uint8_t b = p[0];
    // The top bits of the first byte give the length; 0 marks a byte that cannot start a
    // character, such as 80..BF.
    const size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0) return bad(1, false);
    if (n < len) {
        // A wrong byte shows at once, without waiting for the rest: E2 41 gives U+FFFD for E2
        // alone and 41 is read next, while E2 82 may still become a character.
        for (size_t k = 1; k < n; ++k)
            if ((p[k] & 0xC0) != 0x80) return bad(1, false);
        return final ? bad(n, false) : TextChar{0, 0, false, true};
    }
    const uint32_t cp = len == 1 ? b : convert_one("UTF-8", p, len);
    // Only the first byte is given up, so reading resumes at the one after it. A zero byte is the
    // one case where 0 is a real result.
    if (cp == 0 && b != 0) return bad(1, false);
    return TextChar{cp, len, false, true};
}

TextChar read_double(const Coding &c, const uint8_t *p, size_t n, bool final)
{
    const uint8_t b = p[0];
    if (b < 0x80) return TextChar{b, 1, false, true};
    // GBK as code page 936 has the euro sign at the single byte 80; for the other double-byte
    // kinds 80 is an error.
    if (b == 0x80 && c.kind == Kind::Gbk) return TextChar{0x20AC, 1, false, true};
    if (b < 0x81 || b == 0xFF) return bad(1, true);
    if (n < 2) return final ? bad(1, true) : TextChar{};
    // A digit as second byte marks the four-byte form, since the trail byte of a pair starts at
    // 40.
    if (c.kind == Kind::Gb18030 && p[1] >= 0x30 && p[1] <= 0x39) {
        // A four-byte sequence: lead, digit, lead, digit.
        if (n < 4) {
            // With three bytes at hand the third can already rule the sequence out, so there is no
            // need to wait for the fourth.
            if (n == 3 && (p[2] < 0x81 || p[2] > 0xFE)) return bad(1, true);
            return final ? bad(1, true) : TextChar{};
        }
        const uint32_t cp = convert_one(c.iconv, p, 4);
        return cp ? TextChar{cp, 4, true, true} : bad(1, true);
    }
    const uint32_t cp = table_of(c).pair(b, p[1]);
    // On failure only the lead byte is used up: 81 31 in GBK gives U+FFFD and then the digit 1.
    return cp ? TextChar{cp, 2, true, true} : bad(1, true);
}

} // namespace

// `n` must be at least 1, as the first byte is read unchecked.
TextChar read_char(const Coding &coding, const uint8_t *p, size_t n, bool final)
{
    switch (coding.kind) {
    case Kind::Single: {
        const uint32_t cp = table_of(coding).byte(p[0]);
        // The table's 0 means "no character", except for byte 0, which is itself.
        return cp || p[0] == 0 ? TextChar{cp, 1, false, true} : bad(1, false);
    }
    case Kind::Utf8: return read_utf8(p, n, final);
    default: return read_double(coding, p, n, final);
    }
}

std::string to_utf8(const Coding &coding, const uint8_t *data, size_t size)
{
    std::string out;
    for (size_t i = 0; i < size;) {
        // The whole text is at hand, so `final` is true and a sequence cut off at the end becomes
        // U+FFFD.
        const TextChar c = read_char(coding, data + i, size - i, true);
        append_utf8(out, c.cp);
        i += c.bytes ? c.bytes : 1;
    }
    return out;
}

// U+20AC takes the three-byte branch and gives E2 82 AC. Surrogates and values above 10FFFF are
// not checked for.
void append_utf8(std::string &out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | cp >> 6));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | cp >> 12));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | cp >> 18));
        out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

const Coding &gbk_coding() { return kGbk; }
const Coding &gb18030_coding() { return kGb18030; }
const Coding &utf8_coding() { return kUtf8; }

// The result points into the static table and stays valid for the whole run; it is null for a
// number not listed, such as 6.
const Coding *escpos_code_page(int n)
{
    for (const Numbered &e : kEscposPages)
        if (e.n == n) return &e.coding;
    return nullptr;
}

// Pages that printers of other makers carry at other numbers than Epson's.
const Coding kIso8859_1{Coding::Kind::Single, "ISO-8859-1", "ISO-8859-1"};

// Names must match exactly, and the first entry wins where several share a page: "TIS-620" gives
// "Thai 42".
const Coding *code_page_named(const std::string &iconv_name)
{
    for (const Numbered &e : kEscposPages)
        if (e.coding.kind == Kind::Single && iconv_name == e.coding.iconv) return &e.coding;
    if (iconv_name == kIso8859_1.iconv) return &kIso8859_1;
    return nullptr;
}

// The comparison is exact, capitals included; an unknown name gives null.
const Coding *tspl_code_page(const std::string &name)
{
    for (const Named &e : kTsplPages)
        if (name == e.name) return &e.coding;
    return nullptr;
}

namespace gbk {
// Gives 0 when the pair is no character, where read_char() would give U+FFFD.
uint32_t decode_pair(uint8_t lead, uint8_t trail) { return table_of(kGbk).pair(lead, trail); }
} // namespace gbk

namespace {

// The international character sets of ESC R: each row gives the characters
// at 23 24 40 5B 5C 5D 5E 60 7B 7C 7D 7E, in that order.
struct InternationalSet {
    const char *name;
    // Entry k replaces the byte at kInternationalPlaces[k], so the two arrays must keep the same
    // order.
    char32_t at[12];
};

const uint8_t kInternationalPlaces[12] = {0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};

// The position in this list is the set number, so a set put in between would renumber those after
// it.
const InternationalSet kInternationalSets[] = {
    {"USA", {U'#', U'$', U'@', U'[', U'\\', U']', U'^', U'`', U'{', U'|', U'}', U'~'}},
    {"France", {U'#', U'$', U'à', U'°', U'ç', U'§', U'^', U'`', U'é', U'ù', U'è', U'¨'}},
    {"Germany", {U'#', U'$', U'§', U'Ä', U'Ö', U'Ü', U'^', U'`', U'ä', U'ö', U'ü', U'ß'}},
    {"UK", {U'£', U'$', U'@', U'[', U'\\', U']', U'^', U'`', U'{', U'|', U'}', U'~'}},
    {"Denmark I", {U'#', U'$', U'@', U'Æ', U'Ø', U'Å', U'^', U'`', U'æ', U'ø', U'å', U'~'}},
    {"Sweden", {U'#', U'¤', U'É', U'Ä', U'Ö', U'Å', U'Ü', U'é', U'ä', U'ö', U'å', U'ü'}},
    {"Italy", {U'#', U'$', U'@', U'°', U'\\', U'é', U'^', U'ù', U'à', U'ò', U'è', U'ì'}},
    {"Spain I", {U'₧', U'$', U'@', U'¡', U'Ñ', U'¿', U'^', U'`', U'¨', U'ñ', U'}', U'~'}},
    {"Japan", {U'#', U'$', U'@', U'[', U'¥', U']', U'^', U'`', U'{', U'|', U'}', U'~'}},
    {"Norway", {U'#', U'¤', U'É', U'Æ', U'Ø', U'Å', U'Ü', U'é', U'æ', U'ø', U'å', U'ü'}},
    {"Denmark II", {U'#', U'$', U'É', U'Æ', U'Ø', U'Å', U'Ü', U'é', U'æ', U'ø', U'å', U'ü'}},
    {"Spain II", {U'#', U'$', U'á', U'¡', U'Ñ', U'¿', U'é', U'`', U'í', U'ñ', U'ó', U'ú'}},
    {"Latin America", {U'#', U'$', U'á', U'¡', U'Ñ', U'¿', U'é', U'ü', U'í', U'ñ', U'ó', U'ú'}},
    {"Korea", {U'#', U'$', U'@', U'[', U'₩', U']', U'^', U'`', U'{', U'|', U'}', U'~'}},
    {"Slovenia/Croatia", {U'#', U'$', U'Ž', U'Š', U'Đ', U'Ć', U'Č', U'ž', U'š', U'đ', U'ć', U'č'}},
    {"China", {U'#', U'¥', U'@', U'[', U'\\', U']', U'^', U'`', U'{', U'|', U'}', U'~'}},
    {"Vietnam", {U'#', U'₫', U'@', U'[', U'\\', U']', U'^', U'`', U'{', U'|', U'}', U'~'}},
};

} // namespace

// Gives the character that replaces `byte`, or 0 when the byte keeps its own meaning: in set 3
// (UK) 23 gives U+00A3, and 24 gives 0 because the dollar sign stays. Set 0 and numbers outside
// the list replace nothing.
uint32_t international_character(int set, uint8_t byte)
{
    if (set <= 0 || set >= static_cast<int>(sizeof kInternationalSets / sizeof kInternationalSets[0])) return 0;
    for (int k = 0; k < 12; ++k)
        if (kInternationalPlaces[k] == byte) {
            const char32_t cp = kInternationalSets[set].at[k];
            return cp == byte ? 0 : static_cast<uint32_t>(cp);
        }
    return 0;
}

// Unlike the lookup above, set 0 is valid here and gives "USA"; a number outside the list gives
// null.
const char *international_set_name(int set)
{
    if (set < 0 || set >= static_cast<int>(sizeof kInternationalSets / sizeof kInternationalSets[0])) return nullptr;
    return kInternationalSets[set].name;
}

} // namespace zkvp
