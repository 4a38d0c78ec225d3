// Pages written as 8-bit grey PNG files: 0 black, 255 white, one pixel
// per dot.
#ifndef ZEKORA_VP_PNG_FILE_H
#define ZEKORA_VP_PNG_FILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap.h"

namespace zkvp {

// The page as the bytes of a PNG file; false when it cannot be encoded.
bool encode_png(const Bitmap &page, std::vector<uint8_t> *out);

} // namespace zkvp

#endif
