// Wall time measured by the tests that check how long a call waited.
#ifndef ZEKORA_TESTS_ELAPSED_TIME_H
#define ZEKORA_TESTS_ELAPSED_TIME_H

#include <chrono>

namespace zktest {

// Seconds from `start` until now, on the steady clock.
inline double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace zktest

#endif
