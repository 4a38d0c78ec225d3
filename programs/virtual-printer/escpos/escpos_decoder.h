// The receipt printer: an ESC/POS stream in the printer's own dialect (and
// the generic commands other programs send) laid out on paper.
#ifndef ZEKORA_VP_ESCPOS_DECODER_H
#define ZEKORA_VP_ESCPOS_DECODER_H

#include <memory>

#include "stream/decoder.h"

namespace zkvp {

std::unique_ptr<Decoder> make_escpos_decoder(const Settings &settings, Output &out);

// A whole ESC/POS stream decoded at once, with no I/O (see DecodedBlock).
DecodedBlock decode_escpos_block(const uint8_t *data, size_t size, const Settings &settings);

} // namespace zkvp

#endif
