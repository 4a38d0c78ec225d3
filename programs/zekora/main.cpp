// zekora: try a receipt or label printer from the shell.
//
//   zekora list                      USB printer candidates, as URIs
//   zekora status URI                the status byte in words
//   zekora send URI [FILE]           raw bytes, in one write
//   zekora print URI FILE...         pictures (dithered, fitted to the paper,
//                                    as bands, raster or rows), UTF-8 text
//   zekora label URI FILE --size WxH a picture as a TSPL label
//
// Results go to standard output; the library's lines and the progress of
// pictures go to standard error (or nowhere with -q): a bar per picture on
// a terminal, a line per block of rows with -v. Exit status: 0 success,
// 1 printer or I/O failure, 2 usage error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "file_names.h"
#include "library_console.h"
#include "printer_connection.h"
#include "printer_uri.h"
#include "usb_candidates.h"
#include "zekora.h"

namespace {

// The command functions return these values and main hands them on unchanged as the process
// status. The reporting helpers below return the matching value, so a caller can print the message
// and leave in one statement, as in "return usage_error(...)".
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Status reads give up after this long unless the URI says otherwise, so a
// silent printer cannot hang the shell.
constexpr int kDefaultNetTimeoutMs = 5000;
// The ceiling read_file puts on one input, 2147483647 bytes with a 32-bit int. Only files loaded
// whole are held to it; cmd_send streams its input and has no such limit.
constexpr size_t kMaxFileSize = static_cast<size_t>(INT_MAX);

// The help repeats defaults and ranges that live elsewhere: threshold 128 and its 1-255 range, gap
// 2, paper 80 with its dot widths, and the dither names. A change in Options, parse_arguments,
// kDithers or cmd_label has to be made here as well.
const char kUsage[] =
    "Usage: zekora [-q] COMMAND [OPTIONS] ...\n"
    "Try a receipt or label printer from the shell.\n"
    "\n"
    "Commands:\n"
    "  list                          list USB printers as URIs (claims nothing)\n"
    "  models                        list the printer models, one a line\n"
    "  status URI                    show the printer's status flags\n"
    "      --model NAME              ask as the model does (real-time status on\n"
    "                                ESC/POS models)\n"
    "  send URI [FILE]               send FILE (or standard input) unchanged\n"
    "  print URI FILE...             print pictures and UTF-8 text files\n"
    "      --dither METHOD           threshold (default), floyd-steinberg, atkinson\n"
    "                                or ordered\n"
    "      --threshold N             dots darker than N (1-255, default 128) print\n"
    "      --width DOTS              fit wider pictures to DOTS (default: the paper's)\n"
    "      --paper 58|80             paper width in mm: 384 or 576 dots (default 80)\n"
    "      --raster                  pictures as GS v 0 raster (generic ESC/POS)\n"
    "      --rows                    pictures as one-dot rows, as they are\n"
    "      --cut                     cut the paper at the end\n"
    "      --lossy                   print characters the printer lacks as \"?\"\n"
    "                                (counted)\n"
    "      --model NAME              the printer's model (zekora models): its code\n"
    "                                pages, cut and pictures; default: the\n"
    "                                library's own printers (GBK)\n"
    "  label URI FILE --size WxH     print a picture as a TSPL label (mm)\n"
    "      --gap G                   gap between labels in mm (default 2)\n"
    "      --dither METHOD           as for print\n"
    "      --threshold N             as for print\n"
    "\n"
    "Printer URIs:\n"
    "  zekora://usb  zekora://usb/VVVV:PPPP  zekora://usb?index=N\n"
    "  zekora://serial/dev/ttyUSB0?baud=115200\n"
    "  zekora://net/HOST[:PORT][?timeout=MS]\n"
    "\n"
    "  -q, --quiet    no progress on standard error\n"
    "  -v, --verbose  a progress line per block of picture rows instead of a bar\n"
    "  -h, --help     show this help\n"
    "      --version  show the version\n"
    "\n"
    "Exit status: 0 success, 1 printer or I/O failure, 2 usage error.\n";

// Picture widths in dots of the two paper widths at 203 dpi.
constexpr int kPaper58Dots = 384;
// Besides being what --paper 80 stores, this is the width print_picture falls back on when neither
// --width, --paper nor a model gives one.
constexpr int kPaper80Dots = 576;

// Pairs the word typed after --dither with the library's constant. The match is exact and
// case-sensitive, so "Atkinson" is refused.
struct Dither {
    const char *name;
    int value;
};
// parse_arguments searches this table, but its error message spells the four names out again, as
// does kUsage. A new method needs all three places changed.
constexpr Dither kDithers[] = {
    {"threshold", ZK_DITHER_THRESHOLD},
    {"floyd-steinberg", ZK_DITHER_FLOYD_STEINBERG},
    {"atkinson", ZK_DITHER_ATKINSON},
    {"ordered", ZK_DITHER_ORDERED},
};

// What the command line asked for, filled by parse_arguments and read-only afterwards. Where "not
// given" must differ from a value, the field is optional or has a companion *_given flag: --gap 0
// is a real gap of 0 mm, and an explicit --threshold 128 must still be refused for a command that
// takes no threshold, though it equals the default.
struct Options {
    bool quiet = false;
    bool verbose = false;
    bool rows = false;
    bool raster = false;
    int dither = ZK_DITHER_THRESHOLD;
    bool dither_given = false;
    std::optional<int> width;
    // Holds dots, not millimetres: --paper 58 is stored as 384 and --paper 80 as 576. Code that
    // needs millimetres has to compare with kPaper58Dots, as cmd_print does.
    std::optional<int> paper;
    bool cut = false;
    bool lossy = false;
    std::string model; // empty: none given
    int threshold = 128;
    bool threshold_given = false;
    // Width then height in millimetres, each from 1 to 1000. cmd_label dereferences it without a
    // test, relying on check_options having refused a label command without --size.
    std::optional<std::pair<int, int>> size;
    std::optional<int> gap;
    std::string command;
    // The non-option arguments after the command, in the order typed. For commands that talk to a
    // printer the first is the URI and the rest are files; each command checks the count itself.
    std::vector<std::string> operands;
};

// Reports a mistake in the command line and returns status 2 for the caller to pass on.
int usage_error(const std::string &message)
{
    std::fprintf(stderr, "zekora: %s (see zekora --help)\n", message.c_str());
    return kExitUsage;
}

// Reports a printer or library failure on standard error and returns status 1. `what` is this
// program's wording and `code` the library result, shown by name in brackets. The two texts are
// compared so that nothing is said twice: with what "cannot open X", a reason "cannot open X:
// busy" is printed alone, a reason "busy" is appended after the code, and a reason already
// contained in `what` is dropped.
int failure(const std::string &what, int code)
{
    // The library's reason: instead of the message when it says the same
    // and more, after it when it adds the cause.
    const std::string reason = zk_last_error_message();
    // rfind with position 0 can only match at the start, so this asks whether the reason begins
    // with `what`.
    if (!reason.empty() && reason.rfind(what, 0) == 0)
        std::fprintf(stderr, "zekora: %s (%s)\n", reason.c_str(), zk_result_name(code));
    else if (!reason.empty() && what.find(reason) == std::string::npos)
        std::fprintf(stderr, "zekora: %s (%s): %s\n", what.c_str(), zk_result_name(code), reason.c_str());
    else
        std::fprintf(stderr, "zekora: %s (%s)\n", what.c_str(), zk_result_name(code));
    return kExitFailure;
}

// For failures of system calls on files, where the cause is an errno value and not the library's
// last message. The value is a parameter because errno itself may have been overwritten by the
// time of the report, for example by the close at the end of read_file.
int io_failure(const std::string &what, int error)
{
    std::fprintf(stderr, "zekora: %s: %s\n", what.c_str(), std::strerror(error));
    return kExitFailure;
}

// Reads a plain decimal number between low and high, both included. Only digits are accepted, so
// signs, spaces, units and an empty string give nullopt; leading zeros are allowed, and "007" is
// 7.
std::optional<int> number_in(const std::string &text, int low, int high)
{
    // The length limit keeps the loop below from overflowing: nine digits reach at most 999999999,
    // which fits a 32-bit int. It also counts leading zeros, so ten characters are refused even
    // when their value is small.
    if (text.empty() || text.size() > 9) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high) return std::nullopt;
    return value;
}

// Parses argv into options; returns an empty string or a usage problem.
std::string parse_arguments(int argc, char **argv, Options &o, bool &help, bool &version)
{
    // Set by "--"; from then on each argument is the command or an operand, which is how a file
    // whose name begins with a dash can be named.
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" counts as an operand because it stands for standard input in cmd_send. The
        // first such argument becomes the command wherever it appears, so options may come before
        // it, after it or between the operands.
        if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
            if (o.command.empty())
                o.command = arg;
            else
                o.operands.push_back(arg);
            continue;
        }
        std::string name = arg;
        std::optional<std::string> value;
        const size_t eq = arg.find('=');
        // Only long options are split at "=", and at the first one: "--gap=3" becomes the name
        // "--gap" and the value "3". A short form such as "-q=1" keeps its whole text as the name
        // and ends as an unknown option.
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        // Yields an option's value from either form, "--gap=3" or "--gap 3". The second form moves
        // i on, so the loop does not see the value again; it takes the next argument whatever it
        // looks like, so in "--threshold -5" the "-5" is taken as the value and then refused by
        // number_in. Returns false only when the arguments have run out.
        const auto take_value = [&](std::string &out) -> bool {
            if (value) {
                out = *value;
                return true;
            }
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        // Options without a value test this, so "--cut=yes" matches none of their branches and is
        // reported as unknown instead of having its value silently ignored.
        const bool flag = !value;
        if (name == "--") {
            options_end = true;
        } else if ((name == "-q" || name == "--quiet") && flag) {
            o.quiet = true;
        } else if ((name == "-v" || name == "--verbose") && flag) {
            o.verbose = true;
        } else if ((name == "-h" || name == "--help") && flag) {
            help = true;
        } else if (name == "--version" && flag) {
            version = true;
        } else if (name == "--rows" && flag) {
            o.rows = true;
        } else if (name == "--cut" && flag) {
            o.cut = true;
        } else if (name == "--lossy" && flag) {
            o.lossy = true;
        } else if (name == "--model") {
            if (!take_value(o.model)) return "--model needs a model's name (zekora models lists them)";
            // The name is checked while parsing, before a printer is opened. Later code looks the
            // same name up again and counts on it being found.
            if (zk_find_model(o.model.c_str()) < 0)
                return "--model \"" + o.model + "\": no such model (zekora models lists them)";
        } else if (name == "--raster" && flag) {
            o.raster = true;
        } else if (name == "--dither") {
            std::string text;
            if (!take_value(text)) return "--dither needs a method";
            bool known = false;
            for (const Dither &d : kDithers) {
                if (text == d.name) {
                    o.dither = d.value;
                    known = true;
                }
            }
            if (!known) return "--dither \"" + text + "\": not threshold, floyd-steinberg, atkinson or ordered";
            o.dither_given = true;
        } else if (name == "--width") {
            std::string text;
            if (!take_value(text)) return "--width needs a number of dots";
            // Both ends are included: 1 and 16384 pass, 0 and 16385 are refused.
            const std::optional<int> n = number_in(text, 1, 16384);
            if (!n) return "--width \"" + text + "\": not a number of dots from 1 to 16384";
            o.width = *n;
        } else if (name == "--paper") {
            std::string text;
            if (!take_value(text)) return "--paper needs 58 or 80";
            if (text != "58" && text != "80") return "--paper \"" + text + "\": not 58 or 80 (mm)";
            o.paper = text == "58" ? kPaper58Dots : kPaper80Dots;
        } else if (name == "--threshold") {
            std::string text;
            if (!take_value(text)) return "--threshold needs a value";
            const std::optional<int> n = number_in(text, 1, 255);
            if (!n) return "--threshold \"" + text + "\": not a number from 1 to 255";
            o.threshold = *n;
            o.threshold_given = true;
        } else if (name == "--size") {
            std::string text;
            if (!take_value(text)) return "--size needs a value WxH";
            const size_t x = text.find_first_of("xX");
            // Splits at the first x or X: "40x30" gives 40 and 30. Without an x both halves stay
            // empty; in "40x30x2" the second half is "30x2", which number_in refuses because of
            // its letter.
            const std::optional<int> w = x == std::string::npos ? std::nullopt : number_in(text.substr(0, x), 1, 1000);
            const std::optional<int> h =
                x == std::string::npos ? std::nullopt : number_in(text.substr(x + 1), 1, 1000);
            if (!w || !h) return "--size \"" + text + "\": not WxH in millimetres (1 to 1000 each)";
            o.size = std::make_pair(*w, *h);
        } else if (name == "--gap") {
            std::string text;
            if (!take_value(text)) return "--gap needs a value";
            const std::optional<int> g = number_in(text, 0, 100);
            if (!g) return "--gap \"" + text + "\": not a number of millimetres from 0 to 100";
            o.gap = *g;
        } else {
            return "unknown option " + name;
        }
    }
    return {};
}

// Checks that the options given belong to the command.
std::string check_options(const Options &o)
{
    // These groups follow the command an option belongs to. The dither and threshold options are
    // in neither group because print and label both take them, so the last branch tests them by
    // their flags.
    const bool picture_options = o.rows || o.cut || o.raster || o.width || o.paper || o.lossy;
    const bool label_options = o.size || o.gap;
    if (o.command == "print") {
        if (label_options) return "--size and --gap belong to the label command";
        // --threshold, --cut, --lossy and --model remain allowed with --rows. --dither is refused
        // even when it names the default method, because the flag is tested and not the value.
        if (o.rows && (o.raster || o.dither_given || o.width || o.paper))
            return "--rows prints pictures as they are, with the threshold alone: it takes no --dither, "
                   "--raster, --width or --paper";
        if (o.width && o.paper) return "--width and --paper both set the width: give one";
    } else if (o.command == "label") {
        if (picture_options)
            return "--rows, --raster, --width, --paper, --cut and --lossy belong to the print command";
        if (!o.size) return "label needs --size WxH";
        if (!o.model.empty()) return "--model belongs to the print and status commands";
    } else if (!o.model.empty() && o.command != "status") {
        // A status command with --model passes over this branch but still reaches the next one, so
        // "status URI --model NAME --cut" is refused there.
        return "--model belongs to the print and status commands";
    } else if (picture_options || label_options || o.threshold_given || o.dither_given) {
        return "options --rows, --raster, --dither, --width, --paper, --cut, --lossy, --threshold, --size and --gap "
               "do not belong to " + o.command;
    }
    return {};
}

// Fills `uri` from the text. On failure the message is already printed and exit_code holds the
// status to return; on success exit_code is left alone. The message shows the URI through
// displayable_uri and not as typed.
bool parse_uri(const std::string &text, zkprograms::PrinterUri &uri, int &exit_code)
{
    std::string error;
    if (zkprograms::parse_printer_uri(text, uri, error)) return true;
    exit_code = usage_error("bad printer URI " + zkprograms::displayable_uri(text) + ": " + error);
    return false;
}

// Opens the printer. A network job's sends may wait as long as the printer
// may stall; a status question waits kDefaultNetTimeoutMs for its answer.
// The URI's timeout, when given, bounds both.
bool open_printer(const zkprograms::PrinterUri &uri, zkprograms::PrinterConnection &printer, int &exit_code,
                  bool for_job = true)
{
    int code = 0;
    zkprograms::OpenFailure why = zkprograms::OpenFailure::none;
    std::string error;
    // cmd_status is the one caller that passes for_job as false, since it waits for an answer a
    // person is looking for; the printing and sending commands use the stall limit worked out from
    // the URI.
    const int timeout = for_job ? zkprograms::stall_limit_ms(uri) : kDefaultNetTimeoutMs;
    if (printer.open(uri, timeout, code, why, error)) return true;
    exit_code = failure(error, code);
    return false;
}

// The whole of a file, or of standard input for "-" or an empty path.
bool read_file(const std::string &path, std::vector<unsigned char> &data, int &error)
{
    // Reads until end of file, so it works for pipes as well as for regular files whose size is
    // known. On false, `error` holds an errno value and `data` may hold the part read so far.
    const bool from_stdin = path.empty() || path == "-";
    const int fd = from_stdin ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    data.clear();
    unsigned char piece[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, piece, sizeof piece);
        // A read interrupted by a signal before it got data is no failure and is simply repeated.
        // The test must come before the general one for n < 0.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            ok = false;
            break;
        }
        if (n == 0) break;
        // Checked before the piece is added, so the vector never grows past the limit. EFBIG is
        // set by hand because no system call failed; io_failure can then describe it like the
        // others.
        if (data.size() + static_cast<size_t>(n) > kMaxFileSize) {
            error = EFBIG;
            ok = false;
            break;
        }
        data.insert(data.end(), piece, piece + n);
    }
    // The error was saved above, so a change of errno by close does not matter. Standard input is
    // left open because this function did not open it.
    if (!from_stdin) ::close(fd);
    return ok;
}


// Recognises the picture formats the decoder reads, by their first bytes
// (TGA, which has none, by its name).
bool looks_like_picture(const std::string &path, const std::vector<unsigned char> &d)
{
    // True when the file begins with these bytes. The size test comes first, so a file shorter
    // than the signature is a plain mismatch and nothing past its end is read.
    const auto starts = [&](std::initializer_list<unsigned char> magic) {
        if (d.size() < magic.size()) return false;
        size_t i = 0;
        for (unsigned char m : magic) {
            if (d[i++] != m) return false;
        }
        return true;
    };
    if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return true;
    if (starts({0xFF, 0xD8, 0xFF})) return true;
    // Four bytes cover both GIF signatures, GIF87a and GIF89a.
    if (starts({'G', 'I', 'F', '8'})) return true;
    // BMP: "BM", the file size, then four reserved zero bytes.
    if (d.size() >= 14 && d[0] == 'B' && d[1] == 'M' && d[6] == 0 && d[7] == 0 && d[8] == 0 && d[9] == 0)
        return true;
    // Binary PGM and PPM: "P5" or "P6" and white space.
    if (d.size() >= 3 && d[0] == 'P' && (d[1] == '5' || d[1] == '6') && std::isspace(d[2])) return true;
    // The name alone decides here, whatever the bytes are. A file that matches nothing is left for
    // load_items to try as text.
    return zkprograms::has_suffix(path, ".tga");
}

// Prints one line per candidate with tab-separated fields, the URI first, so that a script can cut
// it out and pass it to another command. Finding nothing is status 1, with the explanation on
// standard error and nothing on standard output.
int cmd_list(const Options &o, FILE *out)
{
    if (!o.operands.empty()) return usage_error("list takes no operands");
    std::vector<zkprograms::UsbCandidate> found;
    std::string error;
    if (!zkprograms::list_usb_candidates(found, error)) return failure(error, ZK_ERR_INIT);
    if (found.empty()) {
        std::fprintf(stderr, "zekora: no USB printer found among this machine's USB devices (network and serial "
                             "printers are not listed: name them by URI, zekora://net/HOST or "
                             "zekora://serial/PATH)\n");
        return kExitFailure;
    }
    for (const zkprograms::UsbCandidate &c : found) {
        // The two identifiers are padded to four hexadecimal digits, so 0x1a is shown as 001a, the
        // VVVV:PPPP form the URIs use.
        std::fprintf(out, "%s\t%04x:%04x\tbus %03u device %03u%s\n", zkprograms::usb_candidate_uri(c).c_str(), c.vendor,
                     c.product, c.bus, c.address, c.printer_class ? "\tprinter class" : "");
    }
    return kExitOk;
}

// The models, a line each: the name, then what it is.
int cmd_models(const Options &o, FILE *out)
{
    if (!o.operands.empty()) return usage_error("models takes no operands");
    // Model numbers run from 0 to the count less one. A model whose details cannot be had is
    // skipped and the rest are still listed.
    for (int i = 0; i < zk_model_count(); ++i) {
        zk_model_info m{};
        if (zk_get_model_info(i, &m) != ZK_OK) continue;
        std::string line = std::string(m.name) + "\t" + (m.language == ZK_LANGUAGE_ZEKORA ? "Zekora" : "ESC/POS");
        std::string paper;
        // A width of 0 means the model has no such paper and is left out. With 384 and 576 dots
        // the text becomes "58 mm (384 dots), 80 mm (576 dots)"; the comma appears only when the
        // first part is there.
        if (m.dots_58mm) paper += "58 mm (" + std::to_string(m.dots_58mm) + " dots)";
        if (m.dots_80mm) paper += std::string(paper.empty() ? "" : ", ") + "80 mm (" + std::to_string(m.dots_80mm) + " dots)";
        line += "; " + paper + "; ";
        if (m.language == ZK_LANGUAGE_ZEKORA) line += "GBK";
        if (m.utf8_mode) line += "UTF-8, ";
        if (m.starts_chinese && m.language != ZK_LANGUAGE_ZEKORA) line += "GB18030, ";
        for (int k = 0; k < m.code_page_count; ++k) {
            const char *page = nullptr;
            int number = 0;
            if (zk_model_code_page(i, k, &page, &number) != ZK_OK) continue;
            line += std::string(k ? " " : "") + page;
        }
        std::fprintf(out, "%s\n", line.c_str());
    }
    return kExitOk;
}

// The real-time status of an ESC/POS model (DLE EOT 1 to 4).
int show_realtime_status(int handle, const zkprograms::PrinterUri &uri, FILE *out)
{
    zk_realtime_status status{};
    status.size = sizeof status;
    // The URI's timeout wins over the default of 5000 ms, and the call below limits either to
    // 60000: a URI with timeout=90000 waits 60000 ms.
    const int timeout = uri.timeout_ms > 0 ? uri.timeout_ms : kDefaultNetTimeoutMs;
    const int rc = zk_get_realtime_status(handle, &status, timeout < 60000 ? timeout : 60000);
    // A silent printer is reported twice on purpose of use: "no answer" goes to the results for a
    // script to read, and the reason goes to standard error with status 1.
    if (rc == ZK_ERR_READ) {
        std::fprintf(out, "no answer\n");
        return failure("the printer gave no real-time status answer", rc);
    }
    if (rc == ZK_ERR_PARAM) return failure("this model answers no real-time status query", rc);
    if (rc != ZK_OK) return failure("asking the printer for its status failed", rc);
    std::fprintf(out, "online: %s\n", status.online ? "yes" : "no");
    // Out of paper is tested before near end, so when both flags are set the stronger one is
    // shown.
    std::fprintf(out, "paper: %s\n", status.paper_out ? "out" : status.paper_near_end ? "near end" : "present");
    std::fprintf(out, "cover: %s\n", status.cover_open ? "open" : "closed");
    std::fprintf(out, "drawer: %s\n", status.drawer_open ? "open" : "closed");
    std::fprintf(out, "feed button: %s\n", status.feed_button ? "pressed" : "released");
    std::string errors;
    // Several kinds of error may be set at once. The loop joins them in this order, for example
    // "cutter, recoverable", and prints "none" when no flag is set.
    const struct {
        int set;
        const char *name;
    } kinds[] = {{status.cutter_error, "cutter"},
                 {status.unrecoverable_error, "unrecoverable"},
                 {status.auto_recoverable_error, "auto-recoverable"},
                 {status.recoverable_error, "recoverable"}};
    for (const auto &k : kinds)
        if (k.set) errors += std::string(errors.empty() ? "" : ", ") + k.name;
    std::fprintf(out, "error: %s\n", errors.empty() ? "none" : errors.c_str());
    return kExitOk;
}

// Asks one of two questions. With --model naming an ESC/POS model it uses the real-time query;
// without a model, or with one of another language, it goes on to the library's plain status. A
// printer that reports trouble, such as no paper, still gives status 0, because the question was
// answered.
int cmd_status(const Options &o, FILE *out)
{
    if (o.operands.size() != 1) return usage_error("status needs exactly one URI");
    zkprograms::PrinterUri uri;
    zkprograms::PrinterConnection printer;
    int exit_code = kExitOk;
    // The order of the two calls matters: || stops at the first failure, so a bad URI never leads
    // to an attempt to open, and exit_code comes from the step that failed.
    if (!parse_uri(o.operands[0], uri, exit_code) || !open_printer(uri, printer, exit_code, false))
        return exit_code;
    if (!o.model.empty()) {
        zk_model_info info{};
        zk_get_model_info(zk_find_model(o.model.c_str()), &info);
        if (info.language == ZK_LANGUAGE_ESCPOS) {
            // The model is set on the handle first, because the real-time query is given only the
            // handle and not the model's name.
            zk_set_model(printer.handle(), o.model.c_str());
            return show_realtime_status(printer.handle(), uri, out);
        }
    }
    zk_printer_status status{};
    const int rc = zk_get_printer_status(printer.handle(), &status);
    if (rc == ZK_ERR_READ) {
        std::fprintf(out, "no answer\n");
        return failure("the printer gave no status answer", rc);
    }
    if (rc != ZK_OK) return failure("asking the printer for its status failed", rc);
    std::fprintf(out, "paper: %s\n", status.paper_status ? "out" : "present");
    std::fprintf(out, "printing: %s\n", status.work_status ? "yes" : "no (idle)");
    std::fprintf(out, "buffer: %s\n", status.buffer_status ? "full" : "not full");
    std::fprintf(out, "error: %s\n", status.error_status ? "yes" : "none");
    return kExitOk;
}

// The delivered count of a job the printer did not take whole, against the
// job's size.
int not_taken(const std::string &what, uint64_t job_size, uint64_t delivered, int code)
{
    // Reads, for example, "sending failed: the printer took 65536 of 100000 bytes". The status is
    // 1 even when most of the job got through.
    return failure(what + ": the printer took " + std::to_string(delivered) + " of " + std::to_string(job_size) +
                       " bytes",
                   code);
}

// Standard input or a file, streamed to the printer in pieces: memory stays
// bounded whatever the job's size. A file is opened before the printer is,
// so a missing one sends nothing.
int cmd_send(const Options &o)
{
    if (o.operands.empty() || o.operands.size() > 2) return usage_error("send needs a URI and at most one FILE");
    zkprograms::PrinterUri uri;
    int exit_code = kExitOk;
    if (!parse_uri(o.operands[0], uri, exit_code)) return exit_code;
    const std::string path = o.operands.size() == 2 ? o.operands[1] : "-";
    const bool from_stdin = path == "-";
    const int fd = from_stdin ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return io_failure("cannot read " + path, errno);
    // Closes the input on each way out of the function, and leaves standard input alone. It is
    // declared before the printer, so it is destroyed after it, and the file is still open when
    // the failure path below counts the rest.
    struct FdCloser {
        int fd;
        bool owned;
        ~FdCloser()
        {
            if (owned) ::close(fd);
        }
    } closer{fd, !from_stdin};
    zkprograms::PrinterConnection printer;
    if (!open_printer(uri, printer, exit_code)) return exit_code;
    // Static to keep 64 KiB off the stack. The contents are overwritten by each read, so a piece
    // has to be written out before the next one is fetched.
    static unsigned char piece[65536];
    uint64_t sent = 0;
    for (;;) {
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return io_failure(from_stdin ? "cannot read standard input" : "cannot read " + path, errno);
        if (n == 0) break;
        const int rc = zkprograms::write_all(printer.handle(), piece, static_cast<size_t>(n));
        if (rc != ZK_OK) {
            // What the printer took, once the connection has ended; the
            // job's size from the rest of the stream.
            uint64_t delivered = 0;
            // Called here for the count only; the result reported is that of the write that
            // failed, so the one from finish is not looked at.
            printer.finish(delivered);
            // `sent` counts only pieces written whole, so the failing piece is added separately.
            // With two full pieces sent, a third of 65536 bytes failing and 10000 bytes left, the
            // size is 131072 + 65536 + 10000 = 206608.
            const uint64_t size = sent + static_cast<uint64_t>(n) + zkprograms::count_rest(fd);
            return not_taken("sending failed", size, delivered, rc);
        }
        sent += static_cast<uint64_t>(n);
    }
    uint64_t delivered = 0;
    // Writes that succeeded do not settle the matter: the connection has to be finished before the
    // job counts as delivered. An empty input also comes this way, with `sent` still 0.
    const int rc = printer.finish(delivered);
    if (rc != ZK_OK) return not_taken("the job did not get out whole", sent, delivered, rc);
    return kExitOk;
}

// Success only when the printer took the whole job.
int finish(zkprograms::PrinterConnection &printer)
{
    // Unlike cmd_send, the commands that end here do not add up what the library generated for
    // them, so the message gives the delivered count without a total.
    uint64_t delivered = 0;
    const int rc = printer.finish(delivered);
    if (rc != ZK_OK)
        return failure("the job did not get out whole: the printer took " + std::to_string(delivered) + " bytes", rc);
    return kExitOk;
}

// One file of a print job, loaded before the printer is opened. `picture` tells which of the other
// two fields is filled: bytes for a picture, text otherwise. A text item with empty text came from
// an empty file and prints nothing.
struct PrintItem {
    std::string path;
    bool picture = false;
    std::vector<unsigned char> bytes; // pictures: the file as read
    std::string text;                 // text files: the UTF-8 text, ending in a line feed
};

// The progress of one picture on standard error: a bar redrawn in place on
// a terminal, a line per block with -v, nothing otherwise.
class PictureProgress {
public:
    // -q wins over -v, and -v over the bar. The bar also needs standard error to be a terminal,
    // because redrawing with carriage returns would fill a log file with repeated lines.
    PictureProgress(const Options &o, const std::string &path)
        : path_(path), verbose_(o.verbose && !o.quiet), bar_(!o.quiet && !o.verbose && isatty(STDERR_FILENO))
    {
    }
    // Ends the bar's line so that the next message starts on a fresh one. Nothing is written if no
    // bar was drawn, for instance when the picture failed before its first block.
    ~PictureProgress()
    {
        if (bar_ && drawn_) std::fputc('\n', stderr);
    }
    // Not copyable, because attach stores this object's address in the options record and a copy
    // would not be the one called back. The object must outlive the print call that uses the
    // record.
    PictureProgress(const PictureProgress &) = delete;
    PictureProgress &operator=(const PictureProgress &) = delete;

    // Sets the record's callback to this object.
    void attach(zk_picture_options &options)
    {
        options.progress = &PictureProgress::report;
        options.progress_data = this;
    }

private:
    // A static member can serve as the library's plain function pointer; the object comes back
    // through the data pointer set in attach.
    static void report(void *self, int done, int total)
    {
        static_cast<PictureProgress *>(self)->show(done, total);
    }

    void show(int done, int total)
    {
        // Guards the divisions by total below.
        if (total <= 0) return;
        if (verbose_) {
            // shown_ is the first row not yet reported, counted from 0. Calls with done at 24 and
            // then 48 print "rows 0-23" and "rows 24-47".
            std::fprintf(stderr, "zekora: %s: rows %d-%d of %d sent\n", path_.c_str(), shown_, done - 1, total);
            shown_ = done;
        } else if (bar_) {
            constexpr int kBarWidth = 40;
            // Widened before multiplying so that a tall picture cannot overflow int. With 120 of
            // 480 rows done, 120 * 40 / 480 gives 10 marks and 30 blanks, and the percentage is
            // 25. The string of marks below must be at least kBarWidth long, since the precision
            // only cuts it short.
            const int filled = static_cast<int>(static_cast<long long>(done) * kBarWidth / total);
            std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", path_.c_str(), filled,
                         "########################################", kBarWidth - filled, "",
                         static_cast<int>(static_cast<long long>(done) * 100 / total));
            drawn_ = true;
        }
        std::fflush(stderr);
    }

    std::string path_;
    bool verbose_;
    bool bar_;
    bool drawn_ = false;
    int shown_ = 0;
};

// A picture from the bytes read before anything was sent: 1B 40, then the
// picture reduced, fitted and laid out as the options say.
int print_picture(int handle, const PrintItem &item, const Options &o)
{
    zk_picture_options options;
    zk_picture_options_init(&options);
    options.dither = o.dither;
    options.threshold = o.threshold;
    // A model gives its paper's width and its picture command.
    zk_model_info model{};
    // `model` stays zeroed and unused unless a name was given and its details were found.
    const bool modelled = !o.model.empty() && zk_get_model_info(zk_find_model(o.model.c_str()), &model) == ZK_OK;
    // A model that takes both papers is assumed to hold the 80 mm one; its 58 mm width is used
    // only when the other is 0.
    const int model_dots = modelled ? (model.dots_80mm ? model.dots_80mm : model.dots_58mm) : kPaper80Dots;
    // The most specific choice wins: --width, then --paper, then the model's paper, then 576. So
    // --paper 58 with an 80 mm model fits the picture to 384 dots.
    options.width = o.width.value_or(o.paper.value_or(model_dots));
    options.layout = o.raster || (modelled && model.pictures == ZK_PICTURES_RASTER) ? ZK_LAYOUT_RASTER : ZK_LAYOUT_BANDS;
    // Lives until this function returns, which covers the print call, and is destroyed before the
    // caller reports a failure, so the bar's line is already ended by then.
    PictureProgress progress(o, item.path);
    progress.attach(options);
    const int rc = zk_init_printer(handle);
    if (rc != ZK_OK) return rc;
    return zk_print_picture_memory(handle, item.bytes.data(), item.bytes.size(), &options);
}

// The first line of `text` (from 1) that is not UTF-8 the model (GBK
// without one) can print, or 0 when every line is; -1 when memory cannot
// be had.
int first_unprintable_line(const std::string &text, const std::string &model)
{
    std::unique_ptr<zk_command_buffer, void (*)(zk_command_buffer *)> scratch(zk_create_command_buffer(256),
                                                                             zk_destroy_command_buffer);
    // The buffer is only a trial target: text is encoded into it to see whether that works, and it
    // is freed on return with nothing sent to a printer.
    if (!scratch) return -1;
    if (!model.empty() && zk_cmd_set_model(scratch.get(), model.c_str()) != ZK_OK) return -1;
    const auto add = [&](const char *part) {
        // The text is passed as a C string and would end at a zero byte; load_items has refused
        // files with such bytes before calling.
        return model.empty() ? zk_cmd_add_text_gbk(scratch.get(), part)
                             : zk_cmd_add_text(scratch.get(), part, ZK_TEXT_STRICT, nullptr);
    };
    // The whole text at once; line by line only to name the line that fails.
    if (add(text.c_str()) == ZK_OK) return 0;
    int number = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        ++number;
        const std::string line = text.substr(start, end - start);
        // Empties the buffer for the next line while keeping its memory, so one buffer serves the
        // whole text.
        scratch->length = 0;
        if (!line.empty() && add(line.c_str()) != ZK_OK) return number;
        start = end + 1;
    }
    return 0;
}

// How many characters of `text` the model prints as "?".
int replaced_characters(const std::string &model, const std::string &text)
{
    std::unique_ptr<zk_command_buffer, void (*)(zk_command_buffer *)> scratch(zk_create_command_buffer(256),
                                                                             zk_destroy_command_buffer);
    // The count is only for the message to the user, so a failure here gives 0 and does not stop
    // the printing. Unlike first_unprintable_line, this needs a real model name; cmd_print passes
    // "zekora" when none was given.
    int replaced = 0;
    if (!scratch || zk_cmd_set_model(scratch.get(), model.c_str()) != ZK_OK ||
        zk_cmd_add_text(scratch.get(), text.c_str(), ZK_TEXT_LOSSY, &replaced) != ZK_OK)
        return 0;
    return replaced;
}

// Reads and sorts the files before anything is sent, so that a missing or
// unusable file stops the command with nothing printed.
bool load_items(const std::vector<std::string> &paths, bool pictures_only, bool lossy, const std::string &model,
                std::vector<PrintItem> &items, int &exit_code)
{
    for (const std::string &path : paths) {
        std::vector<unsigned char> data;
        int error = 0;
        // "-" is refused before read_file could take it as standard input, and as a usage error
        // with status 2; a file that cannot be read gives status 1.
        if (path == "-" || !read_file(path, data, error)) {
            exit_code = path == "-" ? usage_error("pictures and text are read from files, not from \"-\"")
                                    : io_failure("cannot read " + path, error);
            return false;
        }
        PrintItem item;
        item.path = path;
        item.picture = looks_like_picture(path, data);
        // The picture test comes before the search for zero bytes, because picture files commonly
        // contain them and would otherwise be turned away as binary.
        if (item.picture) {
            item.bytes = std::move(data);
        } else {
            if (pictures_only) {
                exit_code = failure(path + " is not a picture file", ZK_ERR_PARAM);
                return false;
            }
            // A zero byte marks the file as binary, and it would also cut the text short where it
            // is later passed as a C string. The empty case is tested first because an empty
            // vector may have a null data pointer.
            if (!data.empty() && std::memchr(data.data(), 0, data.size())) {
                exit_code = failure(path + " is neither a picture nor a text file", ZK_ERR_PARAM);
                return false;
            }
            item.text.assign(data.begin(), data.end());
            // Ends the last line so that the next item starts on its own line. An empty file stays
            // empty and does not become a blank line.
            if (!item.text.empty() && item.text.back() != '\n') item.text += '\n';
            // With --lossy the text is not checked here, as characters the printer lacks are
            // replaced during printing; without it, one bad line in the last file stops the job
            // before the first file is printed.
            if (!lossy) {
                const int line = first_unprintable_line(item.text, model);
                if (line < 0) {
                    exit_code = failure("no memory to check " + path, ZK_ERR_RESOURCE);
                    return false;
                }
                if (line > 0) {
                    exit_code = failure(path + " line " + std::to_string(line) +
                                            (model.empty() ? ": not UTF-8 text that GBK can represent"
                                                           : ": not UTF-8 text that the model " + model + " can print") +
                                            "; nothing was sent (--lossy prints such characters as \"?\")",
                                        ZK_ERR_RESOURCE);
                    return false;
                }
            }
        }
        items.push_back(std::move(item));
    }
    return true;
}

// Works in a fixed order: check the URI, load and check each file, open the printer, print the
// items in the order given, cut if asked, then finish the connection. Failures up to the opening
// leave the paper untouched; a later one may leave earlier items printed, and returns without
// cutting.
int cmd_print(const Options &o)
{
    if (o.operands.size() < 2) return usage_error("print needs a URI and at least one FILE");
    zkprograms::PrinterUri uri;
    int exit_code = kExitOk;
    if (!parse_uri(o.operands[0], uri, exit_code)) return exit_code;
    std::vector<PrintItem> items;
    if (!load_items({o.operands.begin() + 1, o.operands.end()}, false, o.lossy, o.model, items, exit_code))
        return exit_code;
    zkprograms::PrinterConnection printer;
    if (!open_printer(uri, printer, exit_code)) return exit_code;
    // Set before the first item, because the text and cut calls below receive only the handle and
    // not the model.
    if (!o.model.empty()) zk_set_model(printer.handle(), o.model.c_str());
    for (const PrintItem &item : items) {
        int rc = ZK_OK;
        if (item.picture) {
            // With --rows the library is given the path and the threshold, not the bytes already
            // loaded, so the file is read again at this point.
            rc = o.rows ? zk_print_image_universal(printer.handle(), item.path.c_str(), o.threshold)
                        : print_picture(printer.handle(), item, o);
            if (rc == ZK_ERR_PARAM) return failure("cannot decode the picture " + item.path, rc);
            if (rc == ZK_ERR_RESOURCE) return failure("the picture " + item.path + " is too large to print", rc);
        } else if (!item.text.empty()) {
            // Wrapped by words at the model's columns (the library's own
            // printers without --model): the paper's width in font A.
            const std::string model = o.model.empty() ? "zekora" : o.model;
            // Back from dots to millimetres; without --paper 58 the text is laid out for 80 mm.
            const int paper = o.paper && *o.paper == kPaper58Dots ? 58 : 80;
            int columns = zk_line_columns(model.c_str(), paper, ZK_FONT_A, 1);
            // A model without the chosen paper is tried with the other one, so a 58 mm model works
            // without --paper.
            if (columns <= 0) columns = zk_line_columns(model.c_str(), paper == 58 ? 80 : 58, ZK_FONT_A, 1);
            // --width replaces the model's columns, at 12 dots a character: 384 dots give 32
            // columns and 300 give 25. A width under 12 gives 0, which the next line raises to 1
            // so that wrapping has room for a character.
            if (o.width) columns = *o.width / 12;
            if (columns < 1) columns = 1;
            int replaced = 0;
            // Counted on the whole text beforehand, because the printing call does not return the
            // number.
            if (o.lossy) replaced = replaced_characters(model, item.text);
            rc = zk_write_wrapped_text(printer.handle(), item.text.c_str(), columns,
                                       o.lossy ? ZK_TEXT_LOSSY : ZK_TEXT_STRICT);
            if (rc == ZK_ERR_RESOURCE)
                return failure(item.path + " is not UTF-8 text that GBK can represent", rc);
            if (replaced > 0 && !o.quiet)
                std::fprintf(stderr, "zekora: %s: %d character%s printed as \"?\"\n", item.path.c_str(), replaced,
                             replaced == 1 ? "" : "s");
        }
        if (rc != ZK_OK) return failure("printing " + item.path + " failed", rc);
    }
    // One cut after the last item, not one per file. With a model the cut is the one the model set
    // on the handle calls for; without one the library's own cut command is used.
    if (o.cut) {
        const int rc = o.model.empty() ? zk_cut_paper_v2(printer.handle(), 0) : zk_cut(printer.handle(), ZK_CUT_FULL, 0);
        if (rc != ZK_OK) return failure("cutting the paper failed", rc);
    }
    return finish(printer);
}

// Converts the picture first, then sends the label in four steps that must stay in this order: the
// page size, a cleared label, the picture, and the command that prints it. Each step returns on
// failure, so a label that did not arrive completely is not told to print.
int cmd_label(const Options &o)
{
    if (o.operands.size() != 2) return usage_error("label needs a URI and one picture FILE");
    zkprograms::PrinterUri uri;
    int exit_code = kExitOk;
    if (!parse_uri(o.operands[0], uri, exit_code)) return exit_code;
    std::vector<PrintItem> items;
    // The flag set to true makes load_items refuse text files, so the item below is a picture and
    // the lossy and model arguments have no effect.
    if (!load_items({o.operands[1]}, true, false, {}, items, exit_code)) return exit_code;
    // The picture is converted once, into the BITMAP command, before
    // anything is sent, so that one that cannot be converted leaves the
    // printer untouched; a dithered picture is sent as converted here.
    struct BufferOwner {
        zk_command_buffer *buffer = zk_create_command_buffer(0);
        ~BufferOwner() { zk_destroy_command_buffer(buffer); }
    } bitmap;
    zk_picture_options options;
    zk_picture_options_init(&options);
    options.dither = o.dither;
    options.threshold = o.threshold;
    options.layout = ZK_LAYOUT_TSPL;
    // A buffer that could not be made is turned into ZK_ERR_RESOURCE, so one test below covers
    // both that and a failed conversion.
    const int converted = bitmap.buffer ? zk_cmd_picture_memory(bitmap.buffer, items[0].bytes.data(),
                                                                items[0].bytes.size(), &options)
                                        : ZK_ERR_RESOURCE;
    if (converted != ZK_OK) return failure("cannot convert the picture " + items[0].path, ZK_ERR_RESOURCE);
    zkprograms::PrinterConnection printer;
    if (!open_printer(uri, printer, exit_code)) return exit_code;
    const int h = printer.handle();
    // --gap 0 is passed on as 0; the 2 mm default applies only when the option is absent.
    int rc = zk_tspl_set_page_size(h, o.size->first, o.size->second, o.gap.value_or(2), 0);
    if (rc != ZK_OK) return failure("setting the label size failed", rc);
    rc = zk_tspl_clear(h);
    if (rc != ZK_OK) return failure("clearing the label failed", rc);
    // The threshold rule keeps the library's first picture function, which
    // sends the bitmap as hexadecimal text.
    rc = o.dither == ZK_DITHER_THRESHOLD
             ? zk_tspl_print_image_bitmap(h, items[0].path.c_str(), 0, 0, o.threshold, 0)
             : zkprograms::write_all(h, bitmap.buffer->data, static_cast<size_t>(bitmap.buffer->length));
    if (rc == ZK_ERR_RESOURCE) return failure("cannot convert the picture " + items[0].path, rc);
    if (rc != ZK_OK) return failure("sending the picture failed", rc);
    rc = zk_tspl_print(h, 1, 1);
    if (rc != ZK_OK) return failure("printing the label failed", rc);
    return finish(printer);
}

} // namespace

// Settles help, version and usage errors before the library console is set up, then runs one
// command and returns its status.
int main(int argc, char **argv)
{
    // Runs before a file or device is opened. The system hands out the lowest free descriptor
    // number, so with a standard stream closed at the start a later open could otherwise land on
    // its number.
    zkprograms::make_standard_descriptors_safe();
    Options o;
    bool help = false;
    bool version = false;
    const std::string problem = parse_arguments(argc, argv, o, help, version);
    // Tested before the parsing problem, and needs no command. Parsing stops at the first problem,
    // though, so "--help --bogus" shows the help while "--bogus --help" is a usage error.
    if (help) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (version) {
        std::printf("zekora %s\n", ZEKORA_VERSION_STRING);
        return kExitOk;
    }
    if (!problem.empty()) return usage_error(problem);
    if (o.command.empty()) return usage_error("no command given");
    // Has to come before check_options, whose last branch takes a name it does not know for a
    // command without picture options. A new command must be added here, in the dispatch below and
    // in kUsage, and in check_options if it takes options of its own.
    if (o.command != "list" && o.command != "models" && o.command != "status" && o.command != "send" &&
        o.command != "print" &&
        o.command != "label")
        return usage_error("unknown command \"" + o.command + "\"");
    const std::string misplaced = check_options(o);
    if (!misplaced.empty()) return usage_error(misplaced);

    // Kept alive until main returns, so it spans the whole command. Commands that print results
    // get their stream from it and do not write to stdout directly; the others report only through
    // standard error.
    zkprograms::LibraryConsole console(o.quiet);
    if (o.command == "list") return cmd_list(o, console.results());
    if (o.command == "models") return cmd_models(o, console.results());
    if (o.command == "status") return cmd_status(o, console.results());
    if (o.command == "send") return cmd_send(o);
    if (o.command == "print") return cmd_print(o);
    // Reached only for "label", since other names were refused above or dispatched already.
    return cmd_label(o);
}
