// zekora-virtual-printer: a receipt and label printer that exists only in
// software. It listens where a printer would (TCP port, serial port, USB
// bus, or a captured byte stream), answers status requests, and draws what
// it is sent into PNG pictures with a transcript of every command.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if ZEKORA_VP_USB
#include "fake_usb_printer.h"
#endif
#include "code_pages.h"
#include "http_view.h"
#include "job_store.h"
#include "model_settings.h"
#include "output_folder.h"
#include "png_file.h"
#include "stream_decoder.h"
#include "worker_pool.h"
#include "zekora.h"

namespace {

// Set by SIGINT and SIGTERM. An atomic, not a volatile: with the live
// view's threads running, the signal may arrive on any thread (lock-free
// atomics are safe in a signal handler).
std::atomic<int> g_stop{0};
static_assert(std::atomic<int>::is_always_lock_free, "g_stop must be usable in a signal handler");

void on_signal(int) { g_stop.store(1); }

const char kUsage[] =
    "usage: zekora-virtual-printer [--tcp [ADDR:]PORT [--name NAME]]... | --pty PATH | --input FILE\n"
    "                              | --usb -- PROGRAM [ARGS...]] [--http [ADDR:]PORT]\n"
    "                              [--jobs N] [--out DIR] [--status BYTE] [--width DOTS] [--font FILE]\n"
    "                              [--idle-timeout SECONDS] [--threads N] [--profile zekora|generic]\n"
    "                              [--name NAME]\n"
    "  --tcp [ADDR:]PORT  listen as a network printer (default 127.0.0.1:9100; port 0 picks one); give it\n"
    "                     several times for several printers side by side\n"
    "  --name NAME        the name of the printer (after --tcp: of that listener) in the live view and the API\n"
    "  --http [ADDR:]PORT serve the live view and the JSON API (address 127.0.0.1 unless given)\n"
    "  --http-host NAME   a host name the live view answers to besides its address and localhost\n"
    "  --pty PATH         create a pseudo-terminal with a symbolic link at PATH (a serial printer)\n"
    "  --input FILE       decode a captured byte stream (- for standard input)\n"
    "  --replay DIR       decode the streams --keep-streams kept in DIR and its folders, one job each\n"
    "  --keep-streams     keep each connection's bytes as stream-NNNN.bin beside its pictures (up to 16 MiB)\n"
    "  --usb -- PROGRAM   run PROGRAM with a fake USB printer attached\n"
    "With --http, --input and --replay keep serving the live view until the printer is stopped.\n"
    "  --jobs N           stop after N connections that sent bytes (default: run until SIGINT or SIGTERM)\n"
    "  --out DIR          where the pictures and transcript.txt go (default .)\n"
    "  --status BYTE      answer to the status request 1B 76 (default 0x00)\n"
    "  --width DOTS       receipt width: 576 (80 mm paper, default) or 384 (58 mm)\n"
    "  --font FILE        unifont.hex glyphs (default /usr/share/unifont/unifont.hex)\n"
    "  --idle-timeout S   a network connection that sends nothing for S seconds is closed (default 60; 0 never)\n"
    "  --threads N        network connections decoded side by side on N threads (default: one per\n"
    "                     processor, at most 32)\n"
    "  --profile NAME     what the commands mean where dialects differ: zekora (the library's printers, default)\n"
    "                     or generic (Epson-compatible ESC/POS as other software sends it)\n"
    "  --model NAME       play a printer model of the library's table (zekora models lists them): its\n"
    "                     profile, paper width, code page numbers, Chinese mode at power-on and the status\n"
    "                     commands it answers\n"
    "Each connection keeps at most 64 million dots of pictures and 16 MiB of transcript; the live view\n"
    "keeps the last 500 jobs or 256 MiB of them, whichever is less.\n";

struct Listener {
    std::string address = "127.0.0.1";
    int port = 9100;
    std::string name;
    bool named = false; // by --name
};

struct Options {
    enum class Mode { Tcp, Pty, Input, Replay, Usb } mode = Mode::Tcp;
    bool keep_streams = false;
    std::vector<Listener> listeners; // --tcp, in order
    std::string name = "printer";    // the printer of the other modes
    std::string http_address = "127.0.0.1";
    int http_port = -1;              // -1: no --http
    std::vector<std::string> http_hosts; // --http-host: names the live view answers to
    std::string pty_path;
    std::string input_path;
    std::vector<std::string> program;
    long jobs = -1;
    std::string out_dir = ".";
    int status = 0;
    int width = 576;
    std::string font_path = zkvp::Font::kUnifontPath;
    long idle_timeout_s = 60;
    unsigned threads = 0; // --threads; 0: one per processor
    zkvp::Profile profile = zkvp::Profile::Zekora;
    bool profile_given = false;
    bool width_given = false;
    std::string model;
};

[[noreturn]] void usage_error(const std::string &why)
{
    std::cerr << "zekora-virtual-printer: " << why << "\n" << kUsage;
    std::exit(2);
}

long parse_number(const std::string &s, long lo, long hi, const char *what)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 0);
    if (s.empty() || *end || errno || v < lo || v > hi)
        usage_error(std::string(what) + " must be a number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                    ", not \"" + s + "\"");
    return v;
}

// "[ADDR:]PORT".
void parse_address(std::string v, std::string *address, int *port)
{
    const size_t colon = v.rfind(':');
    if (colon != std::string::npos) {
        if (colon > 0) *address = v.substr(0, colon); // ":PORT" keeps the loopback address
        v = v.substr(colon + 1);
    }
    *port = static_cast<int>(parse_number(v, 0, 65535, "the port"));
}

// The model's facts from the library's table. A --profile or --width given
// as well must agree with it or is taken over it (the width).
void apply_model(const Options &o, zkvp::Settings &s)
{
    const int index = zk_find_model(o.model.c_str());
    zk_model_info m{};
    if (index < 0 || zk_get_model_info(index, &m) != ZK_OK) {
        std::string known;
        for (int i = 0; i < zk_model_count(); ++i)
            if (zk_get_model_info(i, &m) == ZK_OK) known += std::string(known.empty() ? "" : ", ") + m.name;
        usage_error("--model \"" + o.model + "\": no such model (" + known + ")");
    }
    const zkvp::Profile profile = m.language == ZK_LANGUAGE_ZEKORA ? zkvp::Profile::Zekora : zkvp::Profile::Generic;
    if (o.profile_given && o.profile != profile)
        usage_error("--profile " + std::string(zkvp::profile_name(o.profile)) + " does not fit --model " + o.model);
    std::vector<std::string> missing;
    zkvp::apply_model_settings(index, s, o.width_given, &missing);
    for (const std::string &page : missing)
        std::cerr << "zekora-virtual-printer: no table for the page " << page << " of " << o.model << "\n";
}

zkvp::Profile parse_profile(const std::string &v)
{
    if (v == "generic") return zkvp::Profile::Generic;
    if (v != "zekora") usage_error("--profile must be zekora or generic, not \"" + v + "\"");
    return zkvp::Profile::Zekora;
}

Options parse_options(int argc, char **argv)
{
    Options o;
    int modes = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage_error(a + " needs a value");
            return argv[++i];
        };
        if (a == "--tcp") {
            if (o.listeners.empty()) ++modes;
            o.mode = Options::Mode::Tcp;
            Listener l;
            if (i + 1 < argc && argv[i + 1][0] != '-') parse_address(value(), &l.address, &l.port);
            o.listeners.push_back(l);
        } else if (a == "--name") {
            const std::string v = value();
            if (v.empty() || v.size() > 64) usage_error("--name must be 1 to 64 characters");
            if (o.mode == Options::Mode::Tcp && !o.listeners.empty()) {
                o.listeners.back().name = v;
                o.listeners.back().named = true;
            } else {
                o.name = v;
            }
        } else if (a == "--http") {
            parse_address(value(), &o.http_address, &o.http_port);
        } else if (a == "--http-host") {
            const std::string name = value();
            if (name.empty() || name.find_first_of(" /:@[]") != std::string::npos)
                usage_error("--http-host takes a host name");
            o.http_hosts.push_back(name);
        } else if (a == "--pty") {
            ++modes;
            o.mode = Options::Mode::Pty;
            o.pty_path = value();
        } else if (a == "--input") {
            ++modes;
            o.mode = Options::Mode::Input;
            o.input_path = value();
        } else if (a == "--replay") {
            ++modes;
            o.mode = Options::Mode::Replay;
            o.input_path = value();
        } else if (a == "--keep-streams") {
            o.keep_streams = true;
        } else if (a == "--usb") {
            ++modes;
            o.mode = Options::Mode::Usb;
            if (i + 1 < argc && std::string(argv[i + 1]) == "--") ++i;
            for (++i; i < argc; ++i) o.program.push_back(argv[i]);
            if (o.program.empty()) usage_error("--usb needs a program to run");
        } else if (a == "--jobs") {
            o.jobs = parse_number(value(), 1, 1000000000, "--jobs");
        } else if (a == "--out") {
            o.out_dir = value();
        } else if (a == "--status") {
            o.status = static_cast<int>(parse_number(value(), 0, 255, "--status"));
        } else if (a == "--width") {
            o.width = static_cast<int>(parse_number(value(), 8, 4096, "--width"));
            o.width_given = true;
        } else if (a == "--font") {
            o.font_path = value();
        } else if (a == "--threads") {
            o.threads = static_cast<unsigned>(parse_number(value(), 1, zkvp::WorkerPool::kMostThreads, "--threads"));
        } else if (a == "--idle-timeout") {
            o.idle_timeout_s = parse_number(value(), 0, 86400, "--idle-timeout");
        } else if (a == "--profile") {
            o.profile = parse_profile(value());
            o.profile_given = true;
        } else if (a == "--model") {
            o.model = value();
        } else if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            std::exit(0);
        } else {
            usage_error("unknown argument \"" + a + "\"");
        }
    }
    if (modes > 1) usage_error("give one of --tcp, --pty, --input, --replay and --usb");
    if (o.mode == Options::Mode::Tcp && o.listeners.empty()) o.listeners.push_back(Listener{});
    for (size_t k = 0; k < o.listeners.size(); ++k)
        if (o.listeners[k].name.empty())
            o.listeners[k].name = o.listeners.size() == 1 ? o.name : "printer " + std::to_string(k + 1);
    return o;
}

// What a connection may leave behind: pictures (in dots) and transcript
// (in bytes). A stream of a few bytes can ask for metres of paper or a line
// for every byte; what passes these is not kept, and one notice says so.
constexpr uint64_t kConnectionPictureDots = 64000000;
constexpr uint64_t kConnectionTranscriptBytes = 16u << 20;

// The pictures and the transcript of the whole run, in the output folder.
// Connections decoded side by side share it: the numbering, the transcript
// and the program's own output are taken under one lock; a page's PNG is
// encoded and its file written outside it, in the connection's own thread.
class RunOutput {
public:
    explicit RunOutput(const std::string &dir)
    {
        std::string error;
        if (!folder_.open(dir, error)) throw std::runtime_error(error);
        receipts_ = folder_.earlier("receipt-");
        labels_ = folder_.earlier("label-");
        streams_ = folder_.earlier("stream-");
        if (folder_.continued()) line("# a new run: earlier files are kept, numbers go on");
    }

    void line(const std::string &text)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        add_line(text);
    }

    // Lines that stay together in the transcript (one connection's block).
    void lines(const std::vector<std::string> &block)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!folder_.transcript_lines(block)) report_transcript_failure();
    }

    // Jobs go here too when the live view runs.
    zkvp::JobStore *store = nullptr;
    bool keep_streams = false;

    // A connection's bytes as stream-NNNN.bin (--keep-streams), readable by
    // its owner only: a stream may hold card numbers.
    void stream(const std::vector<uint8_t> &bytes)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        char name[32];
        std::snprintf(name, sizeof name, "stream-%04d.bin", ++streams_);
        std::string error;
        if (!folder_.write_whole_file(name, bytes, error, 0600))
            std::cerr << "zekora-virtual-printer: " << error << "\n";
    }

    // Writes the page's picture at once and gives its transcript line;
    // `stored`, when given, takes the picture and its name.
    std::string page(const zkvp::Page &p, zkvp::StoredPage *stored)
    {
        std::vector<uint8_t> png;
        const bool encoded = zkvp::encode_png(p.image, &png);
        const bool receipt = p.kind == zkvp::Page::Kind::Receipt;
        char name[32];
        {
            std::lock_guard<std::mutex> lock(mutex_);
            std::snprintf(name, sizeof name, "%s-%04d.png", receipt ? "receipt" : "label",
                          receipt ? ++receipts_ : ++labels_);
        }
        std::string text = std::string("# ") + name + ": " + std::to_string(p.image.width) + "x" +
                           std::to_string(p.image.height) + " dots";
        if (!receipt)
            text += ", " + std::to_string(p.sets) + " set" + (p.sets > 1 ? "s" : "") + " of " +
                    std::to_string(p.copies) + " cop" + (p.copies > 1 ? "ies" : "y");
        // Files of different names are written side by side; the program's
        // own lines one at a time.
        std::string error;
        if (!encoded) {
            error = "cannot encode " + std::string(name);
            folder_.note_failure();
        } else if (folder_.write_whole_file(name, png, error)) {
            std::lock_guard<std::mutex> lock(mutex_);
            std::cout << "wrote " << folder_.path() << "/" << name << "\n" << std::flush;
        }
        if (stored) {
            stored->kind = p.kind;
            stored->width = p.image.width;
            stored->height = p.image.height;
            stored->sets = p.sets;
            stored->copies = p.copies;
            stored->file = name;
            stored->marks = p.marks;
            stored->png = std::move(png);
        }
        if (!error.empty()) {
            text += " (not written: " + error + ")";
            std::lock_guard<std::mutex> lock(mutex_);
            std::cerr << "zekora-virtual-printer: " << error << "\n";
        }
        return text;
    }

    bool failed()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return folder_.failed();
    }

private:
    void add_line(const std::string &text)
    {
        if (!folder_.transcript_line(text)) report_transcript_failure();
    }
    void report_transcript_failure()
    {
        if (reported_transcript_) return;
        reported_transcript_ = true;
        std::cerr << "zekora-virtual-printer: cannot write " << folder_.path() << "/transcript.txt: "
                  << std::strerror(errno) << "\n";
    }

    std::mutex mutex_;
    zkvp::OutputFolder folder_;
    bool reported_transcript_ = false;
    int receipts_ = 0, labels_ = 0, streams_ = 0;
};

// Where one connection's decoder puts what it makes, within the
// connection's budget: pictures are written at once; transcript lines go
// straight into the run (a serial port, the USB bus and a captured stream
// carry one connection at a time), or are kept until the connection ends
// and then added as one block (network connections run side by side).
class ConnectionOutput final : public zkvp::Output {
public:
    ConnectionOutput(RunOutput &run, bool keep_until_end, std::function<void(const std::vector<uint8_t> &)> reply)
        : run_(run), keep_(keep_until_end), reply_(std::move(reply))
    {
    }

    void page(zkvp::Page p) override
    {
        const uint64_t dots = static_cast<uint64_t>(p.image.width) * static_cast<uint64_t>(p.image.height);
        if (dots_ + dots > kConnectionPictureDots) {
            spent("pictures", kConnectionPictureDots, "dots");
            return;
        }
        dots_ += dots;
        zkvp::StoredPage stored;
        emit(run_.page(p, run_.store ? &stored : nullptr));
        if (run_.store) job_.pages.push_back(std::move(stored));
    }
    void answer(const std::vector<uint8_t> &bytes) override
    {
        if (reply_) reply_(bytes);
    }
    void transcript(const std::string &line) override
    {
        if (transcript_bytes_ + line.size() + 1 > kConnectionTranscriptBytes) {
            spent("transcript", kConnectionTranscriptBytes, "bytes");
            return;
        }
        transcript_bytes_ += line.size() + 1;
        emit(line);
    }
    // A line outside the budget (the connection's own notes).
    void note(const std::string &line) { emit(line); }

    // Adds the lines kept to the run, and the job to the live view.
    void finish()
    {
        if (keep_) run_.lines(job_.transcript);
        if (run_.store) {
            job_.ended_ms = now_ms();
            run_.store->add(std::move(job_));
        }
        job_.transcript.clear();
    }
    zkvp::Job &job() { return job_; }
    static int64_t now_ms()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

private:
    // A line goes into the run at once, or is kept in the job's transcript
    // until the connection ends; the live view takes the job's transcript.
    void emit(const std::string &line)
    {
        if (!keep_) run_.line(line);
        if (keep_ || run_.store) job_.transcript.push_back(line);
    }
    void spent(const char *what, uint64_t budget, const char *unit)
    {
        if (spent_notice_) return;
        spent_notice_ = true;
        emit(std::string("# output budget spent: this connection's ") + what + " passed " + std::to_string(budget) +
             " " + unit + "; what follows is decoded but not kept");
    }

    RunOutput &run_;
    bool keep_;
    std::function<void(const std::vector<uint8_t> &)> reply_;
    zkvp::Job job_;
    uint64_t dots_ = 0;
    uint64_t transcript_bytes_ = 0;
    bool spent_notice_ = false;
};

// The printer played and how it starts: the model (--model), or the
// profile's own printer, with its power-on character table.
std::string model_start(const zkvp::Settings &s)
{
    if (s.profile == zkvp::Profile::Zekora) return "model " + (s.model.empty() ? std::string("zekora") : s.model) + " (text in GBK)";
    const zkvp::Coding *first = nullptr;
    for (const auto &page : s.code_pages)
        if (page.first == 0) first = page.second;
    if (!first) first = zkvp::escpos_code_page(0);
    const std::string page = first ? first->name : "PC437";
    const std::string start = s.starts_chinese ? "starts in the Chinese mode (GB18030), code page 0 " + page
                                               : "starts in " + page;
    if (s.model.empty()) return "no model: Epson's table of code pages (" + start + ")";
    return "model " + s.model + " (" + start + ")";
}

// One connection: a decoder from its first byte to its end.
class Connection {
public:
    Connection(const zkvp::Settings &s, RunOutput &run, bool keep_until_end,
               std::function<void(const std::vector<uint8_t> &)> reply, const std::string &title, long number,
               const std::string &printer)
        : run_(run), out_(run, keep_until_end, std::move(reply)), decoder_(s, out_)
    {
        zkvp::Job &job = out_.job();
        job.printer = printer;
        job.title = title;
        job.profile = zkvp::profile_name(s.profile);
        job.started_ms = ConnectionOutput::now_ms();
        out_.note("# connection " + std::to_string(number) + ": " + title + ", profile " + zkvp::profile_name(s.profile) +
                  ", " + model_start(s));
    }
    void feed(const uint8_t *d, size_t n)
    {
        out_.job().bytes += n;
        if (run_.keep_streams) {
            const size_t room = kMostKeptStream - std::min(kMostKeptStream, kept_.size());
            kept_.insert(kept_.end(), d, d + std::min(n, room));
        }
        decoder_.feed(d, n);
    }
    void note(const std::string &line) { out_.note(line); }
    void finish()
    {
        decode_rest();
        commit();
    }
    // The end of the stream: what the decoder still holds is decoded.
    void decode_rest()
    {
        decoder_.finish();
        out_.job().dialect = decoder_.dialect();
    }
    // The connection's block goes into the transcript, its job to the live
    // view and its stream to the folder.
    void commit()
    {
        out_.finish();
        if (run_.keep_streams && !kept_.empty()) run_.stream(kept_);
    }

private:
    static constexpr size_t kMostKeptStream = 16u << 20;
    RunOutput &run_;
    std::vector<uint8_t> kept_;
    ConnectionOutput out_;
    zkvp::StreamDecoder decoder_;
};

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd &operator=(Fd &&other) noexcept
    {
        if (this != &other) {
            if (fd_ >= 0) close(fd_);
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

void write_all(int fd, const std::vector<uint8_t> &bytes, bool socket)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = socket ? send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                                 : write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // the peer is gone; nothing to answer to
        done += static_cast<size_t>(n);
    }
}

bool done_jobs(const Options &o, long served) { return o.jobs > 0 && served >= o.jobs; }

// One stream from a file (- for standard input) as one job.
int decode_file(const Options &o, const zkvp::Settings &s, RunOutput &out, const std::string &path, long number)
{
    Fd owned(path == "-" ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const int fd = path == "-" ? STDIN_FILENO : owned.get();
    if (fd < 0) {
        std::cerr << "zekora-virtual-printer: cannot open " << path << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    Connection c(s, out, false, nullptr, "input " + path, number, o.name);
    std::vector<uint8_t> buf(64 * 1024);
    for (;;) {
        const ssize_t n = read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) {
            if (g_stop) break;
            continue;
        }
        if (n < 0) {
            std::cerr << "zekora-virtual-printer: reading " << path << ": " << std::strerror(errno) << "\n";
            c.finish();
            return 1;
        }
        if (n == 0) break;
        c.feed(buf.data(), static_cast<size_t>(n));
    }
    c.finish();
    return 0;
}

int serve_input(const Options &o, const zkvp::Settings &s, RunOutput &out)
{
    return decode_file(o, s, out, o.input_path, 1);
}

// The streams --keep-streams kept: DIR/stream-*.bin and DIR/*/stream-*.bin,
// in the order of their paths.
int serve_replay(const Options &o, const zkvp::Settings &s, RunOutput &out)
{
    std::vector<std::string> files;
    const auto scan = [&files](const std::string &dir, bool deeper, auto &self) -> void {
        DIR *d = opendir(dir.c_str());
        if (!d) return;
        while (const dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string path = dir + "/" + name;
            struct stat st {};
            if (lstat(path.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode) && deeper) self(path, false, self);
            else if (S_ISREG(st.st_mode) && name.rfind("stream-", 0) == 0 && name.size() > 4 &&
                     name.compare(name.size() - 4, 4, ".bin") == 0)
                files.push_back(path);
        }
        closedir(d);
    };
    scan(o.input_path, true, scan);
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::cerr << "zekora-virtual-printer: no stream-*.bin in " << o.input_path << " or its folders\n";
        return 1;
    }
    for (size_t k = 0; k < files.size() && !g_stop; ++k)
        if (decode_file(o, s, out, files[k], static_cast<long>(k + 1)) != 0) return 1;
    return 0;
}

// A network client as a print server holds it: its own decoder, the bytes
// received and not decoded yet, answers queued when the client does not
// read them yet, and when it last sent. The server's thread receives and
// sends; the decoding runs on the worker pool, one task at a time for a
// client (`decoding`), so its bytes are decoded in the order they came.
// What both sides touch is under `mutex`.
struct NetClient {
    Fd fd;
    std::unique_ptr<Connection> connection;
    std::string title;
    std::string printer; // the listener's name
    bool ready = true;   // poll() saw input, an end or an error (or not asked yet)
    std::chrono::steady_clock::time_point last_input;

    std::mutex mutex;
    std::deque<std::vector<uint8_t>> received; // not decoded yet
    size_t received_bytes = 0;
    std::vector<uint8_t> unsent; // answers the socket did not take yet
    bool answers_dropped = false;
    bool decoding = false; // a task of the pool has it
    bool ending = false;   // no more input: decode what came, then finish
    std::string end_reason;
    long end_number = 0;   // the order of its end among the connections
    bool finished = false; // decoded to its end and committed; the server may drop it

    explicit NetClient(int socket) : fd(socket), last_input(std::chrono::steady_clock::now()) {}
};

// Answers never block the printer: what the socket does not take now waits
// (up to kUnsentAnswers bytes) until it does; beyond that a client that
// never reads its answers loses them.
constexpr size_t kUnsentAnswers = 64 * 1024;
// Input waits for the decoder up to this much a client; beyond it the
// server reads no more from that client until the decoder has caught up.
constexpr size_t kMostUndecoded = 4u << 20;

void send_answers(NetClient &c)
{
    std::lock_guard<std::mutex> lock(c.mutex);
    while (!c.unsent.empty()) {
        const ssize_t n = send(c.fd.get(), c.unsent.data(), c.unsent.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        c.unsent.erase(c.unsent.begin(), c.unsent.begin() + n);
    }
}

// A socket listening on the listener's address and port, or -1 with the
// reason on stderr; *status is the exit status for that case.
Fd open_listener(const Listener &o, int *status)
{
    *status = 1;
    Fd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (listener.get() < 0) {
        std::cerr << "zekora-virtual-printer: socket: " << std::strerror(errno) << "\n";
        return Fd(-1);
    }
    const int yes = 1;
    setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(o.port));
    if (inet_pton(AF_INET, o.address.c_str(), &addr.sin_addr) != 1) {
        std::cerr << "zekora-virtual-printer: \"" << o.address << "\" is not an IPv4 address\n";
        *status = 2;
        return Fd(-1);
    }
    if (bind(listener.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(listener.get(), SOMAXCONN) != 0) {
        std::cerr << "zekora-virtual-printer: cannot listen on " << o.address << ":" << o.port << ": "
                  << std::strerror(errno) << "\n";
        return Fd(-1);
    }
    socklen_t len = sizeof addr;
    getsockname(listener.get(), reinterpret_cast<sockaddr *>(&addr), &len);
    // "listening on ADDR:PORT" as always; a printer given a name says it after.
    std::cout << "listening on " << o.address << ":" << ntohs(addr.sin_port) << (o.named ? " as " + o.name : "")
              << "\n" << std::flush;
    return listener;
}

// Listens like a print server: every connection the kernel queues is
// accepted, each one decoded as its bytes arrive (so one client's silence
// or unread answers hold no one else), and each connection's transcript and
// pictures added as one block when it ends. A client silent for the idle
// time-out is closed, as printers do. Connections are decoded side by side
// on a pool of threads, one per processor (at most WorkerPool::kMostThreads);
// connection numbers follow the order in which the first bytes came, and
// the blocks of the transcript and the jobs of the live view the order in
// which the connections ended, whichever was decoded first.
class TcpServer {
public:
    struct Socket {
        Fd fd;
        std::string name;
    };

    TcpServer(const Options &o, const zkvp::Settings &s, RunOutput &out, std::vector<Socket> listeners)
        : o_(o), s_(s), out_(out), listeners_(std::move(listeners)), buf_(64 * 1024)
    {
    }

    void run()
    {
        int pipe_fds[2];
        if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            std::cerr << "zekora-virtual-printer: pipe: " << std::strerror(errno) << "\n";
            return;
        }
        wake_read_ = Fd(pipe_fds[0]);
        wake_write_ = Fd(pipe_fds[1]);
        zkvp::WorkerPool pool(o_.threads ? o_.threads : zkvp::WorkerPool::threads_for_this_machine());
        pool_ = &pool;
        while (!g_stop && !done_jobs(o_, served_)) {
            std::vector<pollfd> fds;
            fds.push_back({wake_read_.get(), POLLIN, 0});
            for (const Socket &l : listeners_) fds.push_back({l.fd.get(), POLLIN, 0});
            const size_t first_client = fds.size();
            for (const auto &c : clients_) {
                std::lock_guard<std::mutex> lock(c->mutex);
                short events = 0;
                if (!c->ending && c->received_bytes < kMostUndecoded) events |= POLLIN;
                if (!c->unsent.empty()) events |= POLLOUT;
                fds.push_back({c->fd.get(), events, 0});
            }
            if (poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR) break;
            drain_wakes();
            for (size_t k = 0; k < clients_.size(); ++k)
                clients_[k]->ready = (fds[k + first_client].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
            for (const Socket &l : listeners_) accept_all(l);
            const auto now = std::chrono::steady_clock::now();
            for (size_t k = 0; k < clients_.size() && !g_stop;)
                if (serve(k, now)) ++k;
        }
        // Connections still open at the end are decoded as far as they came.
        for (auto &c : clients_) end_input(*c, g_stop ? "the printer was stopped" : "");
        while (!clients_.empty()) {
            pollfd wake{wake_read_.get(), POLLIN, 0};
            poll(&wake, 1, 200);
            drain_wakes();
            for (size_t k = 0; k < clients_.size();)
                if (!drop_if_finished(k)) ++k;
        }
        pool_ = nullptr;
    }

private:
    // Every queued connection is taken at once.
    void accept_all(const Socket &listener)
    {
        for (;;) {
            sockaddr_in peer{};
            socklen_t plen = sizeof peer;
            const int fd = accept4(listener.fd.get(), reinterpret_cast<sockaddr *>(&peer), &plen,
                                   SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) break;
            char who[INET_ADDRSTRLEN] = "?";
            inet_ntop(AF_INET, &peer.sin_addr, who, sizeof who);
            clients_.push_back(std::make_unique<NetClient>(fd));
            clients_.back()->title = std::string("tcp from ") + who + ":" + std::to_string(ntohs(peer.sin_port));
            clients_.back()->printer = listener.name;
        }
    }

    // Reads what client k sent, if anything, and drops it once it is
    // decoded to its end; false when it was dropped.
    bool serve(size_t k, std::chrono::steady_clock::time_point now)
    {
        NetClient &c = *clients_[k];
        send_answers(c);
        if (drop_if_finished(k)) return false;
        {
            std::lock_guard<std::mutex> lock(c.mutex);
            if (c.ending) return true;
            // A client whose input waits for the decoder is not idle.
            if (c.received_bytes > 0 || c.decoding) c.last_input = now;
        }
        if (!c.ready) {
            // Nothing came: only the idle time-out can end it.
            if (o_.idle_timeout_s <= 0 || now - c.last_input < std::chrono::seconds(o_.idle_timeout_s)) return true;
            end_input(c, "idle for " + std::to_string(o_.idle_timeout_s) + " s: the printer closed the connection");
            return true;
        }
        const ssize_t n = recv(c.fd.get(), buf_.data(), buf_.size(), MSG_DONTWAIT);
        if (n > 0) {
            c.last_input = now;
            if (!c.connection) start(c);
            std::lock_guard<std::mutex> lock(c.mutex);
            c.received.emplace_back(buf_.data(), buf_.data() + n);
            c.received_bytes += static_cast<size_t>(n);
            schedule(c);
            return true;
        }
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) end_input(c, "");
        return true;
    }

    // The connection's decoder, from its first byte; answers wait in the
    // client's queue, bounded, and wake the server to send them.
    void start(NetClient &c)
    {
        NetClient *self = &c;
        c.connection = std::make_unique<Connection>(
            s_, out_, true,
            [this, self](const std::vector<uint8_t> &b) {
                bool dropped_now = false;
                {
                    std::lock_guard<std::mutex> lock(self->mutex);
                    if (self->unsent.size() + b.size() > kUnsentAnswers) {
                        dropped_now = !self->answers_dropped;
                        self->answers_dropped = true;
                    } else {
                        self->unsent.insert(self->unsent.end(), b.begin(), b.end());
                    }
                }
                // Called from the decoding task, which owns the connection.
                if (dropped_now) self->connection->note("# answers not read by the client: dropped");
                wake();
            },
            c.title, ++numbered_, c.printer);
    }

    // No more input from c: what came is decoded, then the connection
    // ends. A client that never sent a byte has nothing to decode.
    void end_input(NetClient &c, const std::string &why)
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        if (c.ending) return;
        c.ending = true;
        c.end_reason = why;
        if (!c.connection) {
            c.finished = true;
            return;
        }
        c.end_number = ended_++;
        schedule(c);
    }

    // Gives c to the pool unless a task has it already (which then sees the
    // new input or the end). Under c.mutex.
    void schedule(NetClient &c)
    {
        if (c.decoding) return;
        c.decoding = true;
        NetClient *self = &c;
        pool_->post([this, self] { decode(*self); });
    }

    // The pool's task: decodes what c received, in order, and finishes the
    // connection after its last byte when its input has ended.
    void decode(NetClient &c)
    {
        for (;;) {
            std::vector<uint8_t> piece;
            bool finish = false;
            {
                std::lock_guard<std::mutex> lock(c.mutex);
                if (!c.received.empty()) {
                    piece = std::move(c.received.front());
                    c.received.pop_front();
                    c.received_bytes -= piece.size();
                } else if (c.ending) {
                    finish = true;
                } else {
                    c.decoding = false;
                    break;
                }
            }
            if (finish) {
                if (!c.end_reason.empty()) c.connection->note("# " + c.end_reason);
                c.connection->decode_rest();
                commit_in_order(c);
                break;
            }
            c.connection->feed(piece.data(), piece.size());
        }
        wake();
    }

    // Commits c (decoded to its end) and every connection decoded after it
    // whose turn has come, in the order the connections ended. A client
    // stays `decoding` until it is committed.
    void commit_in_order(NetClient &c)
    {
        std::lock_guard<std::mutex> lock(commit_mutex_);
        waiting_[c.end_number] = &c;
        for (auto next = waiting_.find(committed_); next != waiting_.end(); next = waiting_.find(committed_)) {
            NetClient &d = *next->second;
            waiting_.erase(next);
            ++committed_;
            d.connection->commit();
            std::lock_guard<std::mutex> client_lock(d.mutex);
            d.decoding = false;
            d.finished = true;
        }
    }

    // Drops client k when its connection is committed; true then.
    bool drop_if_finished(size_t k)
    {
        NetClient &c = *clients_[k];
        {
            std::lock_guard<std::mutex> lock(c.mutex);
            if (!c.finished || c.decoding) return false;
        }
        if (c.connection) ++served_;
        clients_.erase(clients_.begin() + static_cast<long>(k));
        return true;
    }

    // Tells the server's thread that a client has answers, room for input
    // or an end.
    void wake()
    {
        const char byte = 1;
        while (write(wake_write_.get(), &byte, 1) < 0 && errno == EINTR) {
        }
    }

    void drain_wakes()
    {
        char bytes[256];
        while (read(wake_read_.get(), bytes, sizeof bytes) > 0) {
        }
    }

    const Options &o_;
    const zkvp::Settings &s_;
    RunOutput &out_;
    std::vector<Socket> listeners_;
    std::vector<uint8_t> buf_;
    std::vector<std::unique_ptr<NetClient>> clients_;
    long served_ = 0; // connections that sent bytes and ended
    long numbered_ = 0;
    long ended_ = 0; // connections whose input ended, numbered from 0
    std::mutex commit_mutex_;
    std::map<long, NetClient *> waiting_; // decoded, by end number, not committed
    long committed_ = 0;
    Fd wake_read_, wake_write_;
    zkvp::WorkerPool *pool_ = nullptr;
};

// Every printer port, before anything is served: a printer that cannot
// have all its ports starts no part of itself. The exit status on failure
// is in *status.
bool open_tcp_listeners(const Options &o, std::vector<TcpServer::Socket> &listeners, int *status)
{
    for (const Listener &l : o.listeners) {
        Fd fd = open_listener(l, status);
        if (fd.get() < 0) return false;
        listeners.push_back(TcpServer::Socket{std::move(fd), l.name});
    }
    return true;
}

int serve_tcp(const Options &o, const zkvp::Settings &s, RunOutput &out, std::vector<TcpServer::Socket> listeners)
{
    TcpServer(o, s, out, std::move(listeners)).run();
    return 0;
}

int serve_pty(const Options &o, const zkvp::Settings &s, RunOutput &out)
{
    Fd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (master.get() < 0 || grantpt(master.get()) != 0 || unlockpt(master.get()) != 0) {
        std::cerr << "zekora-virtual-printer: cannot create a pseudo-terminal: " << std::strerror(errno) << "\n";
        return 1;
    }
    const std::string slave = ptsname(master.get());
    // A printer's port, as serial ports are: group dialout, 0660 (where this
    // user may give it that group), so that a printer application running as
    // its own user in dialout can open it. It is no session's terminal.
    if (const group *dialout = getgrnam("dialout");
        dialout && chown(slave.c_str(), static_cast<uid_t>(-1), dialout->gr_gid) == 0)
        chmod(slave.c_str(), 0660);
    {
        // Raw from the start, so that no byte is changed on its way.
        Fd s_fd(open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        termios t{};
        if (s_fd.get() >= 0 && tcgetattr(s_fd.get(), &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(s_fd.get(), TCSANOW, &t);
        }
    }
    // Only an older link of ours is replaced: a file at the path is not
    // removed.
    struct stat existing {};
    if (lstat(o.pty_path.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
        std::cerr << "zekora-virtual-printer: " << o.pty_path
                  << " exists and is not a symbolic link: give a path where the link can be made\n";
        return 2;
    }
    unlink(o.pty_path.c_str());
    if (symlink(slave.c_str(), o.pty_path.c_str()) != 0) {
        std::cerr << "zekora-virtual-printer: cannot link " << o.pty_path << " to " << slave << ": "
                  << std::strerror(errno) << "\n";
        return 1;
    }
    std::cout << "serial port " << o.pty_path << " -> " << slave << "\n" << std::flush;

    // A connection runs from the first bytes after the port was opened to
    // the moment nobody has it open any more.
    long started = 0, served = 0;
    std::unique_ptr<Connection> c;
    const auto reply = [&](const std::vector<uint8_t> &b) { write_all(master.get(), b, false); };
    std::vector<uint8_t> buf(64 * 1024);
    while (!g_stop && !done_jobs(o, served)) {
        pollfd p{master.get(), POLLIN, 0};
        const int r = poll(&p, 1, 50);
        if (r > 0 && (p.revents & POLLIN)) {
            const ssize_t n = read(master.get(), buf.data(), buf.size());
            if (n > 0) {
                if (!c)
                    c = std::make_unique<Connection>(s, out, false, reply, "serial port " + o.pty_path, ++started, o.name);
                c->feed(buf.data(), static_cast<size_t>(n));
                continue;
            }
        }
        if (r > 0 && (p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLIN)) {
            if (c) {
                c->finish();
                c.reset();
                ++served;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (c) c->finish();
    unlink(o.pty_path.c_str());
    return 0;
}

#if ZEKORA_VP_USB
int serve_usb(const Options &o, const zkvp::Settings &s, RunOutput &out)
{
    zktest::FakeUsbBus::serve_other_processes();
    zktest::UsbDeviceDescription d = zktest::UsbDeviceDescription::printer();
    zktest::FakeUsbBus bus({d});
    zktest::FakeUsbPrinter &printer = bus.device(0);
    const auto reply = [&](const std::vector<uint8_t> &b) { printer.queue_answer(b); };

    const std::vector<std::string> env = zktest::FakeUsbBus::child_environment({});
    std::vector<char *> args, envp;
    for (const std::string &a : o.program) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string &e : env) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), envp.data());
    if (rc != 0) {
        std::cerr << "zekora-virtual-printer: cannot start " << o.program[0] << ": " << std::strerror(rc) << "\n";
        return 127;
    }
    std::cout << "USB printer 1234:5678 attached for " << o.program[0] << "\n" << std::flush;

    long served = 0;
    std::unique_ptr<Connection> c;
    int status = 0;
    bool exited = false;
    while (!exited) {
        if (g_stop) kill(pid, SIGTERM);
        exited = waitpid(pid, &status, WNOHANG) == pid;
        const bool open_now = printer.open_count() > 0;
        printer.wait_for_transfers(1, exited ? 0 : 10);
        for (const zktest::Bytes &t : printer.take_transfers()) {
            if (!c)
                c = std::make_unique<Connection>(s, out, false, reply, "USB printer, opened by " + o.program[0], ++served,
                                                 o.name);
            c->feed(t.data(), t.size());
        }
        if (c && (!open_now || exited)) {
            c->finish();
            c.reset();
        }
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
#else
int serve_usb(const Options &, const zkvp::Settings &, RunOutput &)
{
    std::cerr << "zekora-virtual-printer: this build has no --usb mode (it was built without umockdev)\n";
    return 2;
}
#endif

} // namespace

int main(int argc, char **argv)
{
    const Options o = parse_options(argc, argv);
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    const zkvp::Font font = zkvp::Font::from_file(o.font_path);
    if (font.empty())
        std::cerr << "zekora-virtual-printer: no glyphs in " << o.font_path
                  << " (Debian package unifont): characters are drawn as boxes\n";
    zkvp::Settings s;
    s.receipt_width = o.width;
    s.status = static_cast<uint8_t>(o.status);
    s.font = &font;
    s.profile = o.profile;
    if (!o.model.empty()) apply_model(o, s);
    std::atomic<uint8_t> live_status(static_cast<uint8_t>(o.status));
    s.live_status = &live_status;
    try {
        RunOutput out(o.out_dir);
        out.keep_streams = o.keep_streams;
        zkvp::JobStore store;
        std::vector<TcpServer::Socket> tcp_listeners;
        if (o.mode == Options::Mode::Tcp) {
            int status = 1;
            if (!open_tcp_listeners(o, tcp_listeners, &status)) return status;
        }
        std::unique_ptr<zkvp::HttpView> view;
        if (o.http_port >= 0) {
            std::vector<std::string> names;
            for (const Listener &l : o.listeners) names.push_back(l.name);
            if (names.empty()) names.push_back(o.name);
            view = std::make_unique<zkvp::HttpView>(store, live_status, names, o.http_hosts);
            std::string error;
            if (!view->start(o.http_address, o.http_port, &error)) {
                std::cerr << "zekora-virtual-printer: " << error << "\n";
                return 1;
            }
            out.store = &store;
            std::cout << "live view on http://" << o.http_address << ":" << view->port() << "/\n" << std::flush;
        }
        int rc = 0;
        switch (o.mode) {
        case Options::Mode::Input: rc = serve_input(o, s, out); break;
        case Options::Mode::Replay: rc = serve_replay(o, s, out); break;
        case Options::Mode::Tcp: rc = serve_tcp(o, s, out, std::move(tcp_listeners)); break;
        case Options::Mode::Pty: rc = serve_pty(o, s, out); break;
        case Options::Mode::Usb: rc = serve_usb(o, s, out); break;
        }
        // A captured stream stays on view until the printer is stopped.
        while (view && (o.mode == Options::Mode::Input || o.mode == Options::Mode::Replay) && !g_stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Output that could not be written is a failure of the run, also
        // when the printing itself went well.
        if (rc == 0 && out.failed()) {
            std::cerr << "zekora-virtual-printer: some output could not be written (see above)\n";
            rc = 1;
        }
        return rc;
    } catch (const std::exception &e) {
        std::cerr << "zekora-virtual-printer: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
