// Byte strings as the tests build and compare them: the type, joining two,
// a text's bytes and back, little-endian fields, and the uppercase
// hexadecimal form.
#ifndef ZEKORA_BYTE_TEXT_H
#define ZEKORA_BYTE_TEXT_H

#include <cstdint>
#include <string>
#include <vector>

namespace zktest {

using Bytes = std::vector<uint8_t>;

// `a` followed by `b`. Code outside namespace zktest brings it in with
// `using zktest::operator+;`.
Bytes operator+(Bytes a, const Bytes &b);

// The bytes of a text as they stand (no conversion of any kind).
Bytes bytes_of(const std::string &text);

// The bytes as a text, for comparing the lines of a text protocol.
std::string text_of(const Bytes &bytes);

// Appends the low `count` bytes of `value`, lowest first (little-endian).
void append_le(Bytes &out, uint32_t value, int count);

// Two uppercase hexadecimal digits per byte, e.g. "1B40".
std::string hex_of(const Bytes &bytes);

} // namespace zktest

#endif
