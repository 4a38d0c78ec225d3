#include "gbk_text.h"

#include <iconv.h>

#include <climits>
#include <cstring>

#include "iconv_descriptor.h"
#include "zekora.h"

namespace zekora {
namespace {

// The length of the UTF-8 character a lead byte begins, 1 for a byte that
// begins none (which is then replaced on its own).
std::size_t utf8_length(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

bool continues(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Converts n bytes with at most 2n bytes of output. Lossy (replaced given):
// what iconv refuses is skipped a character at a time (the lead byte and
// the continuation bytes that follow it, up to the character's length) and
// written as one replacement. Gives false when iconv refuses and the
// conversion is not lossy.
bool convert(iconv_t cd, const char *utf8, std::size_t n, char *dst, std::size_t *out_left, int *replaced)
{
    // iconv takes a non-const input pointer but does not write through it.
    char *in = const_cast<char *>(utf8);
    std::size_t in_left = n;
    while (in_left > 0) {
        if (iconv(cd, &in, &in_left, &dst, out_left) != static_cast<std::size_t>(-1)) return true;
        if (!replaced) return false;
        // The refused character, or the incomplete one at the end (EINVAL),
        // gives way to one replacement; the room of 2n bytes holds it, since
        // it stands for at least one input byte.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const std::size_t length = utf8_length(static_cast<unsigned char>(*in));
        std::size_t skip = 1;
        while (skip < length && skip < in_left && continues(static_cast<unsigned char>(in[skip]))) ++skip;
        in += skip;
        in_left -= skip;
        *dst++ = kGbkReplacement;
        --*out_left;
        ++*replaced;
    }
    return true;
}

int convert_text(const char *utf8, GbkText &out, GbkTerminator terminator, int *replaced)
{
    out.length = 0;
    // The thread's kept descriptor: a conversion that takes in the whole text
    // leaves it in its initial state (UTF-8 to GBK keeps no shift state), and
    // it is reset when handed back, so the bytes are those of a fresh one.
    Descriptor cd(Conversion::utf8_to_gbk);
    if (!cd.valid()) return ZK_ERR_RESOURCE;

    const std::size_t n = std::strlen(utf8);
    const std::size_t extra = terminator == GbkTerminator::zero ? 1 : 0;
    if (n > (static_cast<std::size_t>(INT_MAX) - extra) / 2) return ZK_ERR_RESOURCE;
    const std::size_t capacity = 2 * n;

    if (!out.bytes.reserve(capacity + extra)) return ZK_ERR_RESOURCE;

    std::size_t out_left = capacity;
    if (!convert(cd.get(), utf8, n, out.bytes.get(), &out_left, replaced)) {
        return ZK_ERR_RESOURCE;
    }

    const int length = static_cast<int>(capacity - out_left);
    if (extra) out.bytes.get()[length] = '\0';
    out.length = length;
    return ZK_OK;
}

} // namespace

int convert_utf8_to_gbk(const char *utf8, GbkText &out, GbkTerminator terminator)
{
    return convert_text(utf8, out, terminator, nullptr);
}

int convert_utf8_to_gbk_lossy(const char *utf8, GbkText &out, int *replaced)
{
    *replaced = 0;
    return convert_text(utf8, out, GbkTerminator::none, replaced);
}

} // namespace zekora
