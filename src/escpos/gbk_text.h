// The one UTF-8 to GBK conversion step that every text function uses.
#ifndef ZEKORA_ESCPOS_GBK_TEXT_H
#define ZEKORA_ESCPOS_GBK_TEXT_H

#include <cstddef>

#include "../common/heap_block.h"

namespace zekora {

// Room for converted text: an area of its own for the short texts of
// receipt lines and labels, a heap block for longer ones.
class GbkBytes {
public:
    static constexpr std::size_t kLocalSize = 512;

    GbkBytes() = default;
    GbkBytes(const GbkBytes &) = delete;
    GbkBytes &operator=(const GbkBytes &) = delete;

    // Room for `size` bytes; false when memory cannot be had.
    bool reserve(std::size_t size)
    {
        heap_.reset();
        if (size <= kLocalSize) {
            data_ = local_;
            return true;
        }
        heap_ = allocate_block<char>(size);
        data_ = heap_.get();
        return data_ != nullptr;
    }
    char *get() { return data_; }
    const char *get() const { return data_; }

private:
    char local_[kLocalSize];
    HeapBlock<char> heap_;
    char *data_ = nullptr;
};

// Converted text: room for 2 x the input length (plus one byte when a
// terminating zero was asked for) and the converted length.
struct GbkText {
    GbkBytes bytes;
    int length = 0;
};

enum class GbkTerminator { none, zero };

// Converts the NUL-terminated UTF-8 text with one iconv call, on the calling
// thread's descriptor in its initial state (any number of threads may
// convert at once). With GbkTerminator::zero a zero byte follows
// the converted bytes. Gives ZK_OK, or ZK_ERR_RESOURCE when the descriptor
// cannot be opened, memory cannot be had, the input's doubled length would
// overflow, or the text is not valid UTF-8 or holds a character GBK lacks;
// `out` then holds no converted bytes (length 0). The caller has already refused a null text.
int convert_utf8_to_gbk(const char *utf8, GbkText &out, GbkTerminator terminator = GbkTerminator::none);

// The replacement for what GBK cannot hold, in the lossy conversion.
constexpr char kGbkReplacement = '?';

// As convert_utf8_to_gbk, but a character GBK lacks, or a byte that does not
// begin a valid UTF-8 character, becomes one kGbkReplacement (a character
// cut short at the end of the text counts as one); *replaced gives how many.
// Fails only when the descriptor or memory cannot be had (ZK_ERR_RESOURCE).
int convert_utf8_to_gbk_lossy(const char *utf8, GbkText &out, int *replaced);

} // namespace zekora

#endif
