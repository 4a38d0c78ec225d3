// Barcodes by symbology, QR codes and PDF417 through the standard
// commands: the data checked (and check digits completed) for the
// symbology before anything is gathered, the bytes put whole.
#include <cstring>

#include "../common/failure_reason.h"
#include "../common/in_range.h"
#include "escpos_commands.h"
#include "model_binding.h"
#include "zekora.h"

using namespace zekora;

namespace {

constexpr size_t kMostBarcodeBytes = 255;

bool all_digits(const char *s, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// The mod-10 check digit of EAN, UPC and GTIN: weights 3 and 1 from the
// right of the digits it follows.
char check_digit(const char *digits, size_t n)
{
    int sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const int d = digits[n - 1 - i] - '0';
        sum += (i % 2 == 0) ? 3 * d : d;
    }
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

// A symbol's data: its GS k system number and the bytes after the count.
struct Symbol {
    uint8_t system = 0;
    uint8_t data[kMostBarcodeBytes];
    size_t length = 0;

    bool add(uint8_t b)
    {
        if (length == kMostBarcodeBytes) return false;
        data[length++] = b;
        return true;
    }
    bool add(const char *s, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            if (!add(static_cast<uint8_t>(s[i]))) return false;
        return true;
    }
};

// EAN-13, EAN-8 and UPC-A: the digits without their check digit
// (`body`) or with it (`body` + 1), completed or checked.
bool retail(const char *data, size_t n, size_t body, uint8_t system, Symbol &out)
{
    if ((n != body && n != body + 1) || !all_digits(data, n)) return false;
    const char check = check_digit(data, body);
    if (n == body + 1 && data[body] != check) return false;
    out.system = system;
    return out.add(data, body) && out.add(static_cast<uint8_t>(check));
}

// UPC-E: six digits (number system 0), or the number system (0 or 1) and
// six digits, with or without the check digit, which comes from the UPC-A
// the symbol stands for. Sent as all eight digits.
bool upc_e(const char *data, size_t n, Symbol &out)
{
    if (n < 6 || n > 8 || !all_digits(data, n)) return false;
    const char system = n == 6 ? '0' : data[0];
    const char *d = n == 6 ? data : data + 1;
    if (system != '0' && system != '1') return false;
    // The UPC-A it stands for: the number system, then the ten digits the
    // last digit of d lays out (a digit of d by its place, z an inserted 0).
    const char *layout = d[5] <= '2' ? "015zzzz234" : d[5] == '3' ? "012zzzzz34" : d[5] == '4' ? "0123zzzzz4"
                                                                                            : "01234zzzz5";
    char a[11];
    a[0] = system;
    for (int k = 0; k < 10; ++k) a[k + 1] = layout[k] == 'z' ? '0' : d[layout[k] - '0'];
    const char check = check_digit(a, 11);
    if (n == 8 && data[7] != check) return false;
    out.system = escpos::kSystemUpcE;
    return out.add(static_cast<uint8_t>(system)) && out.add(d, 6) && out.add(static_cast<uint8_t>(check));
}

bool within(const char *data, size_t n, const char *allowed)
{
    for (size_t i = 0; i < n; ++i)
        if (!data[i] || !std::strchr(allowed, data[i])) return false;
    return true;
}

// --- CODE128 ------------------------------------------------------------------
// A CODE128 symbol's characters: bytes 0..127, or kFnc1.
constexpr int kFnc1 = 256;

bool in_set_a(int c) { return c == kFnc1 || (c >= 0 && c <= 95); }
bool in_set_b(int c) { return c == kFnc1 || (c >= 32 && c <= 127); }
bool digit(int c) { return c >= '0' && c <= '9'; }

// Chooses the code sets for the fewest symbol characters (a shortest path
// over positions and sets: a character in A or B costs one, a digit pair in
// C one, a change of set one) and writes the printer's form: "{A", "{B",
// "{C" where the set changes, digit pairs in C as their values 0..99, "{1"
// for FNC1, "{{" for a brace in B.
bool code128(const int *chars, size_t n, Symbol &out)
{
    if (n == 0 || n > kMostBarcodeBytes) return false;
    constexpr int kSets = 3; // A, B, C
    constexpr int kFar = 1 << 20;
    // cost[i][s]: characters needed for chars[0..i) ending in set s;
    // from[i][s]: (previous position, previous set) for the way back.
    int cost[kMostBarcodeBytes + 1][kSets];
    int from_pos[kMostBarcodeBytes + 1][kSets];
    int from_set[kMostBarcodeBytes + 1][kSets];
    for (size_t i = 0; i <= n; ++i)
        for (int s = 0; s < kSets; ++s) cost[i][s] = kFar;
    for (int s = 0; s < kSets; ++s) {
        cost[0][s] = 0;
        from_pos[0][s] = -1;
        from_set[0][s] = -1;
    }
    // Of equally short ways, B is taken before C and C before A.
    constexpr int kOrder[kSets] = {1, 2, 0};
    for (size_t i = 0; i < n; ++i) {
        for (int s : kOrder) {
            if (cost[i][s] >= kFar) continue;
            for (int t : kOrder) {
                // A change of set costs one, except at the start (the start
                // character names the set).
                const int change = (i == 0 || t == s) ? 0 : 1;
                size_t step = 0;
                if (t == 0 && in_set_a(chars[i])) step = 1;
                if (t == 1 && in_set_b(chars[i])) step = 1;
                if (t == 2) {
                    if (chars[i] == kFnc1) step = 1;
                    else if (i + 1 < n && digit(chars[i]) && digit(chars[i + 1])) step = 2;
                }
                if (!step) continue;
                const int c = cost[i][s] + change + 1;
                if (c < cost[i + step][t]) {
                    cost[i + step][t] = c;
                    from_pos[i + step][t] = static_cast<int>(i);
                    from_set[i + step][t] = s;
                }
            }
        }
    }
    int best = kOrder[0];
    for (int s : kOrder)
        if (cost[n][s] < cost[n][best]) best = s;
    if (cost[n][best] >= kFar) return false;
    // The way back, then forward.
    int steps_pos[kMostBarcodeBytes + 1], steps_set[kMostBarcodeBytes + 1];
    int count = 0;
    for (int pos = static_cast<int>(n), set = best; pos > 0;) {
        steps_pos[count] = pos;
        steps_set[count] = set;
        ++count;
        const int p = from_pos[pos][set], s = from_set[pos][set];
        pos = p;
        set = s;
    }
    out.system = escpos::kSystemCode128;
    int set = -1;
    size_t at = 0;
    for (int k = count - 1; k >= 0; --k) {
        const int t = steps_set[k];
        if (t != set) {
            if (!out.add('{') || !out.add(static_cast<uint8_t>("ABC"[t]))) return false;
            set = t;
        }
        const size_t end = static_cast<size_t>(steps_pos[k]);
        if (chars[at] == kFnc1) {
            if (!out.add('{') || !out.add('1')) return false;
        } else if (t == 2) {
            if (!out.add(static_cast<uint8_t>((chars[at] - '0') * 10 + (chars[at + 1] - '0')))) return false;
        } else if (chars[at] == '{') {
            if (!out.add('{') || !out.add('{')) return false;
        } else if (!out.add(static_cast<uint8_t>(chars[at]))) {
            return false;
        }
        at = end;
    }
    return true;
}

bool plain_code128(const char *data, size_t n, Symbol &out)
{
    int chars[kMostBarcodeBytes];
    if (n == 0 || n > kMostBarcodeBytes) return false;
    for (size_t i = 0; i < n; ++i) {
        const int c = static_cast<unsigned char>(data[i]);
        if (c > 127) return false;
        chars[i] = c;
    }
    return code128(chars, n, out);
}

// GS1 application identifiers whose fields have a fixed length, by their
// first two digits (the GS1 General Specifications' table of predefined
// lengths): the whole element string's length, AI included. No FNC1
// follows them.
int predefined_length(const char *ai)
{
    static const struct {
        char prefix[3];
        int length;
    } kTable[] = {
        {"00", 20}, {"01", 16}, {"02", 16}, {"03", 16}, {"04", 18}, {"11", 8}, {"12", 8}, {"13", 8},
        {"14", 8},  {"15", 8},  {"16", 8},  {"17", 8},  {"18", 8},  {"19", 8}, {"20", 4}, {"31", 10},
        {"32", 10}, {"33", 10}, {"34", 10}, {"35", 10}, {"36", 10}, {"41", 16},
    };
    for (const auto &row : kTable)
        if (ai[0] == row.prefix[0] && ai[1] == row.prefix[1]) return row.length;
    return 0;
}

// "(AI)value(AI)value...": FNC1 first, the AIs and values in order, FNC1
// after each variable-length value that is not the last.
bool gs1_128(const char *data, size_t n, Symbol &out)
{
    int chars[kMostBarcodeBytes];
    size_t count = 0;
    auto put = [&](int c) {
        if (count == kMostBarcodeBytes) return false;
        chars[count++] = c;
        return true;
    };
    if (!put(kFnc1)) return false;
    size_t i = 0;
    while (i < n) {
        if (data[i] != '(') return false;
        const char *close = static_cast<const char *>(std::memchr(data + i, ')', n - i));
        if (!close) return false;
        const char *ai = data + i + 1;
        const size_t ai_length = static_cast<size_t>(close - ai);
        if (ai_length < 2 || ai_length > 4 || !all_digits(ai, ai_length)) return false;
        const char *value = close + 1;
        const char *next = static_cast<const char *>(std::memchr(value, '(', n - static_cast<size_t>(value - data)));
        const size_t value_length = static_cast<size_t>((next ? next : data + n) - value);
        if (value_length == 0) return false;
        for (size_t k = 0; k < value_length; ++k)
            if (value[k] < 33 || value[k] > 126) return false;
        const int fixed = predefined_length(ai);
        if (fixed && static_cast<int>(ai_length + value_length) != fixed) return false;
        // GTINs and SSCCs end in their check digit.
        if ((ai_length == 2 && (ai[0] == '0') && (ai[1] == '0' || ai[1] == '1' || ai[1] == '2'))) {
            if (!all_digits(value, value_length) || check_digit(value, value_length - 1) != value[value_length - 1])
                return false;
        }
        for (size_t k = 0; k < ai_length; ++k)
            if (!put(ai[k])) return false;
        for (size_t k = 0; k < value_length; ++k)
            if (!put(value[k])) return false;
        i = static_cast<size_t>(value - data) + value_length;
        if (!fixed && i < n && !put(kFnc1)) return false;
    }
    return count > 1 && code128(chars, count, out);
}

bool make_symbol(int symbology, const char *data, Symbol &out)
{
    const size_t n = std::strlen(data);
    switch (symbology) {
    case ZK_BARCODE_UPC_A: return retail(data, n, 11, escpos::kSystemUpcA, out);
    case ZK_BARCODE_UPC_E: return upc_e(data, n, out);
    case ZK_BARCODE_EAN13: return retail(data, n, 12, escpos::kSystemEan13, out);
    case ZK_BARCODE_EAN8: return retail(data, n, 7, escpos::kSystemEan8, out);
    case ZK_BARCODE_CODE39:
        out.system = escpos::kSystemCode39;
        return n > 0 && within(data, n, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ -.$/+%") && out.add(data, n);
    case ZK_BARCODE_ITF:
        out.system = escpos::kSystemItf;
        return n >= 2 && n % 2 == 0 && all_digits(data, n) && out.add(data, n);
    case ZK_BARCODE_CODABAR:
        out.system = escpos::kSystemCodabar;
        return n >= 3 && within(data, 1, "ABCDabcd") && within(data + n - 1, 1, "ABCDabcd") &&
               within(data + 1, n - 2, "0123456789-$:/.+") && out.add(data, n);
    case ZK_BARCODE_CODE93:
        out.system = escpos::kSystemCode93;
        for (size_t i = 0; i < n; ++i)
            if (static_cast<unsigned char>(data[i]) > 127) return false;
        return n > 0 && out.add(data, n);
    case ZK_BARCODE_CODE128: return plain_code128(data, n, out);
    case ZK_BARCODE_GS1_128: return gs1_128(data, n, out);
    default: return false;
    }
}

auto barcode_builder(int symbology, const char *data)
{
    return [=](const PrinterModel &, ByteBuilder &bytes) {
        Symbol symbol;
        if (!make_symbol(symbology, data, symbol)) {
            static const char *const kNames[] = {"UPC-A", "UPC-E", "EAN-13", "EAN-8", "CODE39",
                                                 "ITF", "CODABAR", "CODE93", "CODE128", "GS1-128"};
            if (symbology < 0 || symbology > 9) return fail_because(ZK_ERR_PARAM, "%d is no barcode symbology", symbology);
            return fail_because(ZK_ERR_PARAM, "\"%.40s\" is not data a %s barcode holds", data, kNames[symbology]);
        }
        bytes.command(escpos::counted_barcode(symbol.system, static_cast<uint8_t>(symbol.length)));
        bytes.append(symbol.data, symbol.length);
        return ZK_OK;
    };
}

// The bytes the largest QR code (version 40) holds at each level.
constexpr int kQrCapacity[4] = {2953, 2331, 1663, 1273};

bool qr_arguments(const uint8_t *data, int length, int module_size, int error_level)
{
    return data && in_range(error_level, 0, 3) && in_range(length, 1, kQrCapacity[error_level]) &&
           in_range(module_size, 1, 16);
}

auto qr_builder(const uint8_t *data, int length, int module_size, int error_level)
{
    return [=](const PrinterModel &m, ByteBuilder &bytes) {
        if (!m.qr) return ZK_ERR_PARAM;
        bytes.command(escpos::qr_model_2());
        bytes.command(escpos::qr_module_size(static_cast<uint8_t>(module_size)));
        bytes.command(escpos::qr_error_correction(error_level));
        bytes.command(escpos::qr_store(static_cast<unsigned>(length)));
        bytes.append(data, static_cast<size_t>(length));
        bytes.command(escpos::qr_print());
        return ZK_OK;
    };
}

constexpr int kMostPdf417Bytes = 1024;

bool pdf417_arguments(const uint8_t *data, int length, int columns, int module_width, int row_height,
                      int error_level)
{
    return data && in_range(length, 1, kMostPdf417Bytes) && in_range(columns, 0, 30) && in_range(module_width, 2, 8) &&
           in_range(row_height, 2, 8) && in_range(error_level, 0, 8);
}

auto pdf417_builder(const uint8_t *data, int length, int columns, int module_width, int row_height, int error_level)
{
    return [=](const PrinterModel &m, ByteBuilder &bytes) {
        if (!m.pdf417) return ZK_ERR_PARAM;
        bytes.command(escpos::pdf417_columns(static_cast<uint8_t>(columns)));
        bytes.command(escpos::pdf417_module_width(static_cast<uint8_t>(module_width)));
        bytes.command(escpos::pdf417_row_height(static_cast<uint8_t>(row_height)));
        bytes.command(escpos::pdf417_error_level(static_cast<uint8_t>(error_level)));
        bytes.command(escpos::pdf417_store(static_cast<unsigned>(length)));
        bytes.append(data, static_cast<size_t>(length));
        bytes.command(escpos::pdf417_print());
        return ZK_OK;
    };
}

} // namespace

extern "C" {

ZK_API int zk_cmd_barcode(zk_command_buffer *buffer, int symbology, const char *data)
{
    if (!data) return ZK_ERR_PARAM;
    return build_for_buffer(buffer, barcode_builder(symbology, data));
}

ZK_API int zk_write_barcode(int handle, int symbology, const char *data)
{
    if (!data) return ZK_ERR_PARAM;
    return build_for_connection(handle, barcode_builder(symbology, data));
}

ZK_API int zk_cmd_qr_code(zk_command_buffer *buffer, const uint8_t *data, int length, int module_size, int error_level)
{
    if (!qr_arguments(data, length, module_size, error_level)) return ZK_ERR_PARAM;
    return build_for_buffer(buffer, qr_builder(data, length, module_size, error_level));
}

ZK_API int zk_write_qr_code(int handle, const uint8_t *data, int length, int module_size, int error_level)
{
    if (!qr_arguments(data, length, module_size, error_level)) return ZK_ERR_PARAM;
    return build_for_connection(handle, qr_builder(data, length, module_size, error_level));
}

ZK_API int zk_cmd_pdf417(zk_command_buffer *buffer, const uint8_t *data, int length, int columns, int module_width,
                         int row_height, int error_level)
{
    if (!pdf417_arguments(data, length, columns, module_width, row_height, error_level)) return ZK_ERR_PARAM;
    return build_for_buffer(buffer, pdf417_builder(data, length, columns, module_width, row_height, error_level));
}

ZK_API int zk_write_pdf417(int handle, const uint8_t *data, int length, int columns, int module_width, int row_height,
                           int error_level)
{
    if (!pdf417_arguments(data, length, columns, module_width, row_height, error_level)) return ZK_ERR_PARAM;
    return build_for_connection(handle, pdf417_builder(data, length, columns, module_width, row_height, error_level));
}

} // extern "C"
