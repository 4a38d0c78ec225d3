// Any bytes, as a NUL-terminated text, through the UTF-8 to GBK step used by
// every text function. The step converts or refuses (ZK_ERR_RESOURCE); what
// it gives fits the room it promises, holds no NUL, carries ASCII through
// unchanged and ends with the zero it was asked for. The lossy step always
// converts: what the strict step converts comes out the same with nothing
// replaced, and a text the strict step refuses has at least one replacement.
#include <cstring>
#include <string>

#include "escpos/gbk_text.h"
#include "fuzz_support.h"
#include "zekora.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const char *utf8 = text.c_str(); // up to the first NUL, as callers pass it
    const std::size_t length = std::strlen(utf8);
    bool ascii = true;
    for (std::size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(utf8[i]) >= 0x80) ascii = false;

    zekora::GbkText strict;
    const bool converts = zekora::convert_utf8_to_gbk(utf8, strict) == ZK_OK;
    zekora::GbkText lossy;
    int replaced = -1;
    fuzz::require(zekora::convert_utf8_to_gbk_lossy(utf8, lossy, &replaced) == ZK_OK, "the lossy step converts");
    fuzz::require(lossy.length >= 0 && static_cast<std::size_t>(lossy.length) <= 2 * length,
                  "at most two GBK bytes per input byte, replacements included");
    fuzz::require(replaced >= 0 && static_cast<std::size_t>(replaced) <= length, "at most one replacement a byte");
    if (converts)
        fuzz::require(replaced == 0 && lossy.length == strict.length &&
                          std::memcmp(lossy.bytes.get(), strict.bytes.get(), static_cast<std::size_t>(lossy.length)) == 0,
                      "convertible text comes out the same");
    else
        fuzz::require(replaced > 0, "a refused text has a replacement");

    for (zekora::GbkTerminator terminator : {zekora::GbkTerminator::none, zekora::GbkTerminator::zero}) {
        zekora::GbkText out;
        const int rc = zekora::convert_utf8_to_gbk(utf8, out, terminator);
        fuzz::require(rc == ZK_OK || rc == ZK_ERR_RESOURCE, "ZK_OK or ZK_ERR_RESOURCE");
        if (rc != ZK_OK) {
            fuzz::require(out.length == 0, "a refused text leaves nothing");
            fuzz::require(!ascii, "ASCII text always converts");
            continue;
        }
        fuzz::require(out.bytes.get() != nullptr, "converted text has bytes");
        fuzz::require(out.length >= 0 && static_cast<std::size_t>(out.length) <= 2 * length,
                      "at most two GBK bytes per input byte");
        fuzz::require(std::memchr(out.bytes.get(), 0, static_cast<std::size_t>(out.length)) == nullptr,
                      "no NUL inside converted text");
        if (terminator == zekora::GbkTerminator::zero)
            fuzz::require(out.bytes.get()[out.length] == '\0', "the zero asked for follows the text");
        if (ascii)
            fuzz::require(static_cast<std::size_t>(out.length) == length &&
                              std::memcmp(out.bytes.get(), utf8, length) == 0,
                          "ASCII passes unchanged");
    }
    return 0;
}
