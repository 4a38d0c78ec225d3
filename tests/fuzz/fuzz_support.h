// Helpers shared by the fuzz targets: reading typed values off the fuzzer's
// bytes, and a network printer on 127.0.0.1 that takes and drops whatever
// it is sent, for targets whose path ends in writes to a printer.
#ifndef ZEKORA_FUZZ_SUPPORT_H
#define ZEKORA_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Takes values from the front of the input; past its end every value is 0
// and every string empty.
class Input {
public:
    Input(const uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    int number();
    // A string of up to `limit` bytes: a length byte, then the bytes; NUL
    // bytes end nothing (the caller sees the string up to its first NUL).
    std::string text(std::size_t limit = 255);
    // What is left, as one string.
    std::string rest();
    std::size_t left() const { return pos_ < size_ ? size_ - pos_ : 0; }

private:
    const uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Fails the run (abort, so the fuzzer records the input) when `condition`
// is false; `what` says which invariant broke.
void require(bool condition, const char *what);

// A handle to a network printer that discards what it is sent; opened once
// for the life of the process.
int discarding_printer();

} // namespace fuzz

#endif
