// One printer stream, whichever its dialect: the first bytes tell a TSPL
// label job (a command line such as SIZE) from an ESC/POS receipt.
#ifndef ZEKORA_VP_STREAM_DECODER_H
#define ZEKORA_VP_STREAM_DECODER_H

#include <memory>
#include <string>
#include <vector>

#include "stream/decoder.h"

namespace zkvp {

class StreamDecoder final : public Decoder {
public:
    StreamDecoder(const Settings &settings, Output &out) : settings_(settings), out_(out) {}
    void feed(const uint8_t *data, size_t size) override;
    void finish() override;
    // "ESC/POS", "TSPL", or empty while undecided.
    const char *dialect() const { return dialect_; }

private:
    void decide(bool final);

    const Settings settings_;
    Output &out_;
    std::unique_ptr<Decoder> inner_;
    std::vector<uint8_t> head_;
    const char *dialect_ = "";
};

// A whole stream of either dialect decoded at once (see DecodedBlock).
DecodedBlock decode_block(const uint8_t *data, size_t size, const Settings &settings);

} // namespace zkvp

#endif
