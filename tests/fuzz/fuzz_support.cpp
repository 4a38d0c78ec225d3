/*
 * Turns raw fuzzer bytes into numbers and strings, and runs a TCP sink inside the process for code
 * that needs a printer connection. The readers all draw through byte(), so they share one position
 * and the order of calls decides which bytes each value gets. The sink is already listening when
 * its detached thread starts and the library connects to it.
 */
#include "fuzz_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "zekora.h"

namespace fuzz {

int Input::number()
{
    // Mostly small values, sometimes the extremes: the first byte says which.
    const uint8_t kind = byte();
    uint32_t raw = 0;
    for (int i = 0; i < 4; ++i) raw = raw << 8 | byte();
    switch (kind % 8) {
    case 0: return static_cast<int>(raw);
    case 1: return -static_cast<int>(raw % 1000);
    // Only remainders 2 and 10 modulo 16 get here, giving the largest and the smallest int. The
    // smallest is written as a subtraction because 2147483648 does not fit an int.
    case 2: return kind % 16 == 2 ? 2147483647 : -2147483647 - 1;
    default: return static_cast<int>(raw % 1000);
    }
}

std::string Input::text(std::size_t limit)
{
    std::size_t length = byte();
    if (length > limit) length = limit;
    std::string s;
    while (length-- > 0 && left() > 0) s.push_back(static_cast<char>(byte()));
    return s;
}

std::string Input::rest()
{
    std::string s;
    while (left() > 0) s.push_back(static_cast<char>(byte()));
    return s;
}

void require(bool condition, const char *what)
{
    if (condition) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

namespace {

void drain(int listener)
{
    for (;;) {
        int client = accept(listener, nullptr, nullptr);
        if (client < 0) continue;
        char sink[65536];
        while (read(client, sink, sizeof sink) > 0) {
        }
        close(client);
    }
}

int open_discarding_printer()
{
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still zero at bind, so the system picks a free one, and getsockname writes it
    // back into `address` for the connect below.
    require(listener >= 0 && bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                listen(listener, 4) == 0 &&
                getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0,
            "a listening socket on 127.0.0.1");
    std::thread(drain, listener).detach();
    int handle = zk_connect_net_printer("127.0.0.1", ntohs(address.sin_port), 5000);
    require(handle > 0, "a connection to the discarding printer");
    return handle;
}

} // namespace

int discarding_printer()
{
    static const int handle = open_discarding_printer();
    return handle;
}

} // namespace fuzz
