#include "job_queue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace zkapp {
namespace {

// The scheduler looks again at least this often, events or not.
constexpr auto kPoll = std::chrono::milliseconds(200);

std::mutex g_mutex;
std::condition_variable g_wake;
bool g_woken = false;
std::atomic<bool> g_stop{false};
bool g_busy = false; // the scheduler is inside PAPPL
std::condition_variable g_idle;
std::thread g_thread;

// Claims: job IDs of each printer being printed, and printed.
std::condition_variable g_claims_changed;
std::map<int, std::set<int>> g_printing, g_printed; // by printer ID

struct JobList {
    bool busy = false;             // a job pending or processing
    bool waiting = false;          // a job held by the queue, its document complete or not
    pappl_job_t *oldest = nullptr; // the oldest held job whose document is complete
};

// Whether the job is held because its printer holds new jobs, rather than
// because the user asked (job-hold-until other than no-hold).
bool held_by_queue(pappl_job_t *job)
{
    if (papplJobGetState(job) != IPP_JSTATE_HELD) return false;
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
    }
}

void release_next(pappl_printer_t *printer, void *)
{
    if (!printer) return;
    JobList list;
    papplPrinterIterateActiveJobs(printer, look_at_job, &list, 1, 0);
    if (list.busy) return;
    if (list.oldest) papplJobRelease(list.oldest, papplJobGetUsername(list.oldest));
    else if (!list.waiting && papplPrinterIsHoldingNewJobs(printer)) papplPrinterReleaseHeldNewJobs(printer, nullptr);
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

bool claim_job(pappl_job_t *job)
{
    // Jobs that come while this one prints wait, held, for their turn.
    if (!papplPrinterIsHoldingNewJobs(papplJobGetPrinter(job))) papplPrinterHoldNewJobs(papplJobGetPrinter(job));
    const int printer = papplPrinterGetID(papplJobGetPrinter(job));
    const int id = papplJobGetID(job);
    std::unique_lock<std::mutex> lock(g_mutex);
    std::set<int> &printing = g_printing[printer];
    std::set<int> &printed = g_printed[printer];
    if (printing.count(id) || printed.count(id)) {
        g_claims_changed.wait(lock, [&] { return !printing.count(id); });
        return false;
    }
    printing.insert(id);
    return true;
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
