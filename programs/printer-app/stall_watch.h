// A printer that stops taking the job's bytes is shown as such while the
// job waits for it: once a send has waited kStallShownMs without the
// printer taking anything, the printer shows offline and the job's message
// says so; both go when the printer takes bytes again or the job ends.
//
// Ten seconds: a printer that prints a long picture or cuts takes its next
// bytes within a second or two (each piece is small); one that takes
// nothing for ten seconds has stopped (paper out or cover open in the
// middle of a job, a printer switched off, a network gone). The job itself
// goes on waiting up to the connection's own time limits.
#ifndef ZEKORA_PRINTER_APP_STALL_WATCH_H
#define ZEKORA_PRINTER_APP_STALL_WATCH_H

#include <pappl/pappl.h>

namespace zkapp {

constexpr int kStallShownMs = 10000;

// Watches one send of the job's thread for its scope.
class StallWatch {
public:
    explicit StallWatch(pappl_job_t *job);
    ~StallWatch();
    StallWatch(const StallWatch &) = delete;
    StallWatch &operator=(const StallWatch &) = delete;

private:
    pappl_job_t *job_;
    bool watched_;
};

} // namespace zkapp

#endif
