// The picture pipeline's own promises: every refused argument or option
// refuses with nothing sent or queued, the three sources give the same
// bytes, the band layout is the band printer's, raster and TSPL layouts
// hold the dots of the threshold rule, long pictures go in blocks, and the
// dithers stay in their dots on any plane (here also under the sanitizers).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "command_buffers.h"
#include "loopback_printer.h"
#include "picture_fixtures.h"
#include "stdout_capture.h"
#include "zekora.h"

using zktest::Bytes;
using zktest::LoopbackPrinter;
using zktest::UniqueCommandBuffer;

namespace {

// Starting from zk_picture_options_init gives the fields a test doesn't name their library
// defaults, and a struct_size the library accepts. Each test then changes only what it is about.
zk_picture_options options_with(int layout, int dither = ZK_DITHER_THRESHOLD)
{
    zk_picture_options o;
    zk_picture_options_init(&o);
    o.layout = layout;
    o.dither = dither;
    return o;
}

// A grey plane with a gradient, a disc and a little noise.
std::vector<uint8_t> test_plane(int w, int h, unsigned seed = 1)
{
    // The plane depends on nothing but w, h and seed, so two calls with the same arguments give
    // the same pixels and a failure can be repeated.
    std::vector<uint8_t> plane(static_cast<size_t>(w) * h);
    unsigned state = seed;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The unsigned state wraps around by definition. The noise below is taken from bit 16
            // up, because the low bits of such a generator repeat after very few steps.
            state = state * 1103515245u + 12345u;
            // Runs from 0 at the left edge to 255 at the right one. A plane one pixel wide divides
            // by 1 instead of 0.
            int v = (x * 255) / (w > 1 ? w - 1 : 1);
            // Inverts the gradient inside a disc of radius w / 3 around the centre, which gives
            // edges in both directions. For w = 16 the squared radius is 256 / 9 = 28; for w = 1
            // it is 0 and there is no disc.
            if ((x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < (w * w) / 9) v = 255 - v;
            // The remainder 0 to 16 less 8 is a noise of -8 to 8.
            v += static_cast<int>((state >> 16) % 17) - 8;
            // The noise can leave the byte range, so the value is clamped before the cast: -3
            // would otherwise wrap to 253 and put a white speck in a black area.
            plane[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
    return plane;
}

// Queues the picture into a new buffer of its own and returns what it holds, the reference the
// other paths are compared with. It runs o.progress too if that is set. The check is an EXPECT
// because ASSERT cannot be used in a function that returns a value.
Bytes queued(const uint8_t *grey, int w, int h, int stride, const zk_picture_options &o)
{
    UniqueCommandBuffer buffer(zk_create_command_buffer(0));
    EXPECT_EQ(zk_cmd_picture_grey(buffer.get(), grey, w, h, stride, &o), ZK_OK);
    return zktest::bytes_in(buffer.get());
}

// The dots of a run of GS v 0 blocks, one bool per dot, and the blocks' row
// counts.
std::vector<std::vector<bool>> raster_dots(const Bytes &data, int width, std::vector<int> *blocks)
{
    std::vector<std::vector<bool>> rows;
    const size_t row_bytes = static_cast<size_t>((width + 7) / 8);
    size_t pos = 0;
    // Goes on while a whole 8-byte block header is left; a shorter remainder ends the loop and is
    // caught by the position check at the end.
    while (pos + 8 <= data.size()) {
        EXPECT_EQ(Bytes(data.begin() + pos, data.begin() + pos + 4), (Bytes{0x1D, 0x76, 0x30, 0x00}));
        // The shift binds tighter than the OR, so this is low byte, then high byte. A width of 576
        // dots is 72 bytes, stored as 48 00.
        EXPECT_EQ(data[pos + 4] | data[pos + 5] << 8, static_cast<int>(row_bytes));
        const int n = data[pos + 6] | data[pos + 7] << 8;
        blocks->push_back(n);
        pos += 8;
        // Each row moves pos on by its full bytes, so after n rows it stands on the next block's
        // header.
        for (int r = 0; r < n; ++r, pos += row_bytes) {
            std::vector<bool> row(static_cast<size_t>(width));
            // The leftmost dot is bit 7: x = 9 is read from byte 1 with the mask 0x40. Padding
            // bits after the last dot are not looked at.
            for (int x = 0; x < width; ++x) row[x] = data[pos + x / 8] & (0x80 >> (x % 8));
            rows.push_back(row);
        }
    }
    // Fails if bytes are left over after the last block, or if a header announced more rows than
    // the data hold.
    EXPECT_EQ(pos, data.size());
    return rows;
}

} // namespace

// Every case goes through both destinations, the connection and the command buffer. One connection
// serves all of them, so a byte sent by any refused call shows up in the check at the end.
TEST(PicturePipeline, RefusedArgumentsSendAndQueueNothing)
{
    const std::vector<uint8_t> plane = test_plane(16, 8);
    // The defaults are a valid 16 x 8 call, so a case states only what it breaks. change is a
    // plain function pointer, which is why its lambdas capture nothing.
    struct Case {
        const char *what;
        void (*change)(zk_picture_options &);
        int width = 16;
        int height = 8;
        int stride = 16;
        bool null_grey = false;
    };
    // Each entry spoils one thing in an otherwise valid raster call. The TSPL fields are therefore
    // refused even though the layout in use is not TSPL. The pixel limit case has a permitted
    // width, 16384, and fails on its 16384 x 2049 = 33,570,816 pixels.
    const Case cases[] = {
        {"record size 0", [](zk_picture_options &o) { o.struct_size = 0; }},
        {"record one byte short of the first version",
         [](zk_picture_options &o) { o.struct_size = sizeof(zk_picture_options) - 1; }},
        {"dither -1", [](zk_picture_options &o) { o.dither = -1; }},
        {"dither 4", [](zk_picture_options &o) { o.dither = 4; }},
        {"threshold -1", [](zk_picture_options &o) { o.threshold = -1; }},
        {"threshold 256", [](zk_picture_options &o) { o.threshold = 256; }},
        {"width -1", [](zk_picture_options &o) { o.width = -1; }},
        {"width 16385", [](zk_picture_options &o) { o.width = 16385; }},
        {"layout 3", [](zk_picture_options &o) { o.layout = 3; }},
        {"TSPL x -1", [](zk_picture_options &o) { o.x = -1; }},
        {"TSPL y -1", [](zk_picture_options &o) { o.y = -1; }},
        {"TSPL mode 3", [](zk_picture_options &o) { o.tspl_mode = 3; }},
        {"stride below the width", [](zk_picture_options &) {}, 16, 8, 15},
        {"no width", [](zk_picture_options &) {}, 0, 8, 16},
        {"no rows", [](zk_picture_options &) {}, 16, 0, 16},
        {"wider than the limit", [](zk_picture_options &) {}, 16385, 1, 16385},
        {"more pixels than the limit", [](zk_picture_options &) {}, 16384, 2049, 16384},
        {"no grey plane", [](zk_picture_options &) {}, 16, 8, 16, true},
        // 16 x 8 fitted to 1 dot is 0.5 rows, rounded to 1; 16 x 1 to 7 dots
        // would be 0.44 rows: no row at all.
        {"scales to no row", [](zk_picture_options &o) { o.width = 7; }, 16, 1, 16},
    };
    LoopbackPrinter printer;
    const int h = zk_connect_net_printer("127.0.0.1", printer.port(), 1000);
    ASSERT_GT(h, 0);
    UniqueCommandBuffer buffer(zk_create_command_buffer(0));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so that one case's change cannot be the reason the next one is
        // refused.
        zk_picture_options o = options_with(ZK_LAYOUT_RASTER);
        c.change(o);
        const uint8_t *grey = c.null_grey ? nullptr : plane.data();
        // The picture functions read no further than the plane they are
        // given; these cases are all refused before any pixel is read.
        EXPECT_EQ(zk_print_picture_grey(h, grey, c.width, c.height, c.stride, &o), ZK_ERR_PARAM);
        EXPECT_EQ(zk_cmd_picture_grey(buffer.get(), grey, c.width, c.height, c.stride, &o), ZK_ERR_PARAM);
        // Checked after each case, because a refused picture must not leave even a header in the
        // buffer.
        EXPECT_EQ(buffer->length, 0);
    }
    // These options are valid, so each call that passes them below can only be refused for its
    // source or its destination.
    zk_picture_options o = options_with(ZK_LAYOUT_BANDS);
    EXPECT_EQ(zk_print_picture_grey(h, plane.data(), 16, 8, 16, nullptr), ZK_ERR_PARAM);
    EXPECT_EQ(zk_cmd_picture_grey(nullptr, plane.data(), 16, 8, 16, &o), ZK_ERR_PARAM);
    EXPECT_EQ(zk_print_picture_file(h, nullptr, &o), ZK_ERR_PARAM);
    EXPECT_EQ(zk_print_picture_memory(h, nullptr, 10, &o), ZK_ERR_PARAM);
    EXPECT_EQ(zk_print_picture_memory(h, plane.data(), 0, &o), ZK_ERR_PARAM);
    EXPECT_EQ(zk_cmd_picture_memory(buffer.get(), plane.data(), plane.size(), &o), ZK_ERR_PARAM); // not a picture
    EXPECT_EQ(zk_print_picture_file(h, "/nonexistent/picture.png", &o), ZK_ERR_PARAM);
    EXPECT_EQ(buffer->length, 0);
    // Closing first and waiting for the disconnect makes the received bytes final; an earlier look
    // could find nothing merely because the data were still on their way.
    EXPECT_TRUE(zk_close(h));
    ASSERT_TRUE(printer.wait_for_disconnect());
    EXPECT_TRUE(printer.received().empty());
    // A write that cannot happen is a write failure, after the checks.
    EXPECT_EQ(zk_print_picture_grey(12345, plane.data(), 16, 8, 16, &o), ZK_ERR_WRITE);
}

TEST(PicturePipeline, ALaterRecordIsTakenAndAStrideIsFollowed)
{
    // A caller built against a later header passes a larger record; the
    // fields this library knows are read from it.
    struct Later {
        // Has to stay the first member: the library gets a pointer to it and finds the larger
        // record's extra field behind the fields it knows.
        zk_picture_options known;
        int unknown_field;
    } later;
    zk_picture_options_init(&later.known);
    // Replaces the size set by the init call, so that the record announces unknown_field as well.
    later.known.struct_size = sizeof later;
    later.known.layout = ZK_LAYOUT_RASTER;
    later.unknown_field = 77;
    std::vector<uint8_t> wide(40 * 5, 0xEE); // rows of 40 bytes, 30 of them the picture's
    const std::vector<uint8_t> plane = test_plane(30, 5);
    // Leaves the last 10 bytes of each 40-byte row at 0xEE. If the stride were ignored, those
    // bytes would enter the picture and the two streams would differ.
    for (int y = 0; y < 5; ++y) std::memcpy(&wide[y * 40], &plane[y * 30], 30);
    EXPECT_EQ(queued(wide.data(), 30, 5, 40, later.known), queued(plane.data(), 30, 5, 30, later.known));
}

TEST(PicturePipeline, TheThreeSourcesAndTwoDestinationsGiveTheSameBytes)
{
    zktest::ScratchDir dir;
    // Neither side fits the layouts' units: 37 dots take 5 bytes with 3 padding bits, and 53 rows
    // are two bands of 24 and a short one of 5.
    const int w = 37, h = 53;
    const std::vector<uint8_t> plane = test_plane(w, h);
    // A one-channel picture keeps its grey values when decoded, so the file and memory sources
    // start from exactly the pixels in plane.
    const std::string path = zktest::write_grey_tga(dir.file("plane.tga"), w, h, [&](int x, int y) {
        return plane[static_cast<size_t>(y) * w + x];
    });
    Bytes file_bytes;
    {
        FILE *f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        // An int, since EOF must stay distinct from the byte 0xFF.
        int c;
        while ((c = std::fgetc(f)) != EOF) file_bytes.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    for (int layout : {ZK_LAYOUT_BANDS, ZK_LAYOUT_RASTER, ZK_LAYOUT_TSPL}) {
        for (int dither : {ZK_DITHER_THRESHOLD, ZK_DITHER_FLOYD_STEINBERG, ZK_DITHER_ATKINSON, ZK_DITHER_ORDERED}) {
            SCOPED_TRACE("layout " + std::to_string(layout) + ", dither " + std::to_string(dither));
            const zk_picture_options o = options_with(layout, dither);
            const Bytes from_grey = queued(plane.data(), w, h, w, o);
            // Without this, paths that all produced nothing would count as equal.
            ASSERT_FALSE(from_grey.empty());
            UniqueCommandBuffer b(zk_create_command_buffer(0));
            EXPECT_EQ(zk_cmd_picture_file(b.get(), path.c_str(), &o), ZK_OK);
            EXPECT_EQ(zktest::bytes_in(b.get()), from_grey);
            // Emptied so that the memory source's bytes are compared alone and not behind those of
            // the file source.
            zk_clear_command_buffer(b.get());
            EXPECT_EQ(zk_cmd_picture_memory(b.get(), file_bytes.data(), file_bytes.size(), &o), ZK_OK);
            EXPECT_EQ(zktest::bytes_in(b.get()), from_grey);

            LoopbackPrinter printer;
            const int handle = zk_connect_net_printer("127.0.0.1", printer.port(), 1000);
            ASSERT_GT(handle, 0);
            // Starts after the connection is made, so only output of the print call itself is
            // captured.
            zktest::StdoutCapture console;
            EXPECT_EQ(zk_print_picture_memory(handle, file_bytes.data(), file_bytes.size(), &o), ZK_OK);
            EXPECT_EQ(console.finish(), ""); // the pipeline prints nothing
            EXPECT_TRUE(zk_close(handle));
            ASSERT_TRUE(printer.wait_for_disconnect());
            EXPECT_EQ(printer.received(), from_grey);
        }
    }
}

TEST(PicturePipeline, BandsAreTheBandPrintersWithoutItsInitialise)
{
    zktest::ScratchDir dir;
    // The heights sit around the 24-row band: less than one band, exactly one, one row into the
    // second (25) and one row into the third (49).
    for (const auto &size : std::vector<std::pair<int, int>>{{1, 1}, {8, 24}, {13, 25}, {100, 49}}) {
        const int w = size.first, h = size.second;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const std::vector<uint8_t> plane = test_plane(w, h, 5);
        const std::string path = zktest::write_grey_tga(dir.file("p.tga"), w, h, [&](int x, int y) {
            return plane[static_cast<size_t>(y) * w + x];
        });
        for (int threshold : {1, 100, 128, 255}) {
            LoopbackPrinter printer;
            const int handle = zk_connect_net_printer("127.0.0.1", printer.port(), 1000);
            ASSERT_GT(handle, 0);
            {
                // Keeps the band printer's console output out of the test log; the block ends the
                // capture before the connection is closed.
                zktest::StdoutCapture quiet;
                ASSERT_EQ(zk_print_image_1b2a(handle, path.c_str(), threshold), ZK_OK);
            }
            EXPECT_TRUE(zk_close(handle));
            ASSERT_TRUE(printer.wait_for_disconnect());
            Bytes expected = printer.received();
            // The initialise command has to be there before it is cut off; otherwise the erase
            // would remove two bytes of the picture and hide a difference at the start.
            ASSERT_EQ(Bytes(expected.begin(), expected.begin() + 2), (Bytes{0x1B, 0x40}));
            expected.erase(expected.begin(), expected.begin() + 2);
            zk_picture_options o = options_with(ZK_LAYOUT_BANDS);
            o.threshold = threshold;
            EXPECT_EQ(queued(plane.data(), w, h, w, o), expected) << "threshold " << threshold;
        }
    }
}

TEST(PicturePipeline, RasterHoldsTheThresholdDotsInBoundedBlocks)
{
    const int w = 576, h = 20000;
    const std::vector<uint8_t> plane = test_plane(w, h, 9);
    zk_picture_options o = options_with(ZK_LAYOUT_RASTER);
    // The comparison at the end of this test uses the same 140 and must be changed along with it.
    o.threshold = 140;
    std::vector<int> blocks;
    const auto dots = raster_dots(queued(plane.data(), w, h, w, o), w, &blocks);
    // Fatal on failure, because the loops below index dots by every row up to h.
    ASSERT_EQ(static_cast<int>(dots.size()), h);
    // The division rounds up. With the 240-row blocks the later tests spell out, 20000 rows make
    // 84 blocks: 83 full ones and a last one of 80 rows.
    EXPECT_EQ(blocks.size(), static_cast<size_t>((h + ZK_RASTER_BLOCK_ROWS - 1) / ZK_RASTER_BLOCK_ROWS));
    // Writing k + 1 < size leaves out the last block, which may be short, and cannot wrap around
    // when there are no blocks.
    for (size_t k = 0; k + 1 < blocks.size(); ++k) EXPECT_EQ(blocks[k], ZK_RASTER_BLOCK_ROWS);
    // The differences are counted and checked once, since a check per dot would mean 11,520,000 of
    // them and a flood of messages on failure.
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) wrong += dots[y][x] != (plane[static_cast<size_t>(y) * w + x] < 140);
    EXPECT_EQ(wrong, 0);
}

TEST(PicturePipeline, AConnectionGetsOneWritePerBlockWithProgress)
{
    // 1000 rows are four blocks of 240 and a rest of 40. 240 is also ten bands of 24, so a block
    // never ends inside a band.
    const int w = 100, h = 1000;
    const std::vector<uint8_t> plane = test_plane(w, h, 3);
    struct Seen {
        std::vector<std::pair<int, int>> calls;
    } seen;
    for (int layout : {ZK_LAYOUT_BANDS, ZK_LAYOUT_RASTER, ZK_LAYOUT_TSPL}) {
        SCOPED_TRACE(layout);
        seen.calls.clear();
        zk_picture_options o = options_with(layout, ZK_DITHER_ORDERED);
        // The callback is a C function pointer and cannot capture; it reaches the record of calls
        // through progress_data.
        o.progress = [](void *data, int done, int total) {
            static_cast<Seen *>(data)->calls.emplace_back(done, total);
        };
        o.progress_data = &seen;
        LoopbackPrinter printer;
        const int handle = zk_connect_net_printer("127.0.0.1", printer.port(), 1000);
        ASSERT_GT(handle, 0);
        EXPECT_EQ(zk_print_picture_grey(handle, plane.data(), w, h, w, &o), ZK_OK);
        EXPECT_TRUE(zk_close(handle));
        // The first number is the running total of rows done, not the size of the block, and the
        // last report equals the picture's height.
        const std::vector<std::pair<int, int>> expected = {{240, 1000}, {480, 1000}, {720, 1000}, {960, 1000},
                                                           {1000, 1000}};
        EXPECT_EQ(seen.calls, expected);
        ASSERT_TRUE(printer.wait_for_disconnect());
        // Sending in blocks must not change the stream. This call to queued uses the same options
        // and so adds its own report to seen, which is why the list is cleared before the next
        // check.
        EXPECT_EQ(printer.received(), queued(plane.data(), w, h, w, o));
        seen.calls.clear();
        queued(plane.data(), w, h, w, o);
        // A command buffer gets the picture as a whole, so there is a single report at the end.
        EXPECT_EQ(seen.calls, (std::vector<std::pair<int, int>>{{1000, 1000}}));
    }
}

TEST(PicturePipeline, AScaledPictureGoesOutABlockAtATimeAsItsRowsAreRead)
{
    // A white 2000 x 2400 plane fitted to 576 dots (691 rows, three
    // blocks). When the first block has reached the printer, the caller
    // blackens the plane's lower half: had the picture been scaled whole
    // before the first write, nothing would change; scaled a block at a
    // time, the last block is read after the change and shows it.
    const int w = 2000, h = 2400;
    std::vector<uint8_t> plane(static_cast<size_t>(w) * h, 255);
    LoopbackPrinter printer;
    struct Watch {
        LoopbackPrinter *printer;
        std::vector<uint8_t> *plane;
        // Set by the callback and checked after the call, so a wait that timed out, or a callback
        // that never saw the first block, fails the test.
        bool first_block_arrived = false;
    } watch{&printer, &plane};
    zk_picture_options o = options_with(ZK_LAYOUT_RASTER);
    o.width = 576;
    o.progress = [](void *data, int done, int) {
        auto *watch = static_cast<Watch *>(data);
        // Acts on the report for the first 240 rows only; later reports leave the plane alone.
        if (done != ZK_RASTER_BLOCK_ROWS) return;
        // One block is its 8-byte header and 240 rows of 576 / 8 = 72 bytes, 17,288 bytes in all.
        // Waiting for them proves that the block was out before the plane changes.
        watch->first_block_arrived = watch->printer->wait_for_bytes(8 + 72 * ZK_RASTER_BLOCK_ROWS);
        // Blackens the source from row 1200 on. Scaled by 576 / 2000 that is about row 345, inside
        // the second block.
        std::fill(watch->plane->begin() + static_cast<std::ptrdiff_t>(watch->plane->size() / 2),
                  watch->plane->end(), 0);
    };
    o.progress_data = &watch;
    const int handle = zk_connect_net_printer("127.0.0.1", printer.port(), 1000);
    ASSERT_GT(handle, 0);
    ASSERT_EQ(zk_print_picture_grey(handle, plane.data(), w, h, w, &o), ZK_OK);
    EXPECT_TRUE(zk_close(handle));
    ASSERT_TRUE(printer.wait_for_disconnect());
    EXPECT_TRUE(watch.first_block_arrived);
    std::vector<int> blocks;
    const auto dots = raster_dots(printer.received(), 576, &blocks);
    // 2400 x 576 / 2000 = 691.2 rows, rounded to 691 = 240 + 240 + 211.
    EXPECT_EQ(blocks, (std::vector<int>{240, 240, 211}));
    // Row 240 opens the second block but comes from about source row 833, well above the blackened
    // half, so it is white whenever it is read. The rows around 345, where white meets black, are
    // not checked.
    for (int y : {0, 239, 240}) EXPECT_EQ(std::count(dots[y].begin(), dots[y].end(), true), 0) << y;
    // The third block, rows 480 to 690, comes from source rows of about 1667 and up, so each of
    // its 576 dots is set.
    for (int y : {480, 690}) EXPECT_EQ(std::count(dots[y].begin(), dots[y].end(), true), 576) << y;
}

TEST(PicturePipeline, APrinterThatGoesAwayEndsThePictureWithAWriteError)
{
    // Long enough to outlast what the socket queues after the reset.
    const int w = 576, h = 20000;
    const std::vector<uint8_t> plane = test_plane(w, h, 4);
    LoopbackPrinter printer;
    const int handle = zk_connect_net_printer("127.0.0.1", printer.port(), 1000);
    ASSERT_GT(handle, 0);
    // The reset needs a connection that the printer side has already taken, so the test waits for
    // it first.
    ASSERT_TRUE(printer.wait_for_connections(1, 1));
    printer.reset_connection();
    ASSERT_TRUE(printer.wait_for_disconnect());
    // Stays 0 if the very first block fails, which the check below accepts: how many blocks the
    // socket still takes after the reset is not fixed.
    int last_done = 0;
    zk_picture_options o = options_with(ZK_LAYOUT_RASTER);
    o.progress = [](void *data, int done, int) { *static_cast<int *>(data) = done; };
    o.progress_data = &last_done;
    EXPECT_EQ(zk_print_picture_grey(handle, plane.data(), w, h, w, &o), ZK_ERR_WRITE);
    EXPECT_LT(last_done, h); // the picture stopped at the failed block
    // A failed write leaves the handle open, and the caller still has to close it.
    EXPECT_TRUE(zk_close(handle));
}

TEST(PicturePipeline, TsplLayoutIsOneBitmapCommand)
{
    // Row 0 has dots at x = 0, 2, 4, 6 and 8. With 0 bits for dots, the first eight pixels pack to
    // 01010101 = 0x55, and x = 8 to a 0 followed by seven padding ones, 0x7F. Row 1 has only x = 8
    // dark, hence 0xFF 0x7F.
    const uint8_t plane[] = {0, 255, 0, 255, 0, 255, 0, 255, 0, // row 0: dots at even x
                             255, 255, 255, 255, 255, 255, 255, 255, 0};
    zk_picture_options o = options_with(ZK_LAYOUT_TSPL);
    o.x = 12;
    o.y = 34;
    o.tspl_mode = 2;
    const Bytes got = queued(plane, 9, 2, 9, o);
    // The fields are x, y, the width in bytes, the height in rows and the mode: 9 dots need 2
    // bytes.
    const std::string header = "BITMAP 12,34,2,2,2,";
    // Two rows of two bytes follow the header and nothing comes after them, not even a line end.
    ASSERT_EQ(got.size(), header.size() + 4);
    EXPECT_EQ(std::string(got.begin(), got.begin() + header.size()), header);
    // 0 bits are dots; padding bits are 1.
    EXPECT_EQ(Bytes(got.begin() + header.size(), got.end()), (Bytes{0x55, 0x7F, 0xFF, 0x7F}));
}

TEST(PicturePipeline, WidePicturesAreFittedNarrowOnesOnlyWhenAsked)
{
    struct Case {
        int w, h, target;
        bool scale_up;
        int fitted_w, fitted_h;
    };
    // The height follows the width's factor and is rounded to the nearest row. A picture narrower
    // than the target keeps its size unless scale_up is set, and a target of 0 asks for no
    // fitting, even with scale_up.
    const Case cases[] = {
        {2000, 700, 576, false, 576, 202}, // 201.6 rows
        {2000, 1, 576, true, 576, 0},      // 0.288 rows: refused (0 means refused below)
        {100, 30, 384, false, 100, 30},
        {100, 30, 384, true, 384, 115},    // 115.2 rows
        {576, 10, 576, true, 576, 10},
        {1, 1, 0, true, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + std::to_string(c.target));
        const std::vector<uint8_t> plane = test_plane(c.w, c.h);
        zk_picture_options o = options_with(ZK_LAYOUT_RASTER, ZK_DITHER_FLOYD_STEINBERG);
        o.width = c.target;
        o.scale_up = c.scale_up;
        UniqueCommandBuffer b(zk_create_command_buffer(0));
        const int rc = zk_cmd_picture_grey(b.get(), plane.data(), c.w, c.h, c.w, &o);
        if (c.fitted_h == 0) {
            EXPECT_EQ(rc, ZK_ERR_PARAM);
            continue;
        }
        ASSERT_EQ(rc, ZK_OK);
        std::vector<int> blocks;
        // Giving the fitted width here also checks it, in bytes, against every block header.
        const auto dots = raster_dots(zktest::bytes_in(b.get()), c.fitted_w, &blocks);
        EXPECT_EQ(static_cast<int>(dots.size()), c.fitted_h);
    }
}

TEST(PicturePipeline, ScaledPicturesStayWithinTheLimits)
{
    // 16 x 40000 scaled up to 16384 dots would be 40,960,000 rows.
    const std::vector<uint8_t> plane(16 * 40000, 128);
    // The source itself is a permitted 640,000 pixels; only the scaled size is too large. That is
    // why the result is ZK_ERR_RESOURCE and not the ZK_ERR_PARAM of a bad argument.
    zk_picture_options o = options_with(ZK_LAYOUT_RASTER);
    o.width = 16384;
    o.scale_up = 1;
    UniqueCommandBuffer b(zk_create_command_buffer(0));
    EXPECT_EQ(zk_cmd_picture_grey(b.get(), plane.data(), 16, 40000, 16, &o), ZK_ERR_RESOURCE);
    EXPECT_EQ(b->length, 0);
}

TEST(PicturePipeline, DithersGiveOnlyWhiteOrDotsAndKeepFlatPlanesFlat)
{
    // Black and white planes come through every dither unchanged, in odd
    // sizes too.
    for (int dither : {ZK_DITHER_FLOYD_STEINBERG, ZK_DITHER_ATKINSON, ZK_DITHER_ORDERED}) {
        for (uint8_t level : {uint8_t{0}, uint8_t{255}}) {
            // Widths below one byte and one dot past a byte boundary, where a dither passing error
            // to its neighbours meets the row's edges soonest.
            for (int w : {1, 7, 9, 33}) {
                const std::vector<uint8_t> plane(static_cast<size_t>(w) * 5, level);
                std::vector<int> blocks;
                const auto dots = raster_dots(queued(plane.data(), w, 5, w, options_with(ZK_LAYOUT_RASTER, dither)), w,
                                              &blocks);
                // Black and white are output levels already, so there is no error to pass on: a
                // single stray dot, or a missing one, is a fault in the dither.
                for (const auto &row : dots)
                    for (bool d : row) EXPECT_EQ(d, level == 0) << "dither " << dither << " width " << w;
            }
        }
    }
}
