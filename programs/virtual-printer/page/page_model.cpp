/*
 * Holds one sheet, its bitmap and its marks, and turns it into finished pages. On a receipt the
 * bitmap is lengthened before drawing, the position moves down as paper feeds, and ending the
 * receipt sends the page out at once. A label is drawn at a fixed size, and printing queues a copy
 * that leaves only on flush. Both modes share the bitmap and the mark list; the first label call
 * switches to label mode, and nothing here switches back.
 */
#include "page/page_model.h"

#include <algorithm>

namespace zkvp {

const char *mark_kind_name(Mark::Kind k)
{
    switch (k) {
    case Mark::Kind::Text: return "text";
    case Mark::Kind::Barcode: return "barcode";
    case Mark::Kind::Symbol: return "symbol";
    case Mark::Kind::Picture: return "picture";
    case Mark::Kind::Shape: return "shape";
    case Mark::Kind::Cut: return "cut";
    case Mark::Kind::Pulse: return "pulse";
    case Mark::Kind::Beep: return "beep";
    }
    return "?";
}

PageModel::PageModel(const Settings &settings, Output &out, std::function<void(const std::string &)> note)
    : settings_(settings), out_(out), note_(std::move(note)), paper_(settings.receipt_width, 0)
{
}

// Call this before drawing on a receipt, since draw does not lengthen the roll. Read roll_y()
// again afterwards: a cut at the length limit sets it to 0.
bool PageModel::roll_room(int bottom)
{
    if (bottom > settings_.max_page_dots) {
        if (!cap_reported_)
            note_("receipt longer than " + num(settings_.max_page_dots) +
                  " dots: the paper is cut there and a new receipt begins");
        cap_reported_ = true;
        // Taken before roll_end clears y_. With a limit of 1000, y_=990 and bottom=1014, the new
        // receipt needs 24 rows.
        const int height = bottom - y_;
        roll_end(false, nullptr);
        if (height > settings_.max_page_dots) return false;
        bottom = height;
    }
    if (bottom > paper_.height) {
        // Growing by at least 256 rows spares a resize for each line. The bottom is within the
        // limit here, so the clamp still leaves room for it.
        const int rows = std::min(settings_.max_page_dots, std::max(bottom, paper_.height + 256));
        paper_.ink.resize(static_cast<size_t>(rows) * paper_.width, 0);
        paper_.height = rows;
    }
    return true;
}

void PageModel::roll_advance(int dots)
{
    started_ = true;
    y_ += std::max(dots, 0);
    if (y_ > settings_.max_page_dots) {
        // Passing y_ itself as the bottom leaves a remaining height of 0, so the old receipt ends
        // and the new one needs no rows.
        roll_room(y_);
        y_ = 0; // the feed beyond the end of the last receipt is not kept
    }
}

void PageModel::roll_end(bool cut, const char *why)
{
    // The paper fed after the last dots belongs to the receipt too, up to
    // max_blank_dots of it: the rest is only counted.
    const int used = paper_.used_height();
    // Dots may reach below the feed position, so the longer of the two counts.
    int height = std::min(std::max(y_, used), settings_.max_page_dots);
    if (ink_ && height - used > settings_.max_blank_dots) {
        note_("receipt " + num(height) + " dots long, " + num(height - used) +
              " of them blank paper after the last dots: drawn with " + num(settings_.max_blank_dots) + " of them");
        height = used + settings_.max_blank_dots;
    }
    if (cut) {
        // A dashed cut mark under the last line, within the longest receipt.
        const int mark = std::min(height + 4, settings_.max_page_dots - 5);
        // With a limit of 1000, a height of 500 puts the dashes at row 504 and ends at 509; a
        // height of 998 puts them at 995 and ends at 1000.
        height = mark + 5;
    }
    if (height > paper_.height) {
        paper_.ink.resize(static_cast<size_t>(height) * paper_.width, 0);
        paper_.height = height;
    }
    if (cut)
        for (int x = 0; x < paper_.width; x += 16) paper_.fill_rect(x, height - 5, 8, 1);
    if (ink_) {
        Page pg;
        pg.kind = Page::Kind::Receipt;
        pg.image = Bitmap(paper_.width, height);
        // The bitmap may hold spare rows from growing in steps, so only the first `height` rows
        // are copied.
        std::copy(paper_.ink.begin(), paper_.ink.begin() + static_cast<long>(height) * paper_.width, pg.image.ink.begin());
        pg.marks.swap(marks_);
        // Added straight to the page, so the kMostMarks limit cannot drop the cut.
        if (cut) pg.marks.push_back(Mark{Mark::Kind::Cut, 0, height - 5, paper_.width, 1, "", "", ""});
        out_.page(std::move(pg));
    } else if (started_ && why) {
        note_(std::string("no dots on this receipt (") + why + "): no picture written");
    }
    paper_ = Bitmap(settings_.receipt_width, 0);
    marks_.clear();
    y_ = 0;
    ink_ = false;
    started_ = false;
}

// The bitmap is left empty here; ensure_label makes it at the new size on first use.
void PageModel::label_size(int width, int height)
{
    receipt_ = false;
    width_ = width;
    height_ = height;
    paper_ = Bitmap();
    marks_.clear();
    drawn_ = false;
}

void PageModel::ensure_label()
{
    // An existing label is kept, so drawings add up until label_clear or label_size.
    if (receipt_ || paper_.empty()) {
        receipt_ = false;
        paper_ = Bitmap(width_, height_);
    }
}

void PageModel::label_touch()
{
    ensure_label();
    drawn_ = true;
}

void PageModel::label_clear()
{
    receipt_ = false;
    paper_ = Bitmap(width_, height_);
    marks_.clear();
    drawn_ = false;
}

// Prints a copy: the bitmap and marks stay, so another print without a clear repeats the label.
void PageModel::label_print(bool turned, bool mirrored, int sets, int copies)
{
    ensure_label();
    Page pg;
    pg.kind = Page::Kind::Label;
    pg.image = turned ? rotated(paper_, 180) : paper_;
    if (mirrored) {
        Bitmap m(pg.image.width, pg.image.height);
        for (int y = 0; y < m.height; ++y)
            for (int x = 0; x < m.width; ++x) m.set(m.width - 1 - x, y, pg.image.at(x, y));
        pg.image = m;
    }
    pg.sets = sets;
    pg.copies = copies;
    pg.marks = marks_;
    // Marks follow the dots, turned first and then mirrored. On a 400-dot-wide label, a mark at
    // x=20 that is 100 wide moves to 280.
    if (turned)
        for (Mark &m : pg.marks) {
            m.x = pg.image.width - m.x - m.width;
            m.y = pg.image.height - m.y - m.height;
        }
    if (mirrored)
        for (Mark &m : pg.marks) m.x = pg.image.width - m.x - m.width;
    ++labels_;
    drawn_ = false;
    printed_.push_back(std::move(pg));
}

void PageModel::draw(const Bitmap &b, int x, int y, Blend blend)
{
    if (receipt_) {
        blit(paper_, b, x, y, blend);
        ink_ = ink_ || b.has_ink();
        return;
    }
    ensure_label();
    drawn_ = true;
    blit(paper_, b, x, y, blend);
}

void PageModel::fill(int x, int y, int w, int h)
{
    if (!receipt_) {
        ensure_label();
        drawn_ = true;
    }
    paper_.fill_rect(x, y, w, h);
}

void PageModel::mark(Mark m)
{
    if (marks_.size() < kMostMarks) marks_.push_back(std::move(m));
}

void PageModel::flush()
{
    for (Page &pg : printed_) out_.page(std::move(pg));
    printed_.clear();
}

} // namespace zkvp
