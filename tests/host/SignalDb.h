#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace marlquent::test
{

// The RMS level in dB of samples from..to-1 of a rendered signal.
inline float rmsDb(const std::vector<float>& signal, int from, int to)
{
    double sum = 0.0;
    for (int t = from; t < to; ++t)
        sum += double(signal[static_cast<size_t>(t)]) * signal[static_cast<size_t>(t)];
    return static_cast<float>(10.0 * std::log10(sum / (to - from) + 1e-30));
}

} // namespace marlquent::test
