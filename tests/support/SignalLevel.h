#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace marlquent::test
{

// How loud the output is against its input over [begin, end), in dB: 0 for a gate wide open, about the
// gate's off level when closed.
inline float gainDb(const std::vector<float>& input, const std::vector<float>& output, size_t begin,
                    size_t end)
{
    double in = 0.0;
    double out = 0.0;
    for (size_t k = begin; k < end; ++k)
    {
        in += static_cast<double>(input[k]) * input[k];
        out += static_cast<double>(output[k]) * output[k];
    }
    return static_cast<float>(10.0 * std::log10((out + 1e-30) / (in + 1e-30)));
}

} // namespace marlquent::test
