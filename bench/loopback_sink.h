// A printer on 127.0.0.1 that takes whatever the library sends: one
// connection at a time, read until the library closes it. It either throws
// the bytes away (while timing) or keeps them (to check what a call sent).
#ifndef ZEKORA_BENCH_LOOPBACK_SINK_H
#define ZEKORA_BENCH_LOOPBACK_SINK_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace zkbench {

class LoopbackSink {
public:
    LoopbackSink();
    ~LoopbackSink();
    LoopbackSink(const LoopbackSink &) = delete;
    LoopbackSink &operator=(const LoopbackSink &) = delete;

    // A library handle connected to the sink; negative on failure.
    int connect(bool keep_bytes);
    // Closes the handle and gives every byte its connection carried (empty
    // when the bytes were thrown away).
    std::vector<uint8_t> close(int handle);

private:
    void serve();

    int listen_fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool keep_ = false;
    bool stopping_ = false;
    int finished_ = 0; // connections read to their end
    std::vector<uint8_t> kept_;
};

} // namespace zkbench

#endif
