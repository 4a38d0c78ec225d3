#include "job_queue.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shutdown_wake.h"

namespace zkapp {
namespace {

// The scheduler looks again at least this often, events or not.
constexpr auto kPoll = std::chrono::milliseconds(200);

// What PAPPL's threads reach through the callbacks lives as long as the
// process: PAPPL leaves its client and job threads running when its main
// loop ends, and one of them may still report an event, or end a job,
// while the program's static objects are being destroyed. These are never
// destroyed (and stay reachable, so no leak checker counts them).
template <typename T> T &lasting() { return *new T(); }

std::mutex &g_mutex = lasting<std::mutex>();
std::condition_variable &g_wake = lasting<std::condition_variable>();
bool g_woken = false;
std::atomic<bool> g_stop{false};
bool g_busy = false; // the scheduler is inside PAPPL
std::condition_variable &g_idle = lasting<std::condition_variable>();
std::thread g_thread;

// Claims: job IDs of each printer being printed, and printed.
std::condition_variable &g_claims_changed = lasting<std::condition_variable>();
std::map<int, std::set<int>> &g_printing = lasting<std::map<int, std::set<int>>>(); // by printer ID
std::map<int, std::set<int>> &g_printed = lasting<std::map<int, std::set<int>>>();

// The system, for the signal handler; set before the main loop runs.
pappl_system_t *g_system = nullptr;
// Set once a job thread waits for the end of the server.
std::atomic<bool> g_parked{false};

// The printers that hold a job for its turn, by name (the scheduler's last look).
std::mutex &g_turns_mutex = lasting<std::mutex>();
std::set<std::string> &g_holding_turns = lasting<std::set<std::string>>();

void note_turns(pappl_printer_t *printer, bool holding)
{
    const char *name = papplPrinterGetName(printer);
    if (!name) return;
    std::lock_guard<std::mutex> lock(g_turns_mutex);
    if (holding) g_holding_turns.insert(name);
    else g_holding_turns.erase(name);
}

// Jobs restored held because they were printing when the server ended:
// released only on purpose.
std::set<int> &g_interrupted = lasting<std::set<int>>();

// What PAPPL's shutdown sub-command does, and safe in a signal handler: it
// records the time.
void on_terminate(int)
{
    papplSystemShutdown(g_system);
    wake_after_shutdown_request();
}

// Runs on the main loop's first turn, after PAPPL set its own handlers.
bool take_over_signals(pappl_system_t *, void *)
{
    struct sigaction action {};
    action.sa_handler = on_terminate;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    return false; // once
}

struct JobList {
    bool busy = false;             // a job pending or processing
    bool waiting = false;          // a job held by the queue, its document complete or not
    pappl_job_t *oldest = nullptr; // the oldest held job whose document is complete
    bool held_on_purpose = false;  // a job held by its user (or after an interruption)
};

// Whether the job is held because its printer holds new jobs, rather than
// because the user asked (job-hold-until other than no-hold).
bool held_by_queue(pappl_job_t *job)
{
    if (papplJobGetState(job) != IPP_JSTATE_HELD) return false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_interrupted.count(papplJobGetID(job))) return false;
    }
    if (ipp_attribute_t *until = papplJobGetAttribute(job, "job-hold-until")) {
        const char *value = ippGetString(until, 0, nullptr);
        if (value && std::strcmp(value, "no-hold") != 0) return false;
    }
    return true;
}

// A job is released only once its document is all there.
bool complete(pappl_job_t *job)
{
    return papplJobGetFilename(job) && !(papplJobGetReasons(job) & PAPPL_JREASON_JOB_INCOMING);
}

void look_at_job(pappl_job_t *job, void *data)
{
    // PAPPL 1.3 has been seen to hand this callback a null job while jobs
    // were ending.
    if (!job) return;
    auto *list = static_cast<JobList *>(data);
    const ipp_jstate_t state = papplJobGetState(job);
    if (state == IPP_JSTATE_PENDING || state == IPP_JSTATE_PROCESSING) list->busy = true;
    else if (held_by_queue(job)) {
        list->waiting = true;
        if (complete(job) && (!list->oldest || papplJobGetID(job) < papplJobGetID(list->oldest))) list->oldest = job;
    } else if (state == IPP_JSTATE_HELD) {
        list->held_on_purpose = true;
    }
}

void release_next(pappl_printer_t *printer, void *)
{
    if (!printer || shutting_down()) return;
    JobList list;
    papplPrinterIterateActiveJobs(printer, look_at_job, &list, 1, 0);
    note_turns(printer, list.waiting);
    if (list.busy) return;
    if (list.oldest) papplJobRelease(list.oldest, papplJobGetUsername(list.oldest));
    // PAPPL's release of held new jobs also releases a job that came while
    // new jobs were held and was held on purpose as well (job-hold-until):
    // the printer stops holding new jobs only when no job is held at all.
    else if (!list.waiting && !list.held_on_purpose && papplPrinterIsHoldingNewJobs(printer))
        papplPrinterReleaseHeldNewJobs(printer, nullptr);
}

void wake_on_event(pappl_system_t *, pappl_printer_t *, pappl_job_t *, pappl_event_t event, void *)
{
    if (event & PAPPL_EVENT_SYSTEM_STOPPED) {
        // The system is about to go: the scheduler must not look at it again.
        std::unique_lock<std::mutex> lock(g_mutex);
        g_stop = true;
        g_wake.notify_one();
        g_idle.wait_for(lock, std::chrono::seconds(5), [] { return !g_busy; });
        return;
    }
    if (!(event & (PAPPL_EVENT_JOB_ALL | PAPPL_EVENT_PRINTER_STATE_CHANGED))) return;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_woken = true;
    }
    g_wake.notify_one();
}

void run(pappl_system_t *system)
{
    while (!g_stop.load()) {
        {
            std::unique_lock<std::mutex> lock(g_mutex);
            g_wake.wait_for(lock, kPoll, [] { return g_woken || g_stop.load(); });
            g_woken = false;
            if (g_stop.load()) break;
            g_busy = true;
        }
        papplSystemIteratePrinters(system, release_next, nullptr);
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_busy = false;
        }
        g_idle.notify_all();
    }
}

} // namespace

void start_job_queue(pappl_system_t *system)
{
    g_system = system;
    // Now, for the time before the main loop runs (the control socket is
    // made then, and is removed only by a server that ends), and again on
    // the loop's first turn.
    take_over_signals(system, nullptr);
    papplSystemAddTimerCallback(system, 0, 0, take_over_signals, nullptr);
    papplSystemSetEventCallback(system, wake_on_event, nullptr);
    g_stop = false;
    g_thread = std::thread(run, system);
}

void stop_job_queue()
{
    g_stop = true;
    g_wake.notify_one();
    if (g_thread.joinable()) g_thread.join();
}

bool system_stopped() { return g_stop.load(); }

bool shutting_down()
{
    return g_system && papplSystemIsShutdown(g_system);
}

void wait_for_the_end()
{
    g_parked = true;
    // Not a condition variable: the process may end while this waits.
    for (;;) pause();
}

bool holds_job_for_its_turn(const std::string &printer_name)
{
    std::lock_guard<std::mutex> lock(g_turns_mutex);
    return g_holding_turns.count(printer_name) != 0;
}

bool job_threads_parked()
{
    return g_parked.load();
}

void hold_interrupted_jobs(const char *state_file)
{
    std::ifstream in(state_file);
    if (!in) return;
    // A job's line: Job id="7" name="..." ... state="5" ...; a quote inside
    // a value is written as \", so the option cannot be mistaken for text.
    const std::string printing = " state=\"" + std::to_string(IPP_JSTATE_PROCESSING) + "\"";
    const std::string held = " state=\"" + std::to_string(IPP_JSTATE_HELD) + "\"";
    std::ostringstream out;
    std::string line;
    bool changed = false;
    while (std::getline(in, line)) {
        const size_t at = line.rfind(printing);
        if (line.compare(0, 4, "Job ") == 0 && at != std::string::npos) {
            line.replace(at, printing.size(), held);
            const size_t id_at = line.find(" id=\"");
            if (id_at != std::string::npos) {
                std::lock_guard<std::mutex> lock(g_mutex);
                g_interrupted.insert(std::atoi(line.c_str() + id_at + 5));
            }
            changed = true;
        }
        out << line << '\n';
    }
    in.close();
    if (!changed) return;
    // Written beside it and renamed over it: the state is never half there.
    const std::string temporary = std::string(state_file) + ".new";
    {
        std::ofstream rewritten(temporary, std::ios::trunc);
        rewritten << out.str();
        if (!rewritten.flush()) {
            std::remove(temporary.c_str());
            return;
        }
    }
    if (std::rename(temporary.c_str(), state_file) != 0) std::remove(temporary.c_str());
}

bool claim_job(pappl_job_t *job)
{
    // Once a shutdown has begun no job starts: this one stays as it is.
    if (shutting_down()) wait_for_the_end();
    // Jobs that come while this one prints wait, held, for their turn.
    if (!papplPrinterIsHoldingNewJobs(papplJobGetPrinter(job))) papplPrinterHoldNewJobs(papplJobGetPrinter(job));
    const int printer = papplPrinterGetID(papplJobGetPrinter(job));
    const int id = papplJobGetID(job);
    std::unique_lock<std::mutex> lock(g_mutex);
    std::set<int> &printing = g_printing[printer];
    std::set<int> &printed = g_printed[printer];
    // Waits while `busy` holds, looking at least every kPoll whether a
    // shutdown has begun.
    auto wait_while = [&](auto busy) {
        while (busy()) {
            g_claims_changed.wait_for(lock, kPoll);
            if (shutting_down()) {
                lock.unlock();
                wait_for_the_end();
            }
        }
    };
    if (printing.count(id) || printed.count(id)) {
        wait_while([&] { return printing.count(id) != 0; });
        return false;
    }
    // One job at a time on the wire: PAPPL may start a job while another
    // of the printer's is still printing (two threads for one job end it
    // twice, and the second end lets the next job start early), so a job
    // waits here until the printer's wire is free. The bytes of two jobs
    // never mix on one connection.
    wait_while([&] { return !printing.empty() && !printed.count(id); });
    if (printed.count(id)) return false;
    printing.insert(id);
    return true;
}

// Jobs their claiming thread failed, by printer ID (kept as long as g_printed).
std::map<int, std::set<int>> &g_failed = lasting<std::map<int, std::set<int>>>();

void note_job_failed(pappl_job_t *job)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    std::set<int> &failed = g_failed[papplPrinterGetID(papplJobGetPrinter(job))];
    failed.insert(papplJobGetID(job));
    while (failed.size() > 1000) failed.erase(failed.begin());
}

bool job_failed(pappl_job_t *job)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = g_failed.find(papplPrinterGetID(papplJobGetPrinter(job)));
    return it != g_failed.end() && it->second.count(papplJobGetID(job)) != 0;
}

void finish_job_claim(pappl_job_t *job)
{
    const int printer = papplPrinterGetID(papplJobGetPrinter(job));
    const int id = papplJobGetID(job);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_printing[printer].erase(id);
        std::set<int> &printed = g_printed[printer];
        printed.insert(id);
        // Job IDs only grow: the claims of long-finished jobs go.
        while (printed.size() > 1000) printed.erase(printed.begin());
        g_woken = true;
    }
    g_claims_changed.notify_all();
    g_wake.notify_one();
}

} // namespace zkapp
