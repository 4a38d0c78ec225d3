// The decode floor: stb_image as Debian ships it, compiled into the
// benchmark with its default settings, decoding from memory. The library's
// own hardening (zeroed allocations, checks before decoding) counts in the
// library's share, so it is not in the floor.
#ifndef ZEKORA_BENCH_FLOOR_DECODER_H
#define ZEKORA_BENCH_FLOOR_DECODER_H

#include <cstddef>
#include <cstdint>

namespace zkbench {

uint8_t *floor_decode(const uint8_t *data, std::size_t size, int *width, int *height, int *channels);
void floor_free(uint8_t *pixels);

} // namespace zkbench

#endif
