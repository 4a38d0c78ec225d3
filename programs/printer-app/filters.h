// The documents this application reads itself: PDF (drawn by Poppler,
// every page of a job on one receipt), PNG and JPEG (through stb), plain
// text (printer text), and the printers' own languages passed through as
// they are. PAPPL reads PWG and Apple raster.
#ifndef ZEKORA_PRINTER_APP_FILTERS_H
#define ZEKORA_PRINTER_APP_FILTERS_H

#include <pappl/pappl.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include <stb_image.h>

namespace zkapp {

// Registers the PDF and text filters for every raw format of the drivers,
// and the MIME callback that recognises raw jobs.
void register_filters(pappl_system_t *system);

// The format of a document sent as application/octet-stream, from its first
// bytes: a printer language, PDF, PNG, JPEG, plain text, or nullptr when
// unknown. A text only counts as TSPL when its first line is a TSPL command
// with its arguments ("SIZE 60 mm,40 mm", "CLS"), not a line that merely
// begins with a TSPL word ("PRINT THIS ORDER").
const char *sniff_format(const unsigned char *header, size_t size, void *data);

// The `submit` sub-command's arguments with "-o document-format=..." added
// after "submit" when none is given and the files' names and first bytes
// tell one format for all of them (.txt text, .pdf, .png, .jpg; .bin, .prn
// and .raw are left to the server, which reads the printer's commands in
// them). `storage` keeps the added arguments' text.
void name_submitted_format(std::vector<char *> &args, std::vector<std::string> &storage);

// Ends a document's job as one that cannot be printed: the reason goes to
// the log and the job's message, with document-format-error. Returns false,
// for the filter to return.
bool refuse_document(pappl_job_t *job, const std::string &message);

// Owners for what the filters open and decode.
struct FileClose {
    void operator()(FILE *f) const { std::fclose(f); }
};
struct StbFree {
    void operator()(unsigned char *p) const { stbi_image_free(p); }
};

// The drivers' printfile callback: a raw job sent to the printer unchanged.
bool print_raw_file(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device);

// The program started again with this first argument draws the pages of
// one PDF document onto its standard output for the PDF filter (no user
// gives it); draw_pdf_pages_main() is that mode.
constexpr char kDrawPdfCommand[] = "--draw-pdf-pages";
int draw_pdf_pages_main(int argc, char **argv);

// Limits on what the drawing of one PDF document (or one copy of it) may
// use: wall-clock and processor time, and memory beyond what the program
// maps at its start.
constexpr int kPdfSeconds = 120;
constexpr long kPdfMemoryBytes = 1L << 30;
// PDF pages larger than this (points, 200 inches) are refused.
constexpr double kLargestPagePoints = 14400;
constexpr int kMostPdfPages = 500;
// Plain text documents larger than this are refused.
constexpr size_t kMostTextBytes = 16u << 20;

} // namespace zkapp

#endif
