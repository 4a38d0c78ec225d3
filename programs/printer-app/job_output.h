// What goes to a printer for one job, whatever the document was: the job's
// start (after waiting until the printer can print), its pages as grey
// planes reduced to dots by the library, printer text, and the job's end
// (feed and cut, or the label's PRINT). Every document path (PAPPL's
// raster, the PDF and text filters, raw jobs) writes through one JobOutput.
#ifndef ZEKORA_PRINTER_APP_JOB_OUTPUT_H
#define ZEKORA_PRINTER_APP_JOB_OUTPUT_H

#include <pappl/pappl.h>

#include <cstdint>
#include <string>

#include "models.h"
#include "zekora.h"

namespace zkapp {

enum class CutMode { after_page, after_job, none };

// The job's options read once, in the printer's own units.
struct JobSettings {
    const Model *model = nullptr;
    int width_dots = 0;  // dots across a page as sent (receipts: the print width; labels: the label)
    int media_width_dots = 0;  // the media's whole width at the printer's resolution
    int media_width_hundredths = 0; // the same in hundredths of a millimetre
    int max_length_dots = 0;   // longest page the media allows
    int label_width_mm = 0, label_length_mm = 0, gap_mm = 0;
    CutMode cut = CutMode::after_job;
    int feed_dots = 0;   // fed before a cut
    int darkness = 50;   // 0..100
    int speed_ips = 4;   // labels: inches a second
    int copies = 1;
    pappl_content_t content = PAPPL_CONTENT_AUTO;
};

JobSettings read_settings(pappl_job_t *job, const pappl_pr_options_t *options);
// The same for a document the application reads itself, from the print
// options PAPPL makes for the job (model nullptr when they cannot be had).
JobSettings read_document_settings(pappl_job_t *job);

// Waits, with the reason shown on the printer and the job, while the printer
// reports it cannot print (out of paper, cover or head open, jam); returns
// false when the job is cancelled meanwhile or the printer cannot be asked.
// *answered (may be null) tells whether the printer answered the question.
bool wait_until_ready(pappl_job_t *job, pappl_device_t *device, const Model &model, bool *answered = nullptr);

// Asks an idle printer for its state and shows it (papplPrinter status
// callback): offline when the device cannot be opened.
bool update_printer_status(pappl_printer_t *printer);

class JobOutput {
public:
    JobOutput(pappl_job_t *job, pappl_device_t *device, const JobSettings &settings)
        : job_(job), device_(device), s_(settings) {}

    // Waits until the printer is ready and sends the job's start.
    bool begin();
    // One page, `height` rows of `width` grey bytes (0 black .. 255 white)
    // at the printer's resolution, `stride` bytes apart. Receipts: the rows
    // are centred on the print width and blank rows at the page's start and
    // end are dropped; labels: the page is the label.
    bool page(const uint8_t *grey, int width, int height, int stride, bool last_page);
    // Receipts: lines of UTF-8 text, already wrapped; labels: the lines of
    // one label. Characters the printer's GBK lacks print as "?".
    bool text_lines(const std::string *lines, int count, bool last_page);
    // Bytes as they are (a raw job).
    bool raw(const uint8_t *data, size_t len);
    // The job's end: the last feed and cut.
    bool end();

    const JobSettings &settings() const { return s_; }
    const std::string &error() const { return error_; }

private:
    bool send(const uint8_t *data, size_t len);
    bool send_buffer(zk_command_buffer *buffer);
    bool receipt_page(const uint8_t *grey, int width, int height, int stride, bool last_page);
    bool label_page(const uint8_t *grey, int width, int height, int stride);
    bool label_start(zk_command_buffer *buffer);
    bool label_finish(zk_command_buffer *buffer);
    bool feed_and_cut(zk_command_buffer *buffer);
    int dither_for(const uint8_t *grey, int width, int height, int stride) const;
    bool fail(const std::string &message);

    pappl_job_t *job_;
    pappl_device_t *device_;
    JobSettings s_;
    bool begun_ = false;
    bool raw_ = false; // a raw job ends as it is, without a cut
    bool answers_ = false; // the printer answered the status question before the job
    std::string error_;
};

// The raster callbacks of every driver: PAPPL's own raster (PNG, JPEG, PWG
// and Apple raster) collected page by page into a grey plane.
bool raster_start_job(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device);
bool raster_start_page(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device, unsigned page);
bool raster_write_line(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device, unsigned y,
                       const unsigned char *line);
bool raster_end_page(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device, unsigned page);
bool raster_end_job(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device);

} // namespace zkapp

#endif
