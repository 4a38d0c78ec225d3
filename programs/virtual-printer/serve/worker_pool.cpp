/*
 * Worker threads share one queue guarded by a mutex: post() appends a task and wakes a thread, and
 * work() takes tasks from the front. The destructor raises a closing flag, lets the queue drain
 * and joins.
 */
#include "serve/worker_pool.h"

#include <sched.h>

namespace zkvp {

unsigned WorkerPool::threads_for_this_machine()
{
    cpu_set_t set;
    unsigned n = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = static_cast<unsigned>(CPU_COUNT(&set));
    if (n == 0) n = std::thread::hardware_concurrency();
    if (n == 0) n = 1;
    return n < kMostThreads ? n : kMostThreads;
}

WorkerPool::WorkerPool(unsigned threads)
{
    if (threads == 0) threads = 1;
    if (threads > kMostThreads) threads = kMostThreads;
    threads_.reserve(threads);
    for (unsigned k = 0; k < threads; ++k) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so a worker between testing the condition and sleeping cannot miss
        // the wake-up.
        closing_ = true;
    }
    ready_.notify_all();
    for (std::thread &t : threads_) t.join();
}

void WorkerPool::post(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
}

void WorkerPool::work()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ready_.wait(lock, [this] { return closing_ || !tasks_.empty(); });
            // An empty queue here means closing; queued tasks still run first.
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs unlocked, so other workers can take tasks meanwhile.
        task();
    }
}

} // namespace zkvp
