#pragma once

#include "processor/Truncate.h"

#include <cstdint>
#include <vector>

namespace marlquent
{

// The longest lookahead, the top of the Lookahead parameter's range. A restored state may ask for more; the
// ring is sized for this at prepareToPlay, so a state can never make the audio thread allocate.
constexpr float maxLookaheadMs = 20.0f;

inline int maxLookaheadSamples(float sampleRate) noexcept
{
    return truncateToInt(maxLookaheadMs * sampleRate / 1000.0f);
}

// The lookahead: the rows of the block in hand, and one sample delay line per row.
//
// A block's rows (its input channels and the detector rows derived from them) are laid out in the block
// rows, where the gain computation reads them. The rows that leave delayed are then pushed into their delay
// line and read back a lookahead later. The delay counts samples, not blocks, so it stays the latency
// reported to the host whatever lengths the host's blocks have. Everything is sized by prepare(): a block of
// up to the prepared length never touches the heap, and its work is proportional to its length, whatever the
// lookahead.
class LookaheadRing
{
public:
    // Room for numRows rows, blocks of up to maxBlock samples and delays of up to maxDelay samples; every
    // line starts silent. Not for the audio thread, unless the host never prepared for what it sends.
    void prepare(int numRows, int maxBlock, int maxDelay);

    bool fits(int numRows, int numSamples) const noexcept
    {
        return numRows <= rowCount && numSamples <= blockCapacity;
    }
    int maxBlockLength() const noexcept { return blockCapacity; }
    int maxDelay() const noexcept { return lineLength - blockCapacity; }

    // Row `row` of the block in hand with room for numSamples, or nullptr when it lies outside the prepared
    // rows or the block is longer than prepared.
    float* blockRow(int row, int numSamples) noexcept;
    void zeroBlockRow(int row, int numSamples) noexcept;

    // Appends the block's row `row` to that row's delay line, at the position of the block in hand.
    void pushBlockRow(int row, int numSamples) noexcept;
    // numSamples of row `row` as they were `delay` samples before the block in hand, times the gains when
    // given. With a delay shorter than the block, the block's own row must have been pushed first.
    void readDelayed(int row, int delay, int numSamples, const float* gains, float* out) const noexcept;
    // The next block follows this one's numSamples later.
    void advance(int numSamples) noexcept;
    // Silence in every line, as after prepare.
    void clear() noexcept;

    // Samples written, read and cleared so far: the work of the blocks, which must follow their length.
    int64_t samplesMoved() const noexcept { return moved; }

private:
    float* line(int row) noexcept { return lines.data() + static_cast<size_t>(row) * lineSize(); }
    const float* line(int row) const noexcept { return lines.data() + static_cast<size_t>(row) * lineSize(); }
    size_t lineSize() const noexcept { return static_cast<size_t>(lineLength); }
    bool holdsRow(int row) const noexcept { return row >= 0 && row < rowCount; }

    int rowCount = 0;
    int blockCapacity = 0;
    int lineLength = 0; // the longest delay plus the longest block, so a block never overwrites what it reads
    int writePosition = 0;
    std::vector<float> blockRows;
    std::vector<float> lines;
    // Only the audio thread touches the ring, so a plain count is enough.
    mutable int64_t moved = 0;
};

} // namespace marlquent
