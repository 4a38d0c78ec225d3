// Any bytes through the virtual printer's ESC/POS and TSPL stream decoders,
// as whole blocks in both printer profiles and as one model of the library's
// table (the first byte chooses which, so the corpus reaches every model),
// and the dialect choice in front of them on the first bytes (where it
// decides; the decoder it chooses is one of the two already run on the
// whole input). Pages stay within the decoder's limits.
#include "escpos/escpos_decoder.h"
#include "fuzz_support.h"
#include "stream/model_settings.h"
#include "zekora.h"
#include "stream/stream_decoder.h"
#include "tspl/tspl_decoder.h"

namespace {

void check(const zkvp::DecodedBlock &block, const zkvp::Settings &settings)
{
    for (const zkvp::Page &page : block.pages) {
        fuzz::require(page.image.width >= 0 && page.image.height >= 0, "page size not negative");
        fuzz::require(page.image.ink.size() ==
                          static_cast<std::size_t>(page.image.width) * static_cast<std::size_t>(page.image.height),
                      "page bitmap holds its dots");
        if (page.kind == zkvp::Page::Kind::Receipt) {
            fuzz::require(page.image.height <= settings.max_page_dots, "receipt length cut at the cap");
            fuzz::require(page.image.width == settings.receipt_width, "receipt as wide as the paper");
        } else {
            fuzz::require(page.image.width <= settings.max_label_dots && page.image.height <= settings.max_label_dots,
                          "label within the longest label side");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    zkvp::Settings settings;
    settings.max_picture_bytes = 1 << 16; // keep runs fast; the limits' logic is the same
    settings.max_page_dots = 2400;
    settings.max_label_dots = 2400;
    for (zkvp::Profile profile : {zkvp::Profile::Zekora, zkvp::Profile::Generic}) {
        settings.profile = profile;
        check(zkvp::decode_escpos_block(data, size, settings), settings);
        check(zkvp::decode_tspl_block(data, size, settings), settings);
    }
    const int models = zk_model_count();
    if (size > 0 && models > 0) {
        zkvp::Settings model = settings;
        if (zkvp::apply_model_settings(data[0] % models, model, false, nullptr)) {
            check(zkvp::decode_escpos_block(data, size, model), model);
            check(zkvp::decode_tspl_block(data, size, model), model);
        }
    }
    constexpr size_t kChoiceBytes = 64;
    check(zkvp::decode_block(data, size < kChoiceBytes ? size : kChoiceBytes, settings), settings);
    return 0;
}
