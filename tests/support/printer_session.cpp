/*
 * Cuts the printer's received stream into the output of single calls. capture() runs the call,
 * then sent() writes a marker behind it, waits for the marker to arrive and moves seen_ past it,
 * so that the next look starts with fresh bytes.
 */
#include "printer_session.h"

#include <algorithm>
#include <iterator>

namespace zktest {

namespace {

const uint8_t kMarker[] = {0xA5, 0x5A, 0xC3, 0x3C, 0x96, 0x69};

bool ends_with_marker(const Bytes &b)
{
    return b.size() >= sizeof kMarker &&
           std::equal(std::begin(kMarker), std::end(kMarker), b.end() - static_cast<long>(sizeof kMarker));
}

} // namespace

PrinterSession::PrinterSession()
{
    if (printer_.listening()) handle_ = zk_connect_net_printer("127.0.0.1", printer_.port(), 2000);
}

PrinterSession::~PrinterSession()
{
    if (handle_ > 0) zk_close(handle_);
}

Bytes PrinterSession::sent()
{
    EXPECT_EQ(zk_write(handle_, kMarker, sizeof kMarker), static_cast<int>(sizeof kMarker));
    Bytes all;
    // Wait until the marker has arrived behind whatever was sent before it.
    for (size_t want = seen_ + sizeof kMarker;; ++want) {
        if (!printer_.wait_for_bytes(want)) {
            ADD_FAILURE() << "marker never arrived";
            return {};
        }
        all = printer_.received();
        // With the loop's ++want the next wait needs at least one new byte. For 10 bytes sent from
        // a seen_ of 0, the first wait is for 6 and the marker is found at 16.
        want = all.size();
        if (ends_with_marker(all)) break;
    }
    const size_t from = seen_;
    seen_ = all.size();
    return Bytes(all.begin() + static_cast<long>(from), all.end() - static_cast<long>(sizeof kMarker));
}

Bytes PrinterSession::capture(const std::function<int(int)> &call, int *result)
{
    *result = call(handle_);
    return sent();
}

} // namespace zktest
