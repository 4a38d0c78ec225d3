#include "gbk_text.h"

#include <iconv.h>

#include <climits>
#include <cstring>
#include <utility>

#include "zekora.h"

namespace zekora {
namespace {

// Closes the descriptor when the conversion step ends, whatever it gave.
class IconvDescriptor {
public:
    IconvDescriptor() : cd_(iconv_open("GBK", "UTF-8")) {}
    ~IconvDescriptor()
    {
        if (valid()) iconv_close(cd_);
    }
    IconvDescriptor(const IconvDescriptor &) = delete;
    IconvDescriptor &operator=(const IconvDescriptor &) = delete;

    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

} // namespace

int convert_utf8_to_gbk(const char *utf8, GbkText &out, GbkTerminator terminator)
{
    out = GbkText{};
    IconvDescriptor cd;
    if (!cd.valid()) return ZK_ERR_RESOURCE;

    const std::size_t n = std::strlen(utf8);
    const std::size_t extra = terminator == GbkTerminator::zero ? 1 : 0;
    if (n > (static_cast<std::size_t>(INT_MAX) - extra) / 2) return ZK_ERR_RESOURCE;
    const std::size_t capacity = 2 * n;

    HeapBlock<char> block = allocate_block<char>(capacity + extra);
    if (!block) return ZK_ERR_RESOURCE;

    // iconv takes a non-const input pointer but does not write through it.
    char *in = const_cast<char *>(utf8);
    std::size_t in_left = n;
    char *dst = block.get();
    std::size_t out_left = capacity;
    if (n > 0 && iconv(cd.get(), &in, &in_left, &dst, &out_left) == static_cast<std::size_t>(-1))
        return ZK_ERR_RESOURCE;

    out.length = static_cast<int>(capacity - out_left);
    if (extra) block[out.length] = '\0';
    out.bytes = std::move(block);
    return ZK_OK;
}

} // namespace zekora
