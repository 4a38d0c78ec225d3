// The fake USB printer (programs/virtual-printer/usb) as a small C interface,
// for the Python tests: they load it with ctypes and reach USB through the
// same double as the C++ tests, in their own process (under umockdev's
// preload). One bus with one printer 1234:5678 at a time.
#include <cstring>
#include <memory>

#include "fake_usb_printer.h"

#define SHIM_API extern "C" __attribute__((visibility("default")))

namespace {
std::unique_ptr<zktest::FakeUsbBus> g_bus;
} // namespace

// For a process that does not use libusb itself (no preload) and serves
// the printer to the programs it starts; before the first plug.
SHIM_API void zkfake_serve_other_processes(void) { zktest::FakeUsbBus::serve_other_processes(); }

// The testbed's root, for UMOCKDEV_DIR in a child's environment: copied into
// out (cap bytes with its NUL); gives its length.
SHIM_API int zkfake_root(char *out, int cap)
{
    for (const std::string &e : zktest::FakeUsbBus::environment())
        if (e.rfind("UMOCKDEV_DIR=", 0) == 0) {
            const std::string root = e.substr(13);
            if (out && cap > 0) {
                std::strncpy(out, root.c_str(), static_cast<size_t>(cap) - 1);
                out[cap - 1] = '\0';
            }
            return static_cast<int>(root.size());
        }
    return -1;
}

// Makes the process's testbed before the first USB open; plugs nothing in.
SHIM_API void zkfake_prepare(void) { zktest::FakeUsbBus empty; }

// Plugs the printer in (unplugging one plugged before).
SHIM_API void zkfake_plug(void)
{
    g_bus.reset();
    g_bus = std::make_unique<zktest::FakeUsbBus>(
        std::vector<zktest::UsbDeviceDescription>{zktest::UsbDeviceDescription::printer()});
}

SHIM_API void zkfake_unplug(void) { g_bus.reset(); }

SHIM_API int zkfake_transfer_count(void) { return g_bus ? static_cast<int>(g_bus->device(0).transfers().size()) : 0; }

// Copies bulk OUT transfer k into out (at most cap bytes); gives its size, or -1.
SHIM_API int zkfake_transfer(int k, unsigned char *out, int cap)
{
    if (!g_bus) return -1;
    const std::vector<zktest::Bytes> all = g_bus->device(0).transfers();
    if (k < 0 || static_cast<size_t>(k) >= all.size()) return -1;
    const zktest::Bytes &t = all[static_cast<size_t>(k)];
    if (out && cap > 0) std::memcpy(out, t.data(), std::min(t.size(), static_cast<size_t>(cap)));
    return static_cast<int>(t.size());
}

// Bytes for the next bulk IN transfer.
SHIM_API void zkfake_answer(const unsigned char *data, int size)
{
    if (g_bus && data && size > 0) g_bus->device(0).queue_answer(zktest::Bytes(data, data + size));
}
