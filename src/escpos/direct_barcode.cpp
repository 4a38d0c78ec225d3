// Direct barcode and QR code printing: set-up commands and the symbol are
// sent as a short series of writes, without a command buffer.
#include <cstdint>
#include <cstring>

#include "../common/checked_size.h"
#include "../common/heap_block.h"
#include "direct_write.h"
#include "gbk_text.h"
#include "zekora.h"

using namespace zekora;

namespace {

constexpr uint8_t GS = 0x1D;

// The store command's pL pH count the three bytes "1 P 0" and the data, and
// cannot express more than this.
constexpr int kMaxQrStoreData = 0xFFFF - 3;
// The five bytes GS ( k pL pH and the three bytes 1 P 0 that come before the data in the store
// command.
constexpr int kQrStoreHeader = 8;

// A level outside 0 to 3 is not refused like the other QR parameters but falls back to 0x30; level
// 2 gives 0x32.
uint8_t qr_level_byte(int error_correction)
{
    return static_cast<uint8_t>(0x30 + (in_range(error_correction, 0, 3) ? error_correction : 0));
}

} // namespace

extern "C" {

// All checks and the allocation come before the first write, so an error found here sends nothing
// to the printer.
ZK_API int zk_print_barcode(int handle, int type, int height, int width, int hri_position,
                            const char *data)
{
    if (!data || !in_range(height, 1, 255) || !in_range(width, 2, 6) || !in_range(hri_position, 0, 3))
        return ZK_ERR_PARAM;
    const size_t length = std::strlen(data);
    int symbol_length = 0;
    // The length is compared as size_t first, so the cast to int cannot change it; the addition
    // then covers the three prefix bytes, which a length of INT32_MAX - 2 would push past the int
    // range.
    if (length > static_cast<size_t>(INT32_MAX) || !checked_add(static_cast<int>(length), 3, &symbol_length))
        return ZK_ERR_RESOURCE;

    const uint8_t bar_height[] = {GS, 0x68, static_cast<uint8_t>(height)};
    const uint8_t bar_width[] = {GS, 0x77, static_cast<uint8_t>(width)};
    const uint8_t hri[] = {GS, 0x48, static_cast<uint8_t>(hri_position)};
    // Prefix and data share one block so that the whole symbol leaves in a single write.
    HeapBlock<uint8_t> symbol = allocate_block<uint8_t>(static_cast<size_t>(symbol_length));
    if (!symbol) return ZK_ERR_RESOURCE;
    symbol[0] = GS;
    symbol[1] = 0x6B;
    symbol[2] = static_cast<uint8_t>(type);
    std::memcpy(symbol.get() + 3, data, length);

    // The settings go ahead of the symbol because they apply to barcodes printed after them.
    const DirectWrite writes[] = {
        {bar_height, sizeof bar_height},
        {bar_width, sizeof bar_width},
        {hri, sizeof hri},
        {symbol.get(), symbol_length},
    };
    return send_writes(handle, writes);
}

ZK_API int zk_print_qrcode(int handle, int version, int error_correction, int module_size,
                           const char *data)
{
    if (!data || !in_range(version, 0, 40) || !in_range(module_size, 1, 16)) return ZK_ERR_PARAM;
    GbkText gbk;
    if (convert_utf8_to_gbk(data, gbk) != ZK_OK) return ZK_ERR_RESOURCE;
    const int k = gbk.length;
    // The limit applies to the converted length, since the printer counts GBK bytes: a Chinese
    // character of three UTF-8 bytes usually takes two here.
    if (k > kMaxQrStoreData) return ZK_ERR_PARAM;

    const uint8_t model[] = {GS, 0x28, 0x6B, 0x04, 0x00, 0x31, 0x41, 0x32, 0x00};
    const uint8_t size[] = {GS, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, static_cast<uint8_t>(module_size)};
    const uint8_t level[] = {GS, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x45, qr_level_byte(error_correction)};
    const uint8_t print[] = {GS, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30};

    HeapBlock<uint8_t> store = allocate_block<uint8_t>(static_cast<size_t>(k + kQrStoreHeader));
    if (!store) return ZK_ERR_RESOURCE;
    // For k = 300 this is 303, or 0x012F, so pL is 0x2F and pH is 0x01. Empty text still gives a
    // valid count of 3.
    const int counted = k + 3;
    const uint8_t store_header[kQrStoreHeader] = {
        GS, 0x28, 0x6B, static_cast<uint8_t>(counted & 0xFF), static_cast<uint8_t>((counted >> 8) & 0xFF),
        0x31, 0x50, 0x30};
    std::memcpy(store.get(), store_header, kQrStoreHeader);
    if (k > 0) std::memcpy(store.get() + kQrStoreHeader, gbk.bytes.get(), static_cast<size_t>(k));

    // The print command must come last: it prints the symbol from the data stored just before,
    // with the model, size and level already set.
    const DirectWrite writes[] = {
        {model, sizeof model},
        {size, sizeof size},
        {level, sizeof level},
        {store.get(), k + kQrStoreHeader},
        {print, sizeof print},
    };
    return send_writes(handle, writes);
}

} // extern "C"
