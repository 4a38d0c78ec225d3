// Any bytes as a text for a printer model, and as barcode data for a
// symbology: the first byte picks the model, the second the symbology, the
// rest (up to a NUL) is the text. Lossy text always goes in; strict text
// goes in exactly when lossy text needs no replacement, and then as the
// same bytes; a refused text or barcode queues nothing; a barcode queued is
// GS k m n with n the count of what follows.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "zekora.h"

namespace {

struct Buffer {
    zk_command_buffer *b = zk_create_command_buffer(64);
    ~Buffer() { zk_destroy_command_buffer(b); }
    std::string bytes() const { return std::string(reinterpret_cast<const char *>(b->data), static_cast<size_t>(b->length)); }
};

const char *model_name(uint8_t selector)
{
    zk_model_info info{};
    zk_get_model_info(selector % zk_model_count(), &info);
    return info.name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    const char *model = model_name(data[0]);
    const int symbology = data[1] % 11; // ten symbologies and one that is none
    const std::string text(reinterpret_cast<const char *>(data + 2), size - 2);
    const char *utf8 = text.c_str();

    Buffer strict, lossy;
    fuzz::require(zk_cmd_set_model(strict.b, model) == ZK_OK && zk_cmd_set_model(lossy.b, model) == ZK_OK,
                  "a known model is set");
    const int strict_rc = zk_cmd_add_text(strict.b, utf8, ZK_TEXT_STRICT, nullptr);
    int replaced = -1;
    const int lossy_rc = zk_cmd_add_text(lossy.b, utf8, ZK_TEXT_LOSSY, &replaced);
    if (!*utf8) {
        fuzz::require(strict_rc == ZK_ERR_PARAM && lossy_rc == ZK_ERR_PARAM && strict.b->length == 0,
                      "an empty text is refused");
    } else {
        fuzz::require(lossy_rc == ZK_OK && replaced >= 0, "lossy text goes in");
        if (strict_rc == ZK_OK)
            fuzz::require(replaced == 0 && strict.bytes() == lossy.bytes(), "printable text comes out the same");
        else
            fuzz::require(strict_rc == ZK_ERR_PARAM && strict.b->length == 0 && replaced > 0,
                          "a refused text queues nothing and has a replacement");
    }

    Buffer barcode;
    zk_cmd_set_model(barcode.b, model);
    const int rc = zk_cmd_barcode(barcode.b, symbology, utf8);
    if (rc == ZK_OK) {
        const std::string b = barcode.bytes();
        fuzz::require(b.size() >= 5 && b[0] == 0x1D && b[1] == 'k' && static_cast<uint8_t>(b[3]) == b.size() - 4,
                      "a barcode is GS k m n and n bytes");
    } else {
        fuzz::require(rc == ZK_ERR_PARAM && barcode.b->length == 0, "refused barcode data queue nothing");
    }
    return 0;
}
