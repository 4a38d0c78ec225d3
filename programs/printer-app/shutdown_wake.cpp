#include "shutdown_wake.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace zkapp {

namespace {

constexpr int kWakeSignal = SIGUSR2;
// Wakes for this long after the request: PAPPL answers it, then its loop
// must see it; a refused request leaves the loop as it was.
constexpr int kWakes = 20;
constexpr auto kWakeEvery = std::chrono::milliseconds(100);

pthread_t g_main_thread;
std::atomic<bool> g_prepared{false};
std::atomic<bool> g_waking{false};

void ignore_wake(int) {}

} // namespace

void prepare_shutdown_wake()
{
    struct sigaction sa {};
    sa.sa_handler = ignore_wake;
    sa.sa_flags = SA_RESTART; // only waits that never restart (poll) see it
    sigemptyset(&sa.sa_mask);
    if (sigaction(kWakeSignal, &sa, nullptr) != 0) return;
    g_main_thread = pthread_self();
    g_prepared.store(true);
}

void wake_after_shutdown_request()
{
    if (!g_prepared.load() || g_waking.exchange(true)) return;
    // Detached: it touches nothing of the server, and the process's end
    // ends it. The main thread lives until then.
    std::thread([] {
        for (int i = 0; i < kWakes; ++i) {
            std::this_thread::sleep_for(kWakeEvery);
            pthread_kill(g_main_thread, kWakeSignal);
        }
        g_waking.store(false);
    }).detach();
}

} // namespace zkapp
