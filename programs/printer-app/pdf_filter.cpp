// PDF documents, drawn by Poppler (libpoppler-cpp) in one pass: the page
// count and sizes are read and each page is drawn in 8-bit grey at the
// printer's resolution (receipts: at the page's own size when it is as wide
// as the roll, otherwise fitted to the roll's width; labels: fitted into
// the label), and each page goes to the printer as soon as it is drawn.
//
// A PDF is outside input: it is read by this same program started again
// for the one document (kDrawPdfCommand, started with fork and exec, the
// limits on time, memory and processor set in between), which sends the
// pages back through a pipe. A document that makes Poppler loop, or eat
// memory, ends that process, not the printer application; and the drawing
// starts in a fresh process, with no lock of the server's threads held (a
// copy made by fork alone would inherit them).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include "filters.h"
#include "job_output.h"
#include "job_queue.h"

namespace zkapp {
namespace {

// --- the drawing process's side -------------------------------------------------

// What Poppler complains of while the document is read; the first
// complaint is the reason a damaged document is refused.
std::string g_first_complaint;
bool g_complained = false;

void on_poppler_error(const std::string &message, void *)
{
    if (g_complained) return;
    g_complained = true;
    g_first_complaint = message;
}

// How the pages are drawn, decided by the filter.
struct DrawRequest {
    const char *file;
    int dpi;
    bool label;
    double paper_points; // the roll's width
    int width_dots;      // the roll's or the label's width
    int max_length_dots; // the longest receipt page, or the label's length
};

// A receipt page within half a millimetre of the roll's width is drawn at
// its own size; any other is fitted to the roll's width.
constexpr double kSameWidthPoints = 72 / 25.4 / 2;

// The pipe's records, all in this machine's byte order (both ends are this
// program): a head {kind, value}; kind 1: value pages follow, each a head
// {width, height} and width x height grey bytes; kind 2: value bytes of a
// reason follow, and the drawing ends.
enum : int32_t { kPages = 1, kRefused = 2 };

bool write_all(int fd, const void *data, size_t size)
{
    const auto *p = static_cast<const uint8_t *>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool send_head(int fd, int32_t a, int32_t b)
{
    const int32_t head[2] = {a, b};
    return write_all(fd, head, sizeof head);
}

void send_refusal(int fd, const std::string &reason)
{
    if (send_head(fd, kRefused, static_cast<int32_t>(reason.size()))) write_all(fd, reason.data(), reason.size());
}

// The complaint as a job message keeps printable ASCII only (it may quote
// the document's bytes), at most 200 characters.
std::string printable(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (text.size() > 200) text.resize(200);
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    return text;
}

// The fitted side: floor(side x scale), a millionth of a dot allowed for
// the rounding of the scale, 1 to `most`.
int fitted_side(double side, double scale, int most)
{
    const int n = static_cast<int>(std::floor(side * scale + 1e-6));
    return std::max(1, std::min(most, n));
}

// The drawing process's work: reads the document, checks it and draws its
// pages into `fd`. Gives the exit status.
int draw_document(const DrawRequest &r, int fd)
{
    poppler::set_debug_error_function(on_poppler_error, nullptr);
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(r.file));
    if (!doc) {
        send_refusal(fd, "The PDF document could not be read" +
                             (g_complained ? ": " + printable(g_first_complaint) : std::string()) + ".");
        return 0;
    }
    if (doc->is_locked()) {
        send_refusal(fd, "The PDF document is protected by a password.");
        return 0;
    }
    if (g_complained) {
        send_refusal(fd, "The PDF document is damaged: " + printable(g_first_complaint) + ".");
        return 0;
    }
    const int count = doc->pages();
    if (count <= 0) {
        send_refusal(fd, "The PDF document has no page.");
        return 0;
    }
    if (count > kMostPdfPages) {
        send_refusal(fd, "The PDF document has " + std::to_string(count) + " pages; at most " +
                             std::to_string(kMostPdfPages) + " are printed in one job.");
        return 0;
    }
    std::vector<std::unique_ptr<poppler::page>> pages;
    bool own_size = !r.label;
    for (int i = 0; i < count; ++i) {
        pages.emplace_back(doc->create_page(i));
        if (!pages.back()) {
            send_refusal(fd, "Page " + std::to_string(i + 1) + " of the PDF document could not be read.");
            return 0;
        }
        const poppler::rectf box = pages.back()->page_rect(poppler::media_box);
        const double w = box.width(), h = box.height();
        if (!(w >= 1 && h >= 1 && w <= kLargestPagePoints && h <= kLargestPagePoints)) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "Page %d of the PDF document is %.0f x %.0f points; pages larger than %.0f points "
                          "(200 inches) are refused.",
                          i + 1, w, h, kLargestPagePoints);
            send_refusal(fd, text);
            return 0;
        }
        if (std::fabs(w - r.paper_points) > kSameWidthPoints) own_size = false;
    }
    poppler::page_renderer renderer;
    renderer.set_image_format(poppler::image::format_gray8);
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    // Every page is read once at a resolution of one dot an inch before
    // any is drawn: a damaged page shows in what Poppler says of it, and a
    // damaged document prints nothing, not its first pages.
    for (int i = 0; i < count; ++i) {
        renderer.render_page(pages[i].get(), 1, 1);
        if (g_complained) {
            send_refusal(fd, "The PDF document is damaged: page " + std::to_string(i + 1) + ": " +
                                 printable(g_first_complaint) + ".");
            return 0;
        }
    }
    if (!send_head(fd, kPages, count)) return 1;
    for (int i = 0; i < count; ++i) {
        const poppler::rectf box = pages[i]->page_rect(poppler::media_box);
        const double w = box.width(), h = box.height();
        double xres, yres;
        int dots_w, dots_h;
        if (own_size) {
            // As pdftoppm draws a page at a resolution: its sides rounded up.
            xres = yres = r.dpi;
            dots_w = static_cast<int>(std::ceil(w * r.dpi / 72));
            dots_h = static_cast<int>(std::ceil(h * r.dpi / 72));
        } else {
            // Fitted: the page's proportions kept, as large as the width
            // and the longest page (for labels: the label) allow.
            const double scale = std::min(r.width_dots / w, r.max_length_dots / h);
            dots_w = fitted_side(w, scale, r.width_dots);
            dots_h = fitted_side(h, scale, r.max_length_dots);
            xres = dots_w * 72.0 / w;
            yres = dots_h * 72.0 / h;
        }
        poppler::image image = renderer.render_page(pages[i].get(), xres, yres, 0, 0, dots_w, dots_h);
        if (!image.is_valid() || image.format() != poppler::image::format_gray8 || image.width() != dots_w ||
            image.height() != dots_h) {
            send_refusal(fd, "Page " + std::to_string(i + 1) + " of the PDF document could not be drawn.");
            return 0;
        }
        // A label is the whole label, the page centred on it.
        const int canvas_w = r.label ? r.width_dots : dots_w;
        const int canvas_h = r.label ? r.max_length_dots : dots_h;
        const int left = (canvas_w - dots_w) / 2, top = (canvas_h - dots_h) / 2;
        if (!send_head(fd, canvas_w, canvas_h)) return 1;
        const char *rows = image.const_data();
        std::vector<char> row(static_cast<size_t>(canvas_w), static_cast<char>(0xFF));
        for (int y = 0; y < canvas_h; ++y) {
            const int from = y - top;
            std::fill(row.begin(), row.end(), static_cast<char>(0xFF));
            if (from >= 0 && from < dots_h)
                std::memcpy(row.data() + left, rows + static_cast<size_t>(from) * static_cast<size_t>(image.bytes_per_row()),
                            static_cast<size_t>(dots_w));
            if (!write_all(fd, row.data(), row.size())) return 1;
        }
    }
    return 0;
}

// The virtual memory this process has mapped now, in bytes (0 if unknown).
unsigned long long mapped_bytes()
{
    std::unique_ptr<FILE, FileClose> f(std::fopen("/proc/self/statm", "r"));
    unsigned long long pages = 0;
    if (!f || std::fscanf(f.get(), "%llu", &pages) != 1) return 0;
    return pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
}

// --- the application's side ------------------------------------------------------

// The drawing process: started at construction, killed and reaped when
// the object goes. read() waits for its bytes until the deadline.
class Drawing {
public:
    explicit Drawing(const DrawRequest &r)
        : deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(kPdfSeconds))
    {
        // Everything the new process is given is made before the fork:
        // between fork and exec only async-signal-safe calls are made.
        char dpi[16], label[4], paper[40], width[16], length[16];
        std::snprintf(dpi, sizeof dpi, "%d", r.dpi);
        std::snprintf(label, sizeof label, "%d", r.label ? 1 : 0);
        std::snprintf(paper, sizeof paper, "%.17g", r.paper_points);
        std::snprintf(width, sizeof width, "%d", r.width_dots);
        std::snprintf(length, sizeof length, "%d", r.max_length_dots);
        char program[] = "zekora-printer-app";
        char command[sizeof kDrawPdfCommand];
        std::memcpy(command, kDrawPdfCommand, sizeof command);
        std::string file = r.file;
        char *argv[] = {program, command, &file[0], dpi, label, paper, width, length, nullptr};
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        const pid_t pid = fork();
        if (pid < 0) {
            close(fds[0]);
            close(fds[1]);
            return;
        }
        if (pid == 0) {
            const int null_fd = open("/dev/null", O_RDWR);
            if (null_fd >= 0) {
                dup2(null_fd, 0);
                dup2(null_fd, 2);
            }
            dup2(fds[1], 1);
            const rlimit cpu{kPdfSeconds, kPdfSeconds};
            setrlimit(RLIMIT_CPU, &cpu);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execv("/proc/self/exe", argv);
            _exit(127);
        }
        close(fds[1]);
        pid_ = pid;
        in_ = fds[0];
    }
    ~Drawing()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        if (in_ >= 0) close(in_);
    }
    Drawing(const Drawing &) = delete;
    Drawing &operator=(const Drawing &) = delete;

    bool started() const { return pid_ > 0; }
    bool timed_out() const { return timed_out_; }

    // Reads exactly `size` bytes; false at the drawing's end, an error or the
    // deadline.
    bool read(void *data, size_t size)
    {
        auto *p = static_cast<uint8_t *>(data);
        while (size > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                timed_out_ = true;
                return false;
            }
            pollfd w{in_, POLLIN, 0};
            const int n = poll(&w, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
            if (n < 0 && errno != EINTR) return false;
            if (n <= 0) continue;
            const ssize_t got = ::read(in_, p, size);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            p += got;
            size -= static_cast<size_t>(got);
        }
        return true;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    bool timed_out_ = false;
    std::chrono::steady_clock::time_point deadline_;
};

// A PDF file ends with "%%EOF" in its last kilobyte (readers accept
// nothing later); Poppler silently rebuilds a file cut short, which would
// print a partial document.
bool has_pdf_end(const char *file)
{
    std::unique_ptr<FILE, FileClose> f(std::fopen(file, "rb"));
    if (!f) return false;
    char tail[1024];
    size_t got = 0;
    if (std::fseek(f.get(), 0, SEEK_END) == 0) {
        const long size = std::ftell(f.get());
        const long from = size > static_cast<long>(sizeof tail) ? size - static_cast<long>(sizeof tail) : 0;
        if (std::fseek(f.get(), from, SEEK_SET) == 0) got = std::fread(tail, 1, sizeof tail, f.get());
    }
    return std::string(tail, got).find("%%EOF") != std::string::npos;
}

// Why the drawing's pages stopped coming.
bool drawing_failed(pappl_job_t *job, const Drawing &drawing, int page)
{
    if (drawing.timed_out()) return refuse_document(job, "Drawing the PDF document took too long.");
    return refuse_document(job, page == 0 ? "The PDF document could not be read."
                                          : "Page " + std::to_string(page) + " of the PDF document was not drawn.");
}

} // namespace

int draw_pdf_pages_main(int argc, char **argv)
{
    if (argc != 8) return 2;
    // Its memory bound counts from what the program has mapped at its start.
    const rlim_t most = static_cast<rlim_t>(mapped_bytes() + static_cast<unsigned long long>(kPdfMemoryBytes));
    const rlimit mem{most, most};
    setrlimit(RLIMIT_AS, &mem);
    signal(SIGPIPE, SIG_IGN);
    char *end = nullptr;
    DrawRequest r{};
    r.file = argv[2];
    r.dpi = static_cast<int>(std::strtol(argv[3], &end, 10));
    r.label = std::strcmp(argv[4], "1") == 0;
    r.paper_points = std::strtod(argv[5], &end);
    r.width_dots = static_cast<int>(std::strtol(argv[6], &end, 10));
    r.max_length_dots = static_cast<int>(std::strtol(argv[7], &end, 10));
    if (r.dpi <= 0 || r.width_dots <= 0 || r.max_length_dots <= 0) return 2;
    return draw_document(r, 1);
}

bool filter_pdf(pappl_job_t *job, pappl_device_t *device, void *)
{
    JobClaim claim(job);
    if (!claim.owned()) return claim.owners_result(); // printed by the thread that claimed it
    const char *file = papplJobGetFilename(job);
    if (!file || !has_pdf_end(file)) return refuse_document(job, "The PDF document is cut short: it has no end (%%EOF).");
    const JobSettings settings = read_document_settings(job);
    if (!settings.model) return refuse_document(job, "The job's options or the printer's driver cannot be had.");
    const bool label = is_label(*settings.model);
    DrawRequest request{file,
                        settings.model->dpi,
                        label,
                        settings.media_width_hundredths * 72.0 / 2540,
                        settings.media_width_dots,
                        settings.max_length_dots};

    std::unique_ptr<JobOutput> out;
    const int copies = label ? 1 : settings.copies; // labels: PRINT 1,copies
    for (int copy = 0; copy < copies; ++copy) {
        // Each copy is drawn again: the pages are never all held at once.
        Drawing drawing(request);
        if (!drawing.started()) return refuse_document(job, "The PDF document could not be given to Poppler.");
        int32_t head[2];
        if (!drawing.read(head, sizeof head)) return drawing_failed(job, drawing, 0);
        if (head[0] == kRefused) {
            if (head[1] < 0 || head[1] > 4096) return drawing_failed(job, drawing, 0);
            std::string reason(static_cast<size_t>(head[1]), '\0');
            if (!drawing.read(&reason[0], reason.size())) return drawing_failed(job, drawing, 0);
            return refuse_document(job, reason);
        }
        if (head[0] != kPages || head[1] <= 0 || head[1] > kMostPdfPages) return drawing_failed(job, drawing, 0);
        const int pages = head[1];
        if (copy == 0) {
            papplJobSetImpressions(job, pages);
            out = std::make_unique<JobOutput>(job, device, settings);
        }
        std::vector<uint8_t> grey;
        for (int i = 0; i < pages; ++i) {
            if (papplJobIsCanceled(job)) return out->end() && false;
            int32_t size[2];
            if (!drawing.read(size, sizeof size)) return drawing_failed(job, drawing, i + 1);
            // Sizes the drawing may send: at most the roll's width and half a
            // millimetre, and a page of the largest size at the resolution.
            const int most_columns = request.width_dots + request.dpi / 25 + 1;
            const int most_rows = static_cast<int>(std::ceil(kLargestPagePoints * request.dpi / 72));
            if (size[0] <= 0 || size[1] <= 0 || size[0] > most_columns || size[1] > most_rows)
                return drawing_failed(job, drawing, i + 1);
            grey.resize(static_cast<size_t>(size[0]) * static_cast<size_t>(size[1]));
            if (!drawing.read(grey.data(), grey.size())) return drawing_failed(job, drawing, i + 1);
            const bool last = copy + 1 == copies && i + 1 == pages;
            if (!out->page(grey.data(), size[0], size[1], size[0], last)) return false;
            if (copy == 0) papplJobSetImpressionsCompleted(job, 1);
        }
    }
    return out->end();
}

} // namespace zkapp
