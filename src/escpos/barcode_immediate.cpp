// Direct barcode and QR code printing: set-up commands and the symbol are
// sent as a short series of writes, without a command buffer.
#include <cstdint>
#include <cstring>

#include "common/checked_size.h"
#include "common/command_sink.h"
#include "common/heap_block.h"
#include "common/in_range.h"
#include "escpos/barcode_settings.h"
#include "escpos/escpos_commands.h"
#include "escpos/gbk_text.h"
#include "zekora.h"

using namespace zekora;
using namespace zekora::escpos;

extern "C" {

// Sends one barcode or QR code straight to a connection handle. Both functions check their
// arguments and build the variable-length symbol in a heap block before the first write, so a
// refused argument or a failed allocation leaves the printer untouched. The barcode sends the
// caller's bytes as they are, while the QR code converts its text to GBK first.
ZK_API int zk_print_barcode(int handle, int type, int height, int width, int hri_position, const char *data)
{
    if (!data || !barcode_settings_valid(height, width, hri_position)) return ZK_ERR_PARAM;
    const size_t length = std::strlen(data);
    int symbol_length = 0;
    // The size_t length is tested before it is narrowed to int, and checked_add then catches a sum
    // past INT_MAX. Ten characters after the three header bytes give 13.
    if (length > static_cast<size_t>(INT32_MAX) ||
        !checked_add(static_cast<int>(length), barcode_symbol(0).size(), &symbol_length))
        return ZK_ERR_RESOURCE;

    // GS k type, then the data: no count byte before them, no NUL after.
    HeapBlock<uint8_t> symbol = allocate_block<uint8_t>(static_cast<size_t>(symbol_length));
    if (!symbol) return ZK_ERR_RESOURCE;
    place(place(symbol.get(), barcode_symbol(static_cast<uint8_t>(type))), reinterpret_cast<const uint8_t *>(data),
          length);

    const CommandSink printer = CommandSink::connection(handle);
    // A failure here returns before the symbol goes out, but settings already written stay with
    // the printer.
    const int rc = put_barcode_settings(printer, height, width, hri_position);
    if (rc != ZK_OK) return rc;
    return printer.put(symbol.get(), symbol_length);
}

ZK_API int zk_print_qrcode(int handle, int version, int error_correction, int module_size, const char *data)
{
    if (!data || !in_range(version, 0, 40) || !in_range(module_size, 1, 16)) return ZK_ERR_PARAM;
    GbkText gbk;
    if (convert_utf8_to_gbk(data, gbk) != ZK_OK) return ZK_ERR_RESOURCE;
    const int k = gbk.length;
    // The limit applies to GBK bytes, not characters: a Chinese character usually takes two.
    if (k > kMaxQrStoreData) return ZK_ERR_PARAM;

    const int store_length = qr_store(0).size() + k;
    HeapBlock<uint8_t> store = allocate_block<uint8_t>(static_cast<size_t>(store_length));
    if (!store) return ZK_ERR_RESOURCE;
    place(place(store.get(), qr_store(static_cast<unsigned>(k))), reinterpret_cast<const uint8_t *>(gbk.bytes.get()),
          static_cast<size_t>(k));

    // The data must be stored before the print command, which carries none itself.
    return CommandSink::connection(handle).put_series({
        qr_model_2(),
        qr_module_size(static_cast<uint8_t>(module_size)),
        qr_error_correction(error_correction),
        Piece(store.get(), store_length),
        qr_print(),
    });
}

} // extern "C"
