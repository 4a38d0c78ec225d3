/*
 * Joins byte vectors and turns them into text, hexadecimal digits or little-endian fields.
 */
#include "byte_text.h"

#include <cstdio>

namespace zktest {

Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes bytes_of(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

std::string text_of(const Bytes &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

void append_le(Bytes &out, uint32_t value, int count)
{
    // Byte i is `value` shifted right by 8 * i: 0x0193 with count 2 appends 93 01. Keep `count` at
    // 4 or less, the width of `value`.
    for (int i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::string hex_of(const Bytes &bytes)
{
    std::string text;
    char digits[3];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    return text;
}

} // namespace zktest
