// Holds a pthread mutex for the lifetime of the guard.
#ifndef ZEKORA_COMMON_MUTEX_LOCK_H
#define ZEKORA_COMMON_MUTEX_LOCK_H

#include <pthread.h>

namespace zekora {

class MutexLock {
public:
    explicit MutexLock(pthread_mutex_t &mutex) : mutex_(mutex) { pthread_mutex_lock(&mutex_); }
    ~MutexLock() { pthread_mutex_unlock(&mutex_); }
    MutexLock(const MutexLock &) = delete;
    MutexLock &operator=(const MutexLock &) = delete;

private:
    pthread_mutex_t &mutex_;
};

} // namespace zekora

#endif
