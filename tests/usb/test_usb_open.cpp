// Opening USB printers against fake devices under the real libusb: the scan
// of zk_open_usb with its exact console transcript, zk_open_usb_by_vid_pid,
// zk_open_usb_ex, and a full device table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_usb_printer.h"
#include "quiet_open.h"
#include "stdout_capture.h"
#include "zekora.h"

using zktest::FakeUsbBus;
using zktest::FakeUsbPrinter;
using zktest::StdoutCapture;
using zktest::UsbDeviceDescription;
using zktest::UsbEndpoint;
using zktest::UsbInterface;

namespace {

using Device = UsbDeviceDescription;

Device printer(uint16_t vendor, uint16_t product) { return Device::printer(vendor, product); }

// This helper and the ones below take a description by value and return the changed copy, so they
// can be nested, as in unconfigured(with_class(...)).
Device with_driver(Device d, bool detach_fails = false)
{
    d.kernel_driver = "usblp";
    d.detach_fails = detach_fails;
    return d;
}

// The device can still be opened; the scan then reports LIBUSB_ERROR_BUSY for its interface.
Device claim_failing(Device d)
{
    d.claim_fails = true;
    return d;
}

// The scan reports LIBUSB_ERROR_IO for such a device and goes on.
Device open_failing(Device d)
{
    d.open_fails = true;
    return d;
}

// Reading the configuration descriptor then fails with LIBUSB_ERROR_NOT_FOUND, so the scan has no
// interfaces to judge by.
Device unconfigured(Device d)
{
    d.unconfigured = true;
    return d;
}

// Changes the class in the device descriptor only. The interfaces stay, so a printer given class
// 0xff still has its printer interface.
Device with_class(Device d, uint8_t device_class)
{
    d.device_class = device_class;
    return d;
}

// Replaces the whole interface list instead of adding to it.
Device with_interfaces(Device d, std::vector<UsbInterface> interfaces)
{
    d.interfaces = std::move(interfaces);
    return d;
}

const char kStart[] = "开始搜索USB打印机设备...\n";
// The position 0 is part of the text, so this fits only a hub that is first on the bus. The row
// with a hub in second place spells out its own line.
const char kHubLine[] = "设备 0: VID=0x1d6b, PID=0x0002, Class=0x09\n";
const char kSkipped[] = "  不是打印机设备，跳过\n";
const char kDetaching[] = "  设备被内核驱动占用，尝试分离...\n";

struct Endpoints {
    uint8_t out;
    uint8_t in;
};

// The check is non-fatal because GoogleTest's ASSERT macros cannot be used in a function that
// returns a value. The 0xee start values differ from the endpoints expected in this file.
Endpoints reported_endpoints(int handle)
{
    Endpoints e = {0xee, 0xee};
    EXPECT_EQ(zk_get_usb_endpoints(handle, &e.out, &e.in), ZK_OK);
    return e;
}

// ---------------------------------------------------------------------------
// zk_open_usb

struct ScanCase {
    const char *name;
    std::vector<Device> devices;
    std::string transcript;
    int connected;     // position of the device that must end up connected, or -1
    // Rows that connect put 0 here, and it is not compared for them.
    int result;        // the expected result when none is connected
    // Rows without a connection leave this empty, and it is not read for them.
    Endpoints reported; // endpoints of the connection
};

std::ostream &operator<<(std::ostream &os, const ScanCase &c) { return os << c.name; }

// The rows together describe which devices the scan tries. A 0xff device is tried because of its
// printer interface and skipped without one. A class 0 device is tried even without one, provided
// both ids are non-zero: 0x0000/0x0001 and 0x2a3b/0x0000 are both skipped. The closing message
// counts devices tried, not devices seen: three devices with a hub among them give 2.
const ScanCase kScanCases[] = {
    {"NoDeviceAtAll", {}, std::string(kStart) + "未找到任何USB设备\n", -1, ZK_ERR_OPEN, {}},
    {"OnePrinter",
     {printer(0x1234, 0x5678)},
     std::string(kStart) +
         "找到 1 个USB设备，开始扫描...\n"
         "设备 0: VID=0x1234, PID=0x5678, Class=0x00\n"
         "  接口声明成功！连接到设备 VID=0x1234, PID=0x5678\n",
     0, 0, {0x01, 0x82}},
    {"HubIsReportedAndSkipped",
     {Device::hub(), printer(0x0fe6, 0x811e)},
     std::string(kStart) + "找到 2 个USB设备，开始扫描...\n" + kHubLine + kSkipped +
         "设备 1: VID=0x0fe6, PID=0x811e, Class=0x00\n"
         "  接口声明成功！连接到设备 VID=0x0fe6, PID=0x811e\n",
     1, 0, {0x01, 0x82}},
    {"OnlyAHub",
     {Device::hub()},
     std::string(kStart) + "找到 1 个USB设备，开始扫描...\n" + kHubLine + kSkipped + "未找到任何打印机设备\n", -1,
     ZK_ERR_OPEN, {}},
    {"ClassZeroWithoutPrinterInterfaceIsStillACandidate",
     {Device::vendor_specific(0x2a3b, 0x0001)},
     std::string(kStart) +
         "找到 1 个USB设备，开始扫描...\n"
         "设备 0: VID=0x2a3b, PID=0x0001, Class=0x00\n"
         "  接口声明成功！连接到设备 VID=0x2a3b, PID=0x0001\n",
     0, 0, {0x00, 0x00}},
    {"ClassZeroWithAZeroIdIsSkipped",
     {Device::vendor_specific(0x0000, 0x0001), Device::vendor_specific(0x2a3b, 0x0000)},
     std::string(kStart) +
         "找到 2 个USB设备，开始扫描...\n"
         "设备 0: VID=0x0000, PID=0x0001, Class=0x00\n" +
         kSkipped + "设备 1: VID=0x2a3b, PID=0x0000, Class=0x00\n" + kSkipped + "未找到任何打印机设备\n",
     -1, ZK_ERR_OPEN, {}},
    {"PrinterInterfaceOnAVendorClassDevice",
     {with_class(printer(0x0519, 0x2013), 0xff)},
     std::string(kStart) +
         "找到 1 个USB设备，开始扫描...\n"
         "设备 0: VID=0x0519, PID=0x2013, Class=0xff\n"
         "  接口声明成功！连接到设备 VID=0x0519, PID=0x2013\n",
     0, 0, {0x01, 0x82}},
    {"VendorClassWithoutPrinterInterfaceIsSkipped",
     {with_class(Device::vendor_specific(0x0519, 0x2014), 0xff)},
     std::string(kStart) + "找到 1 个USB设备，开始扫描...\n" + "设备 0: VID=0x0519, PID=0x2014, Class=0xff\n" +
         kSkipped + "未找到任何打印机设备\n",
     -1, ZK_ERR_OPEN, {}},
    {"PrinterClassDevice",
     {with_class(printer(0x04b8, 0x0202), 7)},
     std::string(kStart) +
         "找到 1 个USB设备，开始扫描...\n"
         "设备 0: VID=0x04b8, PID=0x0202, Class=0x07\n"
         "  接口声明成功！连接到设备 VID=0x04b8, PID=0x0202\n",
     0, 0, {0x01, 0x82}},
    {"OutEndpointWithoutIn",
     {Device::printer_out_only(0x1234, 0x5679)},
     std::string(kStart) +
         "找到 1 个USB设备，开始扫描...\n"
         "设备 0: VID=0x1234, PID=0x5679, Class=0x00\n"
         "  接口声明成功！连接到设备 VID=0x1234, PID=0x5679\n",
     0, 0, {0x01, 0x00}},
    {"KernelDriverIsDetached",
     {with_driver(printer(0x1234, 0x5678))},
     std::string(kStart) + "找到 1 个USB设备，开始扫描...\n" + "设备 0: VID=0x1234, PID=0x5678, Class=0x00\n" +
         kDetaching + "  成功分离内核驱动\n" + "  接口声明成功！连接到设备 VID=0x1234, PID=0x5678\n",
     0, 0, {0x01, 0x82}},
    {"FailedDetachStillTriesTheClaim",
     {with_driver(printer(0x1234, 0x5678), true)},
     std::string(kStart) + "找到 1 个USB设备，开始扫描...\n" + "设备 0: VID=0x1234, PID=0x5678, Class=0x00\n" +
         kDetaching + "  分离内核驱动失败: LIBUSB_ERROR_OTHER\n" + "  声明接口失败: LIBUSB_ERROR_BUSY\n" +
         "找到 1 个打印机设备，但都无法成功连接\n",
     -1, ZK_ERR_OPEN, {}},
    {"FailedClaimGoesOnWithTheNextDevice",
     {claim_failing(printer(0x1234, 0x0001)), printer(0x1234, 0x0002)},
     std::string(kStart) +
         "找到 2 个USB设备，开始扫描...\n"
         "设备 0: VID=0x1234, PID=0x0001, Class=0x00\n"
         "  声明接口失败: LIBUSB_ERROR_BUSY\n"
         "设备 1: VID=0x1234, PID=0x0002, Class=0x00\n"
         "  接口声明成功！连接到设备 VID=0x1234, PID=0x0002\n",
     1, 0, {0x01, 0x82}},
    {"FirstOfTwoPrintersWins",
     {printer(0x1234, 0x0001), printer(0x1234, 0x0002)},
     std::string(kStart) +
         "找到 2 个USB设备，开始扫描...\n"
         "设备 0: VID=0x1234, PID=0x0001, Class=0x00\n"
         "  接口声明成功！连接到设备 VID=0x1234, PID=0x0001\n",
     0, 0, {0x01, 0x82}},
    {"DeviceThatCannotBeOpened",
     {open_failing(printer(0x1234, 0x0001)), printer(0x1234, 0x0002)},
     std::string(kStart) +
         "找到 2 个USB设备，开始扫描...\n"
         "设备 0: VID=0x1234, PID=0x0001, Class=0x00\n"
         "  打开设备失败: LIBUSB_ERROR_IO\n"
         "设备 1: VID=0x1234, PID=0x0002, Class=0x00\n"
         "  接口声明成功！连接到设备 VID=0x1234, PID=0x0002\n",
     1, 0, {0x01, 0x82}},
    {"UnreadableConfigurationKeepsTheClassZeroRule",
     {unconfigured(with_class(Device::vendor_specific(0x0519, 0x0003), 0xff)),
      unconfigured(Device::vendor_specific(0x0519, 0x0004))},
     std::string(kStart) + "找到 2 个USB设备，开始扫描...\n" + "设备 0: VID=0x0519, PID=0x0003, Class=0xff\n" +
         "  获取配置描述符失败: LIBUSB_ERROR_NOT_FOUND\n" + kSkipped + "设备 1: VID=0x0519, PID=0x0004, Class=0x00\n" +
         "  获取配置描述符失败: LIBUSB_ERROR_NOT_FOUND\n" + "  接口声明成功！连接到设备 VID=0x0519, PID=0x0004\n",
     1, 0, {0x00, 0x00}},
    {"NothingClaimableCountsTheCandidates",
     {claim_failing(printer(0x1234, 0x0001)), Device::hub(), claim_failing(Device::vendor_specific(0x1234, 0x0003))},
     std::string(kStart) +
         "找到 3 个USB设备，开始扫描...\n"
         "设备 0: VID=0x1234, PID=0x0001, Class=0x00\n"
         "  声明接口失败: LIBUSB_ERROR_BUSY\n"
         "设备 1: VID=0x1d6b, PID=0x0002, Class=0x09\n" +
         kSkipped +
         "设备 2: VID=0x1234, PID=0x0003, Class=0x00\n"
         "  声明接口失败: LIBUSB_ERROR_BUSY\n"
         "找到 2 个打印机设备，但都无法成功连接\n",
     -1, ZK_ERR_OPEN, {}},
};

class UsbScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(UsbScan, TranscriptAndConnection)
{
    const ScanCase &c = GetParam();
    FakeUsbBus bus(c.devices);
    // Capturing stops before the first check, because GoogleTest prints its failures to stdout too
    // and they would be swallowed.
    StdoutCapture capture;
    int h = zk_open_usb();
    EXPECT_EQ(capture.finish(), c.transcript);

    if (c.connected < 0) {
        // The exact error code is compared, so a different failure does not pass for the expected
        // one.
        EXPECT_EQ(h, c.result);
    } else {
        // Fatal, because the checks that follow ask this handle for its endpoints.
        ASSERT_GT(h, 0);
        FakeUsbPrinter &chosen = bus.device(static_cast<size_t>(c.connected));
        EXPECT_TRUE(chosen.interface_claimed(0));
        Endpoints e = reported_endpoints(h);
        EXPECT_EQ(e.out, c.reported.out);
        EXPECT_EQ(e.in, c.reported.in);
        // Devices after the chosen one are neither opened nor reported.
        for (size_t i = static_cast<size_t>(c.connected) + 1; i < bus.size(); ++i)
            EXPECT_EQ(bus.device(i).opens_seen(), 0) << "device " << i;
    }
    // Devices the scan passed over are closed again and keep no claim.
    for (size_t i = 0; i < bus.size(); ++i) {
        // With connected at -1 no position matches, so each device on the bus is checked.
        if (static_cast<int>(i) == c.connected) continue;
        // This must also hold for devices that were never opened, such as those after the chosen
        // one.
        EXPECT_TRUE(bus.device(i).wait_until_closed()) << "device " << i;
        EXPECT_FALSE(bus.device(i).interface_claimed(0)) << "device " << i;
    }
    // After a failed scan h holds an error code, and there is nothing to close.
    if (h > 0) {
        EXPECT_TRUE(zk_close(h));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UsbScan, ::testing::ValuesIn(kScanCases),
                         [](const ::testing::TestParamInfo<ScanCase> &info) { return std::string(info.param.name); });

TEST(UsbScanDetach, DriverStaysDetachedAfterClose)
{
    FakeUsbBus bus({with_driver(printer(0x1234, 0x5678))});
    FakeUsbPrinter &p = bus.device(0);
    int h = zktest::open_usb_quietly();
    ASSERT_GT(h, 0);
    EXPECT_EQ(p.detach_count(), 1);
    EXPECT_FALSE(p.kernel_driver_active());
    EXPECT_TRUE(zk_close(h));
    // Waiting for the close comes first, so that attach_count is read after the connection has
    // ended and not in the middle of it.
    EXPECT_TRUE(p.wait_until_closed());
    EXPECT_EQ(p.attach_count(), 0);
    EXPECT_FALSE(p.kernel_driver_active());
}

// An interface this process already holds through another handle cannot be
// claimed again: the second scan reports it and takes the next printer.
TEST(UsbScanBusy, InterfaceHeldByAnotherHandleIsSkipped)
{
    // Three scans meet two printers. The first takes device 0, the second finds it busy and takes
    // device 1, and the third finds both busy and fails.
    FakeUsbBus bus({printer(0x1234, 0x0001), printer(0x1234, 0x0002)});
    // One capture spans all three scans, so the expected text below is their transcripts joined in
    // order, each starting with the same lines.
    StdoutCapture capture;
    int first = zk_open_usb();
    int second = zk_open_usb();
    int third = zk_open_usb();
    const std::string scan = std::string(kStart) +
                             "找到 2 个USB设备，开始扫描...\n"
                             "设备 0: VID=0x1234, PID=0x0001, Class=0x00\n";
    EXPECT_EQ(capture.finish(),
              scan + "  接口声明成功！连接到设备 VID=0x1234, PID=0x0001\n" + scan +
                  "  声明接口失败: LIBUSB_ERROR_BUSY\n"
                  "设备 1: VID=0x1234, PID=0x0002, Class=0x00\n"
                  "  接口声明成功！连接到设备 VID=0x1234, PID=0x0002\n" +
                  scan +
                  "  声明接口失败: LIBUSB_ERROR_BUSY\n"
                  "设备 1: VID=0x1234, PID=0x0002, Class=0x00\n"
                  "  声明接口失败: LIBUSB_ERROR_BUSY\n"
                  "找到 2 个打印机设备，但都无法成功连接\n");
    EXPECT_GT(first, 0);
    // The failed claim on device 0 during the second scan uses up no handle number.
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(third, ZK_ERR_OPEN);
    EXPECT_TRUE(zk_close(first));
    EXPECT_TRUE(zk_close(second));
}

// Detection walks every alternate setting of class 7, keeps the last bulk
// OUT and the last bulk IN, and ignores interrupt endpoints and interfaces
// of other classes.
TEST(UsbEndpointDetection, LastBulkEndpointsOfPrinterSettingsWin)
{
    // These are the transfer types of the USB standard's endpoint attributes. The direction is in
    // the top bit of the address, so 0x82 is IN and 0x03 is OUT.
    const uint8_t kBulk = 0x02;
    const uint8_t kInterrupt = 0x03;
    // Traced in order: the 0xff setting is ignored with its 0x05 and 0x86. The next one gives OUT
    // 0x01 and IN 0x82 and its interrupt 0x83 is passed over. Interface 1 then replaces OUT with
    // 0x03 but has no bulk IN, so 0x82 stays. The resulting pair comes from two different
    // interfaces.
    Device d = with_interfaces(printer(0x1234, 0x5678),
                               {UsbInterface{0, 0, 0xff, 0, 0, {{0x05, kBulk}, {0x86, kBulk}}},
                                UsbInterface{0, 1, 7, 1, 2, {{0x01, kBulk}, {0x82, kBulk}, {0x83, kInterrupt}}},
                                UsbInterface{1, 0, 7, 1, 2, {{0x03, kBulk}, {0x04, kInterrupt}}}});
    FakeUsbBus bus({d});
    int h = zktest::open_usb_quietly();
    ASSERT_GT(h, 0);
    Endpoints e = reported_endpoints(h);
    EXPECT_EQ(e.out, 0x03);
    EXPECT_EQ(e.in, 0x82);
    EXPECT_TRUE(zk_close(h));
}

// ---------------------------------------------------------------------------
// zk_open_usb_by_vid_pid

struct VidPidCase {
    const char *name;
    Device device;
    // An int, like the argument it is passed as, so that a row can hold a value wider than 16
    // bits.
    int vid;
    int pid;
    std::string transcript;
    bool connects;
    // Compared only when connects is true.
    Endpoints reported;
};

std::ostream &operator<<(std::ostream &os, const VidPidCase &c) { return os << c.name; }

// 0x10000 + 0x1234 is 0x11234: the message prints it whole, while the device is looked up by the
// low 16 bits, 0x1234. A hub connects here although the scan skips it, and its endpoints read 0.
// When no device matches, only the first line is printed. These messages lack the two-space indent
// of the scan's.
const VidPidCase kVidPidCases[] = {
    {"ExactIds", printer(0x1234, 0x5678), 0x1234, 0x5678,
     "尝试打开USB设备 VID=0x1234, PID=0x5678\n接口声明成功，添加到设备列表\n", true, {0x01, 0x82}},
    {"OnlyLow16BitsSelectTheMessageShowsTheArgument", printer(0x1234, 0x5678), 0x10000 + 0x1234, 0x5678,
     "尝试打开USB设备 VID=0x11234, PID=0x5678\n接口声明成功，添加到设备列表\n", true, {0x01, 0x82}},
    {"NoClassRule", Device::hub(), 0x1d6b, 0x0002,
     "尝试打开USB设备 VID=0x1d6b, PID=0x0002\n接口声明成功，添加到设备列表\n", true, {0x00, 0x00}},
    {"NoSuchDevice", printer(0x1234, 0x5678), 0x1234, 0x5679, "尝试打开USB设备 VID=0x1234, PID=0x5679\n", false, {}},
    {"KernelDriverIsDetached", with_driver(printer(0x1234, 0x5678)), 0x1234, 0x5678,
     "尝试打开USB设备 VID=0x1234, PID=0x5678\n设备被内核驱动占用，尝试分离...\n成功分离内核驱动\n"
     "接口声明成功，添加到设备列表\n",
     true, {0x01, 0x82}},
    {"FailedDetachThenFailedClaim", with_driver(printer(0x1234, 0x5678), true), 0x1234, 0x5678,
     "尝试打开USB设备 VID=0x1234, PID=0x5678\n设备被内核驱动占用，尝试分离...\n"
     "分离内核驱动失败: LIBUSB_ERROR_OTHER\n声明接口失败: LIBUSB_ERROR_BUSY\n",
     false, {}},
    {"FailedClaim", claim_failing(printer(0x1234, 0x5678)), 0x1234, 0x5678,
     "尝试打开USB设备 VID=0x1234, PID=0x5678\n声明接口失败: LIBUSB_ERROR_BUSY\n", false, {}},
};

class UsbVidPid : public ::testing::TestWithParam<VidPidCase> {};

TEST_P(UsbVidPid, TranscriptAndConnection)
{
    const VidPidCase &c = GetParam();
    FakeUsbBus bus({c.device});
    FakeUsbPrinter &p = bus.device(0);
    StdoutCapture capture;
    int h = zk_open_usb_by_vid_pid(c.vid, c.pid);
    EXPECT_EQ(capture.finish(), c.transcript);
    if (c.connects) {
        ASSERT_GT(h, 0);
        EXPECT_TRUE(p.interface_claimed(0));
        Endpoints e = reported_endpoints(h);
        EXPECT_EQ(e.out, c.reported.out);
        EXPECT_EQ(e.in, c.reported.in);
        EXPECT_TRUE(zk_close(h));
    } else {
        // A missing device and a failed claim give the same code; only the transcript tells them
        // apart.
        EXPECT_EQ(h, ZK_ERR_OPEN);
        // After a failed claim the device was already open, so the function has to close it again
        // before it returns.
        EXPECT_TRUE(p.wait_until_closed());
        EXPECT_FALSE(p.interface_claimed(0));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UsbVidPid, ::testing::ValuesIn(kVidPidCases),
                         [](const ::testing::TestParamInfo<VidPidCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// zk_open_usb_ex

struct ExCase {
    const char *name;
    std::vector<Device> devices;
    // Counts candidates, not positions on the bus. With a hub first and a printer second, index 0
    // means the printer.
    int index;
    // A position on the bus, unlike index, because the test uses it to pick the device to check.
    int connected; // position of the device that must be connected, or -1
};

std::ostream &operator<<(std::ostream &os, const ExCase &c) { return os << c.name; }

// The failing rows put a good printer behind the bad candidate, so a search that went on past the
// index would connect and break the test. The scan behaves differently: it moves on after a failed
// open or claim, and it detaches a kernel driver.
const ExCase kExCases[] = {
    {"FirstCandidate", {printer(0x1234, 1), printer(0x1234, 2)}, 0, 0},
    {"SecondCandidate", {printer(0x1234, 1), printer(0x1234, 2)}, 1, 1},
    {"HubDoesNotCount", {Device::hub(), printer(0x1234, 2)}, 0, 1},
    // Judged by the device descriptor alone: a vendor-class device with a
    // printer interface is no candidate.
    {"InterfacesAreNotLookedAt", {with_class(printer(0x1234, 1), 0xff), printer(0x1234, 2)}, 0, 1},
    {"NegativeIndex", {printer(0x1234, 1)}, -1, -1},
    {"IndexBeyondTheLastCandidate", {printer(0x1234, 1), Device::hub()}, 1, -1},
    // The candidate at the index is the only one tried.
    {"UnclaimableCandidateEndsTheSearch", {claim_failing(printer(0x1234, 1)), printer(0x1234, 2)}, 0, -1},
    {"UnopenableCandidateEndsTheSearch", {open_failing(printer(0x1234, 1)), printer(0x1234, 2)}, 0, -1},
    // No kernel-driver detach: the bound driver keeps the interface busy.
    {"KernelDriverIsNotDetached", {with_driver(printer(0x1234, 1))}, 0, -1},
};

class UsbEx : public ::testing::TestWithParam<ExCase> {};

TEST_P(UsbEx, SilentChoiceOfTheIndexthCandidate)
{
    const ExCase &c = GetParam();
    FakeUsbBus bus(c.devices);
    StdoutCapture capture;
    int h = zk_open_usb_ex(c.index);
    EXPECT_EQ(capture.finish(), "");
    for (size_t i = 0; i < bus.size(); ++i) {
        FakeUsbPrinter &d = bus.device(i);
        // A connected of -1 equals no position, so in failing rows each device must end up closed
        // and unclaimed.
        if (static_cast<int>(i) == c.connected) {
            EXPECT_TRUE(d.interface_claimed(0));
        } else {
            EXPECT_TRUE(d.wait_until_closed()) << "device " << i;
            EXPECT_FALSE(d.interface_claimed(0)) << "device " << i;
        }
        // Checked on the connected device as well as on the others.
        EXPECT_EQ(d.detach_count(), 0);
    }
    // Leaves here because an error code has no endpoints to report and no connection to close.
    if (c.connected < 0) {
        EXPECT_EQ(h, ZK_ERR_OPEN);
        return;
    }
    ASSERT_GT(h, 0);
    // No endpoint detection: the registration defaults stay.
    Endpoints e = reported_endpoints(h);
    // The connected devices in this table were built with 0x01 and 0x82, so reading 0x02 and 0x81
    // shows that their descriptors were not used.
    EXPECT_EQ(e.out, 0x02);
    EXPECT_EQ(e.in, 0x81);
    EXPECT_TRUE(zk_close(h));
}

INSTANTIATE_TEST_SUITE_P(Cases, UsbEx, ::testing::ValuesIn(kExCases),
                         [](const ::testing::TestParamInfo<ExCase> &info) { return std::string(info.param.name); });

TEST(UsbExOrder, LaterDevicesAreNotOpenedOnceTheIndexIsPassed)
{
    // All three are candidates and index 1 asks for the middle one. Device 0 is counted without
    // being opened, and device 2 is not reached.
    FakeUsbBus bus({printer(0x1234, 1), printer(0x1234, 2), printer(0x1234, 3)});
    int h = zk_open_usb_ex(1);
    ASSERT_GT(h, 0);
    EXPECT_EQ(bus.device(0).opens_seen(), 0);
    EXPECT_TRUE(bus.device(1).interface_claimed(0));
    EXPECT_EQ(bus.device(2).opens_seen(), 0);
    EXPECT_TRUE(zk_close(h));
}

// ---------------------------------------------------------------------------
// A full table

// Ten printers fill the table; an eleventh is claimed, then given back: its
// interface is released and the device closed, and no handle number is used
// up, so the next successful open gets the next number.
TEST(UsbFullTable, ClaimedDeviceIsReleasedAndClosed)
{
    std::vector<Device> devices;
    // Product ids run from 1 to 11 while bus positions start at 0, so the eleventh printer is
    // bus.device(10) and prints as PID 0x000b.
    for (uint16_t i = 1; i <= 11; ++i) devices.push_back(printer(0x1234, i));
    FakeUsbBus bus(devices);

    std::vector<int> handles;
    StdoutCapture opening;
    for (int i = 0; i < 10; ++i) handles.push_back(zk_open_usb_by_vid_pid(0x1234, i + 1));
    opening.finish();
    for (int i = 0; i < 10; ++i) {
        ASSERT_GT(handles[i], 0);
        // Numbers are compared with each other and not with fixed values, since other tests in the
        // same process may have opened handles before.
        if (i > 0) {
            EXPECT_EQ(handles[i], handles[i - 1] + 1);
        }
    }

    FakeUsbPrinter &eleventh = bus.device(10);
    StdoutCapture capture;
    // The first ten interfaces are already held by this process, so the scan passes over them and
    // claims the eleventh. The table has no room left, and the result is ZK_ERR_PARAM instead of
    // the scan's usual ZK_ERR_OPEN.
    const int by_scan = zk_open_usb();
    const std::string scan = capture.finish();
    EXPECT_EQ(by_scan, ZK_ERR_PARAM);
    // The claim worked but the open failed: the scan ends without the
    // success line.
    const std::string last_device = "设备 10: VID=0x1234, PID=0x000b, Class=0x00\n";
    // The sizes are unsigned, so a shorter transcript would make the subtraction below wrap round;
    // this stops the test before that.
    ASSERT_GE(scan.size(), last_device.size());
    // Only the end is compared. The device line being last means that neither a success, a claim
    // failure nor a closing count followed it.
    EXPECT_EQ(scan.substr(scan.size() - last_device.size()), last_device) << scan;
    EXPECT_EQ(eleventh.claim_count(), 1);
    EXPECT_EQ(eleventh.release_count(), 1);
    // Giving back the interface is not enough; the device must be closed too, or each refused open
    // would leave it open.
    EXPECT_TRUE(eleventh.wait_until_closed());

    StdoutCapture by_ids;
    EXPECT_EQ(zk_open_usb_by_vid_pid(0x1234, 11), ZK_ERR_PARAM);
    // The opening line stands alone: no success text, although the claim itself worked.
    EXPECT_EQ(by_ids.finish(), "尝试打开USB设备 VID=0x1234, PID=0x000b\n");
    StdoutCapture silent;
    EXPECT_EQ(zk_open_usb_ex(10), ZK_ERR_PARAM);
    EXPECT_EQ(silent.finish(), "");
    // One claim from the scan and one from each of the two calls above make three. The equal
    // release count shows that each was given back.
    EXPECT_EQ(eleventh.claim_count(), 3);
    EXPECT_EQ(eleventh.release_count(), 3);
    EXPECT_TRUE(eleventh.wait_until_closed());

    // Closing any one handle makes room for the next open.
    EXPECT_TRUE(zk_close(handles[0]));
    StdoutCapture quiet_again;
    int next = zk_open_usb_by_vid_pid(0x1234, 11);
    quiet_again.finish();
    // Three refused opens came in between, yet the number follows directly on the tenth handle.
    // The number of the handle just closed is not used again either.
    EXPECT_EQ(next, handles[9] + 1);
    EXPECT_TRUE(eleventh.interface_claimed(0));

    EXPECT_TRUE(zk_close(next));
    // Starts at 1 because handles[0] is already closed. The table outlives this test, so handles
    // left open would take slots from tests that run later in the process.
    for (int i = 1; i < 10; ++i) EXPECT_TRUE(zk_close(handles[i]));
}

} // namespace
