// The picture core called directly, with no connection: grey values against
// a computation written out here from the rule (not the library's), for
// every RGB triple; decoding from memory and from a path; and the layouts
// into caller-provided bytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "picture/picture_core.h"

using namespace zekora;

namespace {

using Bytes = std::vector<uint8_t>;

// The rule, one pixel at a time, in single precision: t = R * 0.299f, then
// t + G * 0.587f, then B * 0.114f + t, truncated toward zero and clamped.
// (This file is compiled without contraction into fused multiply-adds.)
int reference_luminance(int r, int g, int b)
{
    volatile float t = static_cast<float>(r) * 0.299f;
    volatile float green = static_cast<float>(g) * 0.587f;
    t = t + green;
    volatile float blue = static_cast<float>(b) * 0.114f;
    t = blue + t;
    const int grey = static_cast<int>(t);
    return grey < 0 ? 0 : grey > 255 ? 255 : grey;
}

Bytes grey_of(const Bytes &pixels, int width, int channels)
{
    Bytes out(static_cast<size_t>(width));
    grey_row(PixelView{pixels.data(), width, 1, channels}, 0, out.data());
    return out;
}

// An uncompressed, top-first TGA of one row.
Bytes tga_row(int channels, const Bytes &pixels)
{
    const int w = static_cast<int>(pixels.size()) / channels;
    const bool grey = channels <= 2;
    Bytes out = {0, 0, static_cast<uint8_t>(grey ? 3 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0,
                 static_cast<uint8_t>(w & 0xFF), static_cast<uint8_t>(w >> 8), 1, 0,
                 static_cast<uint8_t>(8 * channels), static_cast<uint8_t>(0x20 | (channels % 2 == 0 ? 8 : 0))};
    for (int x = 0; x < w; ++x) {
        const uint8_t *p = &pixels[static_cast<size_t>(x * channels)];
        if (channels >= 3) {
            out.insert(out.end(), {p[2], p[1], p[0]}); // TGA stores B G R
            if (channels == 4) out.push_back(p[3]);
        } else {
            out.insert(out.end(), p, p + channels);
        }
    }
    return out;
}

class TempFile {
public:
    explicit TempFile(const Bytes &bytes)
    {
        char name[] = "/tmp/zekora-core-XXXXXX";
        const int fd = mkstemp(name);
        path_ = name;
        if (fd >= 0) {
            if (!bytes.empty()) {
                EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            }
            close(fd);
        }
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const char *path() const { return path_.c_str(); }

private:
    std::string path_;
};

} // namespace

// Every one of the 2^24 RGB triples, a row of all (G, B) pairs per R.
TEST(GreyValue, EveryRgbTripleMatchesTheSinglePrecisionRule)
{
    Bytes pixels(3 * 65536);
    Bytes grey(65536);
    long mismatches = 0;
    for (int r = 0; r < 256; ++r) {
        for (int gb = 0; gb < 65536; ++gb) {
            pixels[3 * gb] = static_cast<uint8_t>(r);
            pixels[3 * gb + 1] = static_cast<uint8_t>(gb >> 8);
            pixels[3 * gb + 2] = static_cast<uint8_t>(gb & 0xFF);
        }
        grey_row(PixelView{pixels.data(), 65536, 1, 3}, 0, grey.data());
        for (int gb = 0; gb < 65536; ++gb) {
            const int expected = reference_luminance(r, gb >> 8, gb & 0xFF);
            if (grey[gb] != expected && mismatches++ < 5)
                ADD_FAILURE() << "RGB " << r << "," << (gb >> 8) << "," << (gb & 0xFF) << ": " << int(grey[gb])
                              << " instead of " << expected;
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Values from the rule's own examples.
    EXPECT_EQ(grey_of({255, 0, 0, 0, 255, 0, 0, 0, 255, 200, 150, 100, 37, 37, 37}, 5, 3),
              (Bytes{76, 149, 29, 159, 36}));
}

// Alpha below 128 is white whatever the colour; from 128 on the colour (or
// grey) decides. Other channel counts give white; one channel is as stored.
TEST(GreyValue, AlphaGreyAndOtherChannelCounts)
{
    Bytes grey_alpha, rgba;
    std::vector<int> expected_ga, expected_rgba;
    for (int a = 0; a < 256; ++a) {
        for (int v = 0; v < 256; v += 5) {
            grey_alpha.insert(grey_alpha.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(a)});
            expected_ga.push_back(a < 128 ? 255 : v);
            const uint8_t r = static_cast<uint8_t>(v), g = static_cast<uint8_t>(255 - v),
                          b = static_cast<uint8_t>(v * 7);
            rgba.insert(rgba.end(), {r, g, b, static_cast<uint8_t>(a)});
            expected_rgba.push_back(a < 128 ? 255 : reference_luminance(r, g, b));
        }
    }
    const Bytes ga = grey_of(grey_alpha, static_cast<int>(expected_ga.size()), 2);
    const Bytes c4 = grey_of(rgba, static_cast<int>(expected_rgba.size()), 4);
    EXPECT_EQ(std::vector<int>(ga.begin(), ga.end()), expected_ga);
    EXPECT_EQ(std::vector<int>(c4.begin(), c4.end()), expected_rgba);

    Bytes all(256);
    for (int v = 0; v < 256; ++v) all[v] = static_cast<uint8_t>(v);
    EXPECT_EQ(grey_of(all, 256, 1), all);
    EXPECT_EQ(grey_of(Bytes(10, 0), 2, 5), Bytes(2, 255));
}

// A path is read once and decoded from memory: both give the same pixels,
// and a file that cannot be read is told apart in the decoder's own words.
TEST(Decoding, FromMemoryAndFromPath)
{
    const Bytes pixels = {10, 20, 30, 200, 0, 0, 0, 255, 255, 255, 255, 90};
    const Bytes file = tga_row(4, pixels);
    DecodedPicture from_memory, from_path;
    ASSERT_TRUE(from_memory.decode_memory(file.data(), file.size()));
    TempFile tmp(file);
    ASSERT_TRUE(from_path.decode_file(tmp.path()));
    for (const DecodedPicture *p : {&from_memory, &from_path}) {
        EXPECT_EQ(p->width(), 3);
        EXPECT_EQ(p->height(), 1);
        EXPECT_EQ(p->channels(), 4);
        const PixelView v = p->view();
        EXPECT_EQ(Bytes(v.pixels, v.pixels + 12), pixels);
    }

    struct Case {
        const char *name;
        Bytes contents;
        bool exists;
        const char *reason;
    };
    const Case cases[] = {
        {"missing", {}, false, "can't fopen"},
        {"empty", {}, true, "empty file"},
        {"not a picture", Bytes(64, 0x5A), true, "unknown image type"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFile f(c.contents);
        const std::string path = c.exists ? f.path() : std::string(f.path()) + ".missing";
        DecodedPicture picture;
        EXPECT_FALSE(picture.decode_file(path.c_str()));
        EXPECT_STREQ(picture.error().reason, c.reason);
        EXPECT_EQ(picture.error().kind, DecodeFailure::undecodable);
        EXPECT_EQ(picture.view().pixels, nullptr);
    }

    // A directory opens but cannot be read.
    char dir[] = "/tmp/zekora-dir-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    DecodedPicture picture;
    EXPECT_FALSE(picture.decode_file(dir));
    EXPECT_STREQ(picture.error().reason, "can't read");
    EXPECT_EQ(picture.error().kind, DecodeFailure::undecodable);
    rmdir(dir);
}

// Files of a megabyte and more are read into pages of their own, smaller
// ones and pipes into the heap: every way gives the file's own pixels.
TEST(Decoding, LargeFilesAndPipesGiveTheSamePixels)
{
    // A binary PGM whose grey values are known byte by byte.
    const auto pgm = [](int w, int h) {
        const std::string header = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
        Bytes file(header.begin(), header.end());
        for (int i = 0; i < w * h; ++i) file.push_back(static_cast<uint8_t>((i * 7 + i / w) & 0xFF));
        return file;
    };
    for (const auto &size : {std::pair<int, int>{1200, 900}, std::pair<int, int>{1024, 1024}, std::pair<int, int>{40, 30}}) {
        SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
        const Bytes file = pgm(size.first, size.second);
        const Bytes grey(file.end() - static_cast<long>(size.first) * size.second, file.end());
        TempFile tmp(file);
        DecodedPicture from_path;
        ASSERT_TRUE(from_path.decode_file(tmp.path()));
        const PixelView v = from_path.view();
        ASSERT_EQ(v.channels, 1);
        EXPECT_EQ(Bytes(v.pixels, v.pixels + grey.size()), grey);

        // The same bytes through a pipe, which has no size to read first.
        char fifo[] = "/tmp/zekora-fifo-XXXXXX";
        ASSERT_NE(mkdtemp(fifo), nullptr);
        const std::string fifo_path = std::string(fifo) + "/picture";
        ASSERT_EQ(mkfifo(fifo_path.c_str(), 0600), 0);
        std::thread writer([&] {
            const int fd = open(fifo_path.c_str(), O_WRONLY);
            if (fd < 0) return;
            size_t at = 0;
            while (at < file.size()) {
                const ssize_t n = write(fd, file.data() + at, file.size() - at);
                if (n <= 0) break;
                at += static_cast<size_t>(n);
            }
            close(fd);
        });
        DecodedPicture from_pipe;
        const bool decoded = from_pipe.decode_file(fifo_path.c_str());
        writer.join();
        unlink(fifo_path.c_str());
        rmdir(fifo);
        ASSERT_TRUE(decoded);
        const PixelView p = from_pipe.view();
        EXPECT_EQ(Bytes(p.pixels, p.pixels + grey.size()), grey);
    }
}

// The layouts from a plane, without a printer: a short last band starts on
// the top dot (no gap inside the picture), row records and TSPL rows pack
// the leftmost dot into bit 7.
TEST(Layouts, BandsRowsAndTsplBitmapsFromAPlane)
{
    // 9 x 26: column 0 dark everywhere, column 8 dark on the even rows.
    const int w = 9, h = 26;
    Bytes plane(static_cast<size_t>(w * h), 200);
    for (int y = 0; y < h; ++y) {
        plane[static_cast<size_t>(y * w)] = 0;
        if (y % 2 == 0) plane[static_cast<size_t>(y * w + 8)] = 0;
    }
    int bands = 0, size = 0;
    ASSERT_TRUE(band_stream_size(w, h, &bands, &size));
    ASSERT_EQ(bands, 2);
    Bytes stream(static_cast<size_t>(size));
    encode_band_stream(plane.data(), w, h, kDefaultThreshold, stream.data());
    const size_t band = 3 * w + 9;
    const Bytes head = {0x1B, 0x63, 0x00, 0x1B, 0x2A, 0x21, 9, 0};
    for (const size_t start : {size_t{0}, band}) {
        EXPECT_EQ(Bytes(stream.begin() + start, stream.begin() + start + 8), head);
        EXPECT_EQ(stream[start + band - 1], 0x0D);
    }
    EXPECT_EQ(Bytes(stream.begin() + 8, stream.begin() + 11), (Bytes{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(stream.begin() + 8 + 24, stream.begin() + 11 + 24), (Bytes{0xAA, 0xAA, 0xAA}));
    // Rows 24 and 25 on dots 0 and 1 of the last band.
    EXPECT_EQ(Bytes(stream.begin() + band + 8, stream.begin() + band + 11), (Bytes{0xC0, 0x00, 0x00}));
    EXPECT_EQ(Bytes(stream.begin() + band + 8 + 24, stream.begin() + band + 11 + 24), (Bytes{0x80, 0x00, 0x00}));

    Bytes record(2 + 7);
    EXPECT_EQ(encode_row_record(plane.data(), w, kDefaultThreshold, record.data()), record.data() + record.size());
    EXPECT_EQ(record, (Bytes{0x1B, 0x2A, 0x01, 0x02, 0x00, 0x80, 0x80, 0x0D, 0x0A}));

    int width_bytes = 0, bitmap_size = 0;
    ASSERT_TRUE(tspl_bitmap_size(w, 2, &width_bytes, &bitmap_size));
    Bytes bitmap(static_cast<size_t>(bitmap_size));
    encode_tspl_bitmap(plane.data(), w, 2, kDefaultThreshold, bitmap.data());
    EXPECT_EQ(bitmap, (Bytes{0x7F, 0x7F, 0x7F, 0xFF}));
    std::string text(2 * bitmap.size() + 1, '?');
    encode_hex_text(bitmap.data(), bitmap_size, &text[0]);
    EXPECT_STREQ(text.c_str(), "7F7F7FFF");
}
