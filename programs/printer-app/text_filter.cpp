// Plain text documents, printed in the printer's own font: receipts as
// lines of GBK text, labels as TEXT lines, as many labels as the text needs.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "filters.h"
#include "job_output.h"
#include "job_queue.h"
#include "text_layout.h"

namespace zkapp {
namespace {

// Fills text with the whole document, or refuses the job and returns that result. The caller then
// stops without a message of its own.
bool read_text(pappl_job_t *job, std::string &text)
{
    std::unique_ptr<FILE, FileClose> f(std::fopen(papplJobGetFilename(job), "rb"));
    if (!f) return refuse_document(job, "The text document cannot be read.");
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) {
        // Checked before appending, so text never grows past the limit, whatever the file's size.
        if (text.size() + got > kMostTextBytes)
            return refuse_document(job, "The text document is larger than " + std::to_string(kMostTextBytes >> 20) + " MiB.");
        text.append(chunk, got);
    }
    // A byte-order mark is no text.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    // Done on the complete text because a multi-byte character may straddle two chunks.
    if (!is_utf8(text)) return refuse_document(job, "The text document is not UTF-8 text.");
    return true;
}

} // namespace

bool filter_text(pappl_job_t *job, pappl_device_t *device, void *)
{
    JobClaim claim(job);
    if (!claim.owned()) return claim.owners_result(); // printed by the thread that claimed it
    std::string text;
    if (!read_text(job, text)) return false;
    const JobSettings settings = read_document_settings(job);
    if (!settings.model) return refuse_document(job, "The job's options or the printer's driver cannot be had.");

    const bool label = is_label(*settings.model);
    const int columns = label ? (settings.width_dots - 2 * kLabelTextMargin) / kLabelColumnDots
                              : settings.width_dots / kReceiptColumnDots;
    // Labels print from the TSPL font through GBK, as the library's own
    // printers read text.
    const char *model = label ? "zekora" : settings.model->printer_model;
    const std::vector<std::string> lines = wrap_text(text, model, columns);
    if (lines.empty()) return refuse_document(job, "The text document holds no text.");

    JobOutput out(job, device, settings);
    if (label) {
        const int per_label = std::max(1, (settings.max_length_dots - 2 * kLabelTextMargin) / kLabelLineDots);
        const int labels = static_cast<int>((lines.size() + per_label - 1) / per_label);
        papplJobSetImpressions(job, labels);
        for (size_t first = 0; first < lines.size(); first += per_label) {
            const int count = static_cast<int>(std::min<size_t>(per_label, lines.size() - first));
            if (!out.text_lines(&lines[first], count, first + count >= lines.size())) return false;
            papplJobSetImpressionsCompleted(job, 1);
        }
    } else {
        papplJobSetImpressions(job, 1);
        for (int copy = 0; copy < settings.copies; ++copy)
            if (!out.text_lines(lines.data(), static_cast<int>(lines.size()), copy + 1 == settings.copies))
                return false;
        papplJobSetImpressionsCompleted(job, 1);
    }
    return out.end();
}

} // namespace zkapp
