// The three paper-cut commands, shared by the buffered and the direct cut.
#ifndef ZEKORA_ESCPOS_CUT_MODES_H
#define ZEKORA_ESCPOS_CUT_MODES_H

#include <cstdint>

namespace zekora {

constexpr int kCutCommandLength = 2;

// Mode 0: 1B 69; mode 1: 1B 6D; mode 2: 1C 0C. Null for any other mode.
inline const uint8_t *cut_command(int mode)
{
    static constexpr uint8_t kCuts[3][kCutCommandLength] = {
        {0x1B, 0x69}, {0x1B, 0x6D}, {0x1C, 0x0C}};
    return mode >= 0 && mode <= 2 ? kCuts[mode] : nullptr;
}

} // namespace zekora

#endif
