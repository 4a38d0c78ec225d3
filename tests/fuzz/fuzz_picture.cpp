// Picture files from memory through the picture core: every format the
// decoder reads, and the formats it refuses by name. A decoded picture must
// lie within the picture limits with 1 to 4 channels, and go through the
// grey plane and all four layouts (bands, row records, TSPL bitmap and its
// hexadecimal text) inside the sizes the size functions give; a refusal
// must say why. The same bytes then go through the public picture
// pipeline (the memory source) into a command buffer, with a reduction,
// layout and target width taken from the input's last bytes: it must give
// a result code and leave the buffer whole either way.
#include <cstring>

#include "common/heap_block.h"
#include "fuzz_support.h"
#include "picture/picture_core.h"
#include "zekora.h"

namespace {

// Above this many pixels (which small inputs reach only with blank
// pictures) the layouts are left out, to keep the runs fast; the decoder
// has written every pixel by then.
constexpr long long kLayoutPixels = 1 << 20;

void lay_out(const zekora::PixelView &view, int threshold)
{
    zekora::HeapBlock<uint8_t> plane = zekora::make_grey_plane(view);
    fuzz::require(plane != nullptr, "a grey plane");

    int bands = 0, stream = 0;
    fuzz::require(zekora::band_stream_size(view.width, view.height, &bands, &stream), "a band stream size");
    zekora::HeapBlock<uint8_t> out = zekora::allocate_block<uint8_t>(static_cast<std::size_t>(stream));
    zekora::encode_band_stream(plane.get(), view.width, view.height, threshold, out.get());

    int row_bytes = 0, record = 0, batch = 0;
    fuzz::require(zekora::row_batch_size(view.width, &row_bytes, &record, &batch), "a row batch size");
    const int rows = view.height < zekora::kBatchRows ? view.height : zekora::kBatchRows;
    zekora::HeapBlock<uint8_t> records = zekora::allocate_block<uint8_t>(static_cast<std::size_t>(batch));
    zekora::HeapBlock<uint8_t> grey = zekora::allocate_block<uint8_t>(static_cast<std::size_t>(view.width));
    const int written = zekora::encode_row_records(view, view.height - rows, rows, threshold, grey.get(), records.get());
    fuzz::require(written == rows * record, "row records of the promised size");

    int width_bytes = 0, bitmap_size = 0, text_size = 0;
    fuzz::require(zekora::tspl_bitmap_size(view.width, view.height, &width_bytes, &bitmap_size), "a bitmap size");
    zekora::HeapBlock<uint8_t> bitmap = zekora::allocate_block<uint8_t>(static_cast<std::size_t>(bitmap_size));
    zekora::encode_tspl_bitmap(plane.get(), view.width, view.height, threshold, bitmap.get());
    fuzz::require(zekora::hex_text_size(bitmap_size, &text_size), "a text size");
    zekora::HeapBlock<char> text = zekora::allocate_block<char>(static_cast<std::size_t>(text_size));
    zekora::encode_hex_text(bitmap.get(), bitmap_size, text.get());
    fuzz::require(std::strlen(text.get()) == static_cast<std::size_t>(bitmap_size) * 2, "two digits a byte");
}

// The pipeline from memory: options from the last three bytes.
void through_pipeline(const uint8_t *data, size_t size, bool decodable)
{
    const uint8_t a = size > 0 ? data[size - 1] : 0;
    const uint8_t b = size > 1 ? data[size - 2] : 0;
    zk_picture_options o;
    zk_picture_options_init(&o);
    o.dither = a & 3;
    o.layout = (a >> 2) % 3;
    o.scale_up = (a >> 4) & 1;
    o.threshold = b;
    o.width = size > 2 ? data[size - 3] * 3 : 0;
    zk_command_buffer *buffer = zk_create_command_buffer(0);
    fuzz::require(buffer != nullptr, "a command buffer");
    const int rc = zk_cmd_picture_memory(buffer, data, size, &o);
    fuzz::require(rc == ZK_OK || rc == ZK_ERR_PARAM || rc == ZK_ERR_RESOURCE, "a picture result code");
    fuzz::require(rc == ZK_OK ? buffer->length > 0 : buffer->length == 0, "whole or nothing queued");
    fuzz::require(decodable || rc != ZK_OK, "an undecodable picture is refused");
    zk_destroy_command_buffer(buffer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    zekora::DecodedPicture picture;
    if (!picture.decode_memory(data, size)) {
        const char *reason = picture.error().reason;
        fuzz::require(reason && reason[0] != '\0', "a refused picture has a reason");
        through_pipeline(data, size, false);
        return 0;
    }
    const zekora::PixelView view = picture.view();
    fuzz::require(view.pixels != nullptr, "pixels");
    fuzz::require(view.width >= 1 && view.width <= zekora::kMaxPictureWidth, "width within the limit");
    fuzz::require(view.height >= 1 && view.height <= zekora::kMaxPictureHeight, "height within the limit");
    fuzz::require(static_cast<long long>(view.width) * view.height <= zekora::kMaxPicturePixels,
                  "pixel count within the limit");
    fuzz::require(view.channels >= 1 && view.channels <= 4, "1 to 4 channels");
    if (static_cast<long long>(view.width) * view.height <= kLayoutPixels) {
        lay_out(view, size > 0 ? data[size - 1] + 1 : 128);
        picture.release();
        through_pipeline(data, size, true);
    }
    return 0;
}
