// The pictures and the transcript of a whole run, in its output folder.
#ifndef ZEKORA_VP_RUN_OUTPUT_H
#define ZEKORA_VP_RUN_OUTPUT_H

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "output/output_folder.h"
#include "page/page.h"
#include "serve/job_store.h"

namespace zkvp {

// Connections decoded side by side share it: the numbering, the transcript
// and the program's own output are taken under one lock; a page's PNG is
// encoded and its file written outside it, in the connection's own thread.
class RunOutput {
public:
    // Opens the folder (std::runtime_error with the reason when it cannot);
    // numbers go on after the files an earlier run left there.
    explicit RunOutput(const std::string &dir);

    // One transcript line.
    void line(const std::string &text);
    // Lines that stay together in the transcript (one connection's block).
    void lines(const std::vector<std::string> &block);

    // Jobs go here too when the live view runs.
    JobStore *store = nullptr;
    bool keep_streams = false;

    // A connection's bytes as stream-NNNN.bin (--keep-streams), readable by
    // its owner only: a stream may hold card numbers.
    void stream(const std::vector<uint8_t> &bytes);

    // Writes the page's picture at once and gives its transcript line;
    // `stored`, when given, takes the picture and its name.
    std::string page(const Page &p, StoredPage *stored);

    // Whether some output could not be written.
    bool failed();

private:
    void add_line(const std::string &text);
    void report_transcript_failure();

    std::mutex mutex_;
    OutputFolder folder_;
    bool reported_transcript_ = false;
    int receipts_ = 0, labels_ = 0, streams_ = 0;
};

} // namespace zkvp

#endif
