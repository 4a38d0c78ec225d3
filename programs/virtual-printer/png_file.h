// Pages written as 8-bit grey PNG files: 0 black, 255 white, one pixel
// per dot.
#ifndef ZEKORA_VP_PNG_FILE_H
#define ZEKORA_VP_PNG_FILE_H

#include <string>

#include "bitmap.h"

namespace zkvp {

bool write_png(const std::string &path, const Bitmap &page);

} // namespace zkvp

#endif
