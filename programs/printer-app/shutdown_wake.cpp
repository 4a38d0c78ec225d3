#include "shutdown_wake.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace zkapp {

namespace {

constexpr int kWakeSignal = SIGUSR2;
constexpr auto kWakeEvery = std::chrono::milliseconds(500);
// PAPPL's own limit for active jobs is 60 s; a little more.
constexpr int kWakes = 65 * 2;

pthread_t g_main_thread;
std::atomic<int> g_asked{-1}; // the pipe's writing end, once prepared

void ignore_wake(int) {}

// Waits for a shutdown request on the pipe, then wakes the main thread.
void waker(int from)
{
    char byte;
    for (;;) {
        const ssize_t n = read(from, &byte, 1);
        if (n == 1) break;
        if (n < 0 && errno == EINTR) continue;
        return;
    }
    for (int i = 0; i < kWakes; ++i) {
        std::this_thread::sleep_for(kWakeEvery);
        pthread_kill(g_main_thread, kWakeSignal);
    }
}

} // namespace

void prepare_shutdown_wake()
{
    struct sigaction sa {};
    sa.sa_handler = ignore_wake;
    sa.sa_flags = SA_RESTART; // only waits that never restart (poll) see it
    sigemptyset(&sa.sa_mask);
    int fds[2];
    if (sigaction(kWakeSignal, &sa, nullptr) != 0 || pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    // The reading end blocks; the writing end never does (one byte is enough).
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) & ~O_NONBLOCK);
    g_main_thread = pthread_self();
    // Detached: it touches nothing of the server, and the process's end ends it.
    std::thread(waker, fds[0]).detach();
    g_asked.store(fds[1]);
}

void wake_after_shutdown_request()
{
    const int to = g_asked.load();
    if (to < 0) return;
    const char byte = 1;
    const ssize_t n = write(to, &byte, 1); // full after the first: the waker has it
    (void)n;
}

} // namespace zkapp
