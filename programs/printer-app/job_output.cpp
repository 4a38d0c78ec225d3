#include "job_output.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "device.h"
#include "job_queue.h"
#include "stall_watch.h"
#include "text_layout.h"
#include "zekora.h"

namespace zkapp {
namespace {

constexpr int kHundredthsPerInch = 2540;
// The longest receipt page, and how long a picture of it may be.
constexpr int kReceiptMaxLengthMm = 1000;
// A row with no pixel darker than white is blank.
constexpr uint8_t kWhite = 255;
// How often a printer that cannot print is asked again.
constexpr int kStatusPollMs = 1000;
// How long a printer has to answer each real-time status question.
constexpr int kRealtimeAnswerMs = 2000;

// The reasons this application sets from a printer's answers; PAPPL's own
// reasons (and "identify-printer-requested") are left alone.
// The most handed to the device at once: each piece is a point where the
// printer is seen taking the job.
constexpr size_t kSendPiece = 16 * 1024;
// The paper supply's level when the printer says its paper is near its end.
constexpr int kPaperLowLevel = 10;
constexpr pappl_preason_t kStatusReasons = PAPPL_PREASON_MEDIA_EMPTY | PAPPL_PREASON_MEDIA_LOW | PAPPL_PREASON_MEDIA_JAM |
                                           PAPPL_PREASON_DOOR_OPEN | PAPPL_PREASON_COVER_OPEN |
                                           PAPPL_PREASON_MARKER_SUPPLY_EMPTY | PAPPL_PREASON_OTHER |
                                           PAPPL_PREASON_OFFLINE;

// Lets Buffer free the library's buffer on each return path. unique_ptr does not call it for a
// null pointer, so a failed creation needs no special care.
struct BufferFree {
    void operator()(zk_command_buffer *b) const { zk_destroy_command_buffer(b); }
};
using Buffer = std::unique_ptr<zk_command_buffer, BufferFree>;

// The result is empty when the library returns no buffer, so callers test it before use.
Buffer new_buffer(int capacity = 4096) { return Buffer(zk_create_command_buffer(capacity)); }

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

int hundredths_to_dots(int hundredths, int dpi)
{
    // Half the divisor is added so the division rounds to the nearest dot: 5000 (50 mm) at 203 dpi
    // is 399.6 and gives 400, where plain division would give 399. The product is taken in long
    // long so a large size does not overflow an int.
    return static_cast<int>((static_cast<long long>(hundredths) * dpi + kHundredthsPerInch / 2) / kHundredthsPerInch);
}

// Returns nullptr when the job does not carry the option; callers then use their own default.
const char *vendor_option(const pappl_pr_options_t *options, const char *name)
{
    return cupsGetOption(name, options->num_vendor, options->vendor);
}

// What the printer's answer says keeps it from printing, and a few words
// for the job's message.
pappl_preason_t ask_printer(int handle, const Model &model, int &rc, std::string &why)
{
    pappl_preason_t reasons = PAPPL_PREASON_NONE;
    why.clear();
    auto add = [&](bool on, pappl_preason_t reason, const char *text) {
        if (!on) return;
        reasons |= reason;
        if (!why.empty()) why += ", ";
        why += text;
    };
    if (is_label(model)) {
        zk_tspl_status st{};
        rc = zk_get_tspl_printer_status(handle, &st);
        if (rc != ZK_OK) return reasons;
        add(st.paper_out, PAPPL_PREASON_MEDIA_EMPTY, "out of labels");
        add(st.paper_jam, PAPPL_PREASON_MEDIA_JAM, "paper jam");
        add(st.head_open, PAPPL_PREASON_DOOR_OPEN, "print head open");
        add(st.cover_open, PAPPL_PREASON_COVER_OPEN, "cover open");
        add(st.ribbon_out, PAPPL_PREASON_MARKER_SUPPLY_EMPTY, "out of ribbon");
        add(st.paused, PAPPL_PREASON_OTHER, "paused");
    } else if (model.language == Language::escpos_generic) {
        // ESC/POS models answer DLE EOT 1 to 4 at once, even while busy.
        zk_realtime_status st{};
        st.size = sizeof st;
        rc = zk_set_model(handle, model.printer_model);
        if (rc == ZK_OK) rc = zk_get_realtime_status(handle, &st, kRealtimeAnswerMs);
        if (rc != ZK_OK) return reasons;
        add(st.paper_out, PAPPL_PREASON_MEDIA_EMPTY, "out of paper");
        add(st.paper_near_end && !st.paper_out, PAPPL_PREASON_MEDIA_LOW, "paper low");
        add(st.cover_open, PAPPL_PREASON_COVER_OPEN, "cover open");
        add(st.cutter_error || st.unrecoverable_error || st.auto_recoverable_error || st.recoverable_error,
            PAPPL_PREASON_OTHER, "printer error");
        add(!st.online && !st.paper_out && !st.cover_open, PAPPL_PREASON_OFFLINE, "offline");
    } else {
        zk_printer_status st{};
        rc = zk_get_printer_status(handle, &st);
        if (rc != ZK_OK) return reasons;
        add(st.paper_status, PAPPL_PREASON_MEDIA_EMPTY, "out of paper");
        add(st.error_status, PAPPL_PREASON_OTHER, "printer error");
    }
    return reasons;
}

// The paper (a receipt roll or labels) as the printer's one supply, from the
// reasons of its last answer: empty when out, low when near its end, full
// otherwise, unknown while the printer cannot be asked. printer-supply and
// the supplies page follow it; it is set only when its level changes.
void show_paper_supply(pappl_printer_t *printer, pappl_preason_t reasons)
{
    const Model *model = find_model(papplPrinterGetDriverName(printer));
    if (!model) return;
    pappl_supply_t paper{};
    paper.color = PAPPL_SUPPLY_COLOR_NO_COLOR;
    paper.is_consumed = true;
    paper.type = PAPPL_SUPPLY_TYPE_OTHER;
    std::snprintf(paper.description, sizeof paper.description, "%s", is_label(*model) ? "Labels" : "Paper roll");
    paper.level = reasons & PAPPL_PREASON_MEDIA_EMPTY ? 0
                  : reasons & PAPPL_PREASON_MEDIA_LOW ? kPaperLowLevel
                  : reasons & PAPPL_PREASON_OFFLINE   ? -1
                                                      : 100;
    pappl_supply_t now[4]{};
    const int count = papplPrinterGetSupplies(printer, 4, now);
    if (count == 1 && now[0].level == paper.level && std::strcmp(now[0].description, paper.description) == 0) return;
    papplPrinterSetSupplies(printer, 1, &paper);
}

// Shows on the printer the reasons of its last answer (or offline), and
// clears the others this application sets.
void show_reasons(pappl_printer_t *printer, pappl_preason_t reasons)
{
    papplPrinterSetReasons(printer, reasons, kStatusReasons & ~reasons);
    show_paper_supply(printer, reasons);
}

const Model *printer_model(pappl_printer_t *printer)
{
    return printer ? find_model(papplPrinterGetDriverName(printer)) : nullptr;
}

} // namespace

// Without a known model the other fields keep their defaults and model stays nullptr, which
// begin() turns into a failed job.
JobSettings read_settings(pappl_job_t *job, const pappl_pr_options_t *options)
{
    JobSettings s;
    s.model = printer_model(papplJobGetPrinter(job));
    if (!s.model) return s;
    const Model &m = *s.model;
    s.media_width_hundredths = options->media.size_width;
    s.media_width_dots = hundredths_to_dots(options->media.size_width, m.dpi);
    if (is_label(m)) {
        // A label wider than the print head can only be printed as far as the head reaches.
        s.width_dots = std::min(s.media_width_dots, m.print_dots);
        s.max_length_dots = hundredths_to_dots(options->media.size_length, m.dpi);
        // Rounded to whole millimetres, as the label size command takes them: 5080 becomes 51. The
        // floor of 1 keeps a missing size from becoming 0.
        s.label_width_mm = std::max(1, (options->media.size_width + 50) / 100);
        s.label_length_mm = std::max(1, (options->media.size_length + 50) / 100);
        const char *gap = vendor_option(options, "label-gap");
        // Text that is not a number reads as 0, which means no gap; only a missing option gives
        // the default of 2 mm.
        s.gap_mm = gap ? clamp(std::atoi(gap), 0, 25) : 2;
        // Comes after the option so that continuous media overrides any gap the user gave.
        if (options->media.tracking == PAPPL_MEDIA_TRACKING_CONTINUOUS) s.gap_mm = 0;
        // The division drops the fraction: 10160 gives 4 inches a second, and so does 12000. Zero
        // or less counts as not set.
        s.speed_ips = options->print_speed > 0 ? clamp(options->print_speed / kHundredthsPerInch, 1, 12) : 4;
    } else {
        s.width_dots = m.print_dots;
        // Multiplying before dividing keeps the precision: 1000 mm at 203 dpi is 2030000 / 254, or
        // 7992 dots.
        s.max_length_dots = kReceiptMaxLengthMm * m.dpi * 10 / 254;
        const char *cut = vendor_option(options, "cut-mode");
        // An absent or unknown value leaves the default, one cut after the job.
        if (cut && !std::strcmp(cut, "after-page")) s.cut = CutMode::after_page;
        else if (cut && !std::strcmp(cut, "none")) s.cut = CutMode::none;
        const char *feed = vendor_option(options, "feed-before-cut");
        const int feed_mm = feed ? clamp(std::atoi(feed), 0, 100) : 4;
        // Rounded down: the default 4 mm at 203 dpi is 8120 / 254, or 31 dots.
        s.feed_dots = feed_mm * m.dpi * 10 / 254;
    }
    // The job's darkness is an offset to the printer's configured one, so 50 with -10 gives 40;
    // the sum can leave the range and is clamped.
    s.darkness = clamp(options->darkness_configured + options->print_darkness, 0, 100);
    s.copies = clamp(options->copies, 1, 999);
    s.content = options->print_content_optimize;
    return s;
}

JobSettings read_document_settings(pappl_job_t *job)
{
    pappl_pr_options_t *options = papplJobCreatePrintOptions(job, 1, false);
    if (!options) return JobSettings{};
    // The settings are copied out before the options are deleted. They hold plain values and a
    // model pointer found by driver name, so nothing in them points into the options.
    const JobSettings s = read_settings(job, options);
    papplJobDeletePrintOptions(options);
    return s;
}

bool wait_until_ready(pappl_job_t *job, pappl_device_t *device, const Model &model, bool *answered)
{
    pappl_printer_t *printer = papplJobGetPrinter(job);
    bool waited = false;
    if (answered) *answered = false;
    for (;;) {
        const int handle = device_handle(device);
        if (!handle) return true; // not a zekora device: nothing to ask
        int rc = ZK_OK;
        std::string why;
        const pappl_preason_t reasons = handle > 0 ? ask_printer(handle, model, rc, why) : pappl_preason_t{PAPPL_PREASON_OFFLINE};
        if (handle < 0) why = "the printer cannot be reached";
        if (rc == ZK_ERR_READ) {
            // A printer that does not answer status queries (some serial
            // printers) is printed to as it is.
            papplLogJob(job, PAPPL_LOGLEVEL_WARN, "The printer did not answer the status query; printing anyway.");
            return true;
        }
        if (rc != ZK_OK) {
            papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Asking the printer for its status failed (%d).", rc);
            show_reasons(printer, PAPPL_PREASON_OFFLINE);
            return false;
        }
        show_reasons(printer, reasons);
        if (answered && handle > 0) *answered = true;
        // Paper low is shown, and printed on.
        if ((reasons & ~PAPPL_PREASON_MEDIA_LOW) == PAPPL_PREASON_NONE) {
            if (waited) {
                papplJobSetReasons(job, PAPPL_JREASON_NONE, PAPPL_JREASON_PRINTER_STOPPED);
                papplJobSetMessage(job, "Printing.");
                papplLogJob(job, PAPPL_LOGLEVEL_INFO, "The printer is ready again.");
            }
            return true;
        }
        if (!waited) {
            papplLogJob(job, PAPPL_LOGLEVEL_WARN, "The printer cannot print (%s); the job waits.", why.c_str());
            papplJobSetReasons(job, PAPPL_JREASON_PRINTER_STOPPED, PAPPL_JREASON_NONE);
            waited = true;
        }
        papplJobSetMessage(job, "Waiting: %s.", why.c_str());
        for (int slept = 0; slept < kStatusPollMs; slept += 100) {
            if (papplJobIsCanceled(job)) return false;
            // Nothing of the job was sent: it stays for the next start.
            if (shutting_down()) wait_for_the_end();
            usleep(100 * 1000);
        }
    }
}

bool update_printer_status(pappl_printer_t *printer)
{
    const Model *model = printer_model(printer);
    if (!model) return true;
    if (papplPrinterGetState(printer) == IPP_PSTATE_PROCESSING) return true; // the job keeps it up to date
    // Over the connection kept for these questions (device.h).
    pappl_preason_t reasons = PAPPL_PREASON_NONE;
    const int rc = ask_over_status_connection(papplPrinterGetDeviceURI(printer), [&](int handle) {
        int asked = ZK_OK;
        std::string why;
        reasons = ask_printer(handle, *model, asked, why);
        return asked;
    });
    show_reasons(printer, rc == ZK_OK || rc == ZK_ERR_READ ? reasons : pappl_preason_t{PAPPL_PREASON_OFFLINE});
    return true;
}

bool JobOutput::fail(const std::string &message)
{
    if (error_.empty()) error_ = message;
    note_job_failed(job_);
    papplLogJob(job_, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
    papplJobSetMessage(job_, "%s", message.c_str());
    return false;
}

bool JobOutput::send(const uint8_t *data, size_t len)
{
    // In pieces, each watched: a printer that stops taking them is shown
    // as stalled while it waits (stall_watch.h).
    while (len > 0) {
        const size_t piece = std::min(len, kSendPiece);
        {
            StallWatch watch(job_);
            if (papplDeviceWrite(device_, data, piece) < 0) return fail("Sending to the printer failed.");
        }
        data += piece;
        len -= piece;
    }
    return true;
}

bool JobOutput::send_buffer(zk_command_buffer *buffer)
{
    const bool ok = send(buffer->data, static_cast<size_t>(buffer->length));
    // Cleared whether or not the write worked, so the same commands cannot go out twice from this
    // buffer.
    zk_clear_command_buffer(buffer);
    return ok;
}

bool JobOutput::begin()
{
    if (!s_.model) return fail("The printer's driver is unknown.");
    if (!wait_until_ready(job_, device_, *s_.model, &answers_))
        return fail("The printer cannot be asked whether it is ready.");
    begun_ = true;
    // Every label carries its own settings; a raw job its own everything.
    if (is_label(*s_.model) || raw_) return true;
    Buffer b = new_buffer();
    if (!b || zk_cmd_init(b.get()) != ZK_OK) return fail("Out of memory.");
    const int step = (s_.darkness - 50 + (s_.darkness >= 50 ? 5 : -5)) / 10; // -5 .. +5
    if (s_.model->language == Language::escpos_zekora && step != 0 &&
        zk_cmd_set_print_depth(b.get(), step > 0, static_cast<uint8_t>(step > 0 ? step : -step)) != ZK_OK)
        return fail("Out of memory.");
    return send_buffer(b.get());
}

// The content hint decides when there is one; otherwise the pixels do. The scan stops at the first
// grey pixel, so only a pure black and white page is read in full.
int JobOutput::dither_for(const uint8_t *grey, int width, int height, int stride) const
{
    switch (s_.content) {
    case PAPPL_CONTENT_PHOTO: return ZK_DITHER_FLOYD_STEINBERG;
    case PAPPL_CONTENT_TEXT:
    case PAPPL_CONTENT_GRAPHIC:
    case PAPPL_CONTENT_TEXT_AND_GRAPHIC: return ZK_DITHER_THRESHOLD;
    default: break;
    }
    // Automatic: a page of black and white only prints through the
    // threshold, dot for pixel; anything with grey through error diffusion.
    for (int y = 0; y < height; ++y) {
        // The stride, not the width, leads to the next row, since the caller may pass a cut-out of
        // a wider page.
        const uint8_t *row = grey + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width; ++x)
            if (row[x] != 0 && row[x] != kWhite) return ZK_DITHER_FLOYD_STEINBERG;
    }
    return ZK_DITHER_THRESHOLD;
}

bool JobOutput::feed_and_cut(zk_command_buffer *b)
{
    for (int left = s_.feed_dots; left > 0; left -= 255)
        if (zk_cmd_feed_dots(b, static_cast<uint8_t>(std::min(left, 255))) != ZK_OK) return false;
    // The model's cut: 1B 69 on the library's printers, GS V on the others.
    return zk_cmd_set_model(b, s_.model->printer_model) == ZK_OK && zk_cmd_cut(b, ZK_CUT_FULL, 0) == ZK_OK;
}

bool JobOutput::page(const uint8_t *grey, int width, int height, int stride, bool last_page)
{
    // Lets a caller skip begin(); begun_ keeps the printer from being initialised again with the
    // next page.
    if (!begun_ && !begin()) return false;
    if (width <= 0 || height <= 0) return fail("The page is empty.");
    // Checked against the page as given, before receipt_page() drops blank rows, so blank rows
    // count towards the limit.
    if (height > s_.max_length_dots)
        return fail("The page is " + std::to_string(height) + " dots long; the media allows " +
                    std::to_string(s_.max_length_dots) + ".");
    return is_label(*s_.model) ? label_page(grey, width, height, stride)
                               : receipt_page(grey, width, height, stride, last_page);
}

bool JobOutput::receipt_page(const uint8_t *grey, int width, int height, int stride, bool last_page)
{
    // The rows centred on the print width: a wider page loses its margins,
    // a narrower one gets white beside it. Rows with nothing to print at
    // the page's start and end are dropped.
    const int out_w = s_.width_dots;
    // A page of 600 dots on a 576 dot printer loses 12 on either side. A narrower page starts at 0
    // and is padded further down.
    const int left = width > out_w ? (width - out_w) / 2 : 0;
    const int used = width > out_w ? out_w : width;
    // Looks only at the columns that will be printed, so a mark in a lost margin does not keep a
    // row.
    auto blank = [&](int y) {
        const uint8_t *row = grey + static_cast<size_t>(y) * stride + left;
        return std::all_of(row, row + used, [](uint8_t v) { return v == kWhite; });
    };
    // On a page that is blank throughout, top runs up to bottom and no picture is made, though the
    // cut below may still be sent.
    int top = 0, bottom = height;
    while (top < bottom && blank(top)) ++top;
    while (bottom > top && blank(bottom - 1)) --bottom;

    Buffer b = new_buffer(1 << 16);
    if (!b) return fail("Out of memory.");
    if (top < bottom) {
        const int rows = bottom - top;
        // Declared outside the padding block because src may point into it until the picture has
        // been made.
        std::vector<uint8_t> plane;
        const uint8_t *src = grey + static_cast<size_t>(top) * stride + left;
        int src_stride = stride;
        // Only a narrower page is copied. One that is wide enough is read in place, with src moved
        // to the first kept pixel and the caller's stride unchanged.
        if (width < out_w) {
            try {
                plane.assign(static_cast<size_t>(out_w) * rows, kWhite);
            } catch (const std::bad_alloc &) {
                return fail("Out of memory.");
            }
            // A page of 400 dots on 576 gets 88 white dots on its left, and the rest of the row is
            // white from the fill.
            const int pad = (out_w - width) / 2;
            for (int y = 0; y < rows; ++y)
                std::memcpy(&plane[static_cast<size_t>(y) * out_w + pad], src + static_cast<size_t>(y) * stride,
                            width);
            src = plane.data();
            src_stride = out_w;
        }
        zk_picture_options o;
        zk_picture_options_init(&o);
        // Chosen from the part that is printed, so grey in dropped rows or margins does not bring
        // in error diffusion.
        o.dither = dither_for(src, out_w, rows, src_stride);
        o.layout = s_.model->language == Language::escpos_zekora ? ZK_LAYOUT_BANDS : ZK_LAYOUT_RASTER;
        const int rc = zk_cmd_picture_grey(b.get(), src, out_w, rows, src_stride, &o);
        if (rc != ZK_OK) return fail("The page could not be made into dots (" + std::to_string(rc) + ").");
    }
    // The last page's cut is left to end(), which would otherwise cut a second time.
    if (s_.cut == CutMode::after_page && !last_page && !feed_and_cut(b.get())) return fail("Out of memory.");
    return send_buffer(b.get());
}

bool JobOutput::label_start(zk_command_buffer *b)
{
    // Scales 0..100 to 0..15, rounded to nearest: 50 gives 800 / 100 = 8 and 100 gives 15.
    const int density = (s_.darkness * 15 + 50) / 100;
    // begin() sends nothing for labels, so size, gap, speed and density go with each one. The
    // clear comes last and must precede any drawing, or the previous label's image could print
    // again.
    return zk_cmd_tspl_set_page_size(b, s_.label_width_mm, s_.label_length_mm, s_.gap_mm, 0) == ZK_OK &&
           zk_cmd_tspl_set_print_param(b, s_.speed_ips, density, 0) == ZK_OK && zk_cmd_tspl_clear(b) == ZK_OK;
}

// The printer makes the copies itself from the one image, so a label is sent once whatever the
// number.
bool JobOutput::label_finish(zk_command_buffer *b) { return zk_cmd_tspl_print(b, 1, s_.copies) == ZK_OK; }

bool JobOutput::label_page(const uint8_t *grey, int width, int height, int stride)
{
    Buffer b = new_buffer(1 << 16);
    if (!b || !label_start(b.get())) return fail("Out of memory.");
    // A label that is too wide loses its right edge only; it is not centred as a receipt is, so
    // positions from the left edge hold.
    const int w = std::min(width, s_.width_dots);
    zk_picture_options o;
    zk_picture_options_init(&o);
    o.dither = dither_for(grey, w, height, stride);
    o.layout = ZK_LAYOUT_TSPL;
    const int rc = zk_cmd_picture_grey(b.get(), grey, w, height, stride, &o);
    if (rc != ZK_OK) return fail("The label could not be made into dots (" + std::to_string(rc) + ").");
    if (!label_finish(b.get())) return fail("Out of memory.");
    return send_buffer(b.get());
}

bool JobOutput::text_lines(const std::string *lines, int count, bool last_page)
{
    if (!begun_ && !begin()) return false;
    Buffer b = new_buffer();
    if (!b) return fail("Out of memory.");
    if (is_label(*s_.model)) {
        if (!label_start(b.get())) return fail("Out of memory.");
        for (int i = 0; i < count; ++i) {
            if (lines[i].empty()) continue;
            const std::string safe = tspl_text(lines[i]);
            if (zk_cmd_tspl_draw_text(b.get(), kLabelTextMargin, kLabelTextMargin + i * kLabelLineDots,
                                      kLabelFont, 0, 1, 1, safe.c_str()) != ZK_OK)
                return fail("A line of text could not be made into a label command.");
        }
        if (!label_finish(b.get())) return fail("Out of memory.");
        return send_buffer(b.get());
    }
    // Text in the model's code pages (Chinese in its two-byte mode, GBK on
    // the library's printers).
    if (zk_cmd_set_model(b.get(), s_.model->printer_model) != ZK_OK) return fail("Out of memory.");
    for (int i = 0; i < count; ++i) {
        int replaced = 0;
        if (!lines[i].empty() && zk_cmd_add_text(b.get(), lines[i].c_str(), ZK_TEXT_LOSSY, &replaced) != ZK_OK)
            return fail("Out of memory.");
        if (replaced)
            papplLogJob(job_, PAPPL_LOGLEVEL_INFO, "Line %d: %d character(s) the printer cannot print became \"?\".",
                        i + 1, replaced);
        if (zk_cmd_line_feed(b.get()) != ZK_OK) return fail("Out of memory.");
    }
    if (s_.cut == CutMode::after_page && !last_page && !feed_and_cut(b.get())) return fail("Out of memory.");
    return send_buffer(b.get());
}

bool JobOutput::raw(const uint8_t *data, size_t len)
{
    // Must be set before begin(), which would otherwise send the initialisation ahead of the raw
    // bytes; end() reads it too, to leave out the cut.
    raw_ = true;
    if (!begun_ && !begin()) return false;
    return send(data, len);
}

bool JobOutput::end()
{
    if (!begun_) return true;
    begun_ = false;
    // Receipts end with the last feed and cut; labels and raw jobs as they are.
    if (!raw_ && !is_label(*s_.model) && s_.cut != CutMode::none) {
        Buffer b = new_buffer();
        if (!b || !feed_and_cut(b.get())) return fail("Out of memory.");
        if (!send_buffer(b.get())) return false;
    }
    // A printer that answers the status question answers it in turn, after
    // everything before it: asked after the last byte, its answer confirms
    // the job's end. Raw jobs are the sender's own and end as they are.
    if (answers_ && !raw_) {
        const int handle = device_handle(device_);
        int rc = ZK_OK;
        std::string state;
        if (handle > 0) ask_printer(handle, *s_.model, rc, state);
        if (handle > 0 && rc == ZK_OK)
            papplLogJob(job_, PAPPL_LOGLEVEL_DEBUG, "The printer answered after the job's last byte.");
        else
            papplLogJob(job_, PAPPL_LOGLEVEL_WARN, "The printer did not answer after the job's last byte (%d).", rc);
    }
    // Completed only once the printer took every byte: the connection
    // ends here, and a job the printer did not take whole is aborted.
    std::string why;
    {
        // What PAPPL still buffers must be taken too. The wait for the
        // printer's end after it is not watched: a printer may end the
        // connection only once it has printed what it holds.
        StallWatch watch(job_);
        papplDeviceFlush(device_);
    }
    if (!finish_device_job(device_, why)) {
        papplPrinterSetReasons(papplJobGetPrinter(job_), PAPPL_PREASON_OTHER, PAPPL_PREASON_NONE);
        return fail(why);
    }
    // The message says how the job ended, not what it last waited for.
    if (error_.empty()) papplJobSetMessage(job_, "Printed.");
    return error_.empty();
}

// ---------------------------------------------------------------------------
// PAPPL's raster, a page at a time.

namespace {

// Building one takes the job's claim, which can block while another thread prints the same job;
// deleting it gives the claim back. The members are destroyed in reverse order, so out goes before
// the claim.
struct RasterJob {
    explicit RasterJob(pappl_job_t *j, pappl_device_t *device, const JobSettings &s)
        : job(j), claim(j), out(j, device, s) {}
    pappl_job_t *job;
    JobClaim claim; // a second thread for the same job prints nothing
    JobOutput out;
    std::vector<uint8_t> page;
    int width = 0, height = 0;
    unsigned pages_done = 0;
};

// PAPPL calls one job's raster callbacks on the job's thread, and may run
// one job on two threads at once: each thread keeps its own record (the
// job's data pointer would be shared). A job that ends without its end
// callback (a page that failed) gives its record, and with it the
// printer's claim, up when its thread ends.
thread_local std::unique_ptr<RasterJob> t_raster;

RasterJob *raster_job(pappl_job_t *job) { return t_raster && t_raster->job == job ? t_raster.get() : nullptr; }

} // namespace

bool raster_start_job(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device)
{
    t_raster.reset(); // a job before that ended without its end callback
    t_raster.reset(new (std::nothrow) RasterJob(job, device, read_settings(job, options)));
    if (!t_raster) return false;
    if (!t_raster->claim.owned()) return t_raster->claim.owners_result();
    if (t_raster->out.begin()) return true;
    t_raster.reset();
    return false;
}

bool raster_start_page(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *, unsigned)
{
    RasterJob *r = raster_job(job);
    if (!r) return false;
    if (!r->claim.owned()) return r->claim.owners_result();
    const cups_page_header2_t &h = options->header;
    if (h.cupsBitsPerPixel != 8 || h.cupsBytesPerLine != h.cupsWidth || h.cupsWidth == 0 || h.cupsHeight == 0) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unsupported raster page: %u x %u, %u bits a pixel.", h.cupsWidth,
                    h.cupsHeight, h.cupsBitsPerPixel);
        return false;
    }
    const JobSettings &s = r->out.settings();
    if (h.cupsWidth > 4u * static_cast<unsigned>(s.media_width_dots + 8) ||
        h.cupsHeight > static_cast<unsigned>(s.max_length_dots)) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The raster page (%u x %u) is larger than the media.", h.cupsWidth,
                    h.cupsHeight);
        return false;
    }
    r->width = static_cast<int>(h.cupsWidth);
    r->height = static_cast<int>(h.cupsHeight);
    try {
        r->page.assign(static_cast<size_t>(r->width) * r->height, kWhite);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

bool raster_write_line(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *, unsigned y, const unsigned char *line)
{
    RasterJob *r = raster_job(job);
    if (!r) return false;
    if (!r->claim.owned()) return r->claim.owners_result();
    if (y >= static_cast<unsigned>(r->height)) return false;
    std::memcpy(&r->page[static_cast<size_t>(y) * r->width], line, r->width);
    return true;
}

bool raster_end_page(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *, unsigned)
{
    RasterJob *r = raster_job(job);
    if (!r) return false;
    if (!r->claim.owned()) return r->claim.owners_result();
    ++r->pages_done;
    const bool last = options->num_pages > 0 && r->pages_done >= options->num_pages;
    const bool ok = r->out.page(r->page.data(), r->width, r->height, r->width, last);
    r->page.clear();
    r->page.shrink_to_fit();
    return ok;
}

bool raster_end_job(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *)
{
    RasterJob *r = raster_job(job);
    if (!r) return false;
    const bool ok = r->claim.owned() ? r->out.end() : r->claim.owners_result();
    t_raster.reset();
    return ok;
}

} // namespace zkapp
