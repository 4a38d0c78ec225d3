#include "unaccepting_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "loopback_listener.h"

namespace zktest {

UnacceptingListener::UnacceptingListener()
{
    fd_ = listen_on_loopback(0, port_);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port_);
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
