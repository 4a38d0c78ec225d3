// A fixed pool of threads that run posted tasks in the order they were
// posted, as threads come free. The network server decodes its connections
// here, side by side.
#ifndef ZEKORA_VP_WORKER_POOL_H
#define ZEKORA_VP_WORKER_POOL_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zkvp {

class WorkerPool {
public:
    // The most threads a pool has, whatever the machine.
    static constexpr unsigned kMostThreads = 32;
    // One thread per processor the program may run on, 1 to kMostThreads.
    static unsigned threads_for_this_machine();

    explicit WorkerPool(unsigned threads);
    // Runs the tasks still queued, then joins the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    void post(std::function<void()> task);
    unsigned size() const { return static_cast<unsigned>(threads_.size()); }

private:
    void work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

} // namespace zkvp

#endif
