// UTF-8 text encoded for a printer model: the code pages it holds, its
// Chinese two-byte mode and its UTF-8 mode (see "Text for the model" in the
// public header).
#ifndef ZEKORA_ESCPOS_MODEL_TEXT_H
#define ZEKORA_ESCPOS_MODEL_TEXT_H

#include <cstddef>
#include <cstdint>

#include "../common/byte_builder.h"
#include "../common/heap_block.h"
#include "printer_models.h"

namespace zekora {

// Appends the bytes of `text` for `model` to `out`. Gives ZK_OK,
// ZK_ERR_PARAM when (strict) a character cannot be printed or the text is
// no UTF-8, ZK_ERR_RESOURCE without memory or an iconv descriptor. With
// `lossy`, each character that cannot be printed is "?" and counted in
// *replaced.
int encode_model_text(const PrinterModel &model, const char *text, bool lossy, ByteBuilder &out, int *replaced);

// A text's characters as the model prints them (lossy: what it lacks is a
// "?"): each character, where its UTF-8 begins in the text (offsets[count]
// is the text's length) and the columns it takes on the paper.
struct MeasuredText {
    HeapBlock<uint32_t> chars;   // 0xFFFFFFFF for a byte that is no UTF-8
    HeapBlock<uint8_t> columns;
    HeapBlock<uint32_t> offsets;
    size_t count = 0;
};

int measure_model_text(const PrinterModel &model, const char *text, MeasuredText &out);

} // namespace zekora

#endif
