// One printer stream, whichever its dialect: the first bytes tell a TSPL
// label job (a command line such as SIZE) from an ESC/POS receipt.
#ifndef ZEKORA_VP_STREAM_DECODER_H
#define ZEKORA_VP_STREAM_DECODER_H

#include <memory>
#include <string>
#include <vector>

#include "decoder.h"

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

// A whole stream decoded at once, with nothing read or written: what the
// fuzz target and the tests drive.
struct DecodedBlock {
    std::vector<Page> pages;
    std::vector<std::string> transcript;
    std::vector<uint8_t> answers;
};
DecodedBlock decode_block(const uint8_t *data, size_t size, const Settings &settings);
DecodedBlock decode_escpos_block(const uint8_t *data, size_t size, const Settings &settings);
DecodedBlock decode_tspl_block(const uint8_t *data, size_t size, const Settings &settings);

} // namespace zkvp

#endif
