// The picture core: everything that turns a picture into printer bytes, with
// no console output and no writes. Decoding (from memory, or from a path by
// reading the file once and decoding the bytes), the grey value (0 black ..
// 255 white, transparent is white), the grey plane, the dark rule, row
// packing, and the four layouts: 24-dot bands, row records, the rows of a
// 1-bit BMP file and TSPL bitmaps. Each layout has a size function (in
// picture_sizes.h, refusing sizes that leave an int) and an encoder that
// writes into bytes the caller provides. The printers put messages, pauses
// and writes around these.
#ifndef ZEKORA_PICTURE_PICTURE_CORE_H
#define ZEKORA_PICTURE_PICTURE_CORE_H

#include <cstddef>
#include <cstdint>

#include "common/heap_block.h"
#include "picture/picture_decoder.h"
#include "picture/picture_sizes.h"

namespace zekora {

// The threshold a picture function uses when the caller leaves it to the
// library.
constexpr int kDefaultThreshold = 128;

// Decoded pixels: width x height pixels of `channels` interleaved 8-bit
// channels (1 grey, 2 grey + alpha, 3 RGB, 4 RGBA), rows top to bottom.
struct PixelView {
    const uint8_t *pixels;
    int width;
    int height;
    int channels;
};

// Why a decode gave no pixels: the kind decides the result code (an
// undecodable file is the caller's, memory or size the library's), the
// reason is the text the printers show.
struct DecodeError {
    DecodeFailure kind = DecodeFailure::undecodable;
    const char *reason = "";
};

// Owns the pixels of one decoded picture; released on destruction or
// release(), which also forgets the last decode's error.
class DecodedPicture {
public:
    DecodedPicture() = default;
    ~DecodedPicture() { release(); }
    DecodedPicture(const DecodedPicture &) = delete;
    DecodedPicture &operator=(const DecodedPicture &) = delete;

    // Decodes the bytes of a whole picture file with its own channel count.
    // False when there are no pixels; error() tells why.
    bool decode_memory(const uint8_t *data, std::size_t size);
    // Reads the file into memory once and decodes it from there.
    bool decode_file(const char *path);
    void release();

    int width() const { return width_; }
    int height() const { return height_; }
    int channels() const { return channels_; }
    PixelView view() const { return PixelView{pixels_, width_, height_, channels_}; }
    const DecodeError &error() const { return error_; }

private:
    // Keeps the decoder's pixels, or its reason when there are none.
    bool take(uint8_t *pixels, int width, int height, int channels);

    uint8_t *pixels_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int channels_ = 0;
    DecodeError error_;
};

// The grey values of row y, picture.width bytes: grey as stored; alpha
// below 128 gives white; RGB by the single-precision luminance
// R * 0.299 + G * 0.587 + B * 0.114 (in that order), truncated; any other
// channel count white.
void grey_row(const PixelView &picture, int y, uint8_t *out);

// The w x h grey plane, row-major, into `plane` (grey_plane_size bytes).
void write_grey_plane(const PixelView &picture, uint8_t *plane);
// The same in a block of its own; empty when it cannot be had.
HeapBlock<uint8_t> make_grey_plane(const PixelView &picture);

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Whether the processor and the system run AVX2 code, found on first use:
// the picture code's AVX2 paths are taken only then.
bool avx2_usable();
#endif

// A dot is printed where the grey value is strictly below the threshold.
inline bool is_dark(int grey, int threshold)
{
    return grey < threshold;
}

// Packs `width` grey values into packed_row_bytes(width) bytes: bit 7 of
// byte k is pixel 8k, a set bit is a dark pixel, bits past the end stay 0.
void pack_row(const uint8_t *grey, int width, int threshold, uint8_t *out);

// --- 24-dot bands -------------------------------------------------------------
// Band b covers rows y0 .. y0 + rows - 1 (only the last band has fewer than
// 24 rows).
struct BandSpan {
    int y0;
    int rows;
};
BandSpan band_span(int height, int band);

// One band record: 1B 63 00, 1B 2A 21 nL nH (nL nH = width), three bytes a
// column, 0D. Row y0 + j of the band lies on dot j of each column, dot 0
// being bit 7 of the column's first byte; a short last band leaves its
// lowest dots blank. Gives the position after the record.
uint8_t *encode_band(const uint8_t *plane, int width, BandSpan span, int threshold, uint8_t *out);
// All bands of a plane of width x height, band_stream_size bytes.
void encode_band_stream(const uint8_t *plane, int width, int height, int threshold, uint8_t *out);

// --- row records ------------------------------------------------------------------
// One record per row: 1B 2A 01 nL nH (nL nH = packed row bytes), the packed
// row, 0D 0A. Gives the position after the record.
uint8_t *encode_row_record(const uint8_t *grey, int width, int threshold, uint8_t *out);
// Records for rows y0 .. y0 + rows - 1 of the picture into `out` (rows x
// record bytes of row_batch_size); `grey` is scratch of picture.width bytes.
// Gives the number of bytes written.
int encode_row_records(const PixelView &picture, int y0, int rows, int threshold, uint8_t *grey, uint8_t *out);

// --- rows of a 1-bit BMP file -----------------------------------------------------------
constexpr std::size_t kBmpHeaderSize = 54;

// Where the rows of a 1-bit BMP lie and how much of each is sent.
struct BmpRows {
    long pixel_offset; // file position of the first stored row
    int stride;        // bytes per stored row, a multiple of 4
    long long rows;    // number of stored rows
    bool top_down;     // a negative height: the first stored row is the top
    int row_bytes;     // bytes sent per row: print width / 8, at most a stride
    uint8_t count;     // the header's count byte

    // File position of the i-th row to print (the picture's top first).
    long position(long long i) const;
};

enum class BmpCheck { ok, not_1bit_bmp, too_large };
// Reads the 54-byte header: signature "BM", 1 bit per pixel, a positive
// width. `print_width` 0 or less means the picture's own width.
BmpCheck read_bmp_rows(const uint8_t (&header)[kBmpHeaderSize], int print_width, BmpRows *rows);

// --- TSPL bitmaps -----------------------------------------------------------------
// The plane as TSPL bitmap rows (tspl_bitmap_size bytes): the leftmost dot
// in bit 7, a 0 bit is a dot, bits past a row's last pixel are 1.
void encode_tspl_bitmap(const uint8_t *plane, int width, int height, int threshold, uint8_t *out);
// Each byte as two uppercase hexadecimal digits and a terminating zero
// (hex_text_size bytes).
void encode_hex_text(const uint8_t *bytes, int count, char *out);

} // namespace zekora

#endif
