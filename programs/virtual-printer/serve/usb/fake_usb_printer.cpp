/*
 * Simulates USB devices in a umockdev testbed, so that code using libusb can open, claim, write
 * and read them without hardware. A bus turns each description into descriptor bytes and a device
 * record, and attaches an ioctl handler to the node. Requests reach State::handle() with the
 * state's mutex held and leave transfers, claims and counters, which the FakeUsbPrinter methods
 * read under the same mutex. A submitted URB waits in `pending` until data or a cancel completes
 * it, then in `completed` until its client reaps it. All buses of the process share one testbed.
 */
#include "fake_usb_printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/usbdevice_fs.h>

#include <umockdev.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

// POSIX leaves this declaration to the program; merged_environment() walks the array up to its
// null end.
extern char **environ;

namespace zktest {

// ---------------------------------------------------------------------------
// Device descriptions

UsbDeviceDescription UsbDeviceDescription::printer(uint16_t vendor, uint16_t product)
{
    UsbDeviceDescription d;
    d.vendor = vendor;
    d.product = product;
    // Class 7, subclass 1 is a USB printer and protocol 2 a bidirectional one. Bit 0x80 of an
    // endpoint address is the direction, so 0x01 takes data OUT and 0x82 gives answers IN.
    d.interfaces = {UsbInterface{0, 0, 7, 1, 2, {{0x01}, {0x82}}}};
    return d;
}

UsbDeviceDescription UsbDeviceDescription::printer_out_only(uint16_t vendor, uint16_t product)
{
    UsbDeviceDescription d;
    d.vendor = vendor;
    d.product = product;
    // Protocol 1 is a one-way printer: with no IN endpoint listed, has_endpoint() refuses any IN
    // transfer with ENOENT.
    d.interfaces = {UsbInterface{0, 0, 7, 1, 1, {{0x01}}}};
    return d;
}

UsbDeviceDescription UsbDeviceDescription::vendor_specific(uint16_t vendor, uint16_t product)
{
    UsbDeviceDescription d;
    d.vendor = vendor;
    d.product = product;
    // Class 0xff means vendor specific, so a search by printer class passes this device over
    // although it has an OUT and an IN endpoint like a printer.
    d.interfaces = {UsbInterface{0, 0, 0xff, 0, 0, {{0x02}, {0x81}}}};
    return d;
}

UsbDeviceDescription UsbDeviceDescription::hub()
{
    UsbDeviceDescription d;
    // These are the ids Linux gives its own USB 2.0 root hub. Class 9 (hub) stands in the device
    // descriptor as well as in the interface, and the one endpoint is an interrupt IN.
    d.vendor = 0x1d6b;
    d.product = 0x0002;
    d.device_class = 9;
    d.interfaces = {UsbInterface{0, 0, 9, 0, 0, {{0x81, 0x03, 4}}}};
    return d;
}

namespace {

// ---------------------------------------------------------------------------
// The one testbed of the process

void fail_setup(const char *what)
{
    std::fprintf(stderr, "fake USB printer: %s\n", what);
    std::fflush(stderr);
    // abort() does not return, so callers need no path for a half-made testbed or device. The
    // flush before it makes sure the reason is seen.
    std::abort();
}

constexpr char kPreload[] = "libumockdev-preload.so.0";

// A substring is looked for, so a full path, another library version or a place in the middle of a
// longer list all count as loaded.
bool preload_active()
{
    const char *preload = std::getenv("LD_PRELOAD");
    return preload && std::strstr(preload, "libumockdev-preload");
}

// Read once, by the Testbed constructor, so it has to be set before the first call of testbed().
std::atomic<bool> g_serves_others{false};

// Owns the umockdev testbed and keeps a copy of its root directory. Without the preload library
// this process would look for the devices in the real /dev and /sys, hence the check before
// anything is made, which is waived when other processes are to use the devices.
class Testbed {
public:
    Testbed()
    {
        if (!preload_active() && !g_serves_others)
            fail_setup("libumockdev-preload is not loaded; run the test under umockdev-wrapper "
                       "(zekora_add_gtest(... USB))");
        testbed_ = umockdev_testbed_new();
        gchar *root = umockdev_testbed_get_root_dir(testbed_);
        root_ = root;
        g_free(root);
    }
    // Removes the testbed's directory when the process ends.
    ~Testbed() { g_object_unref(testbed_); }

    UMockdevTestbed *get() const { return testbed_; }
    const std::string &root() const { return root_; }

private:
    UMockdevTestbed *testbed_ = nullptr;
    std::string root_;
};

Testbed &testbed()
{
    // Made on first use and kept until the process exits. The FakeUsbPrinter destructor calls
    // testbed() too, so printers have to be destroyed before static objects are.
    static Testbed instance;
    return instance;
}

// ---------------------------------------------------------------------------
// Descriptors, as the "descriptors" sysfs attribute holds them

// A two-byte descriptor field, low byte first, as USB puts them.
void put_field16(Bytes &out, unsigned value)
{
    // 0x1234 goes out as 34 12.
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8 & 0xFF));
}

// The attribute's value in umockdev's record: two hexadecimal digits a byte.
std::string record_hex(const Bytes &bytes)
{
    std::string out;
    char h[3];
    for (uint8_t b : bytes) {
        std::snprintf(h, sizeof h, "%02X", b);
        out += h;
    }
    return out;
}

// Builds the 18-byte device descriptor followed by one configuration descriptor with its
// interfaces and endpoints. The interfaces go into `body` first, because the configuration header
// before them holds their total length and number.
Bytes descriptors_of(const UsbDeviceDescription &d)
{
    Bytes out = {18, 0x01};
    put_field16(out, 0x0200);
    out.push_back(d.device_class);
    out.push_back(0); // subclass
    out.push_back(0); // protocol
    // The largest packet of endpoint 0, the control endpoint.
    out.push_back(64);
    put_field16(out, d.vendor);
    put_field16(out, d.product);
    put_field16(out, 0x0100);
    // String indexes of manufacturer, product and serial number, then the number of
    // configurations. That last 1 has to agree with the single configuration written below.
    out.insert(out.end(), {1, 2, 3, 1});

    Bytes body;
    std::vector<uint8_t> numbers;
    for (const UsbInterface &i : d.interfaces) {
        // The configuration header counts interface numbers, not alternate settings: interface 0
        // with alternates 0 and 1 gives two descriptors here but counts once.
        bool known = false;
        for (uint8_t n : numbers) known = known || n == i.number;
        if (!known) numbers.push_back(i.number);
        body.insert(body.end(), {9, 0x04, i.number, i.alternate, static_cast<uint8_t>(i.endpoints.size()),
                                 i.interface_class, i.subclass, i.protocol, 0});
        for (const UsbEndpoint &e : i.endpoints) {
            body.insert(body.end(), {7, 0x05, e.address, e.attributes});
            put_field16(body, e.max_packet);
            // The low two attribute bits are the transfer type, and 3 is interrupt, the one type
            // here that gets a polling interval.
            body.push_back((e.attributes & 0x03) == 0x03 ? 12 : 0);
        }
    }
    out.insert(out.end(), {9, 0x02});
    // The length covers this 9-byte header too. One interface with two endpoints has a body of 9 +
    // 7 + 7 = 23 bytes, so 32 is written.
    put_field16(out, static_cast<unsigned>(9 + body.size()));
    // After the interface count come configuration value 1, which matches the bConfigurationValue
    // attribute of a configured device, no string, self-powered, and 50 units of 2 mA.
    out.insert(out.end(), {static_cast<uint8_t>(numbers.size()), 1, 0, 0xc0, 50});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// A device's state, shared between the test and umockdev's worker thread

struct FakeUsbPrinter::State {
    // A submitted URB: the resolved request and its data buffer.
    struct Urb {
        // No reference is held here: sweep() calls forget() to drop a client's URBs before it
        // releases the client itself, so the pointer stays good while the URB is listed.
        UMockdevIoctlClient *client; // identifies the connection; not owned
        UMockdevIoctlData *urb;      // owned
        UMockdevIoctlData *buffer;   // owned; null for an empty buffer
        bool in;
    };

    UsbDeviceDescription description;
    std::string syspath;
    std::string devnode;
    // Stays null for a device whose open is to fail, as that one gets no handler.
    UMockdevIoctlBase *handler = nullptr; // owned by the FakeUsbPrinter

    mutable std::mutex mutex;
    // Goes with `mutex`; wait_on() sleeps on it, so a change that a waiter may look for has to be
    // followed by a notify.
    mutable std::condition_variable changed;
    std::vector<Bytes> transfers;
    // Runs parallel to `transfers`: entry k is the endpoint transfer k was sent to. Both are
    // appended and cleared together.
    std::vector<uint8_t> endpoints;
    // Carried from one OUT transfer to the next, so a two-byte command split between them is still
    // recognised.
    bool last_byte_was_esc = false;
    std::deque<uint8_t> answers;
    // Holds IN transfers that wait for answer bytes and OUT transfers submitted while the endpoint
    // is stalled, in the order they came.
    std::vector<Urb> pending;   // submitted, not complete
    std::vector<Urb> completed; // complete, not reaped
    bool unplugged = false;
    // OUT transfers still accepted before the device vanishes; SIZE_MAX means no limit and is not
    // counted down.
    size_t out_budget = SIZE_MAX;
    bool out_stalled = false;
    bool driver_bound = false;
    std::map<unsigned, UMockdevIoctlClient *> claims;
    // This count and the next two follow interface 0 alone, the one a kernel driver can be bound
    // to here.
    int claim_count = 0;
    int release_count = 0;
    int detach_count = 0;
    int attach_count = 0;
    std::vector<UMockdevIoctlClient *> clients; // open connections, owned
    // Counts opens over the device's whole life and does not fall on a close, unlike the size of
    // `clients`.
    int opens_seen = 0;

    ~State()
    {
        for (Urb &u : pending) drop(u);
        for (Urb &u : completed) drop(u);
        for (UMockdevIoctlClient *c : clients) g_object_unref(c);
    }

    // Releases the references submit() took. The caller still has to take the entry out of its
    // list, or the pointers are released twice.
    static void drop(Urb &u)
    {
        if (u.buffer) g_object_unref(u.buffer);
        g_object_unref(u.urb);
    }

    static usbdevfs_urb *fields(const Urb &u) { return reinterpret_cast<usbdevfs_urb *>(u.urb->data); }

    bool has_interface(unsigned number) const
    {
        for (const UsbInterface &i : description.interfaces)
            if (i.number == number) return true;
        return false;
    }

    // Endpoints of the default alternate settings, as the kernel sees them.
    bool has_endpoint(uint8_t address) const
    {
        for (const UsbInterface &i : description.interfaces) {
            // No request handled here switches the alternate setting, so an endpoint that exists
            // in another setting alone is refused.
            if (i.alternate != 0) continue;
            for (const UsbEndpoint &e : i.endpoints)
                if (e.address == address) return true;
        }
        return false;
    }

    // Gives queued answer bytes to waiting IN transfers, oldest first.
    void serve_in_transfers()
    {
        // The index moves on just past OUT entries: a served IN entry is erased, which brings the
        // next one to the same index.
        for (size_t k = 0; k < pending.size() && !answers.empty();) {
            Urb &u = pending[k];
            if (!u.in) {
                ++k;
                continue;
            }
            usbdevfs_urb *f = fields(u);
            // A transfer completes with whatever is there. With 100 bytes queued and a 64-byte
            // buffer it gets 64 and the next one gets 36. A zero-length transfer has a null
            // buffer, but n is 0 then and the buffer is not touched.
            size_t n = std::min(answers.size(), static_cast<size_t>(f->buffer_length));
            for (size_t j = 0; j < n; ++j) {
                u.buffer->data[j] = answers.front();
                answers.pop_front();
            }
            f->status = 0;
            f->actual_length = static_cast<int>(n);
            // `u` refers into `pending`, so it is copied to the other list before the erase makes
            // the reference invalid.
            completed.push_back(u);
            pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(k));
        }
    }

    // Records one OUT transfer and reacts to it. The caller puts the URB on `completed` itself.
    void accept_out(const Urb &u)
    {
        usbdevfs_urb *f = fields(u);
        Bytes data;
        if (u.buffer) data.assign(u.buffer->data, u.buffer->data + u.buffer->data_len);
        for (uint8_t b : data) {
            // The bytes 1b 76 queue the status answer. The flag is set anew after each byte, so 1b
            // 1b 76 gives one answer, and so does 1b at the end of one transfer with 76 at the
            // start of the next.
            if (last_byte_was_esc && b == 0x76)
                answers.insert(answers.end(), description.status_answer.begin(), description.status_answer.end());
            last_byte_was_esc = b == 0x1b;
        }
        transfers.push_back(std::move(data));
        endpoints.push_back(f->endpoint);
        f->status = 0;
        f->actual_length = f->buffer_length;
        // With a budget of 2, two transfers bring it to 0 and submit() refuses the third with
        // ENODEV.
        if (out_budget != SIZE_MAX) --out_budget;
        // An IN transfer may have been waiting for the answer just queued. It lands on `completed`
        // ahead of this OUT transfer, which submit() adds afterwards, so the client reaps it
        // first.
        serve_in_transfers();
    }

    // Each handler answers one request; the lock is held.
    void submit(UMockdevIoctlClient *client, UMockdevIoctlData *arg)
    {
        // Each path through here completes the request exactly once, and a path that fails
        // releases what it had resolved. On success the URB and its buffer belong to the list
        // entry.
        GError *error = nullptr;
        UMockdevIoctlData *urb = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), &error);
        if (!urb) {
            g_clear_error(&error);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return;
        }
        const usbdevfs_urb *f = reinterpret_cast<usbdevfs_urb *>(urb->data);
        const bool in = (f->endpoint & 0x80) != 0;
        // A vanished device is tested first, so ENODEV wins over a wrong type or endpoint. A spent
        // budget refuses OUT transfers alone.
        int refusal = 0;
        if (unplugged || (!in && out_budget == 0))
            refusal = ENODEV;
        else if (f->type != USBDEVFS_URB_TYPE_BULK && f->type != USBDEVFS_URB_TYPE_INTERRUPT)
            refusal = EINVAL;
        else if (!has_endpoint(f->endpoint) || f->buffer_length < 0)
            refusal = ENOENT;
        if (refusal) {
            // Makes a spent budget permanent: from now on IN transfers fail as well, as on a
            // device that is really gone.
            if (refusal == ENODEV) unplugged = true;
            g_object_unref(urb);
            umockdev_ioctl_client_complete(client, -1, refusal);
            return;
        }
        // Stays null for a zero-length transfer, which accept_out() records as an empty entry.
        UMockdevIoctlData *buffer = nullptr;
        if (f->buffer_length > 0) {
            buffer = umockdev_ioctl_data_resolve(urb, offsetof(usbdevfs_urb, buffer),
                                                 static_cast<gsize>(f->buffer_length), &error);
            if (!buffer) {
                g_clear_error(&error);
                g_object_unref(urb);
                umockdev_ioctl_client_complete(client, -1, EFAULT);
                return;
            }
        }
        Urb u{client, urb, buffer, in};
        if (in) {
            pending.push_back(u);
            // Answers queued before this transfer came complete it at once; otherwise it waits for
            // queue_answer() or a status request.
            serve_in_transfers();
        } else if (out_stalled) {
            // Held but not recorded: it does not show in `transfers`, and it leaves this list by a
            // cancel or when its client closes.
            pending.push_back(u);
        } else {
            accept_out(u);
            completed.push_back(u);
        }
        changed.notify_all();
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    // Hands back the client's oldest completed URB, leaving those of other connections to the same
    // node alone.
    void reap(UMockdevIoctlClient *client, UMockdevIoctlData *arg)
    {
        for (size_t k = 0; k < completed.size(); ++k) {
            if (completed[k].client != client) continue;
            Urb u = completed[k];
            GError *error = nullptr;
            // The slot is resolved before the URB leaves the list, so after an EFAULT a later reap
            // can still get it.
            UMockdevIoctlData *slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void *), &error);
            if (!slot) {
                g_clear_error(&error);
                umockdev_ioctl_client_complete(client, -1, EFAULT);
                return;
            }
            completed.erase(completed.begin() + static_cast<std::ptrdiff_t>(k));
            // The client gets back the address it submitted, by which libusb finds its transfer.
            // Our references are dropped after the reply is given, since the reply refers to the
            // URB.
            umockdev_ioctl_data_set_ptr(slot, 0, u.urb);
            umockdev_ioctl_client_complete(client, 0, 0);
            g_object_unref(slot);
            drop(u);
            return;
        }
        // Nothing to hand back; a blocking reap is answered the same way,
        // since the worker thread must not wait.
        umockdev_ioctl_client_complete(client, -1, EAGAIN);
    }

    void discard(UMockdevIoctlClient *client, UMockdevIoctlData *arg)
    {
        gulong address = 0;
        // The argument is the URB's address itself, read as a number and compared with the address
        // each pending URB came from.
        std::memcpy(&address, arg->data, std::min(sizeof address, static_cast<size_t>(arg->data_len)));
        for (size_t k = 0; k < pending.size(); ++k) {
            Urb u = pending[k];
            if (u.client != client || u.urb->client_addr != address) continue;
            usbdevfs_urb *f = fields(u);
            // -ENOENT is the status Linux gives a cancelled URB. The cancel does not free it: it
            // moves to `completed` and the client still has to reap it.
            f->status = -ENOENT;
            f->actual_length = 0;
            pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(k));
            completed.push_back(u);
            umockdev_ioctl_client_complete(client, 0, 0);
            return;
        }
        // A URB that has completed already can no longer be cancelled; the client finds it by
        // reaping.
        umockdev_ioctl_client_complete(client, -1, EINVAL);
    }

    // Claims `number` for `client`; 0 or an errno.
    int claim(UMockdevIoctlClient *client, unsigned number)
    {
        if (description.claim_fails) return EBUSY;
        if (!has_interface(number)) return ENOENT;
        auto holder = claims.find(number);
        // Claiming again what one already holds succeeds without being counted; another connection
        // gets EBUSY.
        if (holder != claims.end()) return holder->second == client ? 0 : EBUSY;
        // As in the kernel, a bound driver has to be detached before interface 0 can be claimed.
        if (number == 0 && driver_bound) return EBUSY;
        claims[number] = client;
        if (number == 0) ++claim_count;
        return 0;
    }

    // Detaches the kernel driver of interface `number`; 0 or an errno.
    int detach(unsigned number)
    {
        // ENODATA means that no driver is bound, which holds for every interface but 0.
        if (number != 0 || !driver_bound) return ENODATA;
        if (description.detach_fails) return EPERM;
        driver_bound = false;
        ++detach_count;
        return 0;
    }

    // Gives a typed pointer into the caller's argument, or null when its memory cannot be reached.
    // The pointer is good as long as *data is; handle() releases that after the reply.
    template <typename T> T *resolve_arg(UMockdevIoctlData *arg, UMockdevIoctlData **data)
    {
        GError *error = nullptr;
        *data = umockdev_ioctl_data_resolve(arg, 0, sizeof(T), &error);
        if (!*data) {
            g_clear_error(&error);
            return nullptr;
        }
        return reinterpret_cast<T *>((*data)->data);
    }

    void handle(UMockdevIoctlClient *client)
    {
        // Closed connections are cleared first, so a claim left by one that is gone does not
        // refuse this request.
        sweep();
        const gulong request = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
        UMockdevIoctlData *data = nullptr;
        long result = 0;
        int error = 0;
        switch (request) {
        // The URB requests answer the client themselves and return; the others leave `error` for
        // the common reply at the end, so that no request is answered twice.
        case USBDEVFS_SUBMITURB: submit(client, arg); return;
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY: reap(client, arg); return;
        case USBDEVFS_DISCARDURB: discard(client, arg); return;
        case USBDEVFS_GET_CAPABILITIES:
            // As a current kernel on an xHCI controller: with scatter-gather
            // libusb submits each transfer as one URB, however long.
            if (auto *caps = resolve_arg<uint32_t>(arg, &data))
                *caps = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                        USBDEVFS_CAP_BULK_SCATTER_GATHER;
            else
                error = EFAULT;
            break;
        case USBDEVFS_GETDRIVER:
            if (auto *query = resolve_arg<usbdevfs_getdriver>(arg, &data)) {
                const char *name = nullptr;
                // A claimed interface reports "usbfs", the name the kernel uses for a claim from
                // user space, ahead of any bound driver.
                if (claims.count(query->interface))
                    name = "usbfs";
                else if (query->interface == 0 && driver_bound)
                    name = description.kernel_driver.c_str();
                if (name) {
                    std::memset(query->driver, 0, sizeof query->driver);
                    // One byte less than the array is copied, so the zero from the memset above
                    // ends a name that is too long.
                    std::strncpy(query->driver, name, sizeof query->driver - 1);
                } else {
                    error = ENODATA;
                }
            } else {
                error = EFAULT;
            }
            break;
        case USBDEVFS_IOCTL:
            if (auto *command = resolve_arg<usbdevfs_ioctl>(arg, &data)) {
                const unsigned number = static_cast<unsigned>(command->ifno);
                if (static_cast<unsigned long>(command->ioctl_code) == USBDEVFS_DISCONNECT) {
                    // A claimed interface belongs to usbfs, not to the kernel driver, so there is
                    // nothing to detach.
                    error = claims.count(number) ? ENODATA : detach(number);
                } else if (static_cast<unsigned long>(command->ioctl_code) == USBDEVFS_CONNECT) {
                    // Counts attempts: a refused attach counts too, so kernel_driver_active() is
                    // what tells whether it worked.
                    ++attach_count;
                    if (number == 0 && !description.kernel_driver.empty() && !claims.count(0))
                        driver_bound = true;
                    else
                        error = EBUSY;
                } else {
                    error = ENOTTY;
                }
            } else {
                error = EFAULT;
            }
            break;
        case USBDEVFS_CLAIMINTERFACE:
            if (auto *number = resolve_arg<unsigned>(arg, &data))
                error = claim(client, *number);
            else
                error = EFAULT;
            break;
        case USBDEVFS_DISCONNECT_CLAIM:
            if (auto *request_data = resolve_arg<usbdevfs_disconnect_claim>(arg, &data)) {
                // When the detach fails, its error is kept and the claim is not tried, so the
                // driver stays bound and the interface free.
                if (request_data->interface == 0 && driver_bound) error = detach(0);
                if (!error) error = claim(client, request_data->interface);
            } else {
                error = EFAULT;
            }
            break;
        case USBDEVFS_RELEASEINTERFACE:
            if (auto *number = resolve_arg<unsigned>(arg, &data)) {
                auto holder = claims.find(*number);
                // Only the holder can release an interface; a second release, or one from another
                // connection, gets EINVAL.
                if (holder != claims.end() && holder->second == client) {
                    claims.erase(holder);
                    if (*number == 0) ++release_count;
                } else {
                    error = EINVAL;
                }
            } else {
                error = EFAULT;
            }
            break;
        default: error = ENOTTY; break;
        }
        if (error) result = -1;
        // The reply comes before the release of `data`, which holds the values written for the
        // client.
        umockdev_ioctl_client_complete(client, result, error);
        if (data) g_object_unref(data);
        changed.notify_all();
    }

    // umockdev does not announce a closed connection, but the client object
    // notices it; a sweep finds such clients and lets go of them as the
    // kernel does on close: their claims and URBs are dropped.
    void sweep()
    {
        for (auto c = clients.begin(); c != clients.end();) {
            if (umockdev_ioctl_client_get_connected(*c)) {
                ++c;
                continue;
            }
            // Claims and URBs are matched by the client's pointer, so they go before the reference
            // to the client does.
            forget(*c);
            g_object_unref(*c);
            c = clients.erase(c);
            changed.notify_all();
        }
    }

    void connected(UMockdevIoctlClient *client)
    {
        sweep();
        // Our own reference keeps the object alive after the connection closes, so that sweep()
        // can still ask it and no new client gets the same address meanwhile.
        clients.push_back(static_cast<UMockdevIoctlClient *>(g_object_ref(client)));
        ++opens_seen;
        changed.notify_all();
    }

    void forget(UMockdevIoctlClient *client)
    {
        for (auto it = claims.begin(); it != claims.end();)
            it = it->second == client ? claims.erase(it) : std::next(it);
        for (auto *list : {&pending, &completed}) {
            for (auto it = list->begin(); it != list->end();) {
                if (it->client == client) {
                    drop(*it);
                    it = list->erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
};

namespace {

using StatePtr = std::shared_ptr<FakeUsbPrinter::State>;

StatePtr &state_of(gpointer user_data) { return *static_cast<StatePtr *>(user_data); }

// Called by umockdev for each ioctl on the node. The lock is held for the whole request, so
// nothing on this path may wait for the test. TRUE tells umockdev that the request is taken care
// of.
gboolean on_handle_ioctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer user_data)
{
    FakeUsbPrinter::State &s = *state_of(user_data);
    std::lock_guard<std::mutex> lock(s.mutex);
    s.handle(client);
    return TRUE;
}

void on_client_connected(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer user_data)
{
    FakeUsbPrinter::State &s = *state_of(user_data);
    std::lock_guard<std::mutex> lock(s.mutex);
    s.connected(client);
}

// Gives up the share of the state that the handler holds; GLib calls it when the handler is
// destroyed.
void free_state_ref(gpointer user_data) { delete static_cast<StatePtr *>(user_data); }

template <typename Predicate>
bool wait_on(const FakeUsbPrinter::State &s, int timeout_ms, Predicate done)
{
    std::unique_lock<std::mutex> lock(s.mutex);
    // `done` runs with the mutex held and must not lock it again. On a time-out the result is its
    // last value, so a change at the last moment still counts.
    return s.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), done);
}

std::atomic<unsigned> g_buses_made{0};

} // namespace

// ---------------------------------------------------------------------------
// FakeUsbPrinter

FakeUsbPrinter::FakeUsbPrinter(std::shared_ptr<State> state) : state_(std::move(state)) {}

FakeUsbPrinter::~FakeUsbPrinter()
{
    UMockdevTestbed *tb = testbed().get();
    // libusb forgets the device on the remove event, before the files go.
    umockdev_testbed_uevent(tb, state_->syspath.c_str(), "remove");
    // The handler is detached from the node before our reference goes, so umockdev delivers no
    // request to it afterwards. It is null when the open was made to fail.
    if (state_->handler) {
        umockdev_testbed_detach_ioctl(tb, state_->devnode.c_str(), nullptr);
        g_object_unref(state_->handler);
    }
    umockdev_testbed_remove_device(tb, state_->syspath.c_str());
}

const UsbDeviceDescription &FakeUsbPrinter::description() const { return state_->description; }

std::string FakeUsbPrinter::devnode() const { return state_->devnode; }

std::vector<Bytes> FakeUsbPrinter::transfers() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->transfers;
}

std::vector<uint8_t> FakeUsbPrinter::transfer_endpoints() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->endpoints;
}

// Joins the transfers into one stream, for checks that do not care where the sender cut it: "ab"
// and "c" give "abc".
Bytes FakeUsbPrinter::received() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    Bytes all;
    for (const Bytes &t : state_->transfers) all.insert(all.end(), t.begin(), t.end());
    return all;
}

// Empties the record in the same locked step as it reads it, so a transfer that arrives meanwhile
// is in this result or in the next, not lost.
std::vector<Bytes> FakeUsbPrinter::take_transfers()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::vector<Bytes> taken;
    taken.swap(state_->transfers);
    state_->endpoints.clear();
    return taken;
}

bool FakeUsbPrinter::wait_for_transfers(size_t count, int timeout_ms) const
{
    // Counts what is recorded now, so after take_transfers() or clear_transfers() the count starts
    // from 0 again.
    return wait_on(*state_, timeout_ms, [&] { return state_->transfers.size() >= count; });
}

void FakeUsbPrinter::clear_transfers()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->transfers.clear();
    state_->endpoints.clear();
}

void FakeUsbPrinter::queue_answer(const Bytes &bytes)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->answers.insert(state_->answers.end(), bytes.begin(), bytes.end());
    // A reader is often waiting already, and its transfer completes here rather than at the next
    // request.
    state_->serve_in_transfers();
}

void FakeUsbPrinter::set_status_answer(const Bytes &answer)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Applies to status requests from now on; answer bytes already queued stay as they are.
    state_->description.status_answer = answer;
}

void FakeUsbPrinter::unplug()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Sets a flag that the next submit turns into ENODEV. No remove event is sent, and transfers
    // already pending stay pending.
    state_->unplugged = true;
}

void FakeUsbPrinter::unplug_after_transfers(size_t count)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Counted from this call, whatever was sent before: 0 makes the very next OUT transfer fail.
    state_->out_budget = count;
}

void FakeUsbPrinter::set_out_stalled(bool stalled)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Affects transfers submitted from now on; ending the stall does not complete those already
    // held.
    state_->out_stalled = stalled;
}

bool FakeUsbPrinter::interface_claimed(unsigned interface) const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    // A client that closed without releasing would still appear to hold its claim until the next
    // request, so it is swept out first.
    state_->sweep();
    return state_->claims.count(interface) != 0;
}

int FakeUsbPrinter::claim_count() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->claim_count;
}

int FakeUsbPrinter::release_count() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->release_count;
}

int FakeUsbPrinter::detach_count() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->detach_count;
}

int FakeUsbPrinter::attach_count() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->attach_count;
}

bool FakeUsbPrinter::kernel_driver_active() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->driver_bound;
}

int FakeUsbPrinter::open_count() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->sweep();
    return static_cast<int>(state_->clients.size());
}

int FakeUsbPrinter::opens_seen() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->opens_seen;
}

bool FakeUsbPrinter::wait_until_closed(int timeout_ms) const
{
    // The close is noticed by polling the connections, not announced.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // open_count() sweeps and takes the mutex for each look, so the caller must not hold it.
        // The look comes before the deadline test, so a time-out of 0 still checks once.
        if (open_count() == 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// ---------------------------------------------------------------------------
// FakeUsbBus

FakeUsbBus::FakeUsbBus(const std::vector<UsbDeviceDescription> &devices)
{
    // Path numbers start at 10, so 90 devices end at 99. Two digits throughout keep the order of
    // names equal to the order of numbers.
    if (devices.size() > 90) fail_setup("at most 90 devices per bus");
    Testbed &bed = testbed();
    // Gives 1 to 250 and then starts over, so the number stays within three digits and buses that
    // exist together differ unless 250 others were made between them.
    bus_number_ = static_cast<int>(1 + g_buses_made++ % 250);
    devices_.resize(devices.size());

    // libusb puts each device it learns of at the head of its list, and its
    // first scan goes in path order: so the last position is plugged first
    // and gets the lowest path.
    for (size_t k = 0; k < devices.size(); ++k) {
        // With three devices, position 2 is added first as path 10 with device number 2, and
        // position 0 last as path 12 with device number 4.
        const size_t position = devices.size() - 1 - k;
        const UsbDeviceDescription &d = devices[position];
        auto state = std::make_shared<FakeUsbPrinter::State>();
        state->description = d;
        state->driver_bound = !d.kernel_driver.empty();

        const int devnum = static_cast<int>(2 + k);
        char syspath[96];
        char node[64];
        std::snprintf(syspath, sizeof syspath, "/devices/fakebus%03d/%d-%02zu", bus_number_, bus_number_, 10 + k);
        std::snprintf(node, sizeof node, "bus/usb/%03d/%03d", bus_number_, devnum);
        state->syspath = std::string("/sys") + syspath;
        state->devnode = std::string("/dev/") + node;

        // P is the sysfs path, N the device node, E a udev property, A a text attribute and H a
        // binary one in hexadecimal. An unconfigured device has an empty bConfigurationValue.
        std::string record = std::string("P: ") + syspath + "\nN: " + node + "\nE: DEVNAME=/dev/" + node +
                             "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: busnum=" + std::to_string(bus_number_) +
                             "\nA: devnum=" + std::to_string(devnum) + "\nA: bConfigurationValue=" +
                             (d.unconfigured ? "" : "1") + "\nH: descriptors=" + record_hex(descriptors_of(d)) + "\n";
        GError *error = nullptr;
        if (!umockdev_testbed_add_from_string(bed.get(), record.c_str(), &error)) {
            std::fprintf(stderr, "fake USB printer: %s\n", error ? error->message : "?");
            fail_setup("cannot add the device to the testbed");
        }

        if (d.open_fails) {
            // A directory where the node should be: open() fails with EISDIR.
            const std::string path = bed.root() + state->devnode;
            // umockdev may have put a file there for the node, and mkdir() would fail while it
            // exists.
            unlink(path.c_str());
            mkdir(path.c_str(), 0755);
        } else {
            state->handler = umockdev_ioctl_base_new();
            // The handler gets a share of the state of its own, so a callback finds it valid as
            // long as the handler lives. `ref` is that same heap object, passed to both signals.
            g_object_set_data_full(G_OBJECT(state->handler), "zekora-fake-usb", new StatePtr(state), free_state_ref);
            gpointer ref = g_object_get_data(G_OBJECT(state->handler), "zekora-fake-usb");
            g_signal_connect(state->handler, "handle-ioctl", G_CALLBACK(on_handle_ioctl), ref);
            g_signal_connect(state->handler, "client-connected", G_CALLBACK(on_client_connected), ref);
            if (!umockdev_testbed_attach_ioctl(bed.get(), state->devnode.c_str(), state->handler, &error)) {
                std::fprintf(stderr, "fake USB printer: %s\n", error ? error->message : "?");
                fail_setup("cannot attach the ioctl handler");
            }
        }
        // Stored under its place in `devices`, not in the order of plugging, so index k is
        // description k.
        devices_[position] = std::make_unique<FakeUsbPrinter>(state);
    }
}

FakeUsbBus::~FakeUsbBus() = default;

std::vector<std::string> FakeUsbBus::environment()
{
    const Testbed &bed = testbed();
    const char *preload = std::getenv("LD_PRELOAD");
    std::string list = preload ? preload : "";
    // Our library goes in front of a list that is there already: "other.so" becomes
    // "libumockdev-preload.so.0:other.so". A list that names it already is passed on unchanged.
    if (!preload_active()) list = list.empty() ? kPreload : std::string(kPreload) + ":" + list;
    return {"LD_PRELOAD=" + list, "UMOCKDEV_DIR=" + bed.root()};
}

// Has to come before the first bus or environment() call, as either makes the testbed and so runs
// its check.
void FakeUsbBus::serve_other_processes() { g_serves_others = true; }

namespace {

// Cuts at the first '=', so "A=b=c" gives "A"; an entry without one is its own name.
std::string name_of(const std::string &entry) { return entry.substr(0, entry.find('=')); }

// This process's environment with `changes` put in (replacing by name) and
// the names in `removed` left out.
std::vector<std::string> merged_environment(const std::vector<std::string> &changes,
                                            const std::vector<std::string> &removed)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string name = name_of(*e);
        bool dropped = false;
        for (const std::string &c : changes) dropped = dropped || name_of(c) == name;
        for (const std::string &r : removed) dropped = dropped || r == name;
        if (!dropped) env.emplace_back(*e);
    }
    // `removed` filters the inherited entries alone, so a name that is in both lists still comes
    // out set, with the value from `changes`.
    env.insert(env.end(), changes.begin(), changes.end());
    return env;
}

} // namespace

std::vector<std::string> FakeUsbBus::child_environment(const std::vector<std::string> &extra_env,
                                                       const std::vector<std::string> &unset_env)
{
    // The testbed's variables come first and the caller's follow. Calling environment() makes the
    // testbed if there is none yet.
    std::vector<std::string> changes = environment();
    changes.insert(changes.end(), extra_env.begin(), extra_env.end());
    return merged_environment(changes, unset_env);
}


} // namespace zktest
