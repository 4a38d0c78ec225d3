// The process-wide libusb context: a failed creation is tried again by the
// next open, and two threads opening their first printer at the same time
// create it once. This binary owns its process: the context must not exist
// before the test starts.
//
// libusb_init is wrapped here (the library leaves libusb's functions to the
// program, so the program's definition is the one it calls): the wrapper
// counts the calls, can fail them, and can take its time so that racing
// openers overlap inside it.
#include <dlfcn.h>
#include <libusb.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "fake_usb_printer.h"
#include "stdout_capture.h"
#include "zekora.h"

namespace {

std::atomic<int> g_init_calls{0};
std::atomic<bool> g_init_fails{false};
std::atomic<int> g_init_delay_ms{0};

} // namespace

extern "C" int libusb_init(libusb_context **ctx)
{
    using Init = int (*)(libusb_context **);
    static const Init real = reinterpret_cast<Init>(dlsym(RTLD_NEXT, "libusb_init"));
    ++g_init_calls;
    if (g_init_delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(g_init_delay_ms.load()));
    if (g_init_fails) return LIBUSB_ERROR_OTHER;
    return real(ctx);
}

// umockdev's preload forwards the usbfs ioctls of a process to the fake
// printer, and one of several issued by threads at the same moment has been
// seen to fail before it reached the printer (about one run in forty). The
// opens race in libusb_init, which is what this test is about; the opens and
// ioctls that follow are issued one at a time here.
namespace {
std::recursive_mutex g_ioctl_mutex;
}

extern "C" int libusb_open(libusb_device *device, libusb_device_handle **handle)
{
    using Call = int (*)(libusb_device *, libusb_device_handle **);
    static const Call real = reinterpret_cast<Call>(dlsym(RTLD_NEXT, "libusb_open"));
    std::lock_guard<std::recursive_mutex> lock(g_ioctl_mutex);
    return real(device, handle);
}

extern "C" int libusb_kernel_driver_active(libusb_device_handle *handle, int interface_number)
{
    using Call = int (*)(libusb_device_handle *, int);
    static const Call real = reinterpret_cast<Call>(dlsym(RTLD_NEXT, "libusb_kernel_driver_active"));
    std::lock_guard<std::recursive_mutex> lock(g_ioctl_mutex);
    return real(handle, interface_number);
}

extern "C" int libusb_claim_interface(libusb_device_handle *handle, int interface_number)
{
    using Call = int (*)(libusb_device_handle *, int);
    static const Call real = reinterpret_cast<Call>(dlsym(RTLD_NEXT, "libusb_claim_interface"));
    std::lock_guard<std::recursive_mutex> lock(g_ioctl_mutex);
    return real(handle, interface_number);
}

namespace {

using zktest::FakeUsbBus;
using zktest::StdoutCapture;
using zktest::UsbDeviceDescription;

TEST(UsbContext, FailedCreationIsRetriedAndRacingOpenersCreateItOnce)
{
    const int kThreads = 4;
    std::vector<UsbDeviceDescription> printers;
    for (int i = 1; i <= kThreads; ++i) printers.push_back(UsbDeviceDescription::printer(0x1234, static_cast<uint16_t>(i)));
    FakeUsbBus bus(printers);

    // Creation fails: every open reports it and the next one tries again.
    g_init_fails = true;
    {
        StdoutCapture capture;
        EXPECT_EQ(zk_open_usb(), ZK_ERR_INIT);
        EXPECT_EQ(zk_open_usb_by_vid_pid(0x1234, 1), ZK_ERR_INIT);
        EXPECT_EQ(zk_open_usb_ex(0), ZK_ERR_INIT);
        EXPECT_EQ(capture.finish(), "开始搜索USB打印机设备...\n"
                                    "USB初始化失败\n"
                                    "尝试打开USB设备 VID=0x1234, PID=0x0001\n");
    }
    EXPECT_EQ(g_init_calls, 3);

    // Creation works now, slowly: threads released together all get their
    // printer, and the context is created by one of them only.
    g_init_fails = false;
    g_init_delay_ms = 100;
    std::mutex mutex;
    std::condition_variable go;
    bool started = false;
    std::vector<int> handles(kThreads, 0);
    std::vector<std::thread> threads;
    {
        StdoutCapture quiet;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    go.wait(lock, [&] { return started; });
                }
                handles[i] = zk_open_usb_by_vid_pid(0x1234, i + 1);
            });
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            started = true;
        }
        go.notify_all();
        for (std::thread &t : threads) t.join();
    }
    EXPECT_EQ(g_init_calls, 4);
    std::set<int> distinct;
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_GT(handles[i], 0) << "thread " << i;
        EXPECT_TRUE(bus.device(static_cast<size_t>(i)).interface_claimed(0)) << "thread " << i;
        distinct.insert(handles[i]);
    }
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads));

    // Later opens use the context as it is.
    g_init_delay_ms = 0;
    for (int h : handles) EXPECT_TRUE(zk_close(h));
    int again = zk_open_usb_ex(0);
    EXPECT_GT(again, 0);
    EXPECT_EQ(g_init_calls, 4);
    EXPECT_TRUE(zk_close(again));
}

} // namespace
