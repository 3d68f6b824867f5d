/*
 * Implements the lookahead ring. prepare() sizes one flat vector of block rows (rowCount ×
 * blockCapacity) and one of delay lines (rowCount × lineLength), and the per-block calls only
 * index into them. Per block the caller fills rows through blockRow(), pushes the delayed rows
 * into their lines at writePosition, reads them back with readDelayed(), then calls advance() so
 * the next block lands after this one. Pushes, reads and clears add to the moved count.
 */
#include "processor/LookaheadRing.h"

#include <algorithm>

namespace marlquent
{

void LookaheadRing::prepare(int numRows, int maxBlock, int maxDelay)
{
    rowCount = std::max(numRows, 0);
    blockCapacity = std::max(maxBlock, 1);
    // With a 512-sample block and a 960-sample delay a line holds 1472 samples, so reading 512
    // samples 960 back never reaches the samples this push overwrote.
    lineLength = blockCapacity + std::max(maxDelay, 0);
    writePosition = 0;
    blockRows.assign(static_cast<size_t>(rowCount) * static_cast<size_t>(blockCapacity), 0.0f);
    lines.assign(static_cast<size_t>(rowCount) * lineSize(), 0.0f);
}

float* LookaheadRing::blockRow(int row, int numSamples) noexcept
{
    if (!holdsRow(row) || numSamples > blockCapacity)
        return nullptr;
    return blockRows.data() + static_cast<size_t>(row) * static_cast<size_t>(blockCapacity);
}

void LookaheadRing::zeroBlockRow(int row, int numSamples) noexcept
{
    if (auto* samples = blockRow(row, numSamples))
        std::fill(samples, samples + numSamples, 0.0f);
}

void LookaheadRing::pushBlockRow(int row, int numSamples) noexcept
{
    const float* samples = blockRow(row, numSamples);
    if (samples == nullptr || numSamples <= 0)
        return;
    float* destination = line(row);
    // The push splits at the line's end: with lineLength 1000, writePosition 900 and 256 samples,
    // 100 go to the tail and 156 wrap to the start.
    const int beforeWrap = std::min(numSamples, lineLength - writePosition);
    std::copy(samples, samples + beforeWrap, destination + writePosition);
    std::copy(samples + beforeWrap, samples + numSamples, destination);
    moved += numSamples;
}

namespace
{
void copyScaled(const float* in, const float* gains, int count, float* out) noexcept
{
    if (gains == nullptr)
        std::copy(in, in + count, out);
    else
#pragma GCC unroll 2
        for (int i = 0; i < count; ++i)
            out[i] = in[i] * gains[i];
}
} // namespace

void LookaheadRing::readDelayed(int row, int delay, int numSamples, const float* gains,
                                float* out) const noexcept
{
    if (numSamples <= 0)
        return;
    // Counted before the checks, so a rejected read still adds the zeros it writes.
    moved += numSamples;
    if (!holdsRow(row) || numSamples > blockCapacity)
    {
        std::fill(out, out + numSamples, 0.0f);
        return;
    }
    // A delay beyond the line would read what this block has just overwritten.
    delay = std::clamp(delay, 0, maxDelay());
    // One wrap is enough because delay is at most lineLength minus blockCapacity.
    int start = writePosition - delay;
    if (start < 0)
        start += lineLength;

    const float* source = line(row);
    const int beforeWrap = std::min(numSamples, lineLength - start);
    copyScaled(source + start, gains, beforeWrap, out);
    // The part past the line's end comes from its start, with gains advanced by the same count so
    // each sample keeps its own gain.
    copyScaled(source, gains != nullptr ? gains + beforeWrap : nullptr, numSamples - beforeWrap,
               out + beforeWrap);
}

void LookaheadRing::advance(int numSamples) noexcept
{
    // An unprepared ring has lineLength 0 and is left alone rather than taking a modulo by zero.
    if (lineLength > 0)
        writePosition = (writePosition + std::max(numSamples, 0)) % lineLength;
}

void LookaheadRing::clear() noexcept
{
    std::fill(lines.begin(), lines.end(), 0.0f);
    moved += static_cast<int64_t>(lines.size());
    writePosition = 0;
}

} // namespace marlquent
