/*
 * Replaces the C library's allocation calls and usleep for the whole program, passing blocks on to
 * the __libc_ entry points. While g_counting is set, blocks handed out and released move the live
 * total by their usable size, and a new high raises the peak. heap_probe_start clears the totals
 * before it turns counting on. Pauses add up whether counting is on or not.
 */
#include "process_probes.h"

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *block);
}

namespace {

std::atomic<bool> g_counting{false};
std::atomic<std::int64_t> g_allocations{0};
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};
std::atomic<std::int64_t> g_paused{0};

void note_live(std::int64_t change)
{
    const std::int64_t live = g_live.fetch_add(change, std::memory_order_relaxed) + change;
    std::int64_t peak = g_peak.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends once another thread has stored a value at
    // least as high.
    while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
}

void *noted_block(void *block)
{
    if (block && g_counting.load(std::memory_order_relaxed)) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
        // The usable size, not the requested one: a release has only the pointer, and both sides
        // must agree.
        note_live(static_cast<std::int64_t>(malloc_usable_size(block)));
    }
    return block;
}

void note_release(void *block)
{
    if (block && g_counting.load(std::memory_order_relaxed))
        note_live(-static_cast<std::int64_t>(malloc_usable_size(block)));
}

} // namespace

extern "C" {

void *malloc(size_t size)
{
    return noted_block(__libc_malloc(size));
}

void *calloc(size_t count, size_t size)
{
    return noted_block(__libc_calloc(count, size));
}

void *realloc(void *block, size_t size)
{
    if (!block) return malloc(size);
    if (size == 0) {
        free(block);
        return nullptr;
    }
    // Read first, because the old block may be gone after the call. Growing from 24 to 40 usable
    // bytes adds 16 live bytes and one allocation.
    const std::int64_t old_size = static_cast<std::int64_t>(malloc_usable_size(block));
    void *grown = __libc_realloc(block, size);
    if (grown && g_counting.load(std::memory_order_relaxed)) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
        note_live(static_cast<std::int64_t>(malloc_usable_size(grown)) - old_size);
    }
    return grown;
}

void free(void *block)
{
    note_release(block);
    __libc_free(block);
}

void *memalign(size_t alignment, size_t size)
{
    return noted_block(__libc_memalign(alignment, size));
}

void *aligned_alloc(size_t alignment, size_t size)
{
    return noted_block(__libc_memalign(alignment, size));
}

int posix_memalign(void **out, size_t alignment, size_t size)
{
    // The second test wants a power of two: 24 is a multiple of 8, but 24 & 23 is 16, so it is
    // refused.
    if (alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void *block = noted_block(__libc_memalign(alignment, size));
    if (!block) return ENOMEM;
    *out = block;
    return 0;
}

void *valloc(size_t size)
{
    return noted_block(__libc_memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), size));
}

int usleep(useconds_t microseconds)
{
    g_paused.fetch_add(static_cast<std::int64_t>(microseconds), std::memory_order_relaxed);
    return 0;
}

} // extern "C"

namespace zkbench {

void heap_probe_start()
{
    g_allocations.store(0);
    g_live.store(0);
    g_peak.store(0);
    g_counting.store(true);
}

HeapFigures heap_probe_stop()
{
    g_counting.store(false);
    return HeapFigures{g_allocations.load(), g_peak.load()};
}

std::int64_t paused_microseconds()
{
    return g_paused.load();
}

} // namespace zkbench
