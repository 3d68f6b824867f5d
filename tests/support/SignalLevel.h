#pragma once

#include <cmath>
#include <cstddef>
#include <utility>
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

// The samples where a gate opens (true) and closes (false), read from its output against a noise input: open
// where the output carries more than half of the input.
inline std::vector<std::pair<size_t, bool>> gateEdges(const std::vector<float>& input,
                                                      const std::vector<float>& output)
{
    std::vector<std::pair<size_t, bool>> edges;
    bool open = false;
    for (size_t k = 0; k < input.size() && k < output.size(); ++k)
    {
        if (std::abs(input[k]) < 0.05f)
            continue;
        const bool openNow = std::abs(output[k]) > 0.5f * std::abs(input[k]);
        if (openNow != open)
            edges.emplace_back(k, openNow);
        open = openNow;
    }
    return edges;
}

} // namespace marlquent::test
