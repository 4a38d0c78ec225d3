#include "picture/picture_checks.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace zekora {
namespace {

// Reads a block the way the decoder reads memory: past the end every byte
// reads as 0 and the position stays put.
class ByteReader {
public:
    ByteReader(const uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    bool at_end() const { return pos_ >= size_; }
    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return at_end() ? 0 : size_ - pos_; }
    uint8_t peek() const { return at_end() ? 0 : data_[pos_]; }
    uint8_t get8() { return at_end() ? 0 : data_[pos_++]; }
    unsigned get16be()
    {
        unsigned high = get8();
        return (high << 8) | get8();
    }
    uint32_t get32be()
    {
        uint32_t high = get16be();
        return (high << 16) | get16be();
    }
    void skip(std::size_t n) { pos_ = n < remaining() ? pos_ + n : size_; }

private:
    const uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

bool starts_with(const uint8_t *data, std::size_t size, const char *signature, std::size_t length)
{
    return size >= length && std::memcmp(data, signature, length) == 0;
}

// ---------------------------------------------------------------------------
// JPEG. The decoder builds each Huffman table of a DHT segment into arrays of
// 256 codes plus a terminator without checking that the 16 code counts add
// up to at most 256, so it writes past them. Every DHT segment it could reach
// is checked: segments are followed by their lengths; inside entropy-coded
// data FF 00 is a stuffed byte and FF D0..D7 a restart, any other FF xx (after
// any number of FF fill bytes) a marker, as the decoder's bit reader sees it.
// Stray bytes between segments are skipped up to the next FF, so a file the
// decoder would resynchronise on is followed too.

constexpr int kMaxHuffmanCodes = 256;

bool is_jpeg(const uint8_t *data, std::size_t size)
{
    // The decoder takes FF, any number of FF fill bytes and D8 as the start.
    if (size < 2 || data[0] != 0xFF) return false;
    std::size_t i = 1;
    while (i < size && data[i] == 0xFF) ++i;
    return i < size && data[i] == 0xD8;
}

// Reads the tables of one DHT segment as the decoder does (it reads on from
// the stream, not from the segment's declared end); false when a table
// declares more than 256 codes.
bool huffman_tables_sound(ByteReader &in)
{
    long left = static_cast<long>(in.get16be()) - 2;
    while (left > 0 && !in.at_end()) {
        uint8_t selector = in.get8();
        if ((selector >> 4) > 1 || (selector & 15) > 3) return true; // the decoder refuses it
        int codes = 0;
        for (int i = 0; i < 16; ++i) codes += in.get8();
        if (codes > kMaxHuffmanCodes) return false;
        in.skip(static_cast<std::size_t>(codes));
        left -= 17 + codes;
    }
    return true;
}

// Skips entropy-coded data; leaves `in` on the byte after the next marker's
// FF bytes (the marker code itself), or at the end.
void skip_entropy_coded_data(ByteReader &in)
{
    while (!in.at_end()) {
        if (in.get8() != 0xFF) continue;
        while (in.peek() == 0xFF && !in.at_end()) in.get8();
        uint8_t code = in.peek();
        if (code == 0x00 || (code >= 0xD0 && code <= 0xD7)) {
            in.get8();
            continue;
        }
        return;
    }
}

const char *check_jpeg(const uint8_t *data, std::size_t size)
{
    ByteReader in(data, size);
    in.get8();
    while (in.peek() == 0xFF && !in.at_end()) in.get8();
    in.get8(); // D8
    bool marker_pending = false;
    for (;;) {
        if (!marker_pending) {
            while (!in.at_end() && in.peek() != 0xFF) in.get8();
            while (!in.at_end() && in.peek() == 0xFF) in.get8();
        }
        marker_pending = false;
        if (in.at_end()) return nullptr;
        uint8_t marker = in.get8();
        if (marker == 0xD9) return nullptr; // end of image: the decoder stops
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
        if (marker == 0xC4) {
            if (!huffman_tables_sound(in)) return "corrupt JPEG: Huffman table of more than 256 codes";
            continue;
        }
        unsigned length = in.get16be();
        in.skip(length >= 2 ? length - 2 : 0);
        if (marker == 0xDA) {
            skip_entropy_coded_data(in);
            marker_pending = true;
        }
    }
}

// ---------------------------------------------------------------------------
// PNG. The decoder grows its buffer of compressed data to the length a chunk
// declares before it reads the chunk, and copies an empty first IDAT chunk
// to a buffer it has not yet allocated. Chunks are walked up to IEND: one
// that claims more bytes than the file holds is refused (the decoder would
// fail on it after the allocation anyway), and so is an empty IDAT chunk
// before the first one with data.

const char kPngSignature[] = "\x89PNG\r\n\x1a\n";

constexpr uint32_t chunk_type(char a, char b, char c, char d)
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) | static_cast<uint8_t>(d);
}

const char *check_png(const uint8_t *data, std::size_t size)
{
    ByteReader in(data, size);
    in.skip(8);
    bool have_image_data = false;
    while (in.remaining() >= 8) {
        uint32_t length = in.get32be();
        uint32_t type = in.get32be();
        if (length > in.remaining()) return "corrupt PNG: chunk longer than the file";
        if (type == chunk_type('I', 'D', 'A', 'T')) {
            if (length == 0 && !have_image_data) return "corrupt PNG: empty first IDAT chunk";
            have_image_data = true;
        }
        if (type == chunk_type('I', 'E', 'N', 'D')) return nullptr;
        in.skip(length);
        in.skip(4); // CRC
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Binary PGM and PPM. The decoder reads the header's width, height and
// maximum value into an int digit by digit without a bound. The header is
// read as the decoder reads it (white space, # comments up to the end of the
// line, digits) and a number that would overflow is refused.

bool pnm_space(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The decoder's header reader keeps one byte of look-ahead in `c`.
void pnm_skip_space(ByteReader &in, uint8_t &c)
{
    for (;;) {
        while (!in.at_end() && pnm_space(c)) c = in.get8();
        if (in.at_end() || c != '#') return;
        while (!in.at_end() && c != '\n' && c != '\r') c = in.get8();
    }
}

// Reads one header number as the decoder does; false when it would
// overflow an int.
bool pnm_read_number(ByteReader &in, uint8_t &c, int &value)
{
    value = 0;
    while (!in.at_end() && c >= '0' && c <= '9') {
        int digit = c - '0';
        if (value > (INT_MAX - digit) / 10) return false;
        value = value * 10 + digit;
        c = in.get8();
    }
    return true;
}

// The three header numbers (width, height, maximum value) and where the
// samples begin (after the one white-space byte that ends the header).
struct PnmHeader {
    int fields[3] = {0, 0, 0};
    std::size_t samples_at = 0;
};

bool read_pnm_header(const uint8_t *data, std::size_t size, PnmHeader &header)
{
    ByteReader in(data, size);
    in.skip(2);
    uint8_t c = in.get8();
    for (int &field : header.fields) {
        pnm_skip_space(in, c);
        if (!pnm_read_number(in, c, field)) return false;
    }
    header.samples_at = in.position();
    return true;
}

const char *check_pnm(const uint8_t *data, std::size_t size)
{
    PnmHeader header;
    return read_pnm_header(data, size, header) ? nullptr : "corrupt PNM: header number too large";
}

bool is_pnm(const uint8_t *data, std::size_t size)
{
    return size >= 2 && data[0] == 'P' && (data[1] == '5' || data[1] == '6');
}

// ---------------------------------------------------------------------------
// Formats left out of the decoder, recognised by the signatures the decoder
// would have recognised them by, so that the refusal names them.
struct UnsupportedFormat {
    const char *signature;
    std::size_t length;
    const char *reason;
};

const UnsupportedFormat kUnsupported[] = {
    {"8BPS", 4, "unsupported format: Photoshop PSD"},
    {"#?RADIANCE", 10, "unsupported format: Radiance HDR"},
    {"#?RGBE", 6, "unsupported format: Radiance HDR"},
    {"\x53\x80\xF6\x34", 4, "unsupported format: Softimage PIC"},
};

} // namespace

// ---------------------------------------------------------------------------
// Pixels a file can hold.

unsigned le16(const uint8_t *p) { return static_cast<unsigned>(p[0]) | (static_cast<unsigned>(p[1]) << 8); }
uint32_t le32(const uint8_t *p) { return le16(p) | (static_cast<uint32_t>(le16(p + 2)) << 16); }

const char kShort[] = "corrupt picture: the file holds fewer pixels than its header claims";

// The most pixels a compressed format codes in one byte: deflate expands a
// byte to at most 1032; a JPEG codes each MCU (at most 16 blocks of 64
// pixels) in at least one bit; a GIF's LZW code of at least 3 bits gives at
// most 4096 pixels.
constexpr long long kPngPixelBytesPerByte = 1032;
constexpr long long kJpegPixelsPerByte = 8 * 16 * 64;
constexpr long long kGifPixelsPerByte = 4096 * 8 / 3 + 1;

const char *bmp_refusal(const uint8_t *data, std::size_t size, long long width, long long rows)
{
    if (size < 30) return nullptr;
    const uint32_t header = le32(data + 14);
    unsigned bits = 0;
    uint32_t compression = 0;
    if (header == 12) {
        bits = le16(data + 24);
    } else {
        if (size < 34) return nullptr;
        bits = le16(data + 28);
        compression = le32(data + 30);
    }
    if (compression != 0 && compression != 3) return nullptr; // the decoder refuses the others itself
    const long long row = (static_cast<long long>(bits) * width + 31) / 32 * 4;
    const long long last = (static_cast<long long>(bits) * width + 7) / 8; // a last row without padding
    const long long need = row * (rows - 1) + last;
    const long long held = static_cast<long long>(size) - 14 - std::min<long long>(header, static_cast<long long>(size));
    return need > held ? kShort : nullptr;
}

const char *tga_refusal(const uint8_t *data, std::size_t size, long long width, long long rows)
{
    if (size < 18) return nullptr;
    const unsigned type = data[2];
    const bool mapped = data[1] != 0;
    const long long map_bytes = mapped ? static_cast<long long>(le16(data + 5)) * ((data[7] + 7) / 8) : 0;
    const long long pixel_bytes = (data[16] + 7) / 8;
    const long long offset = 18 + data[0] + map_bytes;
    const long long held = static_cast<long long>(size) > offset ? static_cast<long long>(size) - offset : 0;
    const long long pixels = width * rows;
    if (pixel_bytes <= 0) return nullptr;
    if (type >= 1 && type <= 3) return pixels * pixel_bytes > held ? kShort : nullptr;
    // Run-length: a packet of one byte and a pixel gives at most 128 pixels.
    if (type >= 9 && type <= 11) return pixels > held / (1 + pixel_bytes) * 128 + 128 ? kShort : nullptr;
    return nullptr;
}

const char *pnm_refusal(const uint8_t *data, std::size_t size, long long width, long long rows)
{
    PnmHeader header;
    if (!read_pnm_header(data, size, header)) return nullptr; // refused before, by check_pnm
    const long long held = static_cast<long long>(size - header.samples_at);
    const long long samples = width * rows * (data[1] == '6' ? 3 : 1) * (header.fields[2] > 255 ? 2 : 1);
    return samples > held ? kShort : nullptr;
}

const char *png_refusal(const uint8_t *data, std::size_t size, long long width, long long rows)
{
    if (size < 33) return nullptr;
    const unsigned depth = data[24], colour = data[25];
    const long long channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    const long long raw = rows * (1 + (width * channels * depth + 7) / 8);
    ByteReader in(data, size);
    in.skip(8);
    long long compressed = 0;
    while (in.remaining() >= 8) {
        const uint32_t length = in.get32be();
        const uint32_t type = in.get32be();
        if (type == chunk_type('I', 'D', 'A', 'T')) compressed += length;
        if (type == chunk_type('I', 'E', 'N', 'D')) break;
        in.skip(length);
        in.skip(4);
    }
    return raw > (compressed + 1) * kPngPixelBytesPerByte ? kShort : nullptr;
}

const char *picture_refusal(const uint8_t *data, std::size_t size)
{
    for (const UnsupportedFormat &format : kUnsupported)
        if (starts_with(data, size, format.signature, format.length)) return format.reason;
    if (starts_with(data, size, kPngSignature, 8)) return check_png(data, size);
    if (is_jpeg(data, size)) return check_jpeg(data, size);
    if (is_pnm(data, size)) return check_pnm(data, size);
    return nullptr;
}

const char *pixel_bytes_refusal(const uint8_t *data, std::size_t size, long long width, long long rows)
{
    if (width <= 0 || rows <= 0) return nullptr;
    const long long bytes = static_cast<long long>(size);
    if (starts_with(data, size, kPngSignature, 8)) return png_refusal(data, size, width, rows);
    if (is_jpeg(data, size)) return width * rows > bytes * kJpegPixelsPerByte ? kShort : nullptr;
    if (starts_with(data, size, "GIF8", 4)) return width * rows > bytes * kGifPixelsPerByte ? kShort : nullptr;
    if (starts_with(data, size, "BM", 2)) return bmp_refusal(data, size, width, rows);
    if (is_pnm(data, size)) return pnm_refusal(data, size, width, rows);
    // What the decoder takes for none of the above is a TGA.
    return tga_refusal(data, size, width, rows);
}

} // namespace zekora
