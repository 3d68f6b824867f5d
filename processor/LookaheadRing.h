#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// One entry of the lookahead ring: the record of one host block, its rows of n samples back to back.
struct ringbuf_data
{
    std::vector<float> rows;

    ringbuf_data() : rows(2048, 0.0f) {}

    // Grows, zero-filled, to hold at least numValues samples; an entry never shrinks, so steady blocks
    // of the same shape never allocate again.
    void growTo(size_t numValues)
    {
        if (rows.size() < numValues)
            rows.resize(numValues, 0.0f);
    }

    // Row `row` of an n-sample layout, or nullptr when it lies wholly outside the entry.
    float* row(int rowIndex, int numSamples) noexcept
    {
        const auto start = static_cast<size_t>(rowIndex) * static_cast<size_t>(numSamples);
        return rowIndex >= 0 && start + static_cast<size_t>(numSamples) <= rows.size() ? rows.data() + start
                                                                                       : nullptr;
    }

    void zeroRow(int rowIndex, int numSamples) noexcept
    {
        if (auto* samples = row(rowIndex, numSamples))
            std::fill(samples, samples + numSamples, 0.0f);
    }

    // How many samples from `offset` on in row `row` the entry really holds (at most `count`); an entry
    // written with a smaller block or fewer rows holds less, and what it lacks reads as silence.
    int heldSamples(int rowIndex, int numSamples, int offset, int count) const noexcept
    {
        if (rowIndex < 0 || count <= 0)
            return 0;
        const auto start =
            static_cast<size_t>(rowIndex) * static_cast<size_t>(numSamples) + static_cast<size_t>(offset);
        if (start >= rows.size())
            return 0;
        return static_cast<int>(std::min(rows.size() - start, static_cast<size_t>(count)));
    }

    const float* rowFrom(int rowIndex, int numSamples, int offset) const noexcept
    {
        return rows.data() + static_cast<size_t>(rowIndex) * static_cast<size_t>(numSamples) +
               static_cast<size_t>(offset);
    }
};

namespace marlquent
{

// The lookahead in whole ring blocks and the samples to skip in the oldest of them.
struct LookaheadSplit
{
    int blocks = 0;
    int pad = 0;
};

// More ring entries than this are never made, whatever a restored state asks for: it covers the full
// lookahead range at 192 kHz even with one-sample blocks.
constexpr int maxLookaheadBlocks = 4096;

// Splits the lookahead for the block length in use, so the delay stays the latency reported to the host
// even when the host's blocks are shorter than the size it prepared for.
inline LookaheadSplit splitLookahead(int lookaheadSamples, int blockLength) noexcept
{
    LookaheadSplit split;
    if (lookaheadSamples <= 0 || blockLength <= 0)
        return split;
    split.blocks = lookaheadSamples / blockLength;
    const int remainder = lookaheadSamples % blockLength;
    if (remainder != 0)
    {
        ++split.blocks;
        split.pad = blockLength - remainder;
    }
    if (split.blocks > maxLookaheadBlocks)
        split = {maxLookaheadBlocks, 0};
    return split;
}

} // namespace marlquent
