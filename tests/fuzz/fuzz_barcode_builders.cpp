// The barcode builders and the digit-pair builder of the mixed barcode, with
// any data, counts and settings. Each either refuses with nothing appended
// or appends exactly its commands; digit pairs are read as the C library's
// atoi reads a two-character string.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "zekora.h"

namespace {

using Bytes = std::vector<uint8_t>;

// `before` must be a length read from this same buffer before the builder ran. It is an offset,
// added to the data pointer as it stands now, so a block that moved while growing does no harm.
Bytes appended(const zk_command_buffer *buffer, int before)
{
    return Bytes(buffer->data + before, buffer->data + buffer->length);
}

void check_code128(fuzz::Input &in, zk_command_buffer *buffer)
{
    const std::string data = in.text(300);
    // The length byte that text() reads stops at 255, so the cast loses nothing, and 254 and 255,
    // the two counts to be refused, can both occur.
    const uint8_t count = static_cast<uint8_t>(data.size() > 255 ? 255 : data.size());
    // The data block holds exactly `count` bytes, so reading past it shows.
    std::vector<uint8_t> block(data.begin(), data.begin() + count);
    const int before = buffer->length;
    const int rc = zk_cmd_print_barcode(buffer, block.empty() ? nullptr : block.data(), count);
    if (count > 253) {
        fuzz::require(rc == ZK_ERR_PARAM && buffer->length == before, "a count above 253 is refused");
        return;
    }
    fuzz::require(rc == ZK_OK, "CODE128 data of up to 253 bytes is queued");
    // The length byte also counts the 0x7B 0x42 that follow it, so 253 data bytes give 255, the
    // most it can hold. Three data bytes give 5 and a command of 9 bytes.
    Bytes expected = {0x1D, 0x6B, 0x49, static_cast<uint8_t>(count + 2), 0x7B, 0x42};
    expected.insert(expected.end(), block.begin(), block.end());
    fuzz::require(appended(buffer, before) == expected, "CODE128 command as specified");
}

void check_barcode_all(fuzz::Input &in, zk_command_buffer *buffer)
{
    const int type = in.number(), height = in.number(), width = in.number(), hri = in.number();
    const std::string data = in.text(300);
    const char *text = data.c_str();
    const std::size_t length = std::strlen(text);
    const int before = buffer->length;
    const int rc = zk_cmd_print_barcode_all(buffer, type, height, width, hri, text);
    // `type` is left out because every value must be accepted, with only its low byte sent: 329
    // goes out as 0x49. `length` stops at the first NUL, so it can be shorter than `data`.
    const bool valid = height >= 1 && height <= 255 && width >= 2 && width <= 6 && hri >= 0 && hri <= 3 &&
                       length <= 253;
    if (!valid) {
        fuzz::require(rc == ZK_ERR_PARAM && buffer->length == before, "refused settings append nothing");
        return;
    }
    fuzz::require(rc == ZK_OK, "valid settings are queued");
    Bytes expected = {0x1D, 0x68, static_cast<uint8_t>(height), 0x1D, 0x77, static_cast<uint8_t>(width),
                      0x1D, 0x48, static_cast<uint8_t>(hri), 0x1D, 0x6B, static_cast<uint8_t>(type & 0xFF),
                      static_cast<uint8_t>(length + 2), 0x7B, 0x42};
    expected.insert(expected.end(), text, text + length);
    fuzz::require(appended(buffer, before) == expected, "barcode settings and command as specified");
}

void check_digit_pairs(fuzz::Input &in, zk_command_buffer *buffer)
{
    const std::string digits = in.text(255);
    const uint8_t count = static_cast<uint8_t>(digits.size());
    std::vector<char> block(digits.begin(), digits.end());
    const int before = buffer->length;
    const int rc = zk_cmd_print_mixed_barcode(buffer, block.empty() ? nullptr : block.data(), count);
    // At most 255 characters make 127 values, so the length byte never passes 129 and no input may
    // be refused, not even an empty one passed as null.
    fuzz::require(rc == ZK_OK, "digit pairs are queued");
    Bytes values;
    // An odd last character forms no pair: "12345" gives 12 and 34, so the length byte is 4. Other
    // characters follow atoi: "4x" gives 4, "x4" gives 0 and "-1" wraps to 255.
    for (std::size_t i = 0; i + 1 < block.size(); i += 2) {
        const char pair[3] = {block[i], block[i + 1], '\0'};
        values.push_back(static_cast<uint8_t>(std::atoi(pair)));
    }
    Bytes expected = {0x12, 0x6E, 0x49, static_cast<uint8_t>(values.size() + 2), 0x7B, 0x43};
    expected.insert(expected.end(), values.begin(), values.end());
    fuzz::require(appended(buffer, before) == expected, "one atoi value per digit pair");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    zk_command_buffer *buffer = zk_create_command_buffer(16);
    fuzz::require(buffer != nullptr, "a command buffer");
    // Each round takes at least its selector byte, so the loop ends. The buffer is kept between
    // rounds, so builders are also checked when appending behind earlier commands.
    while (in.left() > 0) {
        switch (in.byte() % 3) {
        case 0: check_code128(in, buffer); break;
        case 1: check_barcode_all(in, buffer); break;
        default: check_digit_pairs(in, buffer); break;
        }
    }
    zk_destroy_command_buffer(buffer);
    return 0;
}
