#include "filters.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "control_socket.h"
#include "file_names.h"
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

// TSPL commands as a job's first line: the word, and what follows it.
enum class Follows {
    Nothing,  // CLS, HOME, FORMFEED: the line ends
    Number,   // SIZE 60 mm..., PRINT 1, TEXT 10,10,...: a number (maybe signed)
    Keyword,  // SET CUTTER OFF: one of the words SET takes
    Download, // DOWNLOAD "NAME"..., DOWNLOAD F,"NAME"...
    Page,     // CODEPAGE 850, CODEPAGE UTF-8
};
struct TsplWord {
    const char *word;
    Follows follows;
};
constexpr TsplWord kTsplWords[] = {
    {"SIZE", Follows::Number},      {"GAP", Follows::Number},         {"BLINE", Follows::Number},
    {"CLS", Follows::Nothing},      {"DIRECTION", Follows::Number},   {"REFERENCE", Follows::Number},
    {"SPEED", Follows::Number},     {"DENSITY", Follows::Number},     {"SET", Follows::Keyword},
    {"CODEPAGE", Follows::Page},    {"OFFSET", Follows::Number},      {"SHIFT", Follows::Number},
    {"TEXT", Follows::Number},      {"BITMAP", Follows::Number},      {"BAR", Follows::Number},
    {"BOX", Follows::Number},       {"PRINT", Follows::Number},       {"DOWNLOAD", Follows::Download},
    {"FORMFEED", Follows::Nothing}, {"HOME", Follows::Nothing},       {"QRCODE", Follows::Number},
    {"BARCODE", Follows::Number},   {"SOUND", Follows::Number},       {"LIMITFEED", Follows::Number},
};
constexpr const char *kSetKeywords[] = {"CUTTER", "PARTIAL_CUTTER", "PEEL", "TEAR", "STRIPER", "GAP", "HEAD",
                                        "PRINTKEY", "RIBBON", "COUNTER", "BACK", "REPRINT", "KEY1", "KEY2",
                                        "LED1", "LED2", "LED3", "RESPONSE", "ENCODER", "COM1", "FEED_LEN"};

bool is_digit(unsigned char ch) { return ch >= '0' && ch <= '9'; }

// Whether the line at h[i, end) after a word is what the word takes.
bool tspl_arguments(const unsigned char *h, size_t i, size_t end, Follows follows)
{
    const auto line_ends = [&](size_t k) { return k >= end || h[k] == '\r' || h[k] == '\n'; };
    if (follows == Follows::Nothing) {
        while (i < end && h[i] == ' ') ++i;
        return line_ends(i);
    }
    if (i >= end || h[i] != ' ') return false;
    while (i < end && h[i] == ' ') ++i;
    if (i >= end) return false;
    switch (follows) {
    case Follows::Number: return is_digit(h[i]) || (h[i] == '-' && i + 1 < end && is_digit(h[i + 1]));
    case Follows::Page: return is_digit(h[i]) || (end - i >= 5 && std::memcmp(h + i, "UTF-8", 5) == 0);
    case Follows::Download:
        return h[i] == '"' || ((h[i] == 'F' || h[i] == 'E' || h[i] == 'S') && i + 1 < end && h[i + 1] == ',');
    case Follows::Keyword:
        for (const char *k : kSetKeywords) {
            const size_t len = std::strlen(k);
            if (end - i > len && std::memcmp(h + i, k, len) == 0 && (h[i + len] == ' ' || h[i + len] == ','))
                return true;
        }
        return false;
    case Follows::Nothing: break;
    }
    return false;
}

bool starts_tspl(const unsigned char *h, size_t n)
{
    if (n >= 3 && h[0] == 0x1B && h[1] == '!' && (h[2] == '?' || h[2] == 'R' || h[2] == 'C')) return true;
    size_t i = 0;
    while (i < n && (h[i] == '\r' || h[i] == '\n' || h[i] == ' ')) ++i;
    for (const TsplWord &w : kTsplWords) {
        const size_t len = std::strlen(w.word);
        if (i + len <= n && std::memcmp(h + i, w.word, len) == 0 && tspl_arguments(h, i + len, n, w.follows))
            return true;
    }
    return false;
}

// Plain text: UTF-8 (or ASCII) with no control characters but tab, line
// and page breaks. A sequence cut by the end of the header still counts.
bool looks_like_text(const unsigned char *h, size_t n)
{
    if (n == 0) return false;
    for (size_t i = 0; i < n;) {
        const unsigned char ch = h[i];
        if (ch < 0x80) {
            if (ch < 0x20 && ch != '\t' && ch != '\n' && ch != '\r' && ch != '\f') return false;
            if (ch == 0x7F) return false;
            ++i;
            continue;
        }
        const size_t more = ch >= 0xF0 && ch <= 0xF4 ? 3 : ch >= 0xE0 ? 2 : ch >= 0xC2 && ch < 0xE0 ? 1 : 0;
        if (more == 0 || ch > 0xF4) return false;
        for (size_t k = 1; k <= more; ++k)
            if (i + k < n && (h[i + k] & 0xC0) != 0x80) return false;
        i += more + 1;
    }
    return true;
}

// ESC/POS jobs begin with a command: ESC, GS, FS or DLE and a command byte.
bool starts_escpos(const unsigned char *h, size_t n)
{
    if (n < 2) return false;
    return (h[0] == 0x1B || h[0] == 0x1D || h[0] == 0x1C || h[0] == 0x10) && h[1] >= 0x04 && h[1] < 0x80;
}

} // namespace

bool refuse_document(pappl_job_t *job, const std::string &message)
{
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
    papplJobSetMessage(job, "%s", message.c_str());
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
    note_job_failed(job);
    return false;
}

const char *sniff_format(const unsigned char *header, size_t size, void *)
{
    if (size >= 5 && std::memcmp(header, "%PDF-", 5) == 0) return "application/pdf";
    if (size >= 8 && std::memcmp(header, "\x89PNG\r\n\x1a\n", 8) == 0) return "image/png";
    if (size >= 3 && std::memcmp(header, "\xff\xd8\xff", 3) == 0) return "image/jpeg";
    if (starts_tspl(header, size)) return kTsplFormat;
    if (starts_escpos(header, size)) return kEscposFormat;
    if (looks_like_text(header, size)) return "text/plain";
    return nullptr;
}

namespace {

// A file's format by its name, then by its first bytes; nullptr when the
// server is to tell (raw files, standard input, what cannot be read).
const char *submitted_format(const std::string &path)
{
    using zkprograms::has_suffix;
    if (path == "-" || has_suffix(path, ".bin") || has_suffix(path, ".prn") || has_suffix(path, ".raw"))
        return nullptr;
    unsigned char header[4096];
    size_t got = 0;
    if (std::unique_ptr<FILE, FileClose> f(std::fopen(path.c_str(), "rb")); f)
        got = std::fread(header, 1, sizeof header, f.get());
    const char *content = got ? sniff_format(header, got, nullptr) : nullptr;
    if (has_suffix(path, ".txt") || has_suffix(path, ".text")) {
        // A text file is text, unless its first line is a printer's command.
        if (content && (std::strcmp(content, kTsplFormat) == 0 || std::strcmp(content, kEscposFormat) == 0))
            return content;
        return "text/plain";
    }
    if (has_suffix(path, ".pdf")) return "application/pdf";
    if (has_suffix(path, ".png")) return "image/png";
    if (has_suffix(path, ".jpg") || has_suffix(path, ".jpeg")) return "image/jpeg";
    return content;
}

} // namespace

void name_submitted_format(std::vector<char *> &args, std::vector<std::string> &storage)
{
    std::vector<std::string> files;
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string a = args[i];
        if (a == "--") {
            files.insert(files.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        }
        if (a.size() >= 2 && a[0] == '-' && a[1] != '-') {
            const bool attached = a.size() > 2;
            const std::string value = attached ? a.substr(2) : (i + 1 < args.size() ? args[i + 1] : "");
            if (a[1] == 'o' && value.rfind("document-format=", 0) == 0) return; // the caller named it
            if (takes_value(a[1]) && !attached) ++i; // the value is the next argument
            continue;
        }
        if (a.rfind("--", 0) == 0) continue;
        files.push_back(a);
    }
    const char *format = nullptr;
    for (size_t k = 0; k < files.size(); ++k) {
        const char *f = submitted_format(files[k]);
        if (!f || (format && std::strcmp(f, format) != 0)) return; // the server tells, file by file
        format = f;
    }
    if (!format) return;
    storage.reserve(2);
    storage.push_back("-o");
    storage.push_back(std::string("document-format=") + format);
    args.insert(args.begin() + 2, {&storage[0][0], &storage[1][0]});
}

bool print_raw_file(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device)
{
    JobClaim claim(job);
    if (!claim.owned()) return claim.owners_result(); // printed by the thread that claimed it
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
        std::rewind(f.get());
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) {
            if (papplJobIsCanceled(job)) return false;
            if (!out.raw(chunk, got)) return false;
        }
        if (std::ferror(f.get())) {
            papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Reading the job's file failed.");
            return false;
        }
    }
    papplJobSetImpressionsCompleted(job, 1);
    return out.end();
}

namespace {

// A document of no format this application reads: the job ends with why.
bool refuse_unknown_format(pappl_job_t *job, pappl_device_t *, void *)
{
    JobClaim claim(job);
    if (!claim.owned()) return claim.owners_result();
    return refuse_document(job, "The document's format is not one this printer reads: send PDF, PNG, JPEG, plain "
                                "text or the printer's own commands.");
}

// Commands of the other kind of printer (TSPL to a receipt printer, ESC/POS
// to a label printer): nothing is sent, and the job ends with why.
bool refuse_other_language(pappl_job_t *job, pappl_device_t *, void *data)
{
    JobClaim claim(job);
    if (!claim.owned()) return claim.owners_result();
    return refuse_document(job, static_cast<const char *>(data));
}

} // namespace

void register_filters(pappl_system_t *system)
{
    static const char kTsplToReceipt[] =
        "The document is a label printer's commands (TSPL); this printer is a receipt printer (ESC/POS).";
    static const char kEscposToLabel[] =
        "The document is a receipt printer's commands (ESC/POS); this printer is a label printer (TSPL).";
    papplSystemAddMIMEFilter(system, kTsplFormat, kEscposFormat, refuse_other_language, const_cast<char *>(kTsplToReceipt));
    papplSystemAddMIMEFilter(system, kEscposFormat, kTsplFormat, refuse_other_language, const_cast<char *>(kEscposToLabel));
    for (const char *raw : {kEscposFormat, kTsplFormat}) {
        papplSystemAddMIMEFilter(system, "application/octet-stream", raw, refuse_unknown_format, nullptr);
        papplSystemAddMIMEFilter(system, "application/pdf", raw, filter_pdf, nullptr);
        papplSystemAddMIMEFilter(system, "text/plain", raw, filter_text, nullptr);
        papplSystemAddMIMEFilter(system, "image/png", raw, filter_image, nullptr);
        papplSystemAddMIMEFilter(system, "image/jpeg", raw, filter_image, nullptr);
    }
    papplSystemSetMIMECallback(system, sniff_format, nullptr);
}

} // namespace zkapp
