/*
 * Assembles small picture files in memory, field by field, and puts them on disk through
 * write_bytes(). The BMP and PGM builders return their bytes for the caller to store, for instance
 * with ScratchDir::write(), while write_tga() stores its own file. In the binary headers the order
 * and width of the appends are the file layout, so changing one shifts everything behind it.
 */
#include "picture_fixtures.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace zktest {

ScratchDir::ScratchDir()
{
    char name[] = "/tmp/zk_pictures_XXXXXX";
    // mkdtemp() fills in the X characters in place, so the name must be a writable array and is
    // copied to path_ only afterwards.
    if (!mkdtemp(name)) std::abort();
    path_ = name;
}

ScratchDir::~ScratchDir()
{
    if (DIR *dir = opendir(path_.c_str())) {
        while (dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // The folder is meant to hold plain files only: unlink() does not remove a subfolder,
            // and rmdir() needs the folder empty.
            if (name != "." && name != "..") unlink(file(name).c_str());
        }
        closedir(dir);
    }
    rmdir(path_.c_str());
}

std::string ScratchDir::file(const std::string &name) const
{
    return path_ + "/" + name;
}

std::string ScratchDir::write(const std::string &name, const Bytes &bytes) const
{
    const std::string path = file(name);
    write_bytes(path, bytes);
    return path;
}

void write_bytes(const std::string &path, const Bytes &bytes)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    // Stops the test program here, so that no test goes on with a missing picture.
    if (!f) std::abort();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string write_tga(const std::string &path, int w, int h, int channels, const Bytes &pixels)
{
    Bytes out;
    out.push_back(0);                          // no image id
    out.push_back(0);                          // no colour map
    out.push_back(channels <= 2 ? 3 : 2);      // grey or true colour
    // The five bytes of the colour map description, all zero as there is no map; the two fields
    // after them are the image origin.
    for (int i = 0; i < 5; ++i) out.push_back(0);
    append_le(out, 0, 2);
    append_le(out, 0, 2);
    append_le(out, static_cast<uint32_t>(w), 2);
    append_le(out, static_cast<uint32_t>(h), 2);
    out.push_back(static_cast<uint8_t>(channels * 8));
    // The low four bits of the descriptor byte give the number of alpha bits, so four channels
    // yield 0x20 | 8 = 0x28.
    const uint8_t alpha_bits = (channels == 2 || channels == 4) ? 8 : 0;
    out.push_back(static_cast<uint8_t>(0x20 | alpha_bits)); // top row first
    // The pixel count follows from `pixels`, not from w and h, and an incomplete pixel at the end
    // is left out.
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

Bytes bmp_bytes(const BmpContent &content)
{
    // The headers plus two palette entries of four bytes: 62.
    const uint32_t data_offset = 54 + 8;
    Bytes out;
    out.push_back(content.bm_signature ? 'B' : 'X');
    out.push_back(content.bm_signature ? 'M' : 'X');
    // Both size fields follow the rows really given, so a width or height set to a wrong value
    // does not change them.
    append_le(out, static_cast<uint32_t>(data_offset + content.rows.size()), 4);
    append_le(out, 0, 4);
    append_le(out, data_offset, 4);
    append_le(out, 40, 4);
    append_le(out, static_cast<uint32_t>(content.width), 4);
    // The cast keeps the bits of a negative height, which in a BMP means that the top row is
    // stored first.
    append_le(out, static_cast<uint32_t>(content.height), 4);
    append_le(out, 1, 2);
    append_le(out, content.bits_per_pixel, 2);
    append_le(out, 0, 4);
    append_le(out, static_cast<uint32_t>(content.rows.size()), 4);
    append_le(out, 2835, 4);
    append_le(out, 2835, 4);
    append_le(out, 2, 4);
    append_le(out, 0, 4);
    // Entries are B, G, R and a reserved byte, so a 0 bit is black and a 1 bit white.
    const uint8_t palette[] = {0, 0, 0, 0, 255, 255, 255, 0};
    out.insert(out.end(), palette, palette + sizeof palette);
    out.insert(out.end(), content.rows.begin(), content.rows.end());
    return out;
}

Bytes bmp24_bytes(int w, int h, const std::function<Rgb(int, int)> &colour)
{
    // Rounds the row up to a multiple of four: a width of 5 gives 15 bytes, (15 + 3) / 4 * 4 = 16,
    // hence one padding byte per row.
    const uint32_t stride = (static_cast<uint32_t>(w) * 3 + 3) / 4 * 4;
    const uint32_t pixel_bytes = stride * static_cast<uint32_t>(h);
    Bytes out = {'B', 'M'};
    append_le(out, 54 + pixel_bytes, 4); // file size
    append_le(out, 0, 4);                // reserved
    append_le(out, 54, 4);               // offset of the pixels
    append_le(out, 40, 4);               // BITMAPINFOHEADER
    append_le(out, static_cast<uint32_t>(w), 4);
    append_le(out, static_cast<uint32_t>(h), 4); // positive: bottom row first
    append_le(out, 1, 2);                        // planes
    append_le(out, 24, 2);                       // bits per pixel
    append_le(out, 0, 4);                        // no compression
    append_le(out, pixel_bytes, 4);
    append_le(out, 2835, 4);
    append_le(out, 2835, 4);
    append_le(out, 0, 4);
    append_le(out, 0, 4);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            const Rgb c = colour(x, y);
            out.push_back(c.b);
            out.push_back(c.g);
            out.push_back(c.r);
        }
        for (uint32_t pad = static_cast<uint32_t>(w) * 3; pad < stride; ++pad) out.push_back(0);
    }
    return out;
}

Bytes solid_bmp(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    return bmp24_bytes(w, h, [=](int, int) { return Rgb{r, g, b}; });
}

Bytes grey_row_pgm(const Bytes &greys)
{
    // The fields are width, height and largest grey value; three greys give 3, 1 and 255, then one
    // raw byte for each grey.
    const std::string header = "P5\n" + std::to_string(greys.size()) + " 1\n255\n";
    Bytes out(header.begin(), header.end());
    out.insert(out.end(), greys.begin(), greys.end());
    return out;
}

} // namespace zktest
