// The zekora CUPS backend: CUPS queues jobs from many programs and
// machines, and this backend sends each job's bytes, unchanged, to a
// receipt or label printer named by a zekora:// URI.
//
// Run with no arguments it lists the printers it can reach (device
// discovery); run by cupsd with "job-id user title copies options [file]"
// and DEVICE_URI set, it prints one job.
#include <cups/backend.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "library_console.h"
#include "printer_connection.h"
#include "printer_uri.h"
#include "usb_candidates.h"
#include "zekora.h"

namespace {

// Each write must finish within the library's USB transfer time-out of
// 1000 ms, also on a printer that takes data only as fast as it prints.
constexpr size_t kPieceSize = 4096;
constexpr int kMaxCopies = 9999;

// A cancelled job stops between pieces; a write the printer does not take
// (a network printer that stopped reading) is cut short after this long.
constexpr unsigned kCancelGraceSeconds = 3;

volatile sig_atomic_t g_cancelled = 0;

void on_sigterm(int)
{
    g_cancelled = 1;
    alarm(kCancelGraceSeconds);
}

void on_cancel_grace_over(int)
{
    static const char message[] = "INFO: Job canceled while the printer took no data.\n";
    ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
    _exit(CUPS_BACKEND_OK);
}

// Device discovery: one line per USB printer candidate, then the two kinds
// of URI that are typed by hand.
int discover()
{
    std::vector<zkprograms::UsbCandidate> found;
    std::string error;
    if (!zkprograms::list_usb_candidates(found, error)) std::fprintf(stderr, "DEBUG: %s\n", error.c_str());
    for (const zkprograms::UsbCandidate &c : found) {
        std::printf("direct %s \"Unknown\" \"Zekora USB printer %04x:%04x (bus %03u device %03u)\" "
                    "\"MFG:Unknown;MDL:USB %04x-%04x;CLS:PRINTER;\" \"\"\n",
                    zkprograms::usb_candidate_uri(c).c_str(), c.vendor, c.product, c.bus, c.address, c.vendor,
                    c.product);
    }
    std::printf("network zekora \"Unknown\" \"Zekora network printer\"\n");
    std::printf("serial zekora \"Unknown\" \"Zekora serial printer\"\n");
    return CUPS_BACKEND_OK;
}

int copies_from(const char *text)
{
    int value = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || value > kMaxCopies) return 1;
        value = value * 10 + (*p - '0');
    }
    return value >= 1 && value <= kMaxCopies ? value : 1;
}

// Tells CUPS what the status byte says about the paper and errors. Only
// asked where the answer's wait is bounded: USB and serial always, network
// when the URI gives a time-out.
void report_status(const zkprograms::PrinterUri &uri, int handle)
{
    if (uri.kind == zkprograms::PrinterKind::net && uri.timeout_ms <= 0) return;
    zk_printer_status status{};
    const int rc = zk_get_printer_status(handle, &status);
    if (rc != ZK_OK) {
        std::fprintf(stderr, "DEBUG: no status answer from the printer (%s)\n", zk_result_name(rc));
        return;
    }
    std::fprintf(stderr, "STATE: %cmedia-empty-error\n", status.paper_status ? '+' : '-');
    std::fprintf(stderr, "STATE: %cother-error\n", status.error_status ? '+' : '-');
    std::fprintf(stderr, "ATTR: marker-colors=none marker-names=Paper marker-types=other marker-levels=%d\n",
                 status.paper_status ? 0 : -3);
    if (status.paper_status) std::fprintf(stderr, "WARNING: The printer is out of paper.\n");
    if (status.error_status) std::fprintf(stderr, "WARNING: The printer reports an error.\n");
}

// The job option that lets CUPS send again a job the printer took part of:
// "lp -o zekora-retry-partial=true", or as the queue's default
// ("lpadmin -p QUEUE -o zekora-retry-partial-default=true"). Without it such
// a job is not retried, as a retry would print what was printed twice.
bool retry_partial_jobs(const char *options_text)
{
    cups_option_t *options = nullptr;
    const int count = cupsParseOptions(options_text, 0, &options);
    const char *value = cupsGetOption("zekora-retry-partial", count, options);
    const bool yes = value && (!strcasecmp(value, "true") || !strcasecmp(value, "yes") || !strcasecmp(value, "on"));
    cupsFreeOptions(count, options);
    return yes;
}

// Reads up to `size` bytes; 0 at the end, -1 on failure or cancellation.
ssize_t read_piece(int fd, unsigned char *buf, size_t size)
{
    for (;;) {
        if (g_cancelled) return -1;
        const ssize_t n = ::read(fd, buf, size);
        if (n >= 0) return n;
        if (errno != EINTR) return -1;
    }
}

int print_job(int argc, char **argv)
{
    const char *device_uri = std::getenv("DEVICE_URI");
    const std::string uri_text = device_uri ? device_uri : argv[0];
    zkprograms::PrinterUri uri;
    std::string error;
    if (!zkprograms::parse_printer_uri(uri_text, uri, error)) {
        std::fprintf(stderr, "ERROR: Bad printer URI %s: %s\n", zkprograms::displayable_uri(uri_text).c_str(),
                     error.c_str());
        return CUPS_BACKEND_STOP;
    }

    int fd = STDIN_FILENO;
    int copies = 1;
    const bool retry_partial = retry_partial_jobs(argv[5]);
    if (argc == 7) {
        fd = ::open(argv[6], O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "ERROR: Cannot open the print file: %s\n", std::strerror(errno));
            return CUPS_BACKEND_FAILED;
        }
        copies = copies_from(argv[4]);
    }
    struct FdCloser {
        int fd;
        ~FdCloser()
        {
            if (fd != STDIN_FILENO) ::close(fd);
        }
    } closer{fd};

    zkprograms::LibraryConsole console(false); // library lines to the log
    std::fprintf(stderr, "STATE: +connecting-to-device\n");
    std::fprintf(stderr, "INFO: Connecting to printer.\n");
    zkprograms::PrinterConnection printer;
    int code = 0;
    zkprograms::OpenFailure why = zkprograms::OpenFailure::none;
    if (!printer.open(uri, zkprograms::stall_limit_ms(uri), code, why, error)) {
        std::fprintf(stderr, "STATE: -connecting-to-device\n");
        if (why == zkprograms::OpenFailure::permanent) {
            std::fprintf(stderr, "ERROR: %s (%s)\n", error.c_str(), zk_result_name(code));
            return CUPS_BACKEND_STOP;
        }
        std::fprintf(stderr, "INFO: %s (%s); will try again later.\n", error.c_str(), zk_result_name(code));
        return CUPS_BACKEND_RETRY;
    }
    std::fprintf(stderr, "STATE: -connecting-to-device\n");
    report_status(uri, printer.handle());
    std::fprintf(stderr, "INFO: Sending data to printer.\n");

    // What went out before the job (the status query), so that what the
    // printer took is counted from the job's first byte.
    uint64_t before_job = 0;
    zk_drain(printer.handle(), zkprograms::stall_limit_ms(uri), &before_job);
    const auto job_bytes = [&](uint64_t delivered) {
        return static_cast<unsigned long long>(delivered > before_job ? delivered - before_job : 0);
    };
    // A job that did not get out whole. Nothing of it on paper: CUPS may
    // try it again. Part of it on paper: sending it again would print that
    // part twice, so the job ends here unless the user asked for retries.
    const auto not_taken = [&](uint64_t delivered, unsigned long long size, int rc) {
        const unsigned long long took = job_bytes(delivered);
        if (took == 0) {
            std::fprintf(stderr, "ERROR: The printer took none of the %llu bytes (%s); will try again later.\n", size,
                         zk_result_name(rc));
            return CUPS_BACKEND_RETRY;
        }
        if (retry_partial) {
            std::fprintf(stderr,
                         "ERROR: The printer took %llu of %llu bytes (%s); will try again later, as "
                         "zekora-retry-partial asks.\n",
                         took, size, zk_result_name(rc));
            return CUPS_BACKEND_RETRY;
        }
        std::fprintf(stderr,
                     "ERROR: The printer took %llu of %llu bytes (%s); the job is not sent again, which would print "
                     "that part twice (the job option zekora-retry-partial=true allows it).\n",
                     took, size, zk_result_name(rc));
        return CUPS_BACKEND_CANCEL;
    };

    unsigned char piece[kPieceSize];
    unsigned long long sent = 0;
    for (int copy = 0; copy < copies && !g_cancelled; ++copy) {
        if (copy > 0 && ::lseek(fd, 0, SEEK_SET) != 0) {
            std::fprintf(stderr, "ERROR: Cannot reread the print file: %s\n", std::strerror(errno));
            return CUPS_BACKEND_FAILED;
        }
        for (;;) {
            const ssize_t n = read_piece(fd, piece, sizeof piece);
            if (n == 0) break;
            if (n < 0) {
                if (g_cancelled) break;
                std::fprintf(stderr, "ERROR: Cannot read the print data: %s\n", std::strerror(errno));
                return CUPS_BACKEND_FAILED;
            }
            const int rc = zkprograms::write_all(printer.handle(), piece, static_cast<size_t>(n));
            if (rc != ZK_OK) {
                if (g_cancelled) break;
                uint64_t delivered = 0;
                printer.finish(delivered);
                // The job's size: the file's, times the copies, or what
                // standard input still holds.
                unsigned long long size = sent + static_cast<unsigned long long>(n);
                struct stat st {};
                if (fd != STDIN_FILENO && fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
                    size = static_cast<unsigned long long>(st.st_size) * static_cast<unsigned long long>(copies);
                else
                    size += zkprograms::count_rest(fd);
                return not_taken(delivered, size, rc);
            }
            sent += static_cast<unsigned long long>(n);
        }
    }
    if (g_cancelled) {
        std::fprintf(stderr, "INFO: Job canceled after %llu bytes.\n", sent);
        return CUPS_BACKEND_OK;
    }
    // Done only when the printer took the whole job and ended the
    // connection in order.
    uint64_t delivered = 0;
    const int rc = printer.finish(delivered);
    if (rc != ZK_OK) return not_taken(delivered, sent, rc);
    std::fprintf(stderr, "DEBUG: Sent %llu bytes.\n", sent);
    std::fprintf(stderr, "INFO: Ready to print.\n");
    return CUPS_BACKEND_OK;
}

} // namespace

int main(int argc, char **argv)
{
    zkprograms::make_standard_descriptors_safe();
    signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = on_sigterm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocked read or write returns
    sigaction(SIGTERM, &action, nullptr);
    action.sa_handler = on_cancel_grace_over;
    sigaction(SIGALRM, &action, nullptr);

    if (argc == 1) return discover();
    if (argc < 6 || argc > 7) {
        std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", "zekora");
        return CUPS_BACKEND_FAILED;
    }
    return print_job(argc, argv);
}
