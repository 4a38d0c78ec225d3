/*
 * Numbers and writes the pictures and raw streams of a run, and keeps its transcript. One mutex
 * guards the counters, the transcript and the console, because connections call in from several
 * threads; page() encodes and writes its file outside it. page() returns its transcript line
 * instead of adding it, so the caller can keep it together with others through lines(). A failed
 * write is reported on standard error and the run goes on.
 */
#include "output/run_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "output/png_file.h"

namespace zkvp {

RunOutput::RunOutput(const std::string &dir)
{
    std::string error;
    if (!folder_.open(dir, error)) throw std::runtime_error(error);
    receipts_ = folder_.earlier("receipt-");
    labels_ = folder_.earlier("label-");
    streams_ = folder_.earlier("stream-");
    if (folder_.continued()) line("# a new run: earlier files are kept, numbers go on");
}

void RunOutput::line(const std::string &text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    add_line(text);
}

void RunOutput::lines(const std::vector<std::string> &block)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!folder_.transcript_lines(block)) report_transcript_failure();
}

void RunOutput::stream(const std::vector<uint8_t> &bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    char name[32];
    std::snprintf(name, sizeof name, "stream-%04d.bin", ++streams_);
    std::string error;
    if (!folder_.write_whole_file(name, bytes, error, 0600)) std::cerr << "zekora-virtual-printer: " << error << "\n";
}

std::string RunOutput::page(const Page &p, StoredPage *stored)
{
    std::vector<uint8_t> png;
    const bool encoded = encode_png(p.image, &png);
    const bool receipt = p.kind == Page::Kind::Receipt;
    char name[32];
    {
        // The number is taken under the lock so that two connections cannot get the same name, and
        // the lock ends before the file is written. A page that failed to encode uses up a number
        // too.
        std::lock_guard<std::mutex> lock(mutex_);
        std::snprintf(name, sizeof name, "%s-%04d.png", receipt ? "receipt" : "label",
                      receipt ? ++receipts_ : ++labels_);
    }
    std::string text = std::string("# ") + name + ": " + std::to_string(p.image.width) + "x" +
                       std::to_string(p.image.height) + " dots";
    if (!receipt)
        text += ", " + std::to_string(p.sets) + " set" + (p.sets > 1 ? "s" : "") + " of " +
                std::to_string(p.copies) + " cop" + (p.copies > 1 ? "ies" : "y");
    // Files of different names are written side by side; the program's
    // own lines one at a time.
    std::string error;
    if (!encoded) {
        error = "cannot encode " + std::string(name);
        // No write was tried, so the folder must be told of the failure for failed() to know of
        // it.
        folder_.note_failure();
    } else if (folder_.write_whole_file(name, png, error)) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::cout << "wrote " << folder_.path() << "/" << name << "\n" << std::flush;
    }
    if (stored) {
        stored->kind = p.kind;
        stored->width = p.image.width;
        stored->height = p.image.height;
        stored->sets = p.sets;
        stored->copies = p.copies;
        stored->file = name;
        stored->marks = p.marks;
        // Moved only now, as the write above needs the bytes; the store gets them even when that
        // write failed.
        stored->png = std::move(png);
    }
    if (!error.empty()) {
        text += " (not written: " + error + ")";
        std::lock_guard<std::mutex> lock(mutex_);
        std::cerr << "zekora-virtual-printer: " << error << "\n";
    }
    return text;
}

bool RunOutput::failed()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return folder_.failed();
}

// Call with mutex_ held: line() already has it, and a std::mutex cannot be taken twice by one
// thread.
void RunOutput::add_line(const std::string &text)
{
    if (!folder_.transcript_line(text)) report_transcript_failure();
}

// Call with mutex_ held, as it guards the flag. Only the first failure is printed, so a full disk
// does not fill the console.
void RunOutput::report_transcript_failure()
{
    if (reported_transcript_) return;
    reported_transcript_ = true;
    std::cerr << "zekora-virtual-printer: cannot write " << folder_.path() << "/transcript.txt: " << std::strerror(errno)
              << "\n";
}

} // namespace zkvp
