// What the sample-program tests share: running a sample program as a user
// does (a child process that sees only the fake USB devices of the test),
// the USB scan lines the library prints before the program's own, literal
// byte strings, GBK text through the system converter, and 24-bit BMP
// pictures written byte by byte.
#ifndef ZEKORA_TESTS_SAMPLE_RUNS_H
#define ZEKORA_TESTS_SAMPLE_RUNS_H

#include <iconv.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "fake_usb_printer.h"

namespace samplestest {

using zktest::Bytes;
using SampleRun = zktest::FakeUsbBus::ProgramResult;

// Path of build/sample_<name>.
inline std::string sample_path(const std::string &name)
{
    const char *dir = std::getenv("ZEKORA_BUILD_DIR");
    return std::string(dir ? dir : ".") + "/sample_" + name;
}

// Runs sample_<name> with the given arguments; argv[0] is its full path, so
// usage lines show that path. The child sees the test's fake USB devices
// (none when the test has plugged none in).
inline SampleRun run_sample(const std::string &name, const std::vector<std::string> &args = {},
                      int timeout_ms = 20000)
{
    std::vector<std::string> argv{sample_path(name)};
    argv.insert(argv.end(), args.begin(), args.end());
    return zktest::FakeUsbBus::run(argv, {}, timeout_ms);
}

inline Bytes bytes(const std::string &text) { return Bytes(text.begin(), text.end()); }

inline Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// UTF-8 text in GBK through the C library's own converter; aborts the test
// program when the text has no GBK form (the caller asked for something
// that cannot be printed).
inline Bytes gbk(const std::string &utf8)
{
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) std::abort();
    std::string in = utf8;
    std::vector<char> out(in.size() * 2 + 4);
    char *src = in.data();
    size_t src_left = in.size();
    char *dst = out.data();
    size_t dst_left = out.size();
    const size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) std::abort();
    return Bytes(out.data(), dst);
}

// ---------------------------------------------------------------------------
// What zk_open_usb prints

// The scan that opens a single printer at position 0 of the bus.
inline std::string scan_opening_printer(const char *vid = "0x1234", const char *pid = "0x5678")
{
    return std::string("开始搜索USB打印机设备...\n"
                       "找到 1 个USB设备，开始扫描...\n"
                       "设备 0: VID=") + vid + ", PID=" + pid + ", Class=0x00\n" +
           "  接口声明成功！连接到设备 VID=" + vid + ", PID=" + pid + "\n";
}

// The scan with an empty bus.
inline const char *scan_without_devices()
{
    return "开始搜索USB打印机设备...\n"
           "未找到任何USB设备\n";
}

// The scan of a bus that holds only a hub.
inline const char *scan_of_hub_only()
{
    return "开始搜索USB打印机设备...\n"
           "找到 1 个USB设备，开始扫描...\n"
           "设备 0: VID=0x1d6b, PID=0x0002, Class=0x09\n"
           "  不是打印机设备，跳过\n"
           "未找到任何打印机设备\n";
}

// ---------------------------------------------------------------------------
// Picture files

struct Rgb {
    uint8_t r, g, b;
};

// A folder for the pictures of one test, removed with its files.
class PictureFolder {
public:
    PictureFolder()
    {
        char name[] = "/tmp/zk_sample_pictures_XXXXXX";
        if (!mkdtemp(name)) std::abort();
        dir_ = name;
    }
    ~PictureFolder()
    {
        for (const std::string &f : files_) unlink(f.c_str());
        rmdir(dir_.c_str());
    }
    PictureFolder(const PictureFolder &) = delete;
    PictureFolder &operator=(const PictureFolder &) = delete;

    // An uncompressed 24-bit BMP of w x h pixels (stored bottom row first,
    // B G R, rows padded to four bytes), pixel (x, y) coloured colour(x, y)
    // with y = 0 the top row.
    std::string bmp24(const std::string &name, int w, int h, const std::function<Rgb(int, int)> &colour)
    {
        const uint32_t stride = (static_cast<uint32_t>(w) * 3 + 3) / 4 * 4;
        const uint32_t pixel_bytes = stride * static_cast<uint32_t>(h);
        Bytes out;
        auto le = [&out](uint32_t v, int count) {
            for (int i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        out.push_back('B');
        out.push_back('M');
        le(54 + pixel_bytes, 4); // file size
        le(0, 4);                // reserved
        le(54, 4);               // offset of the pixels
        le(40, 4);               // BITMAPINFOHEADER
        le(static_cast<uint32_t>(w), 4);
        le(static_cast<uint32_t>(h), 4); // positive: bottom row first
        le(1, 2);                        // planes
        le(24, 2);                       // bits per pixel
        le(0, 4);                        // no compression
        le(pixel_bytes, 4);
        le(2835, 4);
        le(2835, 4);
        le(0, 4);
        le(0, 4);
        for (int y = h - 1; y >= 0; --y) {
            for (int x = 0; x < w; ++x) {
                const Rgb c = colour(x, y);
                out.push_back(c.b);
                out.push_back(c.g);
                out.push_back(c.r);
            }
            for (uint32_t pad = static_cast<uint32_t>(w) * 3; pad < stride; ++pad) out.push_back(0);
        }
        return write(name, out);
    }

    // A file that does not exist inside the folder.
    std::string missing() const { return dir_ + "/no-such-picture.png"; }

private:
    std::string write(const std::string &name, const Bytes &content)
    {
        const std::string path = dir_ + "/" + name;
        std::FILE *f = std::fopen(path.c_str(), "wb");
        if (!f) std::abort();
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
        files_.push_back(path);
        return path;
    }

    std::string dir_;
    std::vector<std::string> files_;
};

} // namespace samplestest

#endif
