// Opening USB printers: the scan that reports every device and takes the
// first claimable printer, the choice by vendor and product ID, the n-th
// candidate, and the one libusb context of the process.
#include <libusb.h>
#include <pthread.h>

#include <cstdio>

#include "../common/failure_reason.h"
#include "../common/mutex_lock.h"
#include "common/console.h"
#include "device_table.h"
#include "transports.h"
#include "zekora.h"

namespace zekora {
namespace {

constexpr uint8_t kPrinterClass = LIBUSB_CLASS_PRINTER; // 7

// Created by the first USB open that finds it absent; never released.
libusb_context *g_usb_ctx = nullptr;
pthread_mutex_t g_usb_ctx_mutex = PTHREAD_MUTEX_INITIALIZER;

// The context is created under the lock, so two threads opening their first
// printer at once create it once; a failed creation leaves it absent and the
// next open tries again. Readers of g_usb_ctx call this first, which orders
// their read after the creation.
int init_usb()
{
    MutexLock lock(g_usb_ctx_mutex);
    if (g_usb_ctx) return ZK_OK;
    libusb_context *ctx = nullptr;
    if (libusb_init(&ctx) != 0) return fail_because(ZK_ERR_INIT, "the USB library (libusb) cannot start");
    g_usb_ctx = ctx;
    return ZK_OK;
}

// Owns a device list; dropping it releases the list's device references.
class DeviceList {
public:
    DeviceList() { count_ = libusb_get_device_list(g_usb_ctx, &devices_); }
    ~DeviceList()
    {
        if (count_ >= 0) libusb_free_device_list(devices_, 1);
    }
    DeviceList(const DeviceList &) = delete;
    DeviceList &operator=(const DeviceList &) = delete;

    // The number of devices; 0 or less when listing failed or found none.
    ssize_t count() const { return count_; }
    libusb_device *operator[](ssize_t i) const { return devices_[i]; }

private:
    libusb_device **devices_ = nullptr;
    ssize_t count_ = -1;
};

// Stores the bulk endpoints of the printer-class alternate settings in the
// slot: the last bulk IN and the last bulk OUT found win. 0 when an OUT
// endpoint was found, otherwise the slot keeps endpoints_detected 0 and the
// transfers use the default endpoints.
int detect_usb_endpoints(libusb_device *device, zk_device *slot)
{
    if (!device || !slot) return ZK_ERR_PARAM;
    slot->out_endpoint = 0;
    slot->in_endpoint = 0;
    slot->endpoints_detected = 0;

    libusb_config_descriptor *config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != 0) return ZK_ERR_RESOURCE;
    for (uint8_t i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface &interface = config->interface[i];
        for (int a = 0; a < interface.num_altsetting; ++a) {
            const libusb_interface_descriptor &setting = interface.altsetting[a];
            if (setting.bInterfaceClass != kPrinterClass) continue;
            for (uint8_t e = 0; e < setting.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor &endpoint = setting.endpoint[e];
                if ((endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK) continue;
                if (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN)
                    slot->in_endpoint = endpoint.bEndpointAddress;
                else
                    slot->out_endpoint = endpoint.bEndpointAddress;
            }
        }
    }
    libusb_free_config_descriptor(config);

    if (slot->out_endpoint == 0) return ZK_ERR_RESOURCE;
    slot->endpoints_detected = 1;
    return ZK_OK;
}

// Registers a device whose interface 0 is claimed. With the table full,
// nothing would ever refer to the device again: interface 0 is released and
// the device closed before -1 is returned.
int register_usb_device(libusb_device_handle *handle)
{
    int registered = add_device(ZK_DEVICE_USB, handle, -1);
    if (registered < 0) {
        libusb_release_interface(handle, kUsbInterface);
        libusb_close(handle);
        return ZK_ERR_PARAM;
    }
    return registered;
}

// Registers the device, prints the open function's success line and detects
// the endpoints in the new slot. With the table full the line is not printed:
// the open has failed.
template <typename PrintSuccess>
int register_and_detect(libusb_device_handle *handle, libusb_device *device, PrintSuccess print_success)
{
    int registered = register_usb_device(handle);
    if (registered < 0) return registered;
    print_success();
    zk_device *slot = get_device_info(registered);
    if (slot && device) detect_usb_endpoints(device, slot);
    return registered;
}

// The scan's printer test: device class 7, or an alternate setting of class
// 7 in the active configuration.
bool has_printer_class(libusb_device *device, const libusb_device_descriptor &desc)
{
    if (desc.bDeviceClass == kPrinterClass) return true;
    libusb_config_descriptor *config = nullptr;
    int rc = libusb_get_active_config_descriptor(device, &config);
    if (rc != 0) {
        console_print(MessageLevel::error, "  获取配置描述符失败: %s\n", libusb_error_name(rc));
        return false;
    }
    bool found = false;
    for (uint8_t i = 0; i < config->bNumInterfaces && !found; ++i) {
        const libusb_interface &interface = config->interface[i];
        for (int a = 0; a < interface.num_altsetting && !found; ++a)
            found = interface.altsetting[a].bInterfaceClass == kPrinterClass;
    }
    libusb_free_config_descriptor(config);
    return found;
}

// The reason for a USB device that cannot be opened or claimed.
int usb_failure(const libusb_device_descriptor &desc, const char *what, int rc)
{
    const char *why = rc == LIBUSB_ERROR_ACCESS
                          ? "permission denied (install Zekora's udev rule and add the user to group plugdev)"
                      : rc == LIBUSB_ERROR_BUSY ? "its interface is taken (by the usblp driver or another program)"
                                                : libusb_error_name(rc);
    return fail_because(ZK_ERR_OPEN, "cannot %s the USB printer %04x:%04x: %s", what, desc.idVendor, desc.idProduct,
                        why);
}

// Class 0 ("see the interfaces") with both IDs set is worth a try.
bool is_unclassified_device(const libusb_device_descriptor &desc)
{
    return desc.bDeviceClass == 0 && desc.idVendor != 0 && desc.idProduct != 0;
}

// Detaches an active kernel driver from interface 0, then claims it, with
// the open function's messages (the scan indents its lines by two spaces).
// A failed detach does not stop the claim. Gives libusb's claim result.
int detach_and_claim(libusb_device_handle *handle, const char *indent)
{
    if (libusb_kernel_driver_active(handle, kUsbInterface) == 1) {
        console_print(MessageLevel::info, "%s设备被内核驱动占用，尝试分离...\n", indent);
        int rc = libusb_detach_kernel_driver(handle, kUsbInterface);
        if (rc != 0)
            console_print(MessageLevel::error, "%s分离内核驱动失败: %s\n", indent, libusb_error_name(rc));
        else
            console_print(MessageLevel::info, "%s成功分离内核驱动\n", indent);
    }
    int rc = libusb_claim_interface(handle, kUsbInterface);
    if (rc != 0) console_print(MessageLevel::error, "%s声明接口失败: %s\n", indent, libusb_error_name(rc));
    return rc;
}

} // namespace
} // namespace zekora

using namespace zekora;

extern "C" {

ZK_API int zk_open_usb(void)
{
    console_print(MessageLevel::info, "开始搜索USB打印机设备...\n");
    int rc = init_usb();
    if (rc != ZK_OK) {
        console_print(MessageLevel::error, "USB初始化失败\n");
        return rc;
    }

    DeviceList list;
    if (list.count() <= 0) {
        console_print(MessageLevel::error, "未找到任何USB设备\n");
        return fail_because(ZK_ERR_OPEN, "no USB device found");
    }
    int failure = ZK_OK; // the reason of the last candidate that failed
    console_print(MessageLevel::info, "找到 %ld 个USB设备，开始扫描...\n", static_cast<long>(list.count()));

    int candidates = 0;
    for (ssize_t i = 0; i < list.count(); ++i) {
        libusb_device *device = list[i];
        libusb_device_descriptor desc = {};
        libusb_get_device_descriptor(device, &desc);
        console_print(MessageLevel::info, "设备 %ld: VID=0x%04x, PID=0x%04x, Class=0x%02x\n", static_cast<long>(i), desc.idVendor,
                    desc.idProduct, desc.bDeviceClass);

        libusb_device_handle *handle = nullptr;
        rc = libusb_open(device, &handle);
        if (rc != 0) {
            console_print(MessageLevel::error, "  打开设备失败: %s\n", libusb_error_name(rc));
            if (has_printer_class(device, desc) || is_unclassified_device(desc)) failure = usb_failure(desc, "open", rc);
            continue;
        }
        bool printer = has_printer_class(device, desc);
        if (!printer && !is_unclassified_device(desc)) {
            console_print(MessageLevel::info, "  不是打印机设备，跳过\n");
            libusb_close(handle);
            continue;
        }

        ++candidates;
        if (const int claim = detach_and_claim(handle, "  "); claim != 0) {
            failure = usb_failure(desc, "claim", claim);
            libusb_close(handle);
            continue;
        }
        return register_and_detect(handle, device, [&desc] {
            console_print(MessageLevel::info, "  接口声明成功！连接到设备 VID=0x%04x, PID=0x%04x\n", desc.idVendor, desc.idProduct);
        });
    }

    if (candidates == 0)
        console_print(MessageLevel::error, "未找到任何打印机设备\n");
    else
        console_print(MessageLevel::error, "找到 %d 个打印机设备，但都无法成功连接\n", candidates);
    if (failure == ZK_OK)
        fail_because(ZK_ERR_OPEN, "no USB printer among the %ld USB devices", static_cast<long>(list.count()));
    return ZK_ERR_OPEN;
}

ZK_API int zk_open_usb_by_vid_pid(int vid, int pid)
{
    console_print(MessageLevel::info, "尝试打开USB设备 VID=0x%04x, PID=0x%04x\n", static_cast<unsigned>(vid), static_cast<unsigned>(pid));
    int rc = init_usb();
    if (rc != ZK_OK) return rc;

    libusb_device_handle *handle =
        libusb_open_device_with_vid_pid(g_usb_ctx, static_cast<uint16_t>(vid), static_cast<uint16_t>(pid));
    if (!handle) {
        // Missing, or there but not to be opened: the list tells which.
        DeviceList list;
        for (ssize_t i = 0; i < list.count(); ++i) {
            libusb_device_descriptor desc = {};
            libusb_get_device_descriptor(list[i], &desc);
            if (desc.idVendor != (vid & 0xFFFF) || desc.idProduct != (pid & 0xFFFF)) continue;
            libusb_device_handle *probe = nullptr;
            const int rc = libusb_open(list[i], &probe);
            if (probe) libusb_close(probe);
            return usb_failure(desc, "open", rc != 0 ? rc : LIBUSB_ERROR_OTHER);
        }
        return fail_because(ZK_ERR_OPEN, "no USB device %04x:%04x", static_cast<unsigned>(vid) & 0xFFFF,
                            static_cast<unsigned>(pid) & 0xFFFF);
    }
    libusb_device *device = libusb_get_device(handle);

    if (const int claim = detach_and_claim(handle, ""); claim != 0) {
        libusb_device_descriptor desc = {};
        libusb_get_device_descriptor(device, &desc);
        libusb_close(handle);
        return usb_failure(desc, "claim", claim);
    }
    return register_and_detect(handle, device, [] { console_print(MessageLevel::info, "接口声明成功，添加到设备列表\n"); });
}

ZK_API int zk_open_usb_ex(int index)
{
    if (init_usb() != ZK_OK) return ZK_ERR_INIT;

    DeviceList list;
    if (list.count() <= 0) return ZK_ERR_OPEN;

    // Candidates are judged by the device descriptor alone. Only the one at
    // `index` is tried: if it cannot be opened or claimed, no later device is.
    int candidate = 0;
    for (ssize_t i = 0; i < list.count() && candidate <= index; ++i) {
        libusb_device *device = list[i];
        libusb_device_descriptor desc = {};
        libusb_get_device_descriptor(device, &desc);
        if (desc.bDeviceClass != kPrinterClass && !is_unclassified_device(desc)) continue;

        if (candidate++ != index) continue;
        libusb_device_handle *handle = nullptr;
        if (libusb_open(device, &handle) != 0) break;
        if (libusb_claim_interface(handle, kUsbInterface) != 0) {
            libusb_close(handle);
            break;
        }
        // No endpoint detection here: the slot keeps 0x02 and 0x81.
        return register_usb_device(handle);
    }
    return ZK_ERR_OPEN;
}

} // extern "C"
