#include "unaccepting_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace zktest {

UnacceptingListener::UnacceptingListener()
{
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    listen(fd_, 0);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Fill the queue; these connections complete in the kernel (or stay
    // pending, which is why they do not wait).
    for (int i = 0; i < 3; ++i) {
        int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(c, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        fillers_.push_back(c);
    }
}

UnacceptingListener::~UnacceptingListener()
{
    for (int c : fillers_) close(c);
    close(fd_);
}

} // namespace zktest
