// A USB printer that exists only in software, played through umockdev under
// the real libusb: the library enumerates, opens, claims and transfers as on
// a real bus, and every usbfs request reaches a handler in this process. It is
// the optional part of the virtual printer that plays its --usb mode (built
// only where umockdev is installed), and the tests' USB printer: they use it
// in-process; the virtual printer attaches it for a program it runs
// (serve_other_processes()).
//
// Typical use, in a test binary registered with `zekora_add_gtest(... USB)`
// (it runs under umockdev-wrapper, which preloads libumockdev-preload):
//
//     zktest::FakeUsbBus bus({zktest::UsbDeviceDescription::printer()});
//     zktest::FakeUsbPrinter &printer = bus.device(0);
//     int h = zk_open_usb();
//     zk_write(h, bytes, n);
//     EXPECT_EQ(printer.transfers(), (std::vector<zktest::Bytes>{expected}));
//     zk_close(h);
//
// Facts worth knowing:
// - One umockdev testbed serves the whole process, because the library keeps
//   one libusb context for the life of the process and libusb only learns of
//   new devices through that testbed's uevents. Create the first FakeUsbBus
//   BEFORE the first USB open of the process (an empty bus is fine); a
//   libusb context created before it looks at the real /sys and never sees a
//   fake device.
// - A bus plugs its devices in on construction and unplugs them (with a
//   remove uevent) on destruction, so each test sees only its own devices.
//   Buses may coexist; libusb lists the devices of the newest bus first.
// - Each zk_write on a USB connection is one bulk transfer; transfers() has
//   one entry per transfer, with its exact bytes. OUT transfers complete at
//   once. IN transfers are answered from the device's answer queue; with
//   nothing to give they wait, and libusb gives up after its 1000 ms time-out
//   (the discard request is honoured as a real device does).
// - As the kernel does, a transfer to an endpoint the device does not have
//   fails (a write gives -4, a read -5), and an interface held by one
//   connection cannot be claimed by another (LIBUSB_ERROR_BUSY); closing a
//   connection drops its claims.
// - While a transfer waits, libusb polls the fake node in a busy loop: keep
//   time-outs in tests few.
// - Child processes: a program started with environment() (or through run())
//   talks to the same devices; the handlers run here, in the test process.
//
// All methods are thread-safe: the handlers run on umockdev's worker thread.
#ifndef ZEKORA_FAKE_USB_PRINTER_H
#define ZEKORA_FAKE_USB_PRINTER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>


namespace zktest {

using Bytes = std::vector<uint8_t>;

struct UsbEndpoint {
    uint8_t address;           // bit 7 set: IN
    uint8_t attributes = 0x02; // transfer type in bits 0-1: 2 bulk, 3 interrupt
    uint16_t max_packet = 512;
};

// One interface descriptor: an interface number with one alternate setting.
// Several entries with the same number are its alternate settings.
struct UsbInterface {
    uint8_t number = 0;
    uint8_t alternate = 0;
    uint8_t interface_class = 7; // 7: printer
    uint8_t subclass = 1;
    uint8_t protocol = 2;
    std::vector<UsbEndpoint> endpoints;
};

// What a device is and how it behaves. Plain data: build one with a helper
// and change the fields you need.
struct UsbDeviceDescription {
    uint16_t vendor = 0x1234;
    uint16_t product = 0x5678;
    uint8_t device_class = 0;
    std::vector<UsbInterface> interfaces;

    // Behaviour, with the libusb error the library then sees.
    std::string kernel_driver;   // non-empty: this driver (e.g. "usblp") is
                                 // bound to interface 0 until detached; a
                                 // claim fails while it is bound
                                 // (LIBUSB_ERROR_BUSY)
    bool detach_fails = false;   // detaching the driver fails
                                 // (EPERM: LIBUSB_ERROR_OTHER)
    bool claim_fails = false;    // claiming any interface fails
                                 // (EBUSY: LIBUSB_ERROR_BUSY)
    bool open_fails = false;     // the device node cannot be opened
                                 // (EISDIR: LIBUSB_ERROR_IO)
    bool unconfigured = false;   // no active configuration (empty
                                 // bConfigurationValue): reading the active
                                 // configuration descriptor fails
                                 // (LIBUSB_ERROR_NOT_FOUND)
    Bytes status_answer;         // bytes queued for bulk IN each time the
                                 // command 1B 76 has been received

    // Class-0 device with interface 0 of class 7 (subclass 1, protocol 2),
    // bulk OUT 0x01 and bulk IN 0x82: the common USB receipt printer.
    static UsbDeviceDescription printer(uint16_t vendor = 0x1234, uint16_t product = 0x5678);
    // The same interface with bulk OUT 0x01 and no IN endpoint.
    static UsbDeviceDescription printer_out_only(uint16_t vendor = 0x1234, uint16_t product = 0x5679);
    // Class-0 device whose interface 0 is vendor-specific (class 0xff) with
    // bulk OUT 0x02 and bulk IN 0x81: no printer interface at all.
    static UsbDeviceDescription vendor_specific(uint16_t vendor = 0x1234, uint16_t product = 0x5680);
    // A class-9 hub (1d6b:0002) with one interrupt IN endpoint 0x81.
    static UsbDeviceDescription hub();
};

// A device plugged into a FakeUsbBus, and what it has seen. The name says
// printer, but it plays whatever its description says (a hub as well).
class FakeUsbPrinter {
public:
    struct State;
    explicit FakeUsbPrinter(std::shared_ptr<State> state);
    ~FakeUsbPrinter();
    FakeUsbPrinter(const FakeUsbPrinter &) = delete;
    FakeUsbPrinter &operator=(const FakeUsbPrinter &) = delete;

    const UsbDeviceDescription &description() const;
    // The device node, e.g. "/dev/bus/usb/003/002".
    std::string devnode() const;

    // Bulk OUT transfers accepted so far, in order, one entry per transfer.
    std::vector<Bytes> transfers() const;
    // The endpoint of each accepted OUT transfer, in the same order.
    std::vector<uint8_t> transfer_endpoints() const;
    // All OUT bytes accepted so far, concatenated.
    Bytes received() const;
    // The transfers accepted since the last call, handed over and forgotten
    // in one step (none is lost to a transfer arriving in between).
    std::vector<Bytes> take_transfers();
    // Waits until at least `count` OUT transfers were accepted.
    bool wait_for_transfers(size_t count, int timeout_ms = 3000) const;
    // Forgets the transfers seen so far (answers and counters stay).
    void clear_transfers();

    // Bytes the next bulk IN transfers receive (on top of status answers).
    void queue_answer(const Bytes &bytes);
    void set_status_answer(const Bytes &answer);

    // From now on every transfer fails as on a pulled cable (ENODEV).
    void unplug();
    // The next `count` OUT transfers are accepted, later ones fail (ENODEV).
    void unplug_after_transfers(size_t count);
    // OUT transfers are left pending (a stalled printer): libusb times out.
    void set_out_stalled(bool stalled);

    // What the device was asked to do.
    bool interface_claimed(unsigned interface = 0) const; // claimed right now
    int claim_count() const;   // successful claims of interface 0
    int release_count() const; // releases of interface 0
    int detach_count() const;  // successful kernel-driver detaches
    int attach_count() const;  // requests to re-attach a kernel driver
    bool kernel_driver_active() const;
    int open_count() const;    // connections currently open on the node
    int opens_seen() const;    // connections opened so far
    // Waits until no connection is open on the node any more (a close is
    // seen shortly after the program's close call returns).
    bool wait_until_closed(int timeout_ms = 3000) const;

private:
    std::shared_ptr<State> state_;
};

// A set of fake devices plugged in together. libusb lists them in the order
// given (position 0 first, the order zk_open_usb reports them in).
class FakeUsbBus {
public:
    explicit FakeUsbBus(const std::vector<UsbDeviceDescription> &devices = {});
    ~FakeUsbBus();
    FakeUsbBus(const FakeUsbBus &) = delete;
    FakeUsbBus &operator=(const FakeUsbBus &) = delete;

    size_t size() const { return devices_.size(); }
    FakeUsbPrinter &device(size_t position) { return *devices_.at(position); }
    int bus_number() const { return bus_number_; }

    // Environment entries that make a child process see the fake devices:
    // "LD_PRELOAD=libumockdev-preload.so.0[:...]" and "UMOCKDEV_DIR=<root>".
    static std::vector<std::string> environment();
    // This process's whole environment with environment() and `extra_env`
    // ("NAME=value", replacing by name) put in and the names in `unset_env`
    // left out: what a child is started with.
    static std::vector<std::string> child_environment(const std::vector<std::string> &extra_env,
                                                      const std::vector<std::string> &unset_env = {});

    // For a process that only serves the devices to the programs it starts,
    // and does not use libusb itself: it needs no preload of its own. Call
    // before the first bus is made.
    static void serve_other_processes();


private:
    int bus_number_ = 0;
    std::vector<std::unique_ptr<FakeUsbPrinter>> devices_;
};

} // namespace zktest

#endif
