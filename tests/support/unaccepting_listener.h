// A listener on loopback that never accepts: its accept queue is filled by
// connections the test holds, so the kernel drops later SYNs and a connect
// to it stays pending.
#ifndef ZEKORA_TESTS_UNACCEPTING_LISTENER_H
#define ZEKORA_TESTS_UNACCEPTING_LISTENER_H

#include <cstdint>
#include <vector>

namespace zktest {

class UnacceptingListener {
public:
    UnacceptingListener();
    ~UnacceptingListener();
    UnacceptingListener(const UnacceptingListener &) = delete;
    UnacceptingListener &operator=(const UnacceptingListener &) = delete;

    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    std::vector<int> fillers_;
};

} // namespace zktest

#endif
