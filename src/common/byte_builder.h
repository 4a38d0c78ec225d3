// Bytes gathered for one command or one text before they are put whole:
// a malloc'd block that grows by doubling. An append that cannot have
// memory marks the builder failed and every later append is dropped, so a
// caller checks once, at the end (ZK_ERR_RESOURCE).
#ifndef ZEKORA_COMMON_BYTE_BUILDER_H
#define ZEKORA_COMMON_BYTE_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace zekora {

class ByteBuilder {
public:
    ByteBuilder() = default;
    ~ByteBuilder() { std::free(data_); }
    ByteBuilder(const ByteBuilder &) = delete;
    ByteBuilder &operator=(const ByteBuilder &) = delete;

    void append(const void *bytes, std::size_t count)
    {
        if (failed_ || count == 0) return;
        if (!reserve(size_ + count)) return;
        std::memcpy(data_ + size_, bytes, count);
        size_ += count;
    }
    void append(std::initializer_list<uint8_t> bytes) { append(bytes.begin(), bytes.size()); }
    void push(uint8_t byte) { append(&byte, 1); }
    template <typename Command>
    void command(const Command &c)
    {
        append(c.data(), static_cast<std::size_t>(c.size()));
    }

    // Room for `total` bytes in all; false (and failed) without memory.
    bool reserve(std::size_t total)
    {
        if (failed_) return false;
        if (total <= capacity_) return true;
        std::size_t grown = capacity_ ? capacity_ : 64;
        while (grown < total) {
            if (grown > (static_cast<std::size_t>(-1) >> 2)) {
                failed_ = true;
                return false;
            }
            grown *= 2;
        }
        void *p = std::realloc(data_, grown);
        if (!p) {
            failed_ = true;
            return false;
        }
        data_ = static_cast<uint8_t *>(p);
        capacity_ = grown;
        return true;
    }

    // Counts `count` bytes written in place after size() (room reserved).
    void grow(std::size_t count) { size_ += count; }

    const uint8_t *data() const { return data_; }
    uint8_t *data() { return data_; }
    std::size_t size() const { return size_; }
    bool failed() const { return failed_; }
    void clear() { size_ = 0; }

private:
    uint8_t *data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool failed_ = false;
};

} // namespace zekora

#endif
