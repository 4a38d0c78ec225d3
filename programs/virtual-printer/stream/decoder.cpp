/*
 * Cuts a byte stream into commands and writes a transcript line for what it reports, whatever the
 * sizes of the pieces fed. feed() adds bytes to a window and run() hands the undecoded part to the
 * subclass's step(), which can use framed() to learn whether a command is complete. Data to be
 * passed over goes through a skip state that outlives single calls and keeps just its first bytes
 * and a count. finish() must come last, as it forces out what is still pending.
 */
#include "stream/decoder.h"

#include <algorithm>
#include <cstdio>

namespace zkvp {

namespace {
constexpr size_t kShownBytes = 12;
// Twelve bytes take 35 characters with their spaces and " ..." adds 4, which makes 39.
constexpr size_t kHexColumn = kShownBytes * 3 + 3; // "XX XX ... XX ..."
}

std::string hex2(uint8_t b)
{
    char h[4];
    std::snprintf(h, sizeof h, "%02X", b);
    return h;
}

const char *profile_name(Profile p) { return p == Profile::Generic ? "generic" : "zekora"; }

std::string transcript_line(uint64_t offset, const uint8_t *bytes, size_t size, const std::string &meaning)
{
    char head[40];
    std::snprintf(head, sizeof head, "%08llu %6zu  ", static_cast<unsigned long long>(offset), size);
    std::string hex;
    // Up to 14 bytes are shown whole; from 15 on, the first twelve stand for the rest.
    const size_t shown = size > kShownBytes + 2 ? kShownBytes : size;
    for (size_t i = 0; i < shown; ++i) {
        char h[4];
        std::snprintf(h, sizeof h, "%02X", bytes[i]);
        if (i) hex.push_back(' ');
        hex += h;
    }
    if (shown < size) hex += " ...";
    if (hex.size() < kHexColumn) hex.append(kHexColumn - hex.size(), ' ');
    return head + hex + "  " + meaning;
}

void WindowDecoder::line(const uint8_t *at, size_t size, const std::string &meaning)
{
    // `at` must point into the window step() was given, since its distance from step_base_ gives
    // the offset: a step at 120 with `at` 3 bytes in reports 123.
    out_.transcript(transcript_line(step_offset_ + static_cast<uint64_t>(at - step_base_), at, size, meaning));
}

void WindowDecoder::note(const std::string &text) { out_.transcript("# " + text); }

void WindowDecoder::skip(uint64_t count, const std::string &what)
{
    if (count > 0) begin_skip(false, 0, count, what);
}

void WindowDecoder::skip_through(uint8_t terminator, uint64_t limit, const std::string &what)
{
    begin_skip(true, terminator, limit, what);
}

void WindowDecoder::begin_skip(bool to_terminator, uint8_t terminator, uint64_t limit, const std::string &what)
{
    // skip_start_ is not set here: run() sets it once step() has returned, when the end of the
    // current command is known.
    skipping_ = true;
    skip_to_terminator_ = to_terminator;
    terminator_ = terminator;
    skip_left_ = limit;
    skip_what_ = what;
    skip_done_ = 0;
    skip_head_.clear();
}

// Gives the number of bytes used, which may be fewer than `size` when the skip ends inside the
// piece; the caller decodes the rest. The state carries over when the piece runs out first.
size_t WindowDecoder::take_skipped(const uint8_t *data, size_t size)
{
    size_t n = 0;
    bool done = false;
    while (n < size && skip_left_ > 0) {
        const uint8_t b = data[n++];
        --skip_left_;
        if (skip_head_.size() < kShownBytes) skip_head_.push_back(b);
        if (skip_to_terminator_ && b == terminator_) {
            done = true;
            break;
        }
    }
    skip_done_ += n;
    if (done || skip_left_ == 0) end_skip();
    return n;
}

void WindowDecoder::end_skip()
{
    skipping_ = false;
    std::string meaning = "passed over: " + skip_what_;
    if (skip_to_terminator_ && skip_left_ == 0 && (skip_head_.empty() || skip_head_.back() != terminator_))
        meaning += " (no end marker within the limit)";
    std::string line_text = transcript_line(skip_start_, skip_head_.data(), skip_head_.size(), meaning);
    // The line counts every byte passed over, not only those shown.
    char count[24];
    std::snprintf(count, sizeof count, "%6llu", static_cast<unsigned long long>(skip_done_));
    // The count sits after the 8-digit offset and a space, so it starts at column 9.
    line_text.replace(9, 6, count);
    out_.transcript(line_text);
    skip_start_ += skip_done_;
}

size_t WindowDecoder::truncated(const uint8_t *p, size_t n, size_t wanted, const std::string &name)
{
    line(p, n, name + ": truncated, the stream ends after " + std::to_string(n) + " of " + std::to_string(wanted) +
                   " bytes");
    return n;
}

bool WindowDecoder::framed(const Length &length, const std::string &name, const uint8_t *p, size_t n, bool final,
                           size_t *size, size_t *taken)
{
    using Rule = Length::Rule;
    *size = 0;
    *taken = 0;
    // A line has no fixed head, so its end is looked for from the first byte.
    const size_t head = length.rule == Rule::LineEnd ? 0 : length.head;
    if (n < head) {
        if (final) *taken = truncated(p, n, head, name);
        return false;
    }
    switch (length.rule) {
    case Rule::Fixed: *size = head; break;
    case Rule::Counted: {
        const size_t data = length.data(p);
        // Checked before the data arrive, so an oversized picture is never gathered in the window.
        // The head counts as taken and the data are skipped.
        if (data > settings_.max_picture_bytes) {
            line(p, head, name + " of " + std::to_string(data) + " bytes: larger than the picture limit");
            skip(data, name + " data");
            *taken = head;
            return false;
        }
        *size = head + data;
        break;
    }
    case Rule::UpToNul:
    case Rule::LineEnd: {
        const uint8_t end = length.rule == Rule::UpToNul ? 0x00 : '\n';
        // The end marker may follow `limit` data bytes: with a head of 3 and a limit of 5, the
        // data are at 3 to 7 and the 00 at 8 at the latest.
        for (size_t k = head; k < n && k <= head + length.limit; ++k)
            if (p[k] == end) {
                *size = k + 1;
                return true;
            }
        if (n > head + length.limit) {
            const size_t shown = length.rule == Rule::LineEnd ? 16 : head;
            line(p, shown,
                 length.rule == Rule::LineEnd
                     ? "line longer than " + std::to_string(length.limit) + " bytes"
                     : name + ": no 00 within " + std::to_string(length.limit) + " data bytes");
            skip_through(end, settings_.max_picture_bytes,
                         length.rule == Rule::LineEnd ? "the rest of the long line" : name + " data");
            *taken = shown;
            return false;
        }
        // Within the limit and without an end marker, more bytes may still complete the command.
        if (!final) return false;
        if (length.rule == Rule::LineEnd) {
            *size = n; // the last line of a stream needs no line end
            return true;
        }
        *taken = truncated(p, n, n + 1, name + " (no 00 at the end)");
        return false;
    }
    case Rule::Measured:
        *size = length.measure(p, n, final, settings_);
        if (*size == 0) return false;
        break;
    }
    // With more bytes to come, *taken stays 0 and the command is tried again later; on a final
    // pass the remainder is reported and consumed.
    if (*size > n) {
        if (final) *taken = truncated(p, n, *size, length.cut_short ? length.cut_short(p, n) : name);
        *size = 0;
        return false;
    }
    return true;
}

void WindowDecoder::feed(const uint8_t *data, size_t size)
{
    while (size > 0) {
        if (pos_ == window_.size()) {
            window_offset_ += pos_;
            window_.clear();
            pos_ = 0;
        }
        // With nothing waiting in the window, skipped bytes are counted straight from the input
        // and never copied.
        if (skipping_ && window_.empty()) {
            const size_t n = take_skipped(data, size);
            data += n;
            size -= n;
            window_offset_ += n;
            continue;
        }
        // Take what the window can hold, decode, and go on with the rest.
        const size_t room = std::max<size_t>(window_cap() + 1 - (window_.size() - pos_), 1);
        const size_t n = std::min(size, room);
        window_.insert(window_.end(), data, data + n);
        data += n;
        size -= n;
        run(false);
        // Treating the window as final makes step() consume the pending bytes, which keeps memory
        // bounded.
        if (window_.size() - pos_ > window_cap()) run(true); // a command asked for too much
    }
}

void WindowDecoder::run(bool final)
{
    while (pos_ < window_.size()) {
        if (skipping_) {
            const size_t n = take_skipped(window_.data() + pos_, window_.size() - pos_);
            pos_ += n;
            continue;
        }
        // Pointers into the window stay valid throughout step(), because bytes are inserted or
        // erased outside this loop.
        step_base_ = window_.data() + pos_;
        step_offset_ = window_offset_ + pos_;
        const size_t n = step(step_base_, window_.size() - pos_, final);
        if (n == 0) break;
        pos_ += std::min(n, window_.size() - pos_);
        skip_start_ = window_offset_ + pos_;
    }
    // Erasing moves the bytes that remain, so it waits until over 65536 bytes are decoded and they
    // make up more than half of the window.
    if (pos_ > (1u << 16) && pos_ * 2 > window_.size()) {
        window_.erase(window_.begin(), window_.begin() + static_cast<long>(pos_));
        window_offset_ += pos_;
        pos_ = 0;
    }
}

void WindowDecoder::finish()
{
    // Pending commands come first, then a skip still open, and end_of_stream() last, so the
    // subclass closes after every byte is accounted for.
    run(true);
    if (skipping_) {
        skip_what_ += " (the stream ended first)";
        end_skip();
    }
    end_of_stream();
}

} // namespace zkvp
