// The label printer: a TSPL stream of command lines drawn on labels.
#ifndef ZEKORA_VP_TSPL_DECODER_H
#define ZEKORA_VP_TSPL_DECODER_H

#include <memory>
#include <string>

#include "stream/decoder.h"

namespace zkvp {

std::unique_ptr<Decoder> make_tspl_decoder(const Settings &settings, Output &out);

// A whole TSPL stream decoded at once, with no I/O (see DecodedBlock).
DecodedBlock decode_tspl_block(const uint8_t *data, size_t size, const Settings &settings);

// Whether a stream that starts with these bytes is TSPL: its first word is
// a TSPL command word followed by a blank or a line end. `complete` is set
// when the bytes suffice to tell.
bool looks_like_tspl(const uint8_t *data, size_t size, bool *complete);

} // namespace zkvp

#endif
