// Checks on the bytes of a picture file, made before the decoder sees it.
// The decoder trusts some header fields that a hostile or damaged file can
// set to values it does not survive (Huffman tables that overflow its
// arrays, chunks longer than the file, header numbers that overflow an
// int); these checks refuse such files, reading the bytes only. Formats the
// decoder cannot be made safe for are refused by their signature.
#ifndef ZEKORA_PICTURE_PICTURE_CHECKS_H
#define ZEKORA_PICTURE_PICTURE_CHECKS_H

#include <cstddef>
#include <cstdint>

namespace zekora {

// Null when the file may go to the decoder; otherwise a short English text
// saying why it is refused (an unsupported format is named as such).
const char *picture_refusal(const uint8_t *data, std::size_t size);

// Null when the file can hold the `width` x `rows` pixels its header
// claims (as the decoder's header reader gives them); otherwise why not. An
// uncompressed picture (BMP, TGA, binary PGM and PPM) must hold every pixel
// byte; a compressed one (PNG, JPEG, GIF, run-length TGA) at most as many
// pixels as its format can code in its bytes. The decoder would otherwise
// make and fill every pixel of a picture a few hundred bytes long.
const char *pixel_bytes_refusal(const uint8_t *data, std::size_t size, long long width, long long rows);

} // namespace zekora

#endif
