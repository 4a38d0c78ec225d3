// iconv descriptors for the library's text conversions. Opening one costs
// more than converting a receipt line and allocates several blocks, so each
// thread keeps one of each conversion, in its initial state between uses,
// closed when the thread ends (the key's destructor; the descriptors sit in
// the thread's own storage, so no heap block is held). A second use of one
// while it is taken, or a thread without the key, opens its own.
#ifndef ZEKORA_ESCPOS_ICONV_DESCRIPTOR_H
#define ZEKORA_ESCPOS_ICONV_DESCRIPTOR_H

#include <iconv.h>

namespace zekora {

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

enum class Conversion { utf8_to_wchar, ucs4_to_gb18030, wchar_to_gbk, utf8_to_gbk };
constexpr int kConversions = 4;

struct KeptDescriptors;

class Descriptor {
public:
    Descriptor() = default;
    // A descriptor of its own, for a conversion made once (page tables).
    Descriptor(const char *to, const char *from) : cd_(iconv_open(to, from)), owned_(true) {}
    explicit Descriptor(Conversion c) { open(c); }
    ~Descriptor() { release(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    // The thread's kept descriptor of the conversion (reset to its initial
    // state), or one of its own.
    void open(Conversion c);
    bool valid() const { return cd_ != kNoDescriptor; }
    iconv_t get() const { return cd_; }

private:
    // Hands a kept descriptor back in its initial state (after a failed
    // conversion too), or closes one of its own.
    void release();

    iconv_t cd_ = kNoDescriptor;
    bool owned_ = false;
    KeptDescriptors *kept_ = nullptr;
    int index_ = 0;
};

} // namespace zekora

#endif
