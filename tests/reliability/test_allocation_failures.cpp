// Every allocation the library makes can fail. This program is linked with
// the library's own objects and with malloc, calloc, realloc, free and
// iconv_open wrapped (-Wl,--wrap=...), so each of those calls made by the
// library is an allocation point; iconv_open stands for the allocations the
// C library makes inside the GBK converter. For each representative call of
// every family, the sweep fails point 1, then point 2, and so on until the
// call runs through with no point left to fail. Each failure must give the
// call's specified result, leave a command buffer as specified, send nothing
// where nothing is to be sent, and leave no block behind (counted here, and
// by LeakSanitizer in the address-sanitizer build).
#include <iconv.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <vector>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <thread>

#include "loopback_printer.h"
#include "picture_fixtures.h"
#include "stdout_capture.h"
#include "zekora.h"

using zktest::Bytes;

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *block, size_t size);
void __real_free(void *block);
iconv_t __real_iconv_open(const char *to, const char *from);
}

namespace {

// ---------------------------------------------------------------------------
// The injector. Only the thread that arms it counts points and tracks
// blocks, so the loopback printer's own thread is left alone.

constexpr int kMaxTracked = 4096;

struct Injector {
    bool armed = false;     // counting points
    bool tracking = false;  // remembering the blocks handed out
    long fail_at = 0;       // the point to fail, from 1
    long points = 0;        // points passed since arming
    bool fired = false;     // the point to fail was reached
    void *live[kMaxTracked] = {};
    int live_count = 0;
    bool overflow = false;
};

thread_local Injector t_injector;

// True when this allocation point is the one to fail.
bool fail_this_point()
{
    Injector &in = t_injector;
    if (!in.armed) return false;
    if (++in.points != in.fail_at) return false;
    in.fired = true;
    return true;
}

void track(void *block)
{
    Injector &in = t_injector;
    if (!in.tracking || !block) return;
    if (in.live_count == kMaxTracked) {
        in.overflow = true;
        return;
    }
    in.live[in.live_count++] = block;
}

void untrack(void *block)
{
    Injector &in = t_injector;
    if (!in.tracking || !block) return;
    for (int i = 0; i < in.live_count; ++i) {
        if (in.live[i] == block) {
            in.live[i] = in.live[--in.live_count];
            return;
        }
    }
}

} // namespace

extern "C" {

void *__wrap_malloc(size_t size)
{
    if (fail_this_point()) {
        errno = ENOMEM;
        return nullptr;
    }
    void *block = __real_malloc(size);
    track(block);
    return block;
}

void *__wrap_calloc(size_t count, size_t size)
{
    if (fail_this_point()) {
        errno = ENOMEM;
        return nullptr;
    }
    void *block = __real_calloc(count, size);
    track(block);
    return block;
}

void *__wrap_realloc(void *block, size_t size)
{
    if (fail_this_point()) {
        errno = ENOMEM;
        return nullptr;
    }
    void *moved = __real_realloc(block, size);
    if (moved) {
        untrack(block);
        track(moved);
    }
    return moved;
}

void __wrap_free(void *block)
{
    untrack(block);
    __real_free(block);
}

iconv_t __wrap_iconv_open(const char *to, const char *from)
{
    if (fail_this_point()) {
        errno = ENOMEM;
        return reinterpret_cast<iconv_t>(-1);
    }
    return __real_iconv_open(to, from);
}

} // extern "C"

namespace {

// ---------------------------------------------------------------------------
// What the calls work on: a connection to a loopback printer that records
// what it receives, a command buffer, and small picture files.

constexpr int kNoAllocation = 1000; // result for calls that must allocate nothing

const Bytes kMarker = {0xFF, 0xFE, 0xFD, 0xFC, 0xFB};

class Bench {
public:
    Bench()
    {
        printer_.set_status_answer({0x00});
        handle_ = zk_connect_net_printer("127.0.0.1", printer_.port(), 2000);
        const int w = 30, h = 8;
        grey_tga_ = zktest::write_grey_tga(dir_.file("grey.tga"), w, h,
                                           [](int x, int y) { return (x * 37 + y * 91) % 256; });
        colour_bmp_ = dir_.write("colour.bmp", zktest::bmp24_bytes(w, h, [](int x, int y) {
            return zktest::Rgb{static_cast<uint8_t>(x * 8), static_cast<uint8_t>(y * 30), 40};
        }));
        zktest::BmpContent mono;
        mono.width = 20;
        mono.height = 3;
        mono.rows = Bytes(4 * 3, 0x5A);
        mono_bmp_ = dir_.write("mono.bmp", zktest::bmp_bytes(mono));
    }
    ~Bench()
    {
        if (handle_ > 0) zk_close(handle_);
    }

    int handle() const { return handle_; }
    uint16_t port() const { return printer_.port(); }
    const std::string &grey_tga() const { return grey_tga_; }
    const std::string &colour_bmp() const { return colour_bmp_; }
    const std::string &mono_bmp() const { return mono_bmp_; }

    // What reached the printer since the last call: a marker is written
    // after the call, and everything before it in the stream is the call's.
    Bytes sent_since_last()
    {
        if (zk_write(handle_, kMarker.data(), static_cast<int>(kMarker.size())) != static_cast<int>(kMarker.size()))
            return Bytes{'?'};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            const Bytes all = printer_.received();
            for (size_t at = seen_; at + kMarker.size() <= all.size(); ++at) {
                if (std::equal(kMarker.begin(), kMarker.end(), all.begin() + static_cast<std::ptrdiff_t>(at))) {
                    Bytes sent(all.begin() + static_cast<std::ptrdiff_t>(seen_),
                               all.begin() + static_cast<std::ptrdiff_t>(at));
                    seen_ = at + kMarker.size();
                    return sent;
                }
            }
            if (std::chrono::steady_clock::now() > deadline) return Bytes{'?'};
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    zktest::LoopbackPrinter printer_;
    zktest::ScratchDir dir_;
    int handle_ = -1;
    std::string grey_tga_, colour_bmp_, mono_bmp_;
    size_t seen_ = 0;
};

// After a failed point, what the command buffer must hold and what the
// printer must have received.
// unchanged_or_bitmap_header: the raw BITMAP header line may stay queued
// when the append of the bitmap bytes after it failed.
enum class BufferAfter { not_used, unchanged, unchanged_or_bitmap_header, emptied };
enum class SentAfter { anything, nothing };

struct SweepCase {
    const char *family;
    const char *name;
    // The call, on the bench and a buffer of capacity 4 holding "AB". Calls
    // that give a pointer map it to a result: ZK_OK for a block (released
    // inside the call), ZK_ERR_RESOURCE for null.
    std::function<int(Bench &, zk_command_buffer *, Bytes &)> call;
    int success;             // result when no point fails
    int failure;             // result when a point fails
    BufferAfter buffer;
    SentAfter sent;
};

std::ostream &operator<<(std::ostream &os, const SweepCase &c) { return os << c.name; }

int pointer_result(const void *block) { return block ? ZK_OK : ZK_ERR_RESOURCE; }

const char kChineseText[] = "中文打印测试";
// 600 bytes of bitmap as 1,200 hexadecimal digits: a line too long for the
// formatter's own area.
const std::string &long_hex_bitmap()
{
    static const std::string hex = [] {
        std::string text;
        for (int i = 0; i < 600; ++i) text += i % 3 ? "0F" : "A5";
        return text;
    }();
    return hex;
}

const SweepCase kSweepCases[] = {
    // Connections allocate nothing: a failed point here is a fault.
    {"connections", "ConnectWriteClose",
     [](Bench &b, zk_command_buffer *, Bytes &) {
         int h = zk_connect_net_printer("127.0.0.1", b.port(), 1000);
         const uint8_t bytes[] = {0x1B, 0x40};
         const int w = zk_write(h, bytes, 2);
         return h > 0 && w == 2 && zk_close(h) ? ZK_OK : ZK_ERR_PARAM;
     },
     ZK_OK, kNoAllocation, BufferAfter::not_used, SentAfter::anything},
    {"connections", "StatusQuery",
     [](Bench &b, zk_command_buffer *, Bytes &) {
         zk_printer_status status;
         return zk_get_printer_status(b.handle(), &status);
     },
     ZK_OK, kNoAllocation, BufferAfter::not_used, SentAfter::anything},

    // Command buffer and builders.
    {"command buffer", "CreateAndDestroy",
     [](Bench &, zk_command_buffer *, Bytes &) {
         zk_command_buffer *made = zk_create_command_buffer(64);
         const int result = pointer_result(made);
         zk_destroy_command_buffer(made);
         return result;
     },
     ZK_OK, ZK_ERR_RESOURCE, BufferAfter::not_used, SentAfter::nothing},
    {"command buffer", "AppendThatGrows",
     [](Bench &, zk_command_buffer *buffer, Bytes &) {
         const Bytes bytes(100, 0x33);
         return zk_add_command_to_buffer(buffer, bytes.data(), static_cast<int>(bytes.size()));
     },
     ZK_OK, ZK_ERR_RESOURCE, BufferAfter::unchanged, SentAfter::nothing},
    // The CR LF that no longer fits is left off; the job still goes and the
    // buffer is emptied.
    {"command buffer", "SendOfAFullBuffer",
     [](Bench &b, zk_command_buffer *buffer, Bytes &) {
         const uint8_t more[] = {'C', 'D'};
         zk_add_command_to_buffer(buffer, more, 2);
         return zk_send_command_buffer(b.handle(), buffer);
     },
     ZK_OK, ZK_OK, BufferAfter::emptied, SentAfter::anything},
    {"command buffer", "BuilderGbkText",
     [](Bench &, zk_command_buffer *buffer, Bytes &) { return zk_cmd_add_text_gbk(buffer, kChineseText); }, ZK_OK,
     ZK_ERR_RESOURCE, BufferAfter::unchanged, SentAfter::nothing},
    // Text, barcodes and symbols for a printer model: the model's page
    // tables, the two-byte mode's conversion and the gathered bytes all
    // allocate; a page table that could not be built is built by a later
    // text, never taken for a page that lacks the characters.
    {"printer models", "TextForTheChineseMarketModel",
     [](Bench &, zk_command_buffer *buffer, Bytes &) {
         const int rc = zk_cmd_set_model(buffer, "pos-8360");
         return rc != ZK_OK ? rc : zk_cmd_add_text(buffer, "Café Lumière 光咖啡 Grüße Привет Ωμέγα", ZK_TEXT_STRICT, nullptr);
     },
     ZK_OK, ZK_ERR_RESOURCE, BufferAfter::unchanged, SentAfter::nothing},
    {"printer models", "TextForTheUtf8Model",
     [](Bench &, zk_command_buffer *buffer, Bytes &) {
         const int rc = zk_cmd_set_model(buffer, "epson-tm-m30");
         return rc != ZK_OK ? rc : zk_cmd_add_text(buffer, "Café 光咖啡", ZK_TEXT_LOSSY, nullptr);
     },
     ZK_OK, ZK_ERR_RESOURCE, BufferAfter::unchanged, SentAfter::nothing},
    {"printer models", "TableRowWithBordersAndAnEllipsis",
     [](Bench &, zk_command_buffer *buffer, Bytes &) {
         const int rc = zk_cmd_set_model(buffer, "pos-8360");
         if (rc != ZK_OK) return rc;
         const zk_table_column columns[] = {{0, 2, ZK_ALIGN_LEFT, ZK_OVERFLOW_WRAP},
                                            {6, 0, ZK_ALIGN_RIGHT, ZK_OVERFLOW_ELLIPSIS}};
         const zk_table table = {32, 1, 1, 2, columns};
         const char *const cells[] = {"拿铁咖啡 Latte, Crème brûlée and more", "1234567.89"};
         return zk_cmd_table_row(buffer, &table, cells, nullptr, 2, ZK_TEXT_STRICT);
     },
     ZK_OK, ZK_ERR_RESOURCE, BufferAfter::unchanged, SentAfter::nothing},
    {"printer models", "Code128Barcode",
     [](Bench &, zk_command_buffer *buffer, Bytes &) { return zk_cmd_barcode(buffer, ZK_BARCODE_CODE128, "A1024-xyz"); },
     ZK_OK, ZK_ERR_RESOURCE, BufferAfter::unchanged, SentAfter::nothing},
    {"printer models", "WriteTextAtOnce",
     [](Bench &b, zk_command_buffer *, Bytes &) {
         const int rc = zk_set_model(b.handle(), "epson-tm-t20iii");
         return rc != ZK_OK ? rc : zk_write_text(b.handle(), "Crème brûlée, Zażółć", ZK_TEXT_STRICT, nullptr);
     },
     ZK_OK, ZK_ERR_RESOURCE, BufferAfter::not_used, SentAfter::nothing},
    {"command buffer", "BuilderQrCode",
     [](Bench &, zk_command_buffer *buffer, Bytes &) { return zk_cmd_print_qrcode(buffer, 0x31, 0x00, kChineseText); },
     ZK_OK, ZK_ERR_RESOURCE, BufferAfter::unchanged, SentAfter::nothing},
    {"command buffer", "BuilderCut",
     [](Bench &, zk_command_buffer *buffer, Bytes &) {
         zk_cmd_init(buffer); // fills the buffer: the cut must grow it
         return zk_cmd_cut_paper(buffer, 0);
     },
     ZK_OK, ZK_ERR_RESOURCE, BufferAfter::not_used, SentAfter::nothing},

    // Direct ESC/POS.
    {"direct ESC/POS", "PrintTextGbk", [](Bench &b, zk_command_buffer *, Bytes &) { return zk_print_text_gbk(b.handle(), kChineseText); },
     ZK_OK, ZK_ERR_RESOURCE, BufferAfter::not_used, SentAfter::nothing},
    {"direct ESC/POS", "PrintQrCode",
     [](Bench &b, zk_command_buffer *, Bytes &) { return zk_print_qrcode(b.handle(), 0, 1, 4, kChineseText); }, ZK_OK,
     ZK_ERR_RESOURCE, BufferAfter::not_used, SentAfter::nothing},
    {"direct ESC/POS", "PrintBarcode",
     [](Bench &b, zk_command_buffer *, Bytes &) { return zk_print_barcode(b.handle(), 73, 80, 2, 2, "{BZK-2026"); }, ZK_OK,
     ZK_ERR_RESOURCE, BufferAfter::not_used, SentAfter::nothing},

    // Pictures.
    {"pictures", "BandsFromTga",
     [](Bench &b, zk_command_buffer *, Bytes &) { return zk_print_image_1b2a(b.handle(), b.grey_tga().c_str(), 128); }, ZK_OK,
     ZK_ERR_RESOURCE, BufferAfter::not_used, SentAfter::anything},
    {"pictures", "RowBatchesFromBmp",
     [](Bench &b, zk_command_buffer *, Bytes &) { return zk_print_image_universal(b.handle(), b.colour_bmp().c_str(), 128); },
     ZK_OK, ZK_ERR_RESOURCE, BufferAfter::not_used, SentAfter::anything},
    {"pictures", "MonochromeBmp",
     [](Bench &b, zk_command_buffer *, Bytes &) { return zk_print_image(b.handle(), b.mono_bmp().c_str(), 0); }, ZK_OK,
     ZK_ERR_RESOURCE, BufferAfter::not_used, SentAfter::nothing},
    {"pictures", "TsplBitmapBinary",
     [](Bench &b, zk_command_buffer *, Bytes &output) {
         int width_bytes = 0, height = 0, length = 0;
         uint8_t *bitmap =
             zk_convert_image_to_tspl_bitmap_binary(b.grey_tga().c_str(), 128, &width_bytes, &height, &length);
         if (bitmap) output.assign(bitmap, bitmap + length);
         const int result = pointer_result(bitmap);
         std::free(bitmap);
         return result;
     },
     ZK_OK, ZK_ERR_RESOURCE, BufferAfter::not_used, SentAfter::nothing},
    {"pictures", "TsplBitmapText",
     [](Bench &b, zk_command_buffer *, Bytes &output) {
         int width_bytes = 0, height = 0;
         char *text = zk_convert_image_to_tspl_bitmap(b.colour_bmp().c_str(), 128, &width_bytes, &height);
         if (text) output.assign(text, text + std::strlen(text));
         const int result = pointer_result(text);
         std::free(text);
         return result;
     },
     ZK_OK, ZK_ERR_RESOURCE, BufferAfter::not_used, SentAfter::nothing},

    // TSPL.
    {"TSPL", "DrawTextGbk",
     [](Bench &b, zk_command_buffer *, Bytes &) { return zk_tspl_draw_text(b.handle(), 10, 20, "TSS24.BF2", 0, 1, 1, kChineseText); },
     ZK_OK, ZK_ERR_RESOURCE, BufferAfter::not_used, SentAfter::nothing},
    {"TSPL", "DrawHexBitmap",
     [](Bench &b, zk_command_buffer *, Bytes &) {
         return zk_tspl_draw_bitmap(b.handle(), 0, 0, 20, 30, 0, long_hex_bitmap().c_str());
     },
     ZK_OK,
     ZK_ERR_RESOURCE, BufferAfter::not_used, SentAfter::nothing},
    {"TSPL", "BufferedTextGbk",
     [](Bench &, zk_command_buffer *buffer, Bytes &) {
         return zk_cmd_tspl_draw_text(buffer, 10, 20, "TSS24.BF2", 0, 1, 1, kChineseText);
     },
     ZK_OK, ZK_ERR_RESOURCE, BufferAfter::unchanged, SentAfter::nothing},
    {"TSPL", "BufferedHexBitmap",
     [](Bench &, zk_command_buffer *buffer, Bytes &) {
         return zk_cmd_tspl_draw_bitmap(buffer, 0, 0, 20, 30, 0, long_hex_bitmap().c_str());
     },
     ZK_OK, ZK_ERR_RESOURCE, BufferAfter::unchanged, SentAfter::nothing},
    {"TSPL", "PictureOnALabel",
     [](Bench &b, zk_command_buffer *, Bytes &) {
         return zk_tspl_print_image_bitmap(b.handle(), b.grey_tga().c_str(), 0, 0, 128, 0);
     },
     ZK_OK, ZK_ERR_RESOURCE, BufferAfter::not_used, SentAfter::nothing},
    {"TSPL", "BufferedPictureOnALabel",
     [](Bench &b, zk_command_buffer *buffer, Bytes &) {
         return zk_cmd_tspl_print_image_bitmap(buffer, b.colour_bmp().c_str(), 0, 0, 128, 0);
     },
     ZK_OK, ZK_ERR_RESOURCE, BufferAfter::unchanged_or_bitmap_header, SentAfter::nothing},
};

// A fresh buffer of capacity 4 holding "AB", made without counting.
zk_command_buffer *make_buffer()
{
    zk_command_buffer *buffer = zk_create_command_buffer(4);
    const uint8_t ab[] = {'A', 'B'};
    zk_add_command_to_buffer(buffer, ab, 2);
    return buffer;
}

Bytes queued(const zk_command_buffer *buffer) { return Bytes(buffer->data, buffer->data + buffer->length); }

// What one run of a call gave and left.
struct PointResult {
    int result = 0;
    bool fired = false;  // the point to fail was reached
    long points = 0;     // allocation points the call passed
    Bytes before;        // the buffer before the call
    Bytes buffer;        // the buffer after it
    Bytes sent;          // what the printer received
    Bytes output;        // a converter's block
};

// Runs the call with point `fail_at` failing (0: none) and checks that it
// leaves no block behind once its buffer is destroyed.
PointResult run_point_on_this_thread(const SweepCase &c, Bench &bench, long fail_at)
{
    PointResult point;
    zk_command_buffer *buffer = make_buffer();
    point.before = queued(buffer);

    Injector &in = t_injector;
    in.fail_at = fail_at;
    in.points = 0;
    in.fired = false;
    in.live_count = 0;
    in.overflow = false;
    in.tracking = true;
    {
        zktest::StdoutCapture progress; // the picture printers report as they go
        in.armed = true;
        point.result = c.call(bench, buffer, point.output);
        in.armed = false;
    }
    point.fired = in.fired;
    point.points = in.points;
    point.buffer = queued(buffer);
    zk_destroy_command_buffer(buffer);
    in.tracking = false;
    EXPECT_FALSE(in.overflow);
    EXPECT_EQ(in.live_count, 0) << "blocks left behind";
    point.sent = bench.sent_since_last();
    return point;
}

// The same on a thread of its own. The GBK step keeps one converter per
// thread, so only a thread that has not converted yet opens one, which is
// an allocation point of its own.
PointResult run_point(const SweepCase &c, Bench &bench, long fail_at)
{
    PointResult point;
    std::thread([&] { point = run_point_on_this_thread(c, bench, fail_at); }).join();
    return point;
}

// A failed point gives the specified failure, or, where the code could do
// without the block (the decoder tries formats in turn), exactly what the
// call gives with nothing failing.
void check_failed_point(const SweepCase &c, const PointResult &clean, const PointResult &point)
{
    if (point.result == c.success && point.result != c.failure) {
        EXPECT_EQ(point.sent, clean.sent) << "success with other bytes sent";
        EXPECT_EQ(point.buffer, clean.buffer) << "success with another buffer";
        EXPECT_EQ(point.output, clean.output) << "success with another result";
        return;
    }
    EXPECT_EQ(point.result, c.failure);
    switch (c.buffer) {
    case BufferAfter::not_used: break;
    case BufferAfter::unchanged: EXPECT_EQ(point.buffer, point.before) << "buffer changed"; break;
    case BufferAfter::unchanged_or_bitmap_header: {
        const std::string added(point.buffer.begin() + static_cast<std::ptrdiff_t>(
                                    std::min(point.before.size(), point.buffer.size())),
                                point.buffer.end());
        EXPECT_TRUE(std::equal(point.before.begin(), point.before.end(), point.buffer.begin()));
        EXPECT_TRUE(added.empty() || (added.rfind("BITMAP ", 0) == 0 && added.back() == ','))
            << "queued: " << added;
        break;
    }
    case BufferAfter::emptied: EXPECT_TRUE(point.buffer.empty()) << "buffer not emptied"; break;
    }
    if (c.sent == SentAfter::nothing) {
        EXPECT_TRUE(point.sent.empty()) << "sent " << point.sent.size() << " bytes";
    }
}

// Points swept per family, reported at the end of the program.
std::map<std::string, long> g_points_swept;

class AllocationSweep : public ::testing::TestWithParam<SweepCase> {
protected:
    static void SetUpTestSuite() { bench_ = new Bench; }
    static void TearDownTestSuite()
    {
        delete bench_;
        bench_ = nullptr;
        long total = 0;
        for (const auto &family : g_points_swept) {
            std::printf("allocation points swept, %s: %ld\n", family.first.c_str(), family.second);
            total += family.second;
        }
        std::printf("allocation points swept in all: %ld\n", total);
    }
    static Bench *bench_;
};

Bench *AllocationSweep::bench_ = nullptr;

} // namespace

TEST_P(AllocationSweep, EachFailedAllocationGivesTheSpecifiedResult)
{
    const SweepCase &c = GetParam();
    ASSERT_GT(bench_->handle(), 0);
    // The call as it runs with nothing failing.
    const PointResult clean = run_point(c, *bench_, 0);
    ASSERT_EQ(clean.result, c.success);
    if (c.failure == kNoAllocation) {
        EXPECT_EQ(clean.points, 0) << "allocates although it should not";
    } else {
        EXPECT_GT(clean.points, 0) << "no allocation point to sweep";
    }

    long swept = 0;
    for (long n = 1;; ++n) {
        SCOPED_TRACE("allocation point " + std::to_string(n));
        const PointResult point = run_point(c, *bench_, n);
        if (!point.fired) {
            EXPECT_EQ(point.result, c.success);
            break;
        }
        ++swept;
        check_failed_point(c, clean, point);
        ASSERT_LT(n, 10000) << "the sweep does not end";
        if (::testing::Test::HasFailure()) break;
    }
    g_points_swept[c.family] += swept;
}

INSTANTIATE_TEST_SUITE_P(Calls, AllocationSweep, ::testing::ValuesIn(kSweepCases),
                         [](const ::testing::TestParamInfo<SweepCase> &info) { return std::string(info.param.name); });

namespace {

// Every format and variant the decoder reads (tests/reliability/pictures),
// through the three picture printers and the picture pipeline from memory:
// wherever in the decoder an allocation fails, the call gives
// ZK_ERR_RESOURCE, never the undecodable file's ZK_ERR_PARAM.
std::vector<SweepCase> picture_format_cases()
{
    static std::deque<std::string> names;
    static std::deque<Bytes> files;
    std::vector<SweepCase> cases;
    const char *source = std::getenv("ZEKORA_SOURCE_DIR");
    const std::string dir = std::string(source ? source : ".") + "/tests/reliability/pictures/";
    const char *pictures[][2] = {{"plain.png", "PngPlain"},         {"interlaced.png", "PngInterlaced"},
                                 {"chunks.png", "PngSeveralIdat"},  {"baseline.jpg", "JpegBaseline"},
                                 {"progressive.jpg", "JpegProgressive"}, {"still.gif", "Gif"},
                                 {"colour.bmp", "Bmp"},             {"colour.tga", "Tga"},
                                 {"grey.pgm", "Pgm"},               {"colour.ppm", "Ppm"}};
    for (const auto &picture : pictures) {
        const std::string path = dir + picture[0];
        std::ifstream in(path, std::ios::binary);
        files.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const Bytes *bytes = &files.back();
        const std::string stem = picture[1];
        names.push_back(stem + "Bands");
        cases.push_back({"picture formats", names.back().c_str(),
                         [path](Bench &b, zk_command_buffer *, Bytes &) {
                             return zk_print_image_1b2a(b.handle(), path.c_str(), 128);
                         },
                         ZK_OK, ZK_ERR_RESOURCE, BufferAfter::not_used, SentAfter::anything});
        names.push_back(stem + "Rows");
        cases.push_back({"picture formats", names.back().c_str(),
                         [path](Bench &b, zk_command_buffer *, Bytes &) {
                             return zk_print_image_universal(b.handle(), path.c_str(), 128);
                         },
                         ZK_OK, ZK_ERR_RESOURCE, BufferAfter::not_used, SentAfter::anything});
        names.push_back(stem + "Simple");
        cases.push_back({"picture formats", names.back().c_str(),
                         [path](Bench &b, zk_command_buffer *, Bytes &) {
                             return zk_print_image_simple(b.handle(), path.c_str());
                         },
                         ZK_OK, ZK_ERR_RESOURCE, BufferAfter::not_used, SentAfter::anything});
        names.push_back(stem + "PipelineFromMemory");
        cases.push_back({"picture formats", names.back().c_str(),
                         [bytes](Bench &, zk_command_buffer *buffer, Bytes &) {
                             zk_picture_options o;
                             zk_picture_options_init(&o);
                             o.dither = ZK_DITHER_FLOYD_STEINBERG;
                             o.width = 16; // scaled down
                             o.layout = ZK_LAYOUT_RASTER;
                             return zk_cmd_picture_memory(buffer, bytes->data(), bytes->size(), &o);
                         },
                         ZK_OK, ZK_ERR_RESOURCE, BufferAfter::unchanged, SentAfter::nothing});
    }
    return cases;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(PictureFormats, AllocationSweep, ::testing::ValuesIn(picture_format_cases()),
                         [](const ::testing::TestParamInfo<SweepCase> &info) { return std::string(info.param.name); });
