// 1-bit BMP files and caller rows through the bit-row printers, sent to a
// printer that discards them: any header, offset, size and print width must
// give a result code without reading outside the file's rows or the row
// buffer.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "fuzz_support.h"
#include "zekora.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const int width = static_cast<int16_t>(in.byte() << 8 | in.byte());
    const int data_width = 1 + in.byte() % 64;
    std::vector<uint8_t> file;
    while (in.left() > 0) file.push_back(in.byte());

    const int handle = fuzz::discarding_printer();

    // The file: in memory, reached through a path as callers give one.
    const int fd = memfd_create("bmp", 0);
    fuzz::require(fd >= 0, "a memory file");
    fuzz::require(write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size()), "the file written");
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    const int rc = zk_print_image(handle, path, width);
    close(fd);
    fuzz::require(rc == ZK_OK || rc == ZK_ERR_PARAM || rc == ZK_ERR_RESOURCE, "a result code of the BMP printer");

    // The same bytes as caller rows of data_width dots: exactly as many rows
    // as the bytes hold, in a block of exactly that size.
    const int row_bytes = (data_width + 7) / 8;
    const int rows = static_cast<int>(file.size() / static_cast<std::size_t>(row_bytes));
    if (rows > 0 && rows <= 512) {
        std::vector<uint8_t> block(file.begin(), file.begin() + rows * row_bytes);
        fuzz::require(zk_print_image_data(handle, data_width, rows, block.data()) == ZK_OK, "caller rows are sent");
    }
    return 0;
}
