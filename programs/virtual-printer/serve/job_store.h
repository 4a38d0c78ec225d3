// The jobs the printer has printed, kept in memory for the live view and
// the JSON API: each connection is one job, with its transcript, its pages
// as PNG files and what they hold as data. The store is bounded: beyond
// kMostJobs jobs or kMostBytes bytes the oldest jobs are dropped (their
// files stay in the output folder).
#ifndef ZEKORA_VP_JOB_STORE_H
#define ZEKORA_VP_JOB_STORE_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "page/page.h"

namespace zkvp {

struct StoredPage {
    Page::Kind kind = Page::Kind::Receipt;
    int width = 0, height = 0, sets = 1, copies = 1;
    std::string file; // its name in the output folder
    std::vector<uint8_t> png;
    std::vector<Mark> marks;
};

struct Job {
    uint64_t id = 0;     // given by the store, from 1 on
    std::string printer; // the listener's --name
    std::string title;   // "tcp from 127.0.0.1:40112"
    std::string dialect;
    std::string profile;
    int64_t started_ms = 0, ended_ms = 0; // since the epoch
    uint64_t bytes = 0;  // bytes the client sent
    std::vector<std::string> transcript;
    std::vector<StoredPage> pages;

    size_t footprint() const; // bytes it holds, roughly
};

class JobStore {
public:
    static constexpr size_t kMostJobs = 500;
    static constexpr size_t kMostBytes = 256u << 20;

    // Takes the job, gives it its id, drops the oldest beyond the bounds,
    // and wakes whoever waits for a job.
    void add(Job job);
    // The jobs after `id`, oldest first, at most `limit`.
    std::vector<std::shared_ptr<const Job>> after(uint64_t id, size_t limit = kMostJobs) const;
    std::shared_ptr<const Job> get(uint64_t id) const;
    void clear();
    // The first job after `id`, waiting for it up to `timeout`; null when
    // none came (or the store is closing).
    std::shared_ptr<const Job> wait_after(uint64_t id, std::chrono::milliseconds timeout) const;
    uint64_t last_id() const;
    size_t bytes() const;
    size_t count() const;
    // Wakes every waiter for good.
    void close();

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<std::shared_ptr<const Job>> jobs_;
    uint64_t next_id_ = 1;
    size_t bytes_ = 0;
    bool closed_ = false;
};

} // namespace zkvp

#endif
