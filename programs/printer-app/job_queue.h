// One job at a time per printer, oldest first.
//
// PAPPL 1.3 starts the newest of a printer's pending jobs first, and when
// several arrive at once it can start one job on two threads. So a printer
// holds new jobs from the moment one starts printing, and a scheduler
// thread releases the oldest held job once the printer has nothing pending
// or printing (and stops holding when nothing waits: an idle printer takes
// streamed raster at once). Each job's printing goes through a claim, so a
// second thread started for a job that is being printed (or was) prints
// nothing.
#ifndef ZEKORA_PRINTER_APP_JOB_QUEUE_H
#define ZEKORA_PRINTER_APP_JOB_QUEUE_H

#include <pappl/pappl.h>

#include <string>

namespace zkapp {

// Starts the scheduler for `system` (after its printers are loaded) and
// wakes it on PAPPL's job events. stop_job_queue() ends it.
//
// Shutting down: SIGTERM and SIGINT (from the main loop's first turn on)
// start the same shutdown as the shutdown sub-command. From then on no job
// is started: a job that reaches its printer's turn, or waits for a printer
// that cannot print, stays where it is until the server ends (within
// PAPPL's 60 s), and is found held at the next start.
void start_job_queue(pappl_system_t *system);
void stop_job_queue();

// True once a shutdown has begun.
bool shutting_down();
// Whether the system has stopped (its loop ended; it may be gone): nothing
// of it may be touched any more.
bool system_stopped();
// Does not return: the calling job thread waits for the end of the server.
[[noreturn]] void wait_for_the_end();
// True once a job thread waits so: the process must then end without
// running the destructors of what those threads may still hold.
bool job_threads_parked();

// Whether the printer of this name holds a new job for its turn (the
// hold-new-jobs reason is true only then), as the scheduler last saw it.
bool holds_job_for_its_turn(const std::string &printer_name);

// The state file, before the system loads it: a job that was printing
// when the server last ended (it may have been printed in part) comes back
// held, to be released or cancelled on purpose; it is never started again
// by itself.
void hold_interrupted_jobs(const char *state_file);

// Claims `job` for printing on this thread. False: another thread printed
// it or is printing it (this one has waited until that one finished), and
// nothing must be sent.
bool claim_job(pappl_job_t *job);
// The claiming thread is done with `job`.
void finish_job_claim(pappl_job_t *job);
// The claiming thread failed `job` (it is ended with why). A second thread
// PAPPL started for the same job returns that outcome, not its own.
void note_job_failed(pappl_job_t *job);
bool job_failed(pappl_job_t *job);

// Holds a claim for its scope.
class JobClaim {
public:
    explicit JobClaim(pappl_job_t *job) : job_(job), owned_(claim_job(job)) {}
    ~JobClaim()
    {
        if (owned_) finish_job_claim(job_);
    }
    JobClaim(const JobClaim &) = delete;
    JobClaim &operator=(const JobClaim &) = delete;
    bool owned() const { return owned_; }
    // For a thread that does not own the claim: what it returns to PAPPL,
    // the owner's outcome (the owner has finished by then).
    bool owners_result() const { return !job_failed(job_); }

private:
    pappl_job_t *job_;
    bool owned_;
};

} // namespace zkapp

#endif
