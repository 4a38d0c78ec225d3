// Pages written as 1-bit grey PNG files (a dot is black, no dot white),
// one pixel per dot, through libspng at a fast compression level.
#ifndef ZEKORA_VP_PNG_FILE_H
#define ZEKORA_VP_PNG_FILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "page/bitmap.h"

namespace zkvp {

// The page as the bytes of a PNG file; false when it cannot be encoded.
bool encode_png(const Bitmap &page, std::vector<uint8_t> *out);

} // namespace zkvp

#endif
