#include "stall_watch.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <thread>

#include "job_queue.h"

namespace zkapp {

namespace {

using Clock = std::chrono::steady_clock;

struct Send {
    Clock::time_point since;
    bool shown = false;
};

// Shared with the watcher, which lives as long as the process: never
// destroyed.
std::mutex &g_mutex = *new std::mutex();
std::map<pappl_job_t *, Send> &g_sends = *new std::map<pappl_job_t *, Send>();
std::once_flag g_started;

void show_stalled(pappl_job_t *job)
{
    papplPrinterSetReasons(papplJobGetPrinter(job), PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
    papplJobSetReasons(job, PAPPL_JREASON_PRINTER_STOPPED, PAPPL_JREASON_NONE);
    papplJobSetMessage(job, "Waiting: the printer takes no data.");
    papplLogJob(job, PAPPL_LOGLEVEL_WARN, "The printer has taken nothing for %d s; the job waits.", kStallShownMs / 1000);
}

void watch()
{
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::lock_guard<std::mutex> lock(g_mutex);
        // The job's thread waits in its send while this holds the lock:
        // the job and its printer are there until the entry goes.
        if (g_sends.empty() || system_stopped() || shutting_down()) continue;
        const Clock::time_point now = Clock::now();
        for (auto &entry : g_sends) {
            Send &s = entry.second;
            if (!s.shown && now - s.since >= std::chrono::milliseconds(kStallShownMs)) {
                s.shown = true;
                show_stalled(entry.first);
            }
        }
    }
}

} // namespace

StallWatch::StallWatch(pappl_job_t *job) : job_(job), watched_(false)
{
    if (!job) return;
    std::call_once(g_started, [] { std::thread(watch).detach(); });
    std::lock_guard<std::mutex> lock(g_mutex);
    watched_ = g_sends.emplace(job, Send{Clock::now(), false}).second;
}

StallWatch::~StallWatch()
{
    if (!watched_) return;
    bool shown = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_sends.find(job_);
        if (it != g_sends.end()) {
            shown = it->second.shown;
            g_sends.erase(it);
        }
    }
    if (!shown) return;
    // The printer took the bytes (or the send failed): no longer stalled.
    papplPrinterSetReasons(papplJobGetPrinter(job_), PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
    papplJobSetReasons(job_, PAPPL_JREASON_NONE, PAPPL_JREASON_PRINTER_STOPPED);
    papplJobSetMessage(job_, "Printing.");
}

} // namespace zkapp
