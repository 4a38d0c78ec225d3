/*
 * Tells from a document's first bytes what it is and gets it to the printer. Raw jobs go through
 * print_raw_file unchanged, while PDF, text and pictures go to filters registered for both raw
 * formats. register_filters hands PAPPL those filters and the sniffing callback, and
 * refuse_document gives filters a common way to end a job that cannot be printed.
 */
#include "filters.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "job_output.h"
#include "job_queue.h"
#include "models.h"

namespace zkapp {

// Declared outside the unnamed namespace so that they link to definitions in other files, such as
// filter_image in image_filter.cpp.
bool filter_pdf(pappl_job_t *job, pappl_device_t *device, void *data);
bool filter_text(pappl_job_t *job, pappl_device_t *device, void *data);
bool filter_image(pappl_job_t *job, pappl_device_t *device, void *data);

namespace {

// The first words of TSPL jobs.
constexpr const char *kTsplWords[] = {"SIZE",  "GAP",   "BLINE", "CLS",      "DIRECTION", "REFERENCE", "SPEED",
                                      "DENSITY", "SET", "CODEPAGE", "OFFSET", "SHIFT", "TEXT",  "BITMAP",
                                      "BAR",   "BOX",   "PRINT", "DOWNLOAD", "FORMFEED",  "HOME",      "QRCODE",
                                      "BARCODE", "SOUND", "LIMITFEED"};

bool starts_tspl(const unsigned char *h, size_t n)
{
    if (n >= 3 && h[0] == 0x1B && h[1] == '!' && (h[2] == '?' || h[2] == 'R' || h[2] == 'C')) return true;
    size_t i = 0;
    while (i < n && (h[i] == '\r' || h[i] == '\n' || h[i] == ' ')) ++i;
    for (const char *word : kTsplWords) {
        const size_t len = std::strlen(word);
        // The strict < keeps the separator after the word inside the data: "SIZE 40" matches,
        // while "SIZES" or a bare "CLS" at the very end does not.
        if (i + len < n && std::memcmp(h + i, word, len) == 0 &&
            (h[i + len] == ' ' || h[i + len] == '\r' || h[i + len] == '\n'))
            return true;
    }
    return false;
}

// ESC/POS jobs begin with a command: ESC, GS, FS or DLE and a command byte.
bool starts_escpos(const unsigned char *h, size_t n)
{
    if (n < 2) return false;
    return (h[0] == 0x1B || h[0] == 0x1D || h[0] == 0x1C || h[0] == 0x10) && h[1] >= 0x04 && h[1] < 0x80;
}

} // namespace

// The message is passed as an argument to "%s", so a percent sign in it is not taken as a format.
bool refuse_document(pappl_job_t *job, const std::string &message)
{
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
    papplJobSetMessage(job, "%s", message.c_str());
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
    return false;
}

const char *sniff_format(const unsigned char *header, size_t size, void *)
{
    if (size >= 5 && std::memcmp(header, "%PDF-", 5) == 0) return "application/pdf";
    // Must be asked before ESC/POS: ESC ! ? starts a TSPL job but would pass starts_escpos too.
    if (starts_tspl(header, size)) return kTsplFormat;
    if (starts_escpos(header, size)) return kEscposFormat;
    return nullptr;
}

bool print_raw_file(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device)
{
    JobClaim claim(job);
    if (!claim.owned()) return true; // printed by the thread that claimed it
    std::unique_ptr<FILE, FileClose> f(std::fopen(papplJobGetFilename(job), "rb"));
    if (!f) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The job's file cannot be read.");
        return false;
    }
    JobOutput out(job, device, read_settings(job, options));
    papplJobSetImpressions(job, 1);
    const int copies = options->copies > 0 ? options->copies : 1;
    unsigned char chunk[65536];
    for (int copy = 0; copy < copies; ++copy) {
        // Starts each copy from the first byte and clears the stream's end and error flags.
        std::rewind(f.get());
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) {
            if (papplJobIsCanceled(job)) return false;
            if (!out.raw(chunk, got)) return false;
        }
        // fread returns 0 at the end and on failure alike; ferror tells them apart.
        if (std::ferror(f.get())) {
            papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Reading the job's file failed.");
            return false;
        }
    }
    // The file counts as one impression, however many copies were sent.
    papplJobSetImpressionsCompleted(job, 1);
    return out.end();
}

void register_filters(pappl_system_t *system)
{
    for (const char *raw : {kEscposFormat, kTsplFormat}) {
        papplSystemAddMIMEFilter(system, "application/pdf", raw, filter_pdf, nullptr);
        papplSystemAddMIMEFilter(system, "text/plain", raw, filter_text, nullptr);
        papplSystemAddMIMEFilter(system, "image/png", raw, filter_image, nullptr);
        papplSystemAddMIMEFilter(system, "image/jpeg", raw, filter_image, nullptr);
    }
    papplSystemSetMIMECallback(system, sniff_format, nullptr);
}

} // namespace zkapp
