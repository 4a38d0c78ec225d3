// Text for a model. The text is read into characters with one iconv call;
// each character then goes to the page that holds it (the page in use
// first, then the model's pages in order), CJK runs to the two-byte mode
// with one iconv call a run. The pages' tables come from iconv too, built
// once per page on first use.
#include "../common/failure_reason.h"
#include "model_text.h"

#include <iconv.h>
#include <locale.h>
#include <pthread.h>
#include <wchar.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "../common/heap_block.h"
#include "../common/mutex_lock.h"
#include "escpos_commands.h"
#include "gbk_text.h"
#include "iconv_descriptor.h"
#include "zekora.h"

namespace zekora {
namespace {

// The upper half of a page, sorted by character for a binary search.
struct PageTable {
    const CodePage *page = nullptr;
    bool available = false;
    int count = 0;
    uint32_t character[128] = {};
    uint8_t byte[128] = {};
};

constexpr int kMostPages = 64;
pthread_mutex_t g_tables_lock = PTHREAD_MUTEX_INITIALIZER;
PageTable g_tables[kMostPages];
int g_table_count = 0;

// Fills the table from iconv; false when no descriptor could be had (no
// memory), so that the next text tries again.
bool build_table(PageTable &t)
{
    Descriptor cd("UTF-32LE", t.page->iconv);
    if (!cd.valid()) return errno != ENOMEM && errno != EMFILE && errno != ENFILE;
    for (int b = 0x80; b <= 0xFF; ++b) {
        char in = static_cast<char>(b);
        uint8_t out[8] = {};
        char *ip = &in, *op = reinterpret_cast<char *>(out);
        size_t il = 1, ol = sizeof out;
        iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd.get(), &ip, &il, &op, &ol) == static_cast<size_t>(-1)) continue;
        // Pages with combining marks (cp1255) hold a letter back until they
        // know what follows it: the flush gives it.
        if (iconv(cd.get(), nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1) || ol != sizeof out - 4) continue;
        const uint32_t c = out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<uint32_t>(out[3]) << 24);
        if (c < 0x80 || c == 0xFFFD) continue;
        // Insertion in character order; a character at two bytes keeps the first.
        int i = t.count;
        bool seen = false;
        for (int k = 0; k < t.count; ++k) seen = seen || t.character[k] == c;
        if (seen) continue;
        while (i > 0 && t.character[i - 1] > c) {
            t.character[i] = t.character[i - 1];
            t.byte[i] = t.byte[i - 1];
            --i;
        }
        t.character[i] = c;
        t.byte[i] = static_cast<uint8_t>(b);
        ++t.count;
    }
    t.available = t.count > 0;
    return true;
}

// The table of `page`, built on first use: ZK_OK with *table set (null for
// a page this system's iconv lacks), or ZK_ERR_RESOURCE when it could not
// be built now.
int table_of(const CodePage *page, const PageTable **table)
{
    MutexLock lock(g_tables_lock);
    *table = nullptr;
    for (int i = 0; i < g_table_count; ++i) {
        if (g_tables[i].page != page) continue;
        if (g_tables[i].available) *table = &g_tables[i];
        return ZK_OK;
    }
    if (g_table_count == kMostPages) return ZK_OK;
    PageTable &t = g_tables[g_table_count];
    t = PageTable{};
    t.page = page;
    if (!build_table(t)) return ZK_ERR_RESOURCE;
    ++g_table_count;
    if (t.available) *table = &t;
    return ZK_OK;
}

// The tables of a model's pages, in its order, found once for each model.
const PageTable *g_model_tables[kModelLimit][kMostPages];
bool g_model_tables_found[kModelLimit];

int model_tables(const PrinterModel &model, const PageTable *(&tables)[kMostPages])
{
    const int index = model_index(model);
    {
        MutexLock lock(g_tables_lock);
        if (g_model_tables_found[index]) {
            std::memcpy(tables, g_model_tables[index], sizeof tables);
            return ZK_OK;
        }
    }
    for (int k = 0; k < kMostPages; ++k) tables[k] = nullptr;
    for (int k = 0; k < model.page_count && k < kMostPages; ++k)
        if (table_of(model.pages[k].page, &tables[k]) != ZK_OK) return ZK_ERR_RESOURCE;
    MutexLock lock(g_tables_lock);
    std::memcpy(g_model_tables[index], tables, sizeof tables);
    g_model_tables_found[index] = true;
    return ZK_OK;
}

// The byte of `c` in the table, or -1.
int byte_in(const PageTable &t, uint32_t c)
{
    int lo = 0, hi = t.count - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (t.character[mid] == c) return t.byte[mid];
        if (t.character[mid] < c) lo = mid + 1;
        else hi = mid - 1;
    }
    return -1;
}

// Characters that a Chinese-mode printer prints from its two-byte tables
// rather than from a code page: CJK scripts, their punctuation and the
// full-width forms.
bool east_asian(uint32_t c)
{
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF);
}

constexpr uint32_t kUnreadable = 0xFFFFFFFF; // bytes that were no UTF-8

// The text's characters; unreadable bytes (lossy only) as kUnreadable, one
// each. ZK_ERR_PARAM when strict and the text is no UTF-8.
int read_characters(const char *text, bool lossy, HeapBlock<uint32_t> &chars, size_t *count)
{
    const size_t length = std::strlen(text);
    chars = allocate_block<uint32_t>(length + 1);
    if (!chars) return ZK_ERR_RESOURCE;
    // WCHAR_T is glibc's own UCS-4 in the host's order: one conversion step.
    static_assert(sizeof(wchar_t) == sizeof(uint32_t), "wchar_t holds a UCS-4 character");
    Descriptor cd(Conversion::utf8_to_wchar);
    if (!cd.valid()) return ZK_ERR_RESOURCE;
    char *ip = const_cast<char *>(text);
    size_t il = length;
    size_t n = 0;
    while (il > 0) {
        char *op = reinterpret_cast<char *>(chars.get() + n);
        size_t ol = (length + 1 - n) * 4;
        const size_t before = ol;
        const size_t rc = iconv(cd.get(), &ip, &il, &op, &ol);
        n += (before - ol) / 4;
        if (rc != static_cast<size_t>(-1)) break;
        if (errno != EILSEQ && errno != EINVAL) return ZK_ERR_RESOURCE;
        if (!lossy) return fail_because(ZK_ERR_PARAM, "the text is not UTF-8 (at byte %ld)", static_cast<long>(ip - text));
        chars.get()[n++] = kUnreadable;
        ++ip;
        --il;
        iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    }
    *count = n;
    return ZK_OK;
}

void append_utf8(ByteBuilder &out, uint32_t c)
{
    if (c < 0x80) {
        out.push(static_cast<uint8_t>(c));
    } else if (c < 0x800) {
        out.append({static_cast<uint8_t>(0xC0 | (c >> 6)), static_cast<uint8_t>(0x80 | (c & 0x3F))});
    } else if (c < 0x10000) {
        out.append({static_cast<uint8_t>(0xE0 | (c >> 12)), static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)),
                    static_cast<uint8_t>(0x80 | (c & 0x3F))});
    } else {
        out.append({static_cast<uint8_t>(0xF0 | (c >> 18)), static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F)),
                    static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)), static_cast<uint8_t>(0x80 | (c & 0x3F))});
    }
}

// The library's own printers: GBK, as the GBK text functions send it.
int encode_gbk(const char *text, bool lossy, ByteBuilder &out, int *replaced)
{
    GbkText gbk;
    int count = 0;
    if (lossy) {
        if (convert_utf8_to_gbk_lossy(text, gbk, &count) != ZK_OK) return ZK_ERR_RESOURCE;
        *replaced = count;
    } else if (convert_utf8_to_gbk(text, gbk) != ZK_OK) {
        // Not held, or no memory: the lossy conversion tells which.
        GbkText probe;
        if (convert_utf8_to_gbk_lossy(text, probe, &count) != ZK_OK) return ZK_ERR_RESOURCE;
        return count > 0 ? ZK_ERR_PARAM : ZK_ERR_RESOURCE;
    }
    out.append(gbk.bytes.get(), static_cast<size_t>(gbk.length));
    return ZK_OK;
}

enum class Mode { unknown, pages, chinese };

// Where a character was found: a page of the model (its position in the
// model's list) and the byte there, or nowhere (page -1).
struct Found {
    uint32_t character = kUnreadable;
    int page = -1;
    int byte = -1;
};

class Encoder {
public:
    Encoder(const PrinterModel &model, bool lossy, ByteBuilder &out) : model_(model), lossy_(lossy), out_(out) {}

    // Encodes chars[0..n); with `columns`, each character's columns on the
    // paper go there as well (what it was printed as: a page's byte 1, a
    // two-byte code 2, "?" 1, a control character 0).
    int run(const uint32_t *chars, size_t n, int *replaced, uint8_t *columns = nullptr)
    {
        if (model_.chinese_mode) {
            gb_.open(Conversion::ucs4_to_gb18030);
            if (!gb_ok()) return ZK_ERR_RESOURCE;
        }
        // The model's tables, found once for the model.
        if (model_tables(model_, tables_) != ZK_OK) return ZK_ERR_RESOURCE;
        if (!out_.reserve(out_.size() + n + 16)) return ZK_ERR_RESOURCE;
        size_t i = 0;
        while (i < n) {
            const uint32_t c = chars[i];
            if (c < 0x80) {
                // A run of ASCII in one append.
                size_t end = i;
                while (end < n && chars[end] < 0x80) ++end;
                if (!out_.reserve(out_.size() + (end - i))) return ZK_ERR_RESOURCE;
                uint8_t *to = out_.data() + out_.size();
                for (size_t k = i; k < end; ++k) *to++ = static_cast<uint8_t>(chars[k]);
                out_.grow(end - i);
                if (columns)
                    for (size_t k = i; k < end; ++k) columns[k] = chars[k] < 0x20 || chars[k] == 0x7F ? 0 : 1;
                i = end;
                continue;
            }
            if (c != kUnreadable && model_.chinese_mode && east_asian(c)) {
                size_t end = i;
                while (end < n && chars[end] != kUnreadable && east_asian(chars[end])) ++end;
                if (put_chinese(chars + i, end - i)) {
                    if (columns)
                        for (size_t k = i; k < end; ++k) columns[k] = 2;
                    i = end;
                    continue;
                }
                // One character of the run has no two-byte code: one by one.
                if (put_chinese(chars + i, 1)) {
                    if (columns) columns[i] = 2;
                    ++i;
                    continue;
                }
            } else if (c != kUnreadable && put_from_page(c)) {
                if (columns) columns[i] = 1;
                ++i;
                continue;
            } else if (c != kUnreadable && model_.chinese_mode && put_chinese(chars + i, 1)) {
                if (columns) columns[i] = 2;
                ++i;
                continue;
            }
            // A character no page holds, or memory that ran out finding out.
            if (short_of_memory()) return ZK_ERR_RESOURCE;
            if (!lossy_) {
                if (c == kUnreadable) return fail_because(ZK_ERR_PARAM, "the text is not UTF-8");
                return fail_because(ZK_ERR_PARAM, "the printer model %s cannot print U+%04X (no page of it holds it)",
                                    model_.name, static_cast<unsigned>(c));
            }
            out_.push('?');
            if (columns) columns[i] = 1;
            ++*replaced;
            ++i;
        }
        return short_of_memory() ? ZK_ERR_RESOURCE : ZK_OK;
    }

private:
    bool short_of_memory() const { return out_.failed() || in_.failed() || codes_.failed(); }

    bool gb_ok() const { return gb_.valid(); }

    bool put_from_page(uint32_t c)
    {
        if (current_ >= 0) {
            const int b = byte_in(*tables_[current_], c);
            if (b >= 0) {
                leave_chinese();
                out_.push(static_cast<uint8_t>(b));
                return true;
            }
        }
        const Found f = find(c);
        if (f.page < 0) return false;
        leave_chinese();
        out_.command(escpos::select_code_page(model_.pages[f.page].number));
        current_ = f.page;
        out_.push(static_cast<uint8_t>(f.byte));
        return true;
    }

    // The first page of the model that holds c, remembered for the text
    // (receipts repeat their characters).
    Found find(uint32_t c)
    {
        Found &slot = found_[(c * 2654435761u) >> (32 - kFoundBits)];
        if (slot.character == c) return slot;
        Found f;
        f.character = c;
        for (int k = 0; k < model_.page_count && k < kMostPages; ++k) {
            if (!tables_[k]) continue;
            const int b = byte_in(*tables_[k], c);
            if (b < 0) continue;
            f.page = k;
            f.byte = b;
            break;
        }
        slot = f;
        return f;
    }

    void leave_chinese()
    {
        if (model_.chinese_mode && mode_ != Mode::pages) out_.command(escpos::chinese_mode_off());
        mode_ = Mode::pages;
    }

    bool put_chinese(const uint32_t *chars, size_t n)
    {
        if (!gb_ok()) return false;
        // The run's characters as UTF-32LE bytes, converted in one call into
        // scratch room kept for the text.
        in_.clear();
        codes_.clear();
        if (!in_.reserve(n * 4) || !codes_.reserve(n * 4 + 4)) return false;
        for (size_t i = 0; i < n; ++i) {
            const uint32_t c = chars[i];
            in_.append({static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16),
                        static_cast<uint8_t>(c >> 24)});
        }
        iconv(gb_.get(), nullptr, nullptr, nullptr, nullptr);
        char *ip = reinterpret_cast<char *>(in_.data());
        size_t il = in_.size();
        char *op = reinterpret_cast<char *>(codes_.data());
        size_t ol = n * 4 + 4;
        if (iconv(gb_.get(), &ip, &il, &op, &ol) == static_cast<size_t>(-1)) return false;
        const size_t made = n * 4 + 4 - ol;
        if (made != 2 * n) return false; // a four-byte code among them
        if (mode_ != Mode::chinese) out_.command(escpos::chinese_mode_on());
        mode_ = Mode::chinese;
        out_.append(codes_.data(), made);
        return true;
    }

    static constexpr int kFoundBits = 6;
    const PrinterModel &model_;
    bool lossy_;
    ByteBuilder &out_;
    Descriptor gb_;
    Mode mode_ = Mode::unknown;
    const PageTable *tables_[kMostPages] = {};
    ByteBuilder in_, codes_; // put_chinese's scratch room
    int current_ = -1; // the page in use; unknown at the start of a text
    Found found_[1 << kFoundBits];
};

// The library's printers: a GBK character takes two columns (a euro sign,
// one byte there, one), one GBK lacks is "?".
int gbk_columns(const uint32_t *chars, size_t n, uint8_t *columns)
{
    Descriptor cd(Conversion::wchar_to_gbk);
    if (!cd.valid()) return ZK_ERR_RESOURCE;
    auto bytes_of = [&](const uint32_t *run, size_t count, size_t *made) {
        char out[8 * 64];
        char *ip = reinterpret_cast<char *>(const_cast<uint32_t *>(run)), *op = out;
        size_t il = count * 4, ol = sizeof out;
        iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
        const bool ok = iconv(cd.get(), &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0;
        *made = sizeof out - ol;
        return ok;
    };
    for (size_t i = 0; i < n;) {
        if (chars[i] < 0x80) {
            columns[i] = chars[i] < 0x20 || chars[i] == 0x7F ? 0 : 1;
            ++i;
            continue;
        }
        size_t end = i;
        while (end < n && end - i < 64 && chars[end] >= 0x80 && chars[end] != kUnreadable) ++end;
        size_t made = 0;
        if (end > i && bytes_of(chars + i, end - i, &made) && made == 2 * (end - i)) {
            for (size_t k = i; k < end; ++k) columns[k] = 2;
            i = end;
            continue;
        }
        // One by one: a character's own bytes, or "?".
        columns[i] = chars[i] != kUnreadable && bytes_of(chars + i, 1, &made) ? static_cast<uint8_t>(made) : 1;
        ++i;
    }
    return ZK_OK;
}

// The UTF-8 mode: the printer's fonts give a wide character (East Asian
// wide and full-width) two cells and a combining mark none, as glibc's
// wcwidth reads Unicode in a UTF-8 locale.
pthread_once_t g_utf8_locale_once = PTHREAD_ONCE_INIT;
locale_t g_utf8_locale = static_cast<locale_t>(0);

void open_utf8_locale()
{
    g_utf8_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
}

int utf8_mode_columns(const uint32_t *chars, size_t n, uint8_t *columns)
{
    pthread_once(&g_utf8_locale_once, open_utf8_locale);
    if (!g_utf8_locale) return ZK_ERR_RESOURCE;
    const locale_t before = uselocale(g_utf8_locale);
    for (size_t i = 0; i < n; ++i) {
        if (chars[i] == kUnreadable) {
            columns[i] = 1;
            continue;
        }
        const int w = wcwidth(static_cast<wchar_t>(chars[i]));
        columns[i] = static_cast<uint8_t>(w < 0 ? 0 : w);
    }
    uselocale(before);
    return ZK_OK;
}

size_t utf8_length(uint32_t c)
{
    if (c == kUnreadable || c < 0x80) return 1;
    return c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

} // namespace

int measure_model_text(const PrinterModel &model, const char *text, MeasuredText &out)
{
    out = MeasuredText{};
    // ASCII, the most of a receipt, takes a column a character on every
    // model (control characters none): no conversion needed.
    size_t length = 0;
    while (text[length] && static_cast<unsigned char>(text[length]) < 0x80) ++length;
    if (!text[length]) {
        out.chars = allocate_block<uint32_t>(length);
        out.columns = allocate_block<uint8_t>(length);
        out.offsets = allocate_block<uint32_t>(length + 1);
        if (!out.chars || !out.columns || !out.offsets) return ZK_ERR_RESOURCE;
        for (size_t i = 0; i < length; ++i) {
            const uint32_t c = static_cast<unsigned char>(text[i]);
            out.chars.get()[i] = c;
            out.columns.get()[i] = c < 0x20 || c == 0x7F ? 0 : 1;
            out.offsets.get()[i] = static_cast<uint32_t>(i);
        }
        out.offsets.get()[length] = static_cast<uint32_t>(length);
        out.count = length;
        return ZK_OK;
    }
    HeapBlock<uint32_t> chars;
    size_t n = 0;
    int rc = read_characters(text, true, chars, &n);
    if (rc != ZK_OK) return rc;
    out.columns = allocate_block<uint8_t>(n);
    out.offsets = allocate_block<uint32_t>(n + 1);
    if (!out.columns || !out.offsets) return ZK_ERR_RESOURCE;
    if (model.language == Language::zekora) {
        rc = gbk_columns(chars.get(), n, out.columns.get());
    } else if (model.utf8_mode) {
        rc = utf8_mode_columns(chars.get(), n, out.columns.get());
    } else {
        ByteBuilder scratch;
        int replaced = 0;
        Encoder encoder(model, true, scratch);
        rc = encoder.run(chars.get(), n, &replaced, out.columns.get());
    }
    if (rc != ZK_OK) return rc;
    uint32_t at = 0;
    for (size_t i = 0; i < n; ++i) {
        out.offsets.get()[i] = at;
        at += static_cast<uint32_t>(utf8_length(chars.get()[i]));
    }
    out.offsets.get()[n] = at;
    out.chars = std::move(chars);
    out.count = n;
    return ZK_OK;
}

int encode_model_text(const PrinterModel &model, const char *text, bool lossy, ByteBuilder &out, int *replaced)
{
    *replaced = 0;
    // ASCII goes out as it is on every model.
    size_t length = 0;
    while (text[length] && static_cast<unsigned char>(text[length]) < 0x80) ++length;
    if (!text[length]) {
        out.append(text, length);
        return out.failed() ? ZK_ERR_RESOURCE : ZK_OK;
    }
    if (model.language == Language::zekora) return encode_gbk(text, lossy, out, replaced);

    HeapBlock<uint32_t> chars;
    size_t n = 0;
    int rc = read_characters(text, lossy, chars, &n);
    if (rc != ZK_OK) return rc;

    if (model.utf8_mode) {
        bool plain = true;
        for (size_t i = 0; i < n && plain; ++i) plain = chars.get()[i] < 0x80 || chars.get()[i] == kUnreadable;
        if (!plain) out.command(escpos::utf8_mode_on());
        for (size_t i = 0; i < n; ++i) {
            if (chars.get()[i] == kUnreadable) {
                out.push('?');
                ++*replaced;
            } else {
                append_utf8(out, chars.get()[i]);
            }
        }
        return out.failed() ? ZK_ERR_RESOURCE : ZK_OK;
    }
    Encoder encoder(model, lossy, out);
    return encoder.run(chars.get(), n, replaced);
}

} // namespace zekora
