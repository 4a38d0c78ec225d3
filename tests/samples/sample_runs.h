// What the sample-program tests share: running a sample program as a user
// does (a child process that sees only the fake USB devices of the test),
// and the USB scan lines the library prints before the program's own. Byte
// strings and picture files come from byte_text.h and picture_fixtures.h.
#ifndef ZEKORA_TESTS_SAMPLE_RUNS_H
#define ZEKORA_TESTS_SAMPLE_RUNS_H

#include <string>
#include <vector>

#include "build_tree.h"
#include "byte_text.h"
#include "fake_usb_printer.h"
#include "running_program.h"
#include "picture_fixtures.h"

namespace samplestest {

using zktest::Bytes;
using zktest::Rgb;
using zktest::ScratchDir;
using zktest::bmp24_bytes;
using zktest::bytes_of;
using zktest::operator+;
using SampleRun = clitest::Result;

// Path of build/sample_<name>.
inline std::string sample_path(const std::string &name) { return zktest::build_file("sample_" + name); }

// Runs sample_<name> with the given arguments; argv[0] is its full path, so
// usage lines show that path. The child sees the test's fake USB devices
// (none when the test has plugged none in).
inline SampleRun run_sample(const std::string &name, const std::vector<std::string> &args = {},
                      int timeout_ms = 20000)
{
    std::vector<std::string> argv{sample_path(name)};
    argv.insert(argv.end(), args.begin(), args.end());
    return clitest::run_program(argv[0], argv, {}, {}, {}, timeout_ms);
}

// ---------------------------------------------------------------------------
// What zk_open_usb prints

// The scan that opens a single printer at position 0 of the bus.
inline std::string scan_opening_printer(const char *vid = "0x1234", const char *pid = "0x5678")
{
    return std::string("开始搜索USB打印机设备...\n"
                       "找到 1 个USB设备，开始扫描...\n"
                       "设备 0: VID=") + vid + ", PID=" + pid + ", Class=0x00\n" +
           "  接口声明成功！连接到设备 VID=" + vid + ", PID=" + pid + "\n";
}

// The scan with an empty bus.
inline const char *scan_without_devices()
{
    return "开始搜索USB打印机设备...\n"
           "未找到任何USB设备\n";
}

// The scan of a bus that holds only a hub.
inline const char *scan_of_hub_only()
{
    return "开始搜索USB打印机设备...\n"
           "找到 1 个USB设备，开始扫描...\n"
           "设备 0: VID=0x1d6b, PID=0x0002, Class=0x09\n"
           "  不是打印机设备，跳过\n"
           "未找到任何打印机设备\n";
}

} // namespace samplestest

#endif
