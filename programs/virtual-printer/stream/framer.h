// How long a command is, told by its first bytes: the one rule each row of a
// command table gives, and that the window decoder applies to all of them.
#ifndef ZEKORA_VP_FRAMER_H
#define ZEKORA_VP_FRAMER_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace zkvp {

struct Settings;

struct Length {
    enum class Rule {
        Fixed,    // `head` bytes
        Counted,  // `head` bytes, then data(p) bytes of data
        UpToNul,  // `head` bytes, then data up to and including a 00, at most `limit` before it
        LineEnd,  // up to and including a line end, at most `limit` bytes
        Measured, // measure(p, n, final, the printer's settings) bytes (0: not complete yet)
    };
    Rule rule = Rule::Fixed;
    size_t head = 1;
    size_t limit = 0;
    size_t (*data)(const uint8_t *p) = nullptr;
    size_t (*measure)(const uint8_t *p, size_t n, bool final, const Settings &settings) = nullptr;
    // The name a cut-short command is reported under, where its first
    // bytes say more than the row's name (null: the row's name).
    std::string (*cut_short)(const uint8_t *p, size_t n) = nullptr;
};

constexpr Length fixed(size_t bytes) { return Length{Length::Rule::Fixed, bytes, 0, nullptr, nullptr, nullptr}; }
constexpr Length counted(size_t head, size_t (*data)(const uint8_t *),
                         std::string (*cut_short)(const uint8_t *, size_t) = nullptr)
{
    return Length{Length::Rule::Counted, head, 0, data, nullptr, cut_short};
}
constexpr Length up_to_nul(size_t head, size_t limit)
{
    return Length{Length::Rule::UpToNul, head, limit, nullptr, nullptr, nullptr};
}
constexpr Length line_end(size_t limit) { return Length{Length::Rule::LineEnd, 0, limit, nullptr, nullptr, nullptr}; }
constexpr Length measured(size_t head, size_t (*measure)(const uint8_t *, size_t, bool, const Settings &))
{
    return Length{Length::Rule::Measured, head, 0, nullptr, measure, nullptr};
}

// Counts read from a command's head, for Counted rows.
template <size_t At> size_t u8_at(const uint8_t *p) { return p[At]; }
template <size_t At> size_t u16_at(const uint8_t *p) { return static_cast<size_t>(p[At] | p[At + 1] << 8); }
template <size_t At> size_t u32_at(const uint8_t *p)
{
    return static_cast<size_t>(p[At]) | static_cast<size_t>(p[At + 1]) << 8 | static_cast<size_t>(p[At + 2]) << 16 |
           static_cast<size_t>(p[At + 3]) << 24;
}

} // namespace zkvp

#endif
