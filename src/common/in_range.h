// The inclusive range check that argument validation uses everywhere.
#ifndef ZEKORA_COMMON_IN_RANGE_H
#define ZEKORA_COMMON_IN_RANGE_H

namespace zekora {

inline bool in_range(int value, int low, int high)
{
    return value >= low && value <= high;
}

} // namespace zekora

#endif
