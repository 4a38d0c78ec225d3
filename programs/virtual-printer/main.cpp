// zekora-virtual-printer: a receipt and label printer that exists only in
// software. It listens where a printer would (TCP port, serial port, USB
// bus, or a captured byte stream), answers status requests, and draws what
// it is sent into PNG pictures with a transcript of every command.
//
// This file reads the command line and starts the chosen server; the
// servers are in serve/, the decoders in stream/, escpos/ and tspl/, the
// paper in page/ and the files in output/.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "output/run_output.h"
#include "page/font.h"
#include "serve/http_view.h"
#include "serve/job_store.h"
#include "serve/servers.h"
#include "serve/worker_pool.h"
#include "stream/model_settings.h"
#include "zekora.h"

namespace {

// Goes to standard output for --help and to standard error after a usage error. The defaults and
// limits are written out by hand, so a change in Options or parse_options has to be repeated here.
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

// What the command line asked for, before any model is applied. The two _given flags tell a value
// the user typed from an equal default, which matters only when --model is used too.
struct Options {
    enum class Mode { Tcp, Pty, Input, Replay, Usb } mode = Mode::Tcp;
    zkvp::ServeOptions serve;
    bool keep_streams = false;
    std::string http_address = "127.0.0.1";
    int http_port = -1;                  // -1: no --http
    std::vector<std::string> http_hosts; // --http-host: names the live view answers to
    std::string out_dir = ".";
    int status = 0;
    int width = 576;
    std::string font_path = zkvp::Font::kUnifontPath;
    zkvp::Profile profile = zkvp::Profile::Zekora;
    bool profile_given = false;
    bool width_given = false;
    std::string model;
};

// Ends the process with status 2, which sets a wrong command line apart from a failed run (1).
// Callers rely on it not returning and carry on without a check.
[[noreturn]] void usage_error(const std::string &why)
{
    std::cerr << "zekora-virtual-printer: " << why << "\n" << kUsage;
    std::exit(2);
}

// Returns only a value within lo to hi; anything else ends the program through usage_error.
long parse_number(const std::string &s, long lo, long hi, const char *what)
{
    char *end = nullptr;
    errno = 0;
    // Base 0 accepts decimal, 0x hexadecimal and octal with a leading 0, so --status 0x12 is 18
    // and 010 is 8.
    const long v = std::strtol(s.c_str(), &end, 0);
    // An empty text would otherwise pass as 0, *end catches trailing characters as in "9100x", and
    // errno catches numbers too large for a long.
    if (s.empty() || *end || errno || v < lo || v > hi)
        usage_error(std::string(what) + " must be a number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                    ", not \"" + s + "\"");
    return v;
}

// "[ADDR:]PORT".
void parse_address(std::string v, std::string *address, int *port)
{
    // Splits at the last colon, so an address may contain colons itself: "::1:9100" gives "::1"
    // and 9100. Without a colon the whole text is the port and *address keeps its default.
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
        // The names are gathered only for the message. m is reused here, which does no harm
        // because usage_error does not return.
        for (int i = 0; i < zk_model_count(); ++i)
            if (zk_get_model_info(i, &m) == ZK_OK) known += std::string(known.empty() ? "" : ", ") + m.name;
        usage_error("--model \"" + o.model + "\": no such model (" + known + ")");
    }
    const zkvp::Profile profile = m.language == ZK_LANGUAGE_ZEKORA ? zkvp::Profile::Zekora : zkvp::Profile::Generic;
    // Only a profile typed by the user can conflict; the default in o.profile is no reason to
    // refuse a model.
    if (o.profile_given && o.profile != profile)
        usage_error("--profile " + std::string(zkvp::profile_name(o.profile)) + " does not fit --model " + o.model);
    std::vector<std::string> missing;
    // width_given is passed along so that a width typed by the user can be told from the default
    // of 576.
    zkvp::apply_model_settings(index, s, o.width_given, &missing);
    // A code page without a table is only a warning; the run goes on with the rest of the model.
    for (const std::string &page : missing)
        std::cerr << "zekora-virtual-printer: no table for the page " << page << " of " << o.model << "\n";
}

zkvp::Profile parse_profile(const std::string &v)
{
    if (v == "generic") return zkvp::Profile::Generic;
    if (v != "zekora") usage_error("--profile must be zekora or generic, not \"" + v + "\"");
    return zkvp::Profile::Zekora;
}

// Reads the arguments from left to right, so the order matters for --name and --usb. Wrong input
// ends the program from within, so a returned Options has passed these checks.
Options parse_options(int argc, char **argv)
{
    Options o;
    // Counts the ways of serving that were asked for; more than one is refused after the loop.
    int modes = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the argument after the current option and moves i past it, so the loop does not
        // read the value as an option. Call it once per value.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage_error(a + " needs a value");
            return argv[++i];
        };
        if (a == "--tcp") {
            // Further --tcp options add listeners but count as one mode.
            if (o.serve.listeners.empty()) ++modes;
            o.mode = Options::Mode::Tcp;
            zkvp::Listener l;
            // The address is optional: a next argument that starts with '-' is taken as another
            // option, and the listener keeps its default address and port.
            if (i + 1 < argc && argv[i + 1][0] != '-') parse_address(value(), &l.address, &l.port);
            o.serve.listeners.push_back(l);
        } else if (a == "--name") {
            const std::string v = value();
            if (v.empty() || v.size() > 64) usage_error("--name must be 1 to 64 characters");
            // After a --tcp the name belongs to the latest listener; before one, or in another
            // mode, it names the printer as a whole. "--tcp 9100 --name A --tcp 9101 --name B"
            // names both.
            if (o.mode == Options::Mode::Tcp && !o.serve.listeners.empty()) {
                o.serve.listeners.back().name = v;
                o.serve.listeners.back().named = true;
            } else {
                o.serve.name = v;
            }
        } else if (a == "--http") {
            // A port of 0 or more is what later turns the live view on, so port 0 counts as a
            // request too.
            parse_address(value(), &o.http_address, &o.http_port);
        } else if (a == "--http-host") {
            const std::string name = value();
            // Refuses anything that carries more than the bare name, such as a port, a path or a
            // bracketed address.
            if (name.empty() || name.find_first_of(" /:@[]") != std::string::npos)
                usage_error("--http-host takes a host name");
            o.http_hosts.push_back(name);
        } else if (a == "--pty") {
            ++modes;
            o.mode = Options::Mode::Pty;
            o.serve.pty_path = value();
        } else if (a == "--input") {
            ++modes;
            o.mode = Options::Mode::Input;
            o.serve.input_path = value();
        } else if (a == "--replay") {
            ++modes;
            o.mode = Options::Mode::Replay;
            o.serve.input_path = value();
        } else if (a == "--keep-streams") {
            o.keep_streams = true;
        } else if (a == "--usb") {
            ++modes;
            o.mode = Options::Mode::Usb;
            if (i + 1 < argc && std::string(argv[i + 1]) == "--") ++i;
            // Everything left belongs to the program, even words that look like options here, so
            // the printer's own options must come before --usb. The "--" itself is optional and is
            // not passed on.
            for (++i; i < argc; ++i) o.serve.program.push_back(argv[i]);
            if (o.serve.program.empty()) usage_error("--usb needs a program to run");
        } else if (a == "--jobs") {
            o.serve.jobs = parse_number(value(), 1, 1000000000, "--jobs");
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
            o.serve.threads = static_cast<unsigned>(parse_number(value(), 1, zkvp::WorkerPool::kMostThreads, "--threads"));
        } else if (a == "--idle-timeout") {
            o.serve.idle_timeout_s = parse_number(value(), 0, 86400, "--idle-timeout");
        } else if (a == "--profile") {
            o.profile = parse_profile(value());
            o.profile_given = true;
        } else if (a == "--model") {
            o.model = value();
        } else if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            // Leaves at once, so arguments after --help are not looked at.
            std::exit(0);
        } else {
            usage_error("unknown argument \"" + a + "\"");
        }
    }
    // Giving --pty, --input, --replay or --usb twice is refused as well, since each use adds one.
    if (modes > 1) usage_error("give one of --tcp, --pty, --input, --replay and --usb");
    // With no mode given the printer listens on the network with the listener's defaults.
    if (o.mode == Options::Mode::Tcp && o.serve.listeners.empty()) o.serve.listeners.push_back(zkvp::Listener{});
    // Names are filled in only now because the number of listeners must be known: a single one
    // takes the general name, while of several the unnamed ones become "printer 1", "printer 2" by
    // position.
    for (size_t k = 0; k < o.serve.listeners.size(); ++k)
        if (o.serve.listeners[k].name.empty())
            o.serve.listeners[k].name = o.serve.listeners.size() == 1 ? o.serve.name : "printer " + std::to_string(k + 1);
    return o;
}

} // namespace

int main(int argc, char **argv)
{
    const Options o = parse_options(argc, argv);
    zkvp::stop_on_signals();

    // The settings keep a pointer to this font, so it has to outlive the servers; as a local of
    // main it does.
    const zkvp::Font font = zkvp::Font::from_file(o.font_path);
    // Not fatal: cell() draws boxes for missing characters, so jobs can still be decoded and
    // drawn.
    if (font.empty())
        std::cerr << "zekora-virtual-printer: no glyphs in " << o.font_path
                  << " (Debian package unifont): characters are drawn as boxes\n";
    zkvp::Settings s;
    s.receipt_width = o.width;
    s.status = static_cast<uint8_t>(o.status);
    s.font = &font;
    s.profile = o.profile;
    // Has to come after the assignments above, so that the model's facts are laid over the values
    // from the options and not the other way round.
    if (!o.model.empty()) apply_model(o, s);
    // One status byte shared by the decoders' settings and the live view, which is handed the same
    // object. It is atomic because both sides may use it from different threads, and it is
    // declared outside the try block so that it outlives them.
    std::atomic<uint8_t> live_status(static_cast<uint8_t>(o.status));
    s.live_status = &live_status;
    try {
        zkvp::RunOutput out(o.out_dir);
        out.keep_streams = o.keep_streams;
        zkvp::JobStore store;
        std::vector<zkvp::ListeningSocket> tcp_listeners;
        if (o.mode == Options::Mode::Tcp) {
            int status = 1;
            // The ports are opened before the live view starts, so a port that cannot be had ends
            // the run before any view is announced.
            if (!zkvp::open_tcp_listeners(o.serve, tcp_listeners, &status)) return status;
        }
        std::unique_ptr<zkvp::HttpView> view;
        if (o.http_port >= 0) {
            std::vector<std::string> names;
            for (const zkvp::Listener &l : o.serve.listeners) names.push_back(l.name);
            // The modes other than TCP have no listeners, yet the view still needs one name to
            // show.
            if (names.empty()) names.push_back(o.serve.name);
            view = std::make_unique<zkvp::HttpView>(store, live_status, names, o.http_hosts);
            std::string error;
            if (!view->start(o.http_address, o.http_port, &error)) {
                std::cerr << "zekora-virtual-printer: " << error << "\n";
                return 1;
            }
            // Set only once the view has started; without --http no store is attached to the
            // output.
            out.store = &store;
            // Prints the port the view reports, because with --http 0 the option does not hold the
            // real number. The flush makes the line appear before the server call, which may run
            // for a long time.
            std::cout << "live view on http://" << o.http_address << ":" << view->port() << "/\n" << std::flush;
        }
        int rc = 0;
        switch (o.mode) {
        case Options::Mode::Input: rc = zkvp::serve_input(o.serve, s, out); break;
        case Options::Mode::Replay: rc = zkvp::serve_replay(o.serve, s, out); break;
        // The listening sockets are handed over here; tcp_listeners must not be used afterwards.
        case Options::Mode::Tcp: rc = zkvp::serve_tcp(o.serve, s, out, std::move(tcp_listeners)); break;
        case Options::Mode::Pty: rc = zkvp::serve_pty(o.serve, s, out); break;
        case Options::Mode::Usb: rc = zkvp::serve_usb(o.serve, s, out); break;
        }
        // A captured stream stays on view until the printer is stopped.
        while (view && (o.mode == Options::Mode::Input || o.mode == Options::Mode::Replay) && !zkvp::stop_requested())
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
