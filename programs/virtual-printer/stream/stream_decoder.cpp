/*
 * Holds back the first bytes of a stream until its dialect can be told, then passes everything to
 * a decoder for that dialect. The choice is made once and kept to the end of the stream. The block
 * functions below run the same decoders over a complete buffer and collect their output in memory.
 */
#include "stream/stream_decoder.h"

#include "escpos/escpos_decoder.h"
#include "tspl/tspl_decoder.h"

namespace zkvp {

namespace {
constexpr size_t kDecisionBytes = 24;
}

void StreamDecoder::decide(bool final)
{
    bool complete = false;
    const bool tspl = looks_like_tspl(head_.data(), head_.size(), &complete);
    // Waits while the test is undecided and fewer than 24 bytes are held. At 24 bytes, or at the
    // end of the stream, the answer so far is taken, so a short stream still gets a decoder.
    if (!complete && !final && head_.size() < kDecisionBytes) return;
    if (tspl) {
        dialect_ = "TSPL";
        inner_ = make_tspl_decoder(settings_, out_);
    } else {
        dialect_ = "ESC/POS";
        inner_ = make_escpos_decoder(settings_, out_);
    }
    out_.transcript(std::string("# dialect: ") + dialect_);
    std::vector<uint8_t> head;
    head.swap(head_);
    // The held bytes are replayed first, so the inner decoder sees the stream from its very first
    // byte.
    inner_->feed(head.data(), head.size());
}

void StreamDecoder::feed(const uint8_t *data, size_t size)
{
    if (size == 0) return;
    if (!inner_) {
        head_.insert(head_.end(), data, data + size);
        decide(false);
        return;
    }
    inner_->feed(data, size);
}

void StreamDecoder::finish()
{
    if (!inner_) {
        if (head_.empty()) {
            out_.transcript("# no bytes received");
            // No decoder was made, so there is nothing to finish and dialect() stays empty.
            return;
        }
        decide(true);
    }
    inner_->finish();
}

namespace {

class BlockOutput final : public Output {
public:
    explicit BlockOutput(DecodedBlock &b) : b_(b) {}
    void page(Page p) override { b_.pages.push_back(std::move(p)); }
    void answer(const std::vector<uint8_t> &bytes) override
    {
        b_.answers.insert(b_.answers.end(), bytes.begin(), bytes.end());
    }
    void transcript(const std::string &line) override { b_.transcript.push_back(line); }

private:
    // A reference, so the block must outlive this object.
    DecodedBlock &b_;
};

template <typename Make>
DecodedBlock run_block(const uint8_t *data, size_t size, Make make)
{
    DecodedBlock b;
    BlockOutput out(b);
    // Declared after `out`, so the decoder that writes to it is destroyed first.
    std::unique_ptr<Decoder> d = make(out);
    d->feed(data, size);
    d->finish();
    return b;
}

} // namespace

DecodedBlock decode_block(const uint8_t *data, size_t size, const Settings &settings)
{
    return run_block(data, size, [&](Output &o) { return std::make_unique<StreamDecoder>(settings, o); });
}

DecodedBlock decode_escpos_block(const uint8_t *data, size_t size, const Settings &settings)
{
    // The dialect is given, so no detection runs and no "# dialect" line appears.
    return run_block(data, size, [&](Output &o) { return make_escpos_decoder(settings, o); });
}

DecodedBlock decode_tspl_block(const uint8_t *data, size_t size, const Settings &settings)
{
    return run_block(data, size, [&](Output &o) { return make_tspl_decoder(settings, o); });
}

} // namespace zkvp
