// What the benchmark sees of the library from inside the process: every
// heap allocation (count, live bytes and their high-water mark) and every
// pause the library asks for. The benchmark program defines malloc and
// usleep itself, so the library's calls land here: allocations are passed
// on to the C library, pauses are counted and skipped, so that a printer's
// own time and its specified pacing are measured apart.
#ifndef ZEKORA_BENCH_PROCESS_PROBES_H
#define ZEKORA_BENCH_PROCESS_PROBES_H

#include <cstddef>
#include <cstdint>

namespace zkbench {

struct HeapFigures {
    std::int64_t allocations; // blocks handed out (malloc, calloc, realloc, aligned)
    std::int64_t peak_bytes;  // highest live bytes above the level at start
};

// Starts counting from zero; the live level at this moment is the base.
void heap_probe_start();
// Stops counting and gives what was seen since the start.
HeapFigures heap_probe_stop();

// Microseconds of pause asked for since the process started.
std::int64_t paused_microseconds();

} // namespace zkbench

#endif
