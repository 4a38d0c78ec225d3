// What the stream decoders share: their settings and the incremental byte
// window with its transcript bookkeeping.
#ifndef ZEKORA_VP_DECODER_H
#define ZEKORA_VP_DECODER_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "page/code_pages.h"
#include "page/font.h"
#include "page/page.h"
#include "stream/framer.h"

namespace zkvp {

// What a printer takes its commands to mean where dialects differ.
enum class Profile {
    Zekora,  // the library's printers
    Generic, // Epson-compatible ESC/POS, as other software sends it
};
const char *profile_name(Profile p);

struct Settings {
    Profile profile = Profile::Zekora;
    int receipt_width = 576;       // dots across a receipt
    uint8_t status = 0x00;         // answer to 1B 76
    // When set, the answer as it is now (switched while the printer runs);
    // `status` otherwise.
    const std::atomic<uint8_t> *live_status = nullptr;
    uint8_t status_now() const { return live_status ? live_status->load() : status; }
    const Font *font = nullptr;    // null: characters are drawn as boxes
    int max_page_dots = 24000;     // longest receipt (3 m); longer ones are cut
    int max_blank_dots = 2400;     // blank paper drawn after a receipt's last dots (30 cm)
    size_t max_picture_bytes = 4u << 20; // largest picture or symbol data held
    int max_label_dots = 4800;     // longest label side (600 mm)
    // A printer model (--model): its ESC t numbers and pages (empty: Epson's
    // table), whether it starts in the Chinese mode, which status commands
    // it answers.
    std::string model;
    std::vector<std::pair<int, const Coding *>> code_pages;
    bool starts_chinese = false;
    bool answers_esc_v = true;
    bool answers_dle_eot = true;
};

// A stream decoder takes bytes as they arrive, in pieces of any size.
class Decoder {
public:
    virtual ~Decoder() = default;
    virtual void feed(const uint8_t *data, size_t size) = 0;
    // The stream has ended: whatever is pending is decoded or reported.
    virtual void finish() = 0;
};

// A whole stream decoded at once, with nothing read or written: what the
// fuzz target and the tests drive.
struct DecodedBlock {
    std::vector<Page> pages;
    std::vector<std::string> transcript;
    std::vector<uint8_t> answers;
};

// Numbers and bytes as the transcript writes them: "42", "1B".
inline std::string num(long v) { return std::to_string(v); }
std::string hex2(uint8_t b);

// "00000123      3  1B 61 01 <padding>  alignment: centred": the offset in
// the stream, the number of bytes, the bytes (long ones shortened to their
// first twelve and "...") in a column of fixed width, and the meaning.
std::string transcript_line(uint64_t offset, const uint8_t *bytes, size_t size, const std::string &meaning);

// The shared machinery of both dialects: bytes wait in a window until the
// command they belong to is complete; a command whose data must be passed
// over is skipped as the bytes arrive, without holding them.
class WindowDecoder : public Decoder {
public:
    void feed(const uint8_t *data, size_t size) override;
    void finish() override;

protected:
    WindowDecoder(const Settings &settings, Output &out) : settings_(settings), out_(out) {}

    // Decodes the command at p[0]; n >= 1 bytes are there. Gives the bytes
    // taken, or 0 when the command is not complete yet (never when `final`).
    virtual size_t step(const uint8_t *p, size_t n, bool final) = 0;
    // Called once after the last byte.
    virtual void end_of_stream() = 0;

    // A transcript line for the `size` bytes at `at` (inside the window).
    void line(const uint8_t *at, size_t size, const std::string &meaning);
    // A transcript line that covers no bytes.
    void note(const std::string &text);
    // The `count` bytes after the current command are passed over; one
    // line reports them once they have gone by.
    void skip(uint64_t count, const std::string &what);
    // Bytes are passed over up to and including `terminator`, at most
    // `limit` of them.
    void skip_through(uint8_t terminator, uint64_t limit, const std::string &what);

    // Frames the command at p (n >= 1 bytes there) by its length rule.
    // Gives true with *size its bytes when the whole command is there.
    // Otherwise gives false with *taken the bytes dealt with: 0 while the
    // command is not complete yet, or the bytes of a command cut short by
    // the end of the stream, or of a head whose data are passed over
    // (larger than the limits, or without their end marker), each reported
    // as a transcript line named `name`.
    bool framed(const Length &length, const std::string &name, const uint8_t *p, size_t n, bool final, size_t *size,
                size_t *taken);
    // Reports the n bytes of a command the stream cut short of `wanted`.
    size_t truncated(const uint8_t *p, size_t n, size_t wanted, const std::string &name);

    // Most bytes a command may ask to see at once.
    size_t window_cap() const { return settings_.max_picture_bytes * 2 + 4096; }

    const Settings settings_;
    Output &out_;

private:
    void run(bool final);
    void begin_skip(bool to_terminator, uint8_t terminator, uint64_t limit, const std::string &what);
    size_t take_skipped(const uint8_t *data, size_t size);
    void end_skip();

    std::vector<uint8_t> window_;
    size_t pos_ = 0;             // first undecoded byte of window_
    uint64_t window_offset_ = 0; // stream offset of window_[0]
    const uint8_t *step_base_ = nullptr;
    uint64_t step_offset_ = 0;

    bool skipping_ = false;
    bool skip_to_terminator_ = false;
    uint8_t terminator_ = 0;
    uint64_t skip_left_ = 0;
    uint64_t skip_start_ = 0;
    uint64_t skip_done_ = 0;
    std::string skip_what_;
    std::vector<uint8_t> skip_head_; // first bytes passed over, for the line
};

} // namespace zkvp

#endif
