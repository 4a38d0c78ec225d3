// A program run as a child process talks to the fake USB printer of the
// test: the handlers run here, so the test sees the child's transfers and
// answers its reads, across the process boundary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_tree.h"
#include "fake_usb_printer.h"
#include "running_program.h"

using zktest::Bytes;
using zktest::FakeUsbBus;
using zktest::FakeUsbPrinter;
using zktest::UsbDeviceDescription;

namespace {

std::string client_path() { return zktest::build_file("tests/usb_test_client"); }

// Both one-printer tests start their expected output with this text. The ids are the ones
// UsbDeviceDescription::printer() gives when called without arguments, so changing those defaults
// breaks both.
const char kScanOfOnePrinter[] = "开始搜索USB打印机设备...\n"
                                 "找到 1 个USB设备，开始扫描...\n"
                                 "设备 0: VID=0x1234, PID=0x5678, Class=0x00\n";

TEST(UsbChildProcess, WritesReadsAndCloseReachTheTestsPrinter)
{
    UsbDeviceDescription d = UsbDeviceDescription::printer();
    d.status_answer = {0x12};
    FakeUsbBus bus({d});
    FakeUsbPrinter &p = bus.device(0);

    // The client takes its steps in order: "w:1b76" gives "write 2", "r:8" asks for eight bytes
    // and gets the one-byte answer, and "e" prints the endpoints. The close line needs no step of
    // its own.
    clitest::Result r = clitest::run_program(client_path(), {client_path(), "w:1b76", "r:8", "w:1b40410a", "e"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kScanOfOnePrinter) +
                         "  接口声明成功！连接到设备 VID=0x1234, PID=0x5678\n"
                         "write 2\n"
                         "read 1: 12\n"
                         "write 4\n"
                         "endpoints 01 82\n"
                         "close 1\n");
    // The two writes stay separate transfers even with a read between them.
    EXPECT_EQ(p.transfers(), (std::vector<Bytes>{{0x1b, 0x76}, {0x1b, 0x40, 0x41, 0x0a}}));
    EXPECT_EQ(p.claim_count(), 1);
    EXPECT_EQ(p.release_count(), 1);
    EXPECT_TRUE(p.wait_until_closed());
}

TEST(UsbChildProcess, KernelDriverDetachAndReadTimeOut)
{
    UsbDeviceDescription d = UsbDeviceDescription::printer();
    d.kernel_driver = "usblp";
    FakeUsbBus bus({d});

    // No answer is prepared, so the read ends with -5. The child still closes the connection and
    // exits with 0.
    clitest::Result r = clitest::run_program(client_path(), {client_path(), "r:4"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kScanOfOnePrinter) +
                         "  设备被内核驱动占用，尝试分离...\n"
                         "  成功分离内核驱动\n"
                         "  接口声明成功！连接到设备 VID=0x1234, PID=0x5678\n"
                         "read -5:\n"
                         "close 1\n");
    EXPECT_EQ(bus.device(0).detach_count(), 1);
    EXPECT_FALSE(bus.device(0).kernel_driver_active());
}

// The child sees the test's devices only: with none plugged in there is
// nothing to find.
TEST(UsbChildProcess, EmptyBusMeansNoDevice)
{
    FakeUsbBus bus;
    // No steps are given: the failed open alone produces the -3 and the exit code 1.
    clitest::Result r = clitest::run_program(client_path(), {client_path()});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out, "开始搜索USB打印机设备...\n未找到任何USB设备\nopen -3\n");
}

TEST(UsbChildProcess, EnvironmentNamesThePreloadAndTheTestbed)
{
    std::vector<std::string> env = FakeUsbBus::environment();
    // This is an assertion because the entries are indexed below. rfind with position 0 can match
    // only at the start, which makes it a prefix test.
    ASSERT_EQ(env.size(), 2u);
    EXPECT_EQ(env[0].rfind("LD_PRELOAD=", 0), 0u);
    EXPECT_NE(env[0].find("libumockdev-preload"), std::string::npos);
    EXPECT_EQ(env[1].rfind("UMOCKDEV_DIR=/", 0), 0u);
}

} // namespace
