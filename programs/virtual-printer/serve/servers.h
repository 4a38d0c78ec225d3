// The ways the printer is reached: a network port, a serial port (a
// pseudo-terminal), the USB bus (umockdev) or a captured stream. Each takes
// connections as they come, decodes them through a Connection and writes
// them to the run's output; each returns the program's exit status.
#ifndef ZEKORA_VP_SERVERS_H
#define ZEKORA_VP_SERVERS_H

#include <cstdint>
#include <string>
#include <vector>

#include "output/run_output.h"
#include "serve/fd.h"
#include "stream/decoder.h"

namespace zkvp {

// A network printer's port (--tcp).
struct Listener {
    std::string address = "127.0.0.1";
    int port = 9100;
    std::string name;
    bool named = false; // by --name
};

// What the servers are told by the command line.
struct ServeOptions {
    std::vector<Listener> listeners; // --tcp, in order
    std::string name = "printer";    // the printer of the other modes
    std::string pty_path;
    std::string input_path;           // --input FILE, --replay DIR
    std::vector<std::string> program; // --usb -- PROGRAM ARGS
    long jobs = -1;                   // stop after this many connections (-1: never)
    long idle_timeout_s = 60;
    unsigned threads = 0; // network decoding threads; 0: one per processor
};

// SIGINT and SIGTERM ask every server to stop: it ends its connections as
// far as they came.
void stop_on_signals();
bool stop_requested();

// True once `served` connections reach --jobs.
bool done_jobs(const ServeOptions &o, long served);

// Answers to a peer, all of them; a peer that is gone takes none.
void write_all(int fd, const std::vector<uint8_t> &bytes, bool socket);

// --input FILE (- for standard input): one stream as one job.
int serve_input(const ServeOptions &o, const Settings &s, RunOutput &out);
// --replay DIR: the streams --keep-streams kept, one job each.
int serve_replay(const ServeOptions &o, const Settings &s, RunOutput &out);

// A network port listening, with its printer's name.
struct ListeningSocket {
    Fd fd;
    std::string name;
};
// Every --tcp port, before anything is served: a printer that cannot have
// all its ports starts no part of itself. The exit status on failure is in
// *status.
bool open_tcp_listeners(const ServeOptions &o, std::vector<ListeningSocket> &listeners, int *status);
// Serves the ports as a print server until stopped or --jobs is reached.
int serve_tcp(const ServeOptions &o, const Settings &s, RunOutput &out, std::vector<ListeningSocket> listeners);

// --pty PATH: a serial printer on a pseudo-terminal linked at PATH.
int serve_pty(const ServeOptions &o, const Settings &s, RunOutput &out);

// --usb -- PROGRAM: PROGRAM runs with a fake USB printer attached; its exit
// status is the printer's.
int serve_usb(const ServeOptions &o, const Settings &s, RunOutput &out);

} // namespace zkvp

#endif
