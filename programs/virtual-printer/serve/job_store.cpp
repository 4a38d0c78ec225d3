/*
 * Keeps jobs in a deque in rising id order, with one mutex over the deque, the byte total and the
 * id counter. Readers get shared pointers to const jobs, so a job dropped meanwhile stays valid
 * for them. Adding, clearing and closing change the state under the lock, then wake the waiters,
 * which look again.
 */
#include "serve/job_store.h"

namespace zkvp {

size_t Job::footprint() const
{
    size_t n = sizeof(Job) + printer.size() + title.size();
    for (const std::string &l : transcript) n += l.size() + sizeof(std::string);
    for (const StoredPage &p : pages) {
        n += sizeof(StoredPage) + p.png.size() + p.file.size();
        for (const Mark &m : p.marks) n += sizeof(Mark) + m.text.size() + m.symbology.size() + m.style.size();
    }
    return n;
}

void JobStore::add(Job job)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job.id = next_id_++;
        const size_t size = job.footprint();
        bytes_ += size;
        jobs_.push_back(std::make_shared<const Job>(std::move(job)));
        // The newest job stays even when it alone exceeds kMostBytes: a 300 MiB job pushes out all
        // older ones and is kept.
        while (jobs_.size() > kMostJobs || (bytes_ > kMostBytes && jobs_.size() > 1)) {
            // Stored jobs are const, so this subtracts exactly what was added for them.
            bytes_ -= jobs_.front()->footprint();
            jobs_.pop_front();
        }
    }
    changed_.notify_all();
}

std::vector<std::shared_ptr<const Job>> JobStore::after(uint64_t id, size_t limit) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<const Job>> out;
    for (const auto &j : jobs_)
        if (j->id > id && out.size() < limit) out.push_back(j);
    return out;
}

std::shared_ptr<const Job> JobStore::get(uint64_t id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto &j : jobs_)
        if (j->id == id) return j;
    return nullptr;
}

void JobStore::clear()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // next_id_ is kept, so ids are not reused and a reader's last id stays usable.
        jobs_.clear();
        bytes_ = 0;
    }
    changed_.notify_all();
}

std::shared_ptr<const Job> JobStore::wait_after(uint64_t id, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    std::shared_ptr<const Job> found;
    // The test runs before any waiting, so a job already stored returns at once, even after
    // close().
    changed_.wait_for(lock, timeout, [&] {
        for (const auto &j : jobs_)
            if (j->id > id) {
                found = j;
                return true;
            }
        return closed_;
    });
    return found;
}

uint64_t JobStore::last_id() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // 0 until the first job is added.
    return next_id_ - 1;
}

size_t JobStore::bytes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
}

size_t JobStore::count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return jobs_.size();
}

void JobStore::close()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

} // namespace zkvp
