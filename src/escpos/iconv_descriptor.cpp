#include "iconv_descriptor.h"

#include <pthread.h>

namespace zekora {

const char *const kConversionNames[kConversions][2] = {
    {"WCHAR_T", "UTF-8"}, {"GB18030", "UTF-32LE"}, {"GBK", "WCHAR_T"}, {"GBK", "UTF-8"}};

struct KeptDescriptors {
    bool ready;
    bool taken[kConversions];
    iconv_t cd[kConversions];
};

namespace {

__thread KeptDescriptors t_kept;

pthread_once_t g_kept_once = PTHREAD_ONCE_INIT;
pthread_key_t g_kept_key;
bool g_kept_ready = false;

void close_kept(void *p)
{
    auto *kept = static_cast<KeptDescriptors *>(p);
    for (iconv_t &cd : kept->cd) {
        if (cd != kNoDescriptor) iconv_close(cd);
        cd = kNoDescriptor;
    }
}

void create_kept_key()
{
    g_kept_ready = pthread_key_create(&g_kept_key, close_kept) == 0;
}

KeptDescriptors *kept_descriptors()
{
    if (pthread_once(&g_kept_once, create_kept_key) != 0 || !g_kept_ready) return nullptr;
    KeptDescriptors *kept = &t_kept;
    if (kept->ready) return kept;
    for (int i = 0; i < kConversions; ++i) {
        kept->cd[i] = kNoDescriptor;
        kept->taken[i] = false;
    }
    if (pthread_setspecific(g_kept_key, kept) != 0) return nullptr;
    kept->ready = true;
    return kept;
}

} // namespace

void Descriptor::open(Conversion c)
{
    release();
    const int i = static_cast<int>(c);
    KeptDescriptors *kept = kept_descriptors();
    if (kept && !kept->taken[i]) {
        if (kept->cd[i] == kNoDescriptor) kept->cd[i] = iconv_open(kConversionNames[i][0], kConversionNames[i][1]);
        if (kept->cd[i] != kNoDescriptor) {
            kept->taken[i] = true;
            kept_ = kept;
            index_ = i;
            cd_ = kept->cd[i];
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            return;
        }
    }
    cd_ = iconv_open(kConversionNames[i][0], kConversionNames[i][1]);
    owned_ = true;
}

void Descriptor::release()
{
    if (kept_) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        kept_->taken[index_] = false;
    } else if (owned_ && cd_ != kNoDescriptor) {
        iconv_close(cd_);
    }
    cd_ = kNoDescriptor;
    kept_ = nullptr;
    owned_ = false;
}

} // namespace zekora
