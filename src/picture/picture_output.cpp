// Pictures through one pipeline: a picture file, its bytes or a caller's
// grey plane becomes a grey plane, is fitted to the target width, reduced to
// dots and laid out as 24-dot bands, GS v 0 raster blocks or a TSPL bitmap,
// then written to a connection block by block or appended to a command
// buffer at once. Nothing is printed on standard output.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/checked_size.h"
#include "common/heap_block.h"
#include "escpos/escpos_commands.h"
#include "picture/picture_core.h"
#include "picture/picture_fit.h"
#include "picture/picture_print.h"
#include "tspl/tspl_twins.h"
#include "tspl/tspl_line.h"
#include "zekora.h"

using namespace zekora;

namespace {

// The rows of one write to a connection: one raster block, ten bands.
constexpr int kBlockRows = ZK_RASTER_BLOCK_ROWS;
static_assert(kBlockRows % escpos::kBandDots == 0, "a block holds whole bands");
static_assert(kBlockRows <= 0xFFFF, "a raster block's row count is two bytes");

// The first version of the options record ends with progress_data; a
// caller's record is at least that long.
constexpr uint32_t kFirstOptionsSize =
    static_cast<uint32_t>(offsetof(zk_picture_options, progress_data) + sizeof(void *));

// The options, checked, in the pipeline's terms.
struct Request {
    Reduction reduction = Reduction::threshold;
    int threshold = kDefaultThreshold;
    int width = 0;
    bool scale_up = false;
    int layout = ZK_LAYOUT_BANDS;
    int x = 0;
    int y = 0;
    int tspl_mode = 0;
    zk_picture_progress progress = nullptr;
    void *progress_data = nullptr;
};

int read_options(const zk_picture_options *given, Request *r)
{
    if (!given || given->struct_size < kFirstOptionsSize) return ZK_ERR_PARAM;
    // Fields past what the caller's record holds keep their defaults.
    zk_picture_options o;
    zk_picture_options_init(&o);
    std::memcpy(&o, given, given->struct_size < sizeof o ? given->struct_size : sizeof o);

    if (o.dither < ZK_DITHER_THRESHOLD || o.dither > ZK_DITHER_ORDERED) return ZK_ERR_PARAM;
    if (o.threshold < 0 || o.threshold > 255) return ZK_ERR_PARAM;
    if (o.width < 0 || o.width > kMaxPictureWidth) return ZK_ERR_PARAM;
    if (o.layout < ZK_LAYOUT_BANDS || o.layout > ZK_LAYOUT_TSPL) return ZK_ERR_PARAM;
    if (o.x < 0 || o.y < 0 || o.tspl_mode < 0 || o.tspl_mode > 2) return ZK_ERR_PARAM;
    r->reduction = static_cast<Reduction>(o.dither);
    r->threshold = o.threshold == 0 ? kDefaultThreshold : o.threshold;
    r->width = o.width;
    r->scale_up = o.scale_up != 0;
    r->layout = o.layout;
    r->x = o.x;
    r->y = o.y;
    r->tspl_mode = o.tspl_mode;
    r->progress = o.progress;
    r->progress_data = o.progress_data;
    return ZK_OK;
}

// Where the grey rows come from: a decoded picture, each row made when it
// is needed, or a caller's plane, read where it lies and never written.
struct GreyRows {
    const PixelView *picture = nullptr;
    const uint8_t *plane = nullptr;
    std::size_t stride = 0;
};

const uint8_t *grey_rows(void *context, int y, uint8_t *scratch)
{
    const auto *source = static_cast<const GreyRows *>(context);
    if (!source->picture) return source->plane + static_cast<std::size_t>(y) * source->stride;
    grey_row(*source->picture, y, scratch);
    return scratch;
}

// The picture fitted and reduced, a strip of kBlockRows rows at a time,
// each strip made when its block is laid out: the first block can go to
// the printer before the rest of the picture is scaled. Everything that
// needs memory is taken by start().
class DotStrips {
public:
    // ZK_OK; ZK_ERR_PARAM when the picture scales to no row;
    // ZK_ERR_RESOURCE when it is beyond the limits once scaled, or memory
    // cannot be had.
    int start(const GreyRows &source, int width, int height, const Request &r)
    {
        source_ = source;
        int w, h;
        if (!fitted_size(width, height, r.width, r.scale_up, &w, &h)) return ZK_ERR_PARAM;
        if (!within_picture_limits(w, h)) return ZK_ERR_RESOURCE;
        width_ = w;
        height_ = h;
        scaled_ = w != width || h != height;
        if (scaled_ && !scaler_.start(width, height, w, h, kBlockRows, grey_rows, &source_)) return ZK_ERR_RESOURCE;
        const int strip_rows = h < kBlockRows ? h : kBlockRows;
        strip_ = allocate_block<uint8_t>(static_cast<std::size_t>(strip_rows) * static_cast<std::size_t>(w));
        if (!strip_ || !ditherer_.start(w, r.reduction)) return ZK_ERR_RESOURCE;
        threshold_ = r.reduction == Reduction::threshold ? r.threshold : kDitheredThreshold;
        return ZK_OK;
    }

    int width() const { return width_; }
    int height() const { return height_; }
    int threshold() const { return threshold_; }

    // The dots of rows y0 .. y0 + count - 1: y0 a multiple of kBlockRows,
    // count at most kBlockRows, strips in order.
    const uint8_t *strip(int y0, int count)
    {
        uint8_t *rows = strip_.get();
        const std::size_t w = static_cast<std::size_t>(width_);
        if (scaled_) {
            scaler_.rows(y0, count, rows);
        } else {
            for (int y = 0; y < count; ++y) {
                uint8_t *row = rows + static_cast<std::size_t>(y) * w;
                const uint8_t *grey = grey_rows(&source_, y0 + y, row);
                if (grey != row) std::memcpy(row, grey, w);
            }
        }
        ditherer_.rows(rows, y0, count);
        return rows;
    }

private:
    GreyRows source_;
    int width_ = 0;
    int height_ = 0;
    int threshold_ = kDefaultThreshold;
    bool scaled_ = false;
    PlaneScaler scaler_;
    Ditherer ditherer_;
    HeapBlock<uint8_t> strip_;
};

// The printer bytes of the dots in one of the three layouts, cut into
// blocks of kBlockRows rows of the picture.
class Layout {
public:
    Layout(DotStrips &dots, const Request &r) : dots_(dots), r_(r) {}

    // Sizes every block and the whole: ZK_OK, ZK_ERR_PARAM for TSPL fields
    // out of range, ZK_ERR_RESOURCE when a size leaves an int.
    int prepare()
    {
        const int w = dots_.width();
        row_bytes_ = packed_row_bytes(w);
        blocks_ = dots_.height() / kBlockRows + (dots_.height() % kBlockRows != 0 ? 1 : 0);
        int rows_bytes;
        switch (r_.layout) {
        case ZK_LAYOUT_BANDS: {
            int bands;
            if (!band_stream_size(w, dots_.height(), &bands, &total_)) return ZK_ERR_RESOURCE;
            // Every band has the same size; a block holds at most this many.
            if (!checked_mul(total_ / bands, kBlockRows / escpos::kBandDots, &block_max_)) return ZK_ERR_RESOURCE;
            return ZK_OK;
        }
        case ZK_LAYOUT_RASTER:
            if (!checked_mul(row_bytes_, kBlockRows, &rows_bytes)) return ZK_ERR_RESOURCE;
            block_max_ = rows_bytes + escpos::raster_image(0u, 0u).size();
            if (!checked_mul(row_bytes_, dots_.height(), &total_) ||
                !checked_add(total_, blocks_ * escpos::raster_image(0u, 0u).size(), &total_))
                return ZK_ERR_RESOURCE;
            return ZK_OK;
        default:
            if (!bitmap_fields_valid(r_.x, r_.y, row_bytes_, dots_.height(), r_.tspl_mode)) return ZK_ERR_PARAM;
            if (format_line(header_, TsplTemplate::bitmap_header,
                            {r_.x, r_.y, row_bytes_, dots_.height(), r_.tspl_mode}) != ZK_OK)
                return ZK_ERR_RESOURCE;
            if (!checked_mul(row_bytes_, kBlockRows, &rows_bytes) ||
                !checked_add(rows_bytes, header_.size(), &block_max_) ||
                !checked_mul(row_bytes_, dots_.height(), &total_) || !checked_add(total_, header_.size(), &total_))
                return ZK_ERR_RESOURCE;
            return ZK_OK;
        }
    }

    int blocks() const { return blocks_; }
    int block_max() const { return block_max_; }
    int total() const { return total_; }
    int rows_through(int block) const
    {
        const int end = (block + 1) * kBlockRows;
        return end < dots_.height() ? end : dots_.height();
    }

    // Makes the dots of block k and lays them out at `out`; gives the
    // position after it. Blocks come in order.
    uint8_t *encode(int k, uint8_t *out)
    {
        const int y0 = k * kBlockRows;
        const int rows = rows_through(k) - y0;
        const int w = dots_.width();
        const int threshold = dots_.threshold();
        const uint8_t *strip = dots_.strip(y0, rows);
        const std::size_t stride = static_cast<std::size_t>(w);
        switch (r_.layout) {
        case ZK_LAYOUT_BANDS:
            for (int b = y0 / escpos::kBandDots; b * escpos::kBandDots < y0 + rows; ++b) {
                const BandSpan span = band_span(dots_.height(), b);
                out = encode_band(strip, w, BandSpan{span.y0 - y0, span.rows}, threshold, out);
            }
            return out;
        case ZK_LAYOUT_RASTER:
            out = escpos::place(out, escpos::raster_image(static_cast<unsigned>(row_bytes_),
                                                          static_cast<unsigned>(rows)));
            for (int y = 0; y < rows; ++y, out += row_bytes_)
                pack_row(strip + static_cast<std::size_t>(y) * stride, w, threshold, out);
            return out;
        default:
            if (k == 0) out = escpos::place(out, header_.data(), static_cast<std::size_t>(header_.size()));
            encode_tspl_bitmap(strip, w, rows, threshold, out);
            return out + static_cast<std::size_t>(row_bytes_) * static_cast<std::size_t>(rows);
        }
    }

private:
    DotStrips &dots_;
    const Request &r_;
    TsplLine header_;
    int row_bytes_ = 0;
    int blocks_ = 0;
    int block_max_ = 0;
    int total_ = 0;
};

// Where the layout goes: a connection, block by block, or a command
// buffer, whole.
struct Destination {
    int handle;
    zk_command_buffer *buffer;
};

void report(const Request &r, int done, int total)
{
    if (r.progress) r.progress(r.progress_data, done, total);
}

int deliver(DotStrips &dots, const Request &r, Destination to)
{
    Layout layout(dots, r);
    const int rc = layout.prepare();
    if (rc != ZK_OK) return rc;
    if (to.buffer) {
        HeapBlock<uint8_t> stream = allocate_block<uint8_t>(static_cast<std::size_t>(layout.total()));
        if (!stream) return ZK_ERR_RESOURCE;
        uint8_t *out = stream.get();
        for (int k = 0; k < layout.blocks(); ++k) out = layout.encode(k, out);
        const int appended = zk_add_command_to_buffer(to.buffer, stream.get(), layout.total());
        if (appended != ZK_OK) return appended;
        report(r, dots.height(), dots.height());
        return ZK_OK;
    }
    HeapBlock<uint8_t> block = allocate_block<uint8_t>(static_cast<std::size_t>(layout.block_max()));
    if (!block) return ZK_ERR_RESOURCE;
    for (int k = 0; k < layout.blocks(); ++k) {
        const uint8_t *end = layout.encode(k, block.get());
        if (zk_write(to.handle, block.get(), static_cast<int>(end - block.get())) < 0) return ZK_ERR_WRITE;
        report(r, layout.rows_through(k), dots.height());
    }
    return ZK_OK;
}

int from_decoded(DecodedPicture &picture, const Request &r, Destination to)
{
    const PixelView view = picture.view();
    GreyRows source;
    source.picture = &view;
    DotStrips dots;
    const int rc = dots.start(source, view.width, view.height, r);
    if (rc != ZK_OK) return rc;
    return deliver(dots, r, to);
}

int from_file(const char *path, const zk_picture_options *options, Destination to)
{
    Request r;
    const int rc = read_options(options, &r);
    if (rc != ZK_OK) return rc;
    if (!path) return ZK_ERR_PARAM;
    DecodedPicture picture;
    if (!picture.decode_file(path)) return decode_failure_result(picture.error(), path);
    return from_decoded(picture, r, to);
}

int from_memory(const uint8_t *data, std::size_t size, const zk_picture_options *options, Destination to)
{
    Request r;
    const int rc = read_options(options, &r);
    if (rc != ZK_OK) return rc;
    if (!data || size == 0) return ZK_ERR_PARAM;
    DecodedPicture picture;
    if (!picture.decode_memory(data, size)) return decode_failure_result(picture.error());
    return from_decoded(picture, r, to);
}

int from_grey(const uint8_t *grey, int width, int height, int stride, const zk_picture_options *options,
              Destination to)
{
    Request r;
    const int rc = read_options(options, &r);
    if (rc != ZK_OK) return rc;
    if (!grey || width <= 0 || height <= 0 || stride < width || !within_picture_limits(width, height)) return ZK_ERR_PARAM;
    GreyRows source;
    source.plane = grey;
    source.stride = static_cast<std::size_t>(stride);
    DotStrips dots;
    const int started = dots.start(source, width, height, r);
    if (started != ZK_OK) return started;
    return deliver(dots, r, to);
}

} // namespace

extern "C" {

ZK_API void zk_picture_options_init(zk_picture_options *options)
{
    if (!options) return;
    *options = zk_picture_options{};
    options->struct_size = sizeof *options;
}

ZK_API int zk_print_picture_file(int handle, const char *image_path, const zk_picture_options *options)
{
    return from_file(image_path, options, Destination{handle, nullptr});
}

ZK_API int zk_print_picture_memory(int handle, const uint8_t *data, size_t size, const zk_picture_options *options)
{
    return from_memory(data, size, options, Destination{handle, nullptr});
}

ZK_API int zk_print_picture_grey(int handle, const uint8_t *grey, int width, int height, int stride,
                                 const zk_picture_options *options)
{
    return from_grey(grey, width, height, stride, options, Destination{handle, nullptr});
}

ZK_API int zk_cmd_picture_file(zk_command_buffer *buffer, const char *image_path, const zk_picture_options *options)
{
    if (!buffer) return ZK_ERR_PARAM;
    return from_file(image_path, options, Destination{0, buffer});
}

ZK_API int zk_cmd_picture_memory(zk_command_buffer *buffer, const uint8_t *data, size_t size,
                                 const zk_picture_options *options)
{
    if (!buffer) return ZK_ERR_PARAM;
    return from_memory(data, size, options, Destination{0, buffer});
}

ZK_API int zk_cmd_picture_grey(zk_command_buffer *buffer, const uint8_t *grey, int width, int height, int stride,
                               const zk_picture_options *options)
{
    if (!buffer) return ZK_ERR_PARAM;
    return from_grey(grey, width, height, stride, options, Destination{0, buffer});
}

} // extern "C"
