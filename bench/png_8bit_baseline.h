// The earlier 8-bit grey PNG writer of the virtual printer, as a baseline.
#ifndef ZEKORA_BENCH_PNG_8BIT_BASELINE_H
#define ZEKORA_BENCH_PNG_8BIT_BASELINE_H

#include <cstdint>
#include <vector>

#include "page/bitmap.h"

namespace zkbench {

bool encode_png_8bit(const zkvp::Bitmap &page, std::vector<uint8_t> *out);

} // namespace zkbench

#endif
