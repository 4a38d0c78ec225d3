// The paper both dialects print on: a receipt roll that grows as it is
// printed, or a label of a set size. Command handlers draw on it; finished
// receipts and labels leave it in one way, through Output::page.
#ifndef ZEKORA_VP_PAGE_MODEL_H
#define ZEKORA_VP_PAGE_MODEL_H

#include <functional>
#include <string>
#include <vector>

#include "page/bitmap.h"
#include "stream/decoder.h"

namespace zkvp {

class PageModel {
public:
    // `note` takes transcript notes (lines that cover no bytes).
    PageModel(const Settings &settings, Output &out, std::function<void(const std::string &)> note);

    // --- Receipts: a roll settings.receipt_width dots wide.
    // Rows down to `bottom` are on the paper. A receipt that would grow
    // beyond the longest one is cut there and a new one begins, with the
    // position carried over; false when even a new receipt cannot hold it.
    bool roll_room(int bottom);
    // The paper moves on by `dots`.
    void roll_advance(int dots);
    int roll_y() const { return y_; }
    // Something was printed or fed: a receipt without dots is reported.
    void roll_touch() { started_ = true; }
    // The receipt ends (`cut` marks the cut); a receipt without dots is
    // reported with `why` and gives no picture.
    void roll_end(bool cut, const char *why);

    // --- Labels.
    void label_size(int width, int height);
    int label_width() const { return width_; }
    int label_height() const { return height_; }
    // CLS: a blank label.
    void label_clear();
    // The label as it stands leaves the printer (after the command's line:
    // see flush()), turned by 180 degrees and mirrored when asked.
    void label_print(bool turned, bool mirrored, int sets, int copies);
    // Something was drawn that falls wholly off the label.
    void label_touch();
    // Whether something was drawn since the last label was printed.
    bool label_drawn() const { return drawn_; }
    int labels_printed() const { return labels_; }

    // --- Both: `b` with its top-left corner at (x, y); what falls outside
    // the paper is dropped.
    void draw(const Bitmap &b, int x, int y, Blend blend = Blend::Or);
    void fill(int x, int y, int w, int h);
    // Records what was put on the page (see Mark); receipts' marks stay
    // with the receipt they are on, labels' until the label is cleared.
    void mark(Mark m);
    // Hands on the labels printed since the last call.
    void flush();

private:
    void ensure_label();

    const Settings &settings_;
    Output &out_;
    std::function<void(const std::string &)> note_;

    Bitmap paper_;
    bool receipt_ = true;
    int y_ = 0;
    bool ink_ = false;
    bool started_ = false;
    bool cap_reported_ = false;

    int width_ = 800, height_ = 400; // a label of 100 x 50 mm until told otherwise
    bool drawn_ = false;
    int labels_ = 0;
    std::vector<Page> printed_;
    std::vector<Mark> marks_;
    static constexpr size_t kMostMarks = 10000; // a page's record; what is beyond it is drawn, not recorded
};

} // namespace zkvp

#endif
