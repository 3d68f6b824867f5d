#pragma once

#include <cmath>
#include <limits>

namespace marlquent
{

// The integer part of a value, toward zero. Parameters may arrive as NaN or far outside 0..1 from a host or
// a restored state; those saturate (NaN gives 0) instead of being undefined.
inline int truncateToInt(double value) noexcept
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

} // namespace marlquent
