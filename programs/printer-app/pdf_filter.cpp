// PDF documents: Ghostscript reads the pages' sizes, then draws each page
// in 8-bit grey at the printer's resolution, fitted to the media (receipts:
// to the roll's width; labels: into the label), into PNG files of a private
// directory; each page goes to the printer as it is read back.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <stb_image.h>

#include "filters.h"
#include "job_output.h"
#include "job_queue.h"

namespace zkapp {
namespace {

constexpr const char *kGhostscript = "/usr/bin/gs";
constexpr size_t kMostOutputBytes = 1u << 20;

struct RunResult {
    bool started = false;
    bool timed_out = false;
    int status = -1; // exit status, or -1
    std::string output; // standard output and error, at most kMostOutputBytes
};

// A Ghostscript process, bounded in time, memory and file size, with its
// standard output and error on a pipe. Killed if still running when the
// object goes.
class Ghostscript {
public:
    explicit Ghostscript(const std::vector<std::string> &args);
    ~Ghostscript();
    Ghostscript(const Ghostscript &) = delete;
    Ghostscript &operator=(const Ghostscript &) = delete;
    // Waits for the end (or the time limit) and collects what it wrote.
    RunResult finish();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::chrono::steady_clock::time_point deadline_;
};

Ghostscript::Ghostscript(const std::vector<std::string> &args)
    : deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(kGhostscriptSeconds))
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(kGhostscript));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        const rlimit mem{static_cast<rlim_t>(kGhostscriptMemoryBytes), static_cast<rlim_t>(kGhostscriptMemoryBytes)};
        const rlimit cpu{kGhostscriptSeconds, kGhostscriptSeconds};
        const rlimit fsize{256u << 20, 256u << 20};
        setrlimit(RLIMIT_AS, &mem);
        setrlimit(RLIMIT_CPU, &cpu);
        setrlimit(RLIMIT_FSIZE, &fsize);
        const int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd >= 0) dup2(null_fd, 0);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(kGhostscript, argv.data());
        _exit(127);
    }
    close(fds[1]);
    pid_ = pid;
    out_ = fds[0];
}

Ghostscript::~Ghostscript()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (out_ >= 0) close(out_);
}

RunResult Ghostscript::finish()
{
    RunResult r;
    if (pid_ <= 0) return r;
    r.started = true;
    char chunk[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            r.timed_out = true;
            kill(pid_, SIGKILL);
            break;
        }
        pollfd p{out_, POLLIN, 0};
        const int n = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (n < 0 && errno != EINTR) break;
        if (n <= 0) continue;
        const ssize_t got = read(out_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (r.output.size() < kMostOutputBytes)
            r.output.append(chunk, std::min<size_t>(static_cast<size_t>(got), kMostOutputBytes - r.output.size()));
    }
    close(out_);
    out_ = -1;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

struct PageSize {
    double width = 0, height = 0; // points
};

// Page sizes from Ghostscript's "Page N MediaBox: [x0 y0 x1 y1]" lines.
std::vector<PageSize> page_sizes(const std::string &info)
{
    std::vector<PageSize> pages;
    size_t at = 0;
    while ((at = info.find("MediaBox: [", at)) != std::string::npos) {
        at += 11;
        double box[4] = {};
        const char *p = info.c_str() + at;
        bool ok = true;
        for (double &v : box) {
            char *end = nullptr;
            v = std::strtod(p, &end);
            if (end == p) ok = false;
            p = end;
        }
        if (ok) pages.push_back({std::fabs(box[2] - box[0]), std::fabs(box[3] - box[1])});
    }
    return pages;
}

// A directory of its own for one job's page pictures, removed with what is
// in it.
class ScratchDirectory {
public:
    ScratchDirectory()
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zekora-pdf-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) path_ = buf.data();
    }
    ~ScratchDirectory()
    {
        if (path_.empty()) return;
        clear(path_);
        rmdir(path_.c_str());
    }
    // Removes the files in `path`.
    static void clear(const std::string &path)
    {
        if (DIR *d = opendir(path.c_str())) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.') unlink((path + "/" + e->d_name).c_str());
            closedir(d);
        }
    }
    ScratchDirectory(const ScratchDirectory &) = delete;
    ScratchDirectory &operator=(const ScratchDirectory &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// Ghostscript repairs what it can of a damaged file and says so; a damaged
// document is not printed.
bool reports_damage(const std::string &output) { return output.find("**** Error") != std::string::npos; }

// The first line of Ghostscript's complaint, for the job's message.
std::string first_error(const std::string &output)
{
    size_t at = output.find("Error");
    if (at == std::string::npos) return "Ghostscript could not read it";
    const size_t end = output.find('\n', at);
    std::string line = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.size() > 200) line.resize(200);
    // Ghostscript quotes the document's bytes: the message (IPP text, UTF-8)
    // keeps printable ASCII only.
    for (char &c : line)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    return line;
}

// A PDF file ends with "%%EOF" in its last kilobyte (readers accept
// nothing later); Ghostscript silently rebuilds a file cut short, which
// would print a partial document.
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


// The arguments that draw the document's pages into `dir`: `fitted` fits
// each page into width x height dots, otherwise every page is drawn at its
// own size.
std::vector<std::string> render_args(const char *file, const std::string &dir, int dpi, bool fitted, int width,
                                     int height)
{
    std::vector<std::string> a = {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dPDFSTOPONERROR", "-sDEVICE=pnggray",
                                  "-r" + std::to_string(dpi)};
    if (fitted) {
        a.push_back("-g" + std::to_string(width) + "x" + std::to_string(height));
        a.push_back("-dFIXEDMEDIA");
        a.push_back("-dPDFFitPage");
    }
    a.push_back("-dLastPage=" + std::to_string(kMostPdfPages));
    a.push_back("-sOutputFile=" + dir + "/page-%05d.png");
    a.push_back(file);
    return a;
}

// A receipt page within half a millimetre of the roll's width is drawn at
// its own size; any other is fitted to the roll's width.
constexpr double kSameWidthPoints = 72 / 25.4 / 2;

} // namespace

bool filter_pdf(pappl_job_t *job, pappl_device_t *device, void *)
{
    JobClaim claim(job);
    if (!claim.owned()) return true; // printed by the thread that claimed it
    const char *file = papplJobGetFilename(job);
    if (!file || !has_pdf_end(file)) return refuse_document(job, "The PDF document is cut short: it has no end (%%EOF).");
    const JobSettings settings = read_document_settings(job);
    if (!settings.model) return refuse_document(job, "The job's options or the printer's driver cannot be had.");
    const int dpi = settings.model->dpi;
    const bool label = is_label(*settings.model);
    const double paper_points = settings.media_width_hundredths * 72.0 / 2540;

    // The pages' sizes are read while the pages are drawn the likely way
    // (receipts at their own size, labels fitted to the label); the drawing
    // is thrown away if the sizes forbid it or call for another.
    ScratchDirectory dir;
    if (dir.path().empty()) return refuse_document(job, "No room for the PDF document's pages.");
    Ghostscript info({"-q", "-dNODISPLAY", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dPDFINFO", file});
    auto render = std::make_unique<Ghostscript>(
        render_args(file, dir.path(), dpi, label, settings.media_width_dots, settings.max_length_dots));
    const RunResult read = info.finish();
    if (!read.started) return refuse_document(job, "Ghostscript could not be started.");
    if (read.timed_out) return refuse_document(job, "Reading the PDF document took too long.");
    const std::vector<PageSize> sizes = page_sizes(read.output);
    if (reports_damage(read.output))
        return refuse_document(job, "The PDF document is damaged: " + first_error(read.output) + ".");
    if (sizes.empty()) return refuse_document(job, "The PDF document could not be read: " + first_error(read.output) + ".");
    if (sizes.size() > static_cast<size_t>(kMostPdfPages))
        return refuse_document(job, "The PDF document has " + std::to_string(sizes.size()) + " pages; at most " +
                                   std::to_string(kMostPdfPages) + " are printed in one job.");
    bool own_size = !label;
    double longest = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const PageSize &s = sizes[i];
        if (!(s.width >= 1 && s.height >= 1 && s.width <= kLargestPagePoints && s.height <= kLargestPagePoints)) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "Page %zu of the PDF document is %.0f x %.0f points; pages larger than %.0f points "
                          "(200 inches) are refused.",
                          i + 1, s.width, s.height, kLargestPagePoints);
            return refuse_document(job, text);
        }
        if (std::fabs(s.width - paper_points) > kSameWidthPoints) own_size = false;
        longest = std::max(longest, s.height / s.width * settings.media_width_dots);
    }
    if (!label && !own_size) {
        // Pages of another width: each fitted to the roll's width, as long
        // as the longest page is once fitted.
        render.reset();
        ScratchDirectory::clear(dir.path());
        const int height = std::max(1, std::min(settings.max_length_dots, static_cast<int>(std::ceil(longest))));
        render = std::make_unique<Ghostscript>(
            render_args(file, dir.path(), dpi, true, settings.media_width_dots, height));
    }
    const RunResult drawn = render->finish();
    if (!drawn.started) return refuse_document(job, "Ghostscript could not be started.");
    if (drawn.timed_out) return refuse_document(job, "Drawing the PDF document took too long.");
    if (drawn.status != 0 || reports_damage(drawn.output))
        return refuse_document(job, "The PDF document could not be drawn: " + first_error(drawn.output) + ".");

    papplJobSetImpressions(job, static_cast<int>(sizes.size()));
    JobOutput out(job, device, settings);
    const int copies = label ? 1 : settings.copies; // labels: PRINT 1,copies
    for (int copy = 0; copy < copies; ++copy) {
        for (size_t i = 0; i < sizes.size(); ++i) {
            if (papplJobIsCanceled(job)) return out.end() && false;
            char name[32];
            std::snprintf(name, sizeof name, "/page-%05zu.png", i + 1);
            int w = 0, h = 0, channels = 0;
            std::unique_ptr<unsigned char, StbFree> grey(stbi_load((dir.path() + name).c_str(), &w, &h, &channels, 1));
            if (!grey) return refuse_document(job, "Page " + std::to_string(i + 1) + " of the PDF document was not drawn.");
            const bool last = copy + 1 == copies && i + 1 == sizes.size();
            if (!out.page(grey.get(), w, h, w, last)) return false;
            if (copy == 0) papplJobSetImpressionsCompleted(job, 1);
        }
    }
    return out.end();
}

} // namespace zkapp
