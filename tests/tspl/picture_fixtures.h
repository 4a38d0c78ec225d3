// Picture files written byte by byte by the TSPL tests: a scratch folder
// removed with its files, a solid-colour 24-bit BMP and a one-row grey PGM.
#ifndef ZEKORA_TESTS_TSPL_PICTURE_FIXTURES_H
#define ZEKORA_TESTS_TSPL_PICTURE_FIXTURES_H

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tspltest {

using Bytes = std::vector<uint8_t>;

// A folder of fixtures, removed with its files.
class Fixtures {
public:
    Fixtures()
    {
        char name[] = "/tmp/zk_tspl_picture_XXXXXX";
        if (!mkdtemp(name)) std::abort();
        dir_ = name;
    }
    ~Fixtures()
    {
        for (const std::string &f : files_) unlink(f.c_str());
        rmdir(dir_.c_str());
    }

    std::string write(const std::string &name, const Bytes &bytes)
    {
        const std::string path = dir_ + "/" + name;
        std::FILE *f = std::fopen(path.c_str(), "wb");
        if (!f) std::abort();
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        files_.push_back(path);
        return path;
    }
    std::string missing() const { return dir_ + "/no-such-picture.bmp"; }

private:
    std::string dir_;
    std::vector<std::string> files_;
};

inline void put_le(Bytes &out, uint32_t v, int count)
{
    for (int i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A 24-bit BMP of w x h pixels, all of one colour.
inline Bytes solid_bmp(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    const int row = (3 * w + 3) / 4 * 4;
    const uint32_t pixels = static_cast<uint32_t>(row * h);
    Bytes out = {'B', 'M'};
    put_le(out, 54 + pixels, 4);
    put_le(out, 0, 4);
    put_le(out, 54, 4);
    put_le(out, 40, 4);  // BITMAPINFOHEADER
    put_le(out, static_cast<uint32_t>(w), 4);
    put_le(out, static_cast<uint32_t>(h), 4);
    put_le(out, 1, 2);
    put_le(out, 24, 2);
    put_le(out, 0, 4);  // no compression
    put_le(out, pixels, 4);
    put_le(out, 2835, 4);
    put_le(out, 2835, 4);
    put_le(out, 0, 4);
    put_le(out, 0, 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            out.push_back(b);
            out.push_back(g);
            out.push_back(r);
        }
        for (int pad = 3 * w; pad < row; ++pad) out.push_back(0);
    }
    return out;
}

// A binary grey-scale PGM: one row of the given grey values.
inline Bytes grey_row_pgm(const Bytes &greys)
{
    const std::string header = "P5\n" + std::to_string(greys.size()) + " 1\n255\n";
    Bytes out(header.begin(), header.end());
    out.insert(out.end(), greys.begin(), greys.end());
    return out;
}

} // namespace tspltest

#endif
