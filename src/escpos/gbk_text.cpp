#include "gbk_text.h"

#include <iconv.h>
#include <pthread.h>

#include <climits>
#include <cstring>

#include "zekora.h"

namespace zekora {
namespace {

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

// Opening a conversion descriptor costs more than converting a receipt line
// and allocates several blocks, so each thread keeps the one it opened, in
// its initial state between conversions: a conversion that takes in the
// whole text leaves it there (UTF-8 to GBK keeps no shift state), and one
// that fails resets it. The bytes are the same as with a fresh descriptor. The thread's descriptor is closed when
// the thread ends. When the key cannot be had, or the descriptor cannot be
// kept, each conversion opens and closes one of its own.
pthread_once_t g_gbk_key_once = PTHREAD_ONCE_INIT;
pthread_key_t g_gbk_key;
bool g_gbk_key_ready = false;

void close_thread_descriptor(void *cd)
{
    iconv_close(static_cast<iconv_t>(cd));
}

void create_gbk_key()
{
    g_gbk_key_ready = pthread_key_create(&g_gbk_key, close_thread_descriptor) == 0;
}

// The descriptor of one conversion step: the thread's kept one, or one that
// this step opened and closes when it ends.
class GbkDescriptor {
public:
    GbkDescriptor()
    {
        if (pthread_once(&g_gbk_key_once, create_gbk_key) == 0 && g_gbk_key_ready) {
            void *kept = pthread_getspecific(g_gbk_key);
            if (kept) {
                cd_ = static_cast<iconv_t>(kept);
                return;
            }
        }
        cd_ = iconv_open("GBK", "UTF-8");
        if (cd_ == kNoDescriptor) return;
        owned_ = !(g_gbk_key_ready && pthread_setspecific(g_gbk_key, cd_) == 0);
    }
    ~GbkDescriptor()
    {
        if (owned_) iconv_close(cd_);
        else if (failed_) iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }

    // A conversion that failed may leave the descriptor inside a character;
    // it is reset before the thread's next conversion takes it.
    void conversion_failed() { failed_ = true; }
    GbkDescriptor(const GbkDescriptor &) = delete;
    GbkDescriptor &operator=(const GbkDescriptor &) = delete;

    bool valid() const { return cd_ != kNoDescriptor; }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_ = kNoDescriptor;
    bool owned_ = false;
    bool failed_ = false;
};

} // namespace

int convert_utf8_to_gbk(const char *utf8, GbkText &out, GbkTerminator terminator)
{
    out.length = 0;
    GbkDescriptor cd;
    if (!cd.valid()) return ZK_ERR_RESOURCE;

    const std::size_t n = std::strlen(utf8);
    const std::size_t extra = terminator == GbkTerminator::zero ? 1 : 0;
    if (n > (static_cast<std::size_t>(INT_MAX) - extra) / 2) return ZK_ERR_RESOURCE;
    const std::size_t capacity = 2 * n;

    if (!out.bytes.reserve(capacity + extra)) return ZK_ERR_RESOURCE;

    // iconv takes a non-const input pointer but does not write through it.
    char *in = const_cast<char *>(utf8);
    std::size_t in_left = n;
    char *dst = out.bytes.get();
    std::size_t out_left = capacity;
    if (n > 0 && iconv(cd.get(), &in, &in_left, &dst, &out_left) == static_cast<std::size_t>(-1)) {
        cd.conversion_failed();
        return ZK_ERR_RESOURCE;
    }

    const int length = static_cast<int>(capacity - out_left);
    if (extra) out.bytes.get()[length] = '\0';
    out.length = length;
    return ZK_OK;
}

} // namespace zekora
