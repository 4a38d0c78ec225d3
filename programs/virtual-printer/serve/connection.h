// One connection to the printer, from its first byte to its end: its decoder
// and where that decoder's output goes, within the connection's budget.
#ifndef ZEKORA_VP_CONNECTION_H
#define ZEKORA_VP_CONNECTION_H

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "output/run_output.h"
#include "serve/job_store.h"
#include "stream/model_settings.h"
#include "stream/stream_decoder.h"

namespace zkvp {

// What a connection may leave behind: pictures (in dots) and transcript
// (in bytes). A stream of a few bytes can ask for metres of paper or a line
// for every byte; what passes these is not kept, and one notice says so.
constexpr uint64_t kConnectionPictureDots = 64000000;
constexpr uint64_t kConnectionTranscriptBytes = 16u << 20;

// Where one connection's decoder puts what it makes, within the
// connection's budget: pictures are written at once; transcript lines go
// straight into the run (a serial port, the USB bus and a captured stream
// carry one connection at a time), or are kept until the connection ends
// and then added as one block (network connections run side by side).
class ConnectionOutput final : public Output {
public:
    ConnectionOutput(RunOutput &run, bool keep_until_end, std::function<void(const std::vector<uint8_t> &)> reply)
        : run_(run), keep_(keep_until_end), reply_(std::move(reply))
    {
    }

    void page(Page p) override
    {
        const uint64_t dots = static_cast<uint64_t>(p.image.width) * static_cast<uint64_t>(p.image.height);
        if (dots_ + dots > kConnectionPictureDots) {
            spent("pictures", kConnectionPictureDots, "dots");
            return;
        }
        dots_ += dots;
        StoredPage stored;
        emit(run_.page(p, run_.store ? &stored : nullptr));
        if (run_.store) job_.pages.push_back(std::move(stored));
    }
    void answer(const std::vector<uint8_t> &bytes) override
    {
        if (reply_) reply_(bytes);
    }
    void transcript(const std::string &line) override
    {
        if (transcript_bytes_ + line.size() + 1 > kConnectionTranscriptBytes) {
            spent("transcript", kConnectionTranscriptBytes, "bytes");
            return;
        }
        transcript_bytes_ += line.size() + 1;
        emit(line);
    }
    // A line outside the budget (the connection's own notes).
    void note(const std::string &line) { emit(line); }

    // Adds the lines kept to the run, and the job to the live view.
    void finish()
    {
        if (keep_) run_.lines(job_.transcript);
        if (run_.store) {
            job_.ended_ms = now_ms();
            run_.store->add(std::move(job_));
        }
        job_.transcript.clear();
    }
    Job &job() { return job_; }
    static int64_t now_ms()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

private:
    // A line goes into the run at once, or is kept in the job's transcript
    // until the connection ends; the live view takes the job's transcript.
    void emit(const std::string &line)
    {
        if (!keep_) run_.line(line);
        if (keep_ || run_.store) job_.transcript.push_back(line);
    }
    void spent(const char *what, uint64_t budget, const char *unit)
    {
        if (spent_notice_) return;
        spent_notice_ = true;
        emit(std::string("# output budget spent: this connection's ") + what + " passed " + std::to_string(budget) +
             " " + unit + "; what follows is decoded but not kept");
    }

    RunOutput &run_;
    bool keep_;
    std::function<void(const std::vector<uint8_t> &)> reply_;
    Job job_;
    uint64_t dots_ = 0;
    uint64_t transcript_bytes_ = 0;
    bool spent_notice_ = false;
};

// One connection: a decoder from its first byte to its end.
class Connection {
public:
    Connection(const Settings &s, RunOutput &run, bool keep_until_end,
               std::function<void(const std::vector<uint8_t> &)> reply, const std::string &title, long number,
               const std::string &printer)
        : run_(run), out_(run, keep_until_end, std::move(reply)), decoder_(s, out_)
    {
        Job &job = out_.job();
        job.printer = printer;
        job.title = title;
        job.profile = profile_name(s.profile);
        job.started_ms = ConnectionOutput::now_ms();
        out_.note("# connection " + std::to_string(number) + ": " + title + ", profile " + profile_name(s.profile) +
                  ", " + model_start(s));
    }
    void feed(const uint8_t *d, size_t n)
    {
        out_.job().bytes += n;
        if (run_.keep_streams) {
            const size_t room = kMostKeptStream - std::min(kMostKeptStream, kept_.size());
            kept_.insert(kept_.end(), d, d + std::min(n, room));
        }
        decoder_.feed(d, n);
    }
    void note(const std::string &line) { out_.note(line); }
    void finish()
    {
        decode_rest();
        commit();
    }
    // The end of the stream: what the decoder still holds is decoded.
    void decode_rest()
    {
        decoder_.finish();
        out_.job().dialect = decoder_.dialect();
    }
    // The connection's block goes into the transcript, its job to the live
    // view and its stream to the folder.
    void commit()
    {
        out_.finish();
        if (run_.keep_streams && !kept_.empty()) run_.stream(kept_);
    }

private:
    static constexpr size_t kMostKeptStream = 16u << 20;
    RunOutput &run_;
    std::vector<uint8_t> kept_;
    ConnectionOutput out_;
    StreamDecoder decoder_;
};

} // namespace zkvp

#endif
