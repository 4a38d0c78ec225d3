// Size arithmetic that refuses to overflow. Sizes derived from outside input
// (pictures, caller lengths) go through these before anything is allocated.
#ifndef ZEKORA_COMMON_CHECKED_SIZE_H
#define ZEKORA_COMMON_CHECKED_SIZE_H

#include <climits>

namespace zekora {

// *out = a * b when both are >= 0 and the product fits an int.
inline bool checked_mul(int a, int b, int *out)
{
    if (a < 0 || b < 0) return false;
    long long p = static_cast<long long>(a) * b;
    if (p > INT_MAX) return false;
    *out = static_cast<int>(p);
    return true;
}

// *out = a + b when both are >= 0 and the sum fits an int.
inline bool checked_add(int a, int b, int *out)
{
    if (a < 0 || b < 0) return false;
    long long s = static_cast<long long>(a) + b;
    if (s > INT_MAX) return false;
    *out = static_cast<int>(s);
    return true;
}

} // namespace zekora

#endif
