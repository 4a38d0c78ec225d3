// Picture fixtures written byte by byte by the tests themselves: TGA files
// (1 to 4 channels, stored top row first), 1-bit BMP files, and a scratch
// folder that is removed with everything in it.
#ifndef ZEKORA_TESTS_PICTURE_FILES_H
#define ZEKORA_TESTS_PICTURE_FILES_H

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace pictest {

using Bytes = std::vector<uint8_t>;

class ScratchDir {
public:
    ScratchDir()
    {
        char name[] = "/tmp/zk_picture_XXXXXX";
        if (!mkdtemp(name)) std::abort();
        path_ = name;
    }
    ~ScratchDir()
    {
        if (DIR *dir = opendir(path_.c_str())) {
            while (dirent *entry = readdir(dir)) {
                std::string name = entry->d_name;
                if (name != "." && name != "..") unlink((path_ + "/" + name).c_str());
            }
            closedir(dir);
        }
        rmdir(path_.c_str());
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void put_le16(Bytes &out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

inline void put_le32(Bytes &out, uint32_t v)
{
    put_le16(out, v & 0xFFFF);
    put_le16(out, v >> 16);
}

inline void write_bytes(const std::string &path, const Bytes &bytes)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// An uncompressed TGA of w x h pixels. `pixels` holds `channels` bytes per
// pixel, rows top first, channels in the order grey[, alpha] or R, G, B[, A].
inline std::string write_tga(const std::string &path, int w, int h, int channels, const Bytes &pixels)
{
    Bytes out;
    out.push_back(0);                          // no image id
    out.push_back(0);                          // no colour map
    out.push_back(channels <= 2 ? 3 : 2);      // grey or true colour
    for (int i = 0; i < 5; ++i) out.push_back(0);
    put_le16(out, 0);
    put_le16(out, 0);
    put_le16(out, static_cast<uint32_t>(w));
    put_le16(out, static_cast<uint32_t>(h));
    out.push_back(static_cast<uint8_t>(channels * 8));
    const uint8_t alpha_bits = (channels == 2 || channels == 4) ? 8 : 0;
    out.push_back(static_cast<uint8_t>(0x20 | alpha_bits)); // top row first
    for (size_t p = 0; p + channels <= pixels.size(); p += static_cast<size_t>(channels)) {
        if (channels >= 3) {
            out.push_back(pixels[p + 2]); // stored as B, G, R[, A]
            out.push_back(pixels[p + 1]);
            out.push_back(pixels[p]);
            if (channels == 4) out.push_back(pixels[p + 3]);
        } else {
            for (int c = 0; c < channels; ++c) out.push_back(pixels[p + static_cast<size_t>(c)]);
        }
    }
    write_bytes(path, out);
    return path;
}

// A one-channel TGA whose pixel (x, y) has the grey value grey(x, y).
template <typename Grey>
std::string write_grey_tga(const std::string &path, int w, int h, Grey grey)
{
    Bytes pixels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixels.push_back(static_cast<uint8_t>(grey(x, y)));
    return write_tga(path, w, h, 1, pixels);
}

// A BMP file: 54-byte header (file header and BITMAPINFOHEADER), a two-entry
// colour table, then the stored rows as given, each already padded to its
// stride. The header fields can be set freely to build invalid files.
struct BmpContent {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bits_per_pixel = 1;
    Bytes rows;               // stored rows, first stored row first
    bool bm_signature = true;
};

inline Bytes bmp_bytes(const BmpContent &content)
{
    const uint32_t data_offset = 54 + 8;
    Bytes out;
    out.push_back(content.bm_signature ? 'B' : 'X');
    out.push_back(content.bm_signature ? 'M' : 'X');
    put_le32(out, static_cast<uint32_t>(data_offset + content.rows.size()));
    put_le32(out, 0);
    put_le32(out, data_offset);
    put_le32(out, 40);
    put_le32(out, static_cast<uint32_t>(content.width));
    put_le32(out, static_cast<uint32_t>(content.height));
    put_le16(out, 1);
    put_le16(out, content.bits_per_pixel);
    put_le32(out, 0);
    put_le32(out, static_cast<uint32_t>(content.rows.size()));
    put_le32(out, 2835);
    put_le32(out, 2835);
    put_le32(out, 2);
    put_le32(out, 0);
    const uint8_t palette[] = {0, 0, 0, 0, 255, 255, 255, 0};
    out.insert(out.end(), palette, palette + sizeof palette);
    out.insert(out.end(), content.rows.begin(), content.rows.end());
    return out;
}

} // namespace pictest

#endif
