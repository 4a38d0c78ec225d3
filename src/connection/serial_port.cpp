// Serial-port printers: opening in raw 8N1 mode, paced writes, waited reads,
// and putting the port's own settings back at close.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "../common/failure_reason.h"
#include "common/console.h"
#include "descriptor_wait.h"
#include "device_table.h"
#include "transports.h"
#include "zekora.h"

namespace zekora {
namespace {

constexpr int kSerialPieceSize = 256;
constexpr useconds_t kPauseBetweenPiecesUs = 2000;
constexpr useconds_t kPauseAfterZeroWriteUs = 5000;
constexpr useconds_t kPauseAfterWouldBlockUs = 10000;
// A port that accepts nothing for this long is given up on, so that a
// printer stalled by flow control cannot hang the caller for ever.
constexpr long kSerialStallLimitMs = 10000;
constexpr long kSerialReadWaitMs = 2000;

struct BaudEntry {
    int baud;
    speed_t speed;
};

constexpr BaudEntry kBaudTable[] = {
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

speed_t speed_for_baud(int baud)
{
    for (const BaudEntry &entry : kBaudTable)
        if (entry.baud == baud) return entry.speed;
    return B9600;
}

void make_raw_8n1(termios &tio, int baud)
{
    const speed_t speed = speed_for_baud(baud);
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(PARENB | CSTOPB);
    tio.c_cflag &= ~CSIZE;
    tio.c_cflag |= CS8;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_iflag &= ~(INLCR | IGNCR | ICRNL);
    tio.c_lflag &= ~(ICANON | ECHO | ECHOE | ISIG);
    tio.c_oflag &= ~OPOST;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 5;
}

} // namespace

int serial_write(zk_device &slot, const uint8_t *data, int len)
{
    int total = 0;
    long last_progress = monotonic_ms();
    while (total < len) {
        int piece = len - total;
        if (piece > kSerialPieceSize) piece = kSerialPieceSize;
        ssize_t n = write(slot.fd, data + total, static_cast<size_t>(piece));
        if (n > 0) {
            total += static_cast<int>(n);
            last_progress = monotonic_ms();
            if (total < len) usleep(kPauseBetweenPiecesUs);
            continue;
        }
        int err = n == 0 ? 0 : errno;
        if (err != 0 && err != EAGAIN) {
            console_print(MessageLevel::error, "串口写入失败: %s\n", std::strerror(err));
            return ZK_ERR_WRITE;
        }
        if (monotonic_ms() - last_progress >= kSerialStallLimitMs) {
            console_print(MessageLevel::error, "串口写入失败: %s\n", std::strerror(EAGAIN));
            return ZK_ERR_WRITE;
        }
        usleep(err == EAGAIN ? kPauseAfterWouldBlockUs : kPauseAfterZeroWriteUs);
    }
    tcdrain(slot.fd);
    return total;
}

int serial_read(zk_device &slot, uint8_t *buf, int size)
{
    int ready = wait_for_descriptor(slot.fd, POLLIN, kSerialReadWaitMs);
    if (ready < 0) {
        console_print(MessageLevel::error, "串口读取select失败: %s\n", std::strerror(errno));
        return ZK_ERR_READ;
    }
    if (ready == 0) return 0;

    ssize_t n = read(slot.fd, buf, static_cast<size_t>(size));
    if (n >= 0) return static_cast<int>(n);
    if (errno == EAGAIN) return 0;
    console_print(MessageLevel::error, "串口读取失败: %s\n", std::strerror(errno));
    return ZK_ERR_READ;
}

int serial_read_within(zk_device &slot, uint8_t *buf, int size, int timeout_ms)
{
    const int ready = wait_for_descriptor(slot.fd, POLLIN, timeout_ms);
    if (ready < 0) return ZK_ERR_READ;
    if (ready == 0) return 0;
    const ssize_t n = read(slot.fd, buf, static_cast<size_t>(size));
    if (n >= 0) return static_cast<int>(n);
    return errno == EAGAIN ? 0 : ZK_ERR_READ;
}

// Every zk_write() drains the port before it returns, so the printer's side
// has everything written; the close drains once more for safety.
int serial_shutdown(zk_device &slot, long, long, uint64_t *delivered)
{
    // After the drain only the input queue is discarded: output still queued
    // has not been taken by the other side yet (a pseudo-terminal's drain
    // returns at once), and discarding it would lose the end of the job.
    tcdrain(slot.fd);
    tcflush(slot.fd, TCIFLUSH);
    if (slot.orig_termios_valid) {
        tcsetattr(slot.fd, TCSANOW, &slot.orig_termios);
        console_print(MessageLevel::info, "串口 %s 已恢复原始设置\n", slot.device_path);
    }
    close(slot.fd);
    console_print(MessageLevel::info, "串口 %s 已关闭\n", slot.device_path);
    if (delivered) *delivered = slot.bytes_written;
    return ZK_OK;
}

} // namespace zekora

using namespace zekora;

extern "C" ZK_API int zk_open_serial(const char *path, int baud)
{
    if (!path) return ZK_ERR_PARAM;
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        console_print(MessageLevel::error, "无法打开串口设备: %s，错误: %s\n", path, std::strerror(error));
        return fail_because(ZK_ERR_OPEN, "cannot open serial port %.200s: %s", path,
                            error == ENOENT ? "no such device" : errno_words(error, "dialout"));
    }

    termios original;
    if (tcgetattr(fd, &original) != 0) {
        const int error = errno;
        console_print(MessageLevel::error, "无法获取串口原始设置，错误: %s\n", std::strerror(error));
        close(fd);
        return fail_because(ZK_ERR_OPEN, "%.200s is not a serial port (%s)", path, errno_words(error, nullptr));
    }
    termios raw = original;
    make_raw_8n1(raw, baud);
    tcflush(fd, TCIOFLUSH);
    if (tcsetattr(fd, TCSANOW, &raw) != 0) {
        const int error = errno;
        console_print(MessageLevel::error, "无法设置串口参数，错误: %s\n", std::strerror(error));
        close(fd);
        return fail_because(ZK_ERR_OPEN, "cannot set serial port %.200s to %d baud 8N1: %s", path, baud,
                            errno_words(error, nullptr));
    }

    int handle = add_device(ZK_DEVICE_SERIAL, nullptr, fd);
    if (handle < 0) {
        // Table full: leave the port as it was found.
        tcsetattr(fd, TCSANOW, &original);
        close(fd);
        return fail_because(ZK_ERR_PARAM, "all %d connections are open; close one first", kMaxDevices);
    }
    if (zk_device *slot = get_device_info(handle)) {
        slot->orig_termios = original;
        slot->orig_termios_valid = 1;
        slot->baud_rate = baud;
        std::snprintf(slot->device_path, sizeof slot->device_path, "%s", path);
    }
    console_print(MessageLevel::info, "串口设备 %s 已成功打开，波特率: %d\n", path, baud);
    return handle;
}
