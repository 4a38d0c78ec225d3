// A network connection to the loopback printer that tells which bytes one
// call sent: after the call a marker follows on the same connection, and
// everything before the marker is what the call wrote.
#ifndef ZEKORA_TESTS_ESCPOS_PRINTER_SESSION_H
#define ZEKORA_TESTS_ESCPOS_PRINTER_SESSION_H

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "loopback_printer.h"
#include "zekora.h"

namespace zktest {

class PrinterSession {
public:
    PrinterSession()
    {
        if (printer_.listening()) handle_ = zk_connect_net_printer("127.0.0.1", printer_.port(), 2000);
    }
    ~PrinterSession()
    {
        if (handle_ > 0) zk_close(handle_);
    }

    bool ok() const { return handle_ > 0; }
    int handle() const { return handle_; }

    // Runs `call` with the handle, stores its result in *result and gives
    // the bytes it sent.
    Bytes capture(const std::function<int(int)> &call, int *result)
    {
        const size_t before = printer_.received().size();
        *result = call(handle_);
        EXPECT_EQ(zk_write(handle_, kMarker, sizeof kMarker), static_cast<int>(sizeof kMarker));
        Bytes all;
        // Wait until the marker has arrived behind whatever the call sent.
        for (size_t want = before + sizeof kMarker;; ++want) {
            if (!printer_.wait_for_bytes(want)) {
                ADD_FAILURE() << "marker never arrived";
                return {};
            }
            all = printer_.received();
            want = all.size();
            if (ends_with_marker(all)) break;
        }
        return Bytes(all.begin() + static_cast<long>(before), all.end() - static_cast<long>(sizeof kMarker));
    }

private:
    static constexpr uint8_t kMarker[] = {0xA5, 0x5A, 0xC3, 0x3C, 0x96, 0x69};

    static bool ends_with_marker(const Bytes &b)
    {
        return b.size() >= sizeof kMarker && std::equal(std::begin(kMarker), std::end(kMarker),
                                                         b.end() - static_cast<long>(sizeof kMarker));
    }

    LoopbackPrinter printer_;
    int handle_ = -1;
};

} // namespace zktest

#endif
