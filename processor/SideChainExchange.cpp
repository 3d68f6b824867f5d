#include "processor/SideChainExchange.h"

#include "processor/PluginProcessor.h"

#include <algorithm>
#include <bitset>

namespace
{
// Positions are grouped in chunks of one 64-bit word of written flags.
constexpr int chunkShift = 6;
constexpr int chunkLength = 1 << chunkShift;

// A slot holds at least this many blocks of the longest length prepared for: the block being read one block
// back, the block in hand and what a sender running ahead in the same host cycle has added.
constexpr int blocksHeld = 4;
constexpr int smallestCapacity = blocksHeld * 4096;

// As long as a queue of published blocks used to be: a sender that this many sends find unread shows it.
constexpr int unreadSendsShown = 16;

int capacityFor(int maxBlock)
{
    int capacity = smallestCapacity;
    while (capacity / blocksHeld < maxBlock && capacity < (1 << 28))
        capacity *= 2;
    return capacity;
}

uint64_t flagsOf(int offset, int count) noexcept
{
    const uint64_t span = count >= chunkLength ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
    return span << offset;
}

// Positions live on a circle of 2^64 so that no host position can overflow; a is after b when the way from b
// forward to a is the shorter one.
int64_t distanceAfter(uint64_t a, uint64_t b) noexcept { return static_cast<int64_t>(a - b); }
} // namespace

//======================================================================================================================
extSideChainData::extSideChainData()
{
    samples.assign(static_cast<size_t>(smallestCapacity), 0.0f);
    chunks.assign(static_cast<size_t>(smallestCapacity / chunkLength), chunk_t{});
}

void extSideChainData::prepare(int maxBlock)
{
    const int wanted = capacityFor(maxBlock);
    {
        const std::lock_guard<std::mutex> guard(queueMutex);
        if (capacity() >= wanted)
            return;
    }
    // Made outside the lock, and the old storage freed outside it, so that audio threads wait only for a
    // swap.
    std::vector<float> grownSamples(static_cast<size_t>(wanted), 0.0f);
    std::vector<chunk_t> grownChunks(static_cast<size_t>(wanted / chunkLength), chunk_t{});
    const std::lock_guard<std::mutex> guard(queueMutex);
    if (capacity() >= wanted)
        return;
    samples.swap(grownSamples);
    chunks.swap(grownChunks);
    ++generation;
    frontierTag = 0;
}

void extSideChainData::reset()
{
    const std::lock_guard<std::mutex> guard(queueMutex);
    // Chunks stamped with an older generation no longer count as written.
    ++generation;
    frontierTag = 0;
    longestSentBlock = 0;
    sendsSinceRead = 0;
}

sideChainStatus_t extSideChainData::send(const float* source, int numSamples, int64_t position,
                                         bool stoppedClock, int hostBlock)
{
    numSamples = std::max(numSamples, 0);
    const std::lock_guard<std::mutex> guard(queueMutex);
    const auto tag = tagOf(stoppedClock);
    const auto start = static_cast<uint64_t>(position);
    const auto end = start + static_cast<uint64_t>(numSamples);

    // Only the newest samples of a block longer than the ring can be kept.
    const int skipped = std::max(numSamples - capacity(), 0);
    writeSpan(start + static_cast<uint64_t>(skipped), source + skipped, numSamples - skipped, tag);

    if (frontierTag != tag || distanceAfter(end, frontier) > 0)
    {
        frontier = end;
        frontierTag = tag;
        ++advances;
    }
    longestSentBlock = std::max({longestSentBlock, hostBlock, numSamples});
    sendsSinceRead = std::min(sendsSinceRead + 1, unreadSendsShown);
    return sendsSinceRead >= unreadSendsShown ? sideChainSentQueueFull : sideChainSent;
}

sideChainStatus_t extSideChainData::receive(int64_t blockStart, int numSamples, bool stoppedClock,
                                            int ownBlock, float* destination, sideChainReader_t& reader)
{
    if (numSamples <= 0)
        return sideChainNothingReceived;
    const std::lock_guard<std::mutex> guard(queueMutex);
    sendsSinceRead = 0;
    if (reader.slotSeen != this || reader.generationSeen != generation)
    {
        // Whether the sender moves on can only be told from the next read on.
        reader.senderBehind = 0;
        reader.slotSeen = this;
        reader.generationSeen = generation;
        reader.advancesSeen = advances;
    }
    reader.lag = std::max<int64_t>({reader.lag, longestSentBlock, ownBlock, numSamples});

    const auto tag = tagOf(stoppedClock);
    auto start = static_cast<uint64_t>(blockStart) - static_cast<uint64_t>(reader.lag + reader.senderBehind);
    learnSenderBehind(start, numSamples, tag, reader);

    const int received = readSpan(start, numSamples, tag, destination);
    if (received == 0)
        return sideChainNothingReceived;
    if (received < numSamples)
        return sideChainReceivedBlockTooShort;
    return reader.senderBehind > 0 ? sideChainReceivedSteppedBack : sideChainReceivedExact;
}

//======================================================================================================================
// A sender whose positions trail ours has not yet sent the span we want, though it keeps sending: we read
// as far back as its newest sample. A frontier that has not moved since our last read is a sender that
// stopped; its old samples must not be read again.
void extSideChainData::learnSenderBehind(uint64_t& start, int numSamples, uint64_t tag,
                                         sideChainReader_t& reader) const
{
    const bool senderMovedOn = frontierTag == tag && advances != reader.advancesSeen;
    reader.advancesSeen = advances;
    if (!senderMovedOn)
        return;
    const int64_t shortfall = distanceAfter(start + static_cast<uint64_t>(numSamples), frontier);
    if (shortfall <= 0)
        return;
    // Further back than the ring holds there is nothing left to read.
    if (reader.lag + reader.senderBehind + shortfall + numSamples > capacity() / 2)
        return;
    reader.senderBehind += shortfall;
    start -= static_cast<uint64_t>(shortfall);
}

void extSideChainData::writeSpan(uint64_t position, const float* source, int numSamples, uint64_t tag)
{
    const auto sampleMask = static_cast<uint64_t>(capacity() - 1);
    const auto chunkMask = static_cast<uint64_t>(chunks.size() - 1);
    while (numSamples > 0)
    {
        const uint64_t index = position >> chunkShift;
        const int offset = static_cast<int>(position & (chunkLength - 1));
        const int count = std::min(numSamples, chunkLength - offset);
        auto& chunk = chunks[index & chunkMask];
        if (chunk.tag != tag || chunk.index != index)
            chunk = {index, 0, tag};

        float* target = samples.data() + (position & sampleMask);
        const auto flags = flagsOf(offset, count);
        if ((chunk.written & flags) == 0)
        {
            std::copy(source, source + count, target);
        }
        else
        {
            // A second sender of the same positions adds its samples, so a receiver hears every sender mixed.
            for (int k = 0; k < count; ++k)
            {
                const bool held = ((chunk.written >> (offset + k)) & 1) != 0;
                target[k] = (held ? target[k] : 0.0f) + source[k];
            }
        }
        chunk.written |= flags;
        position += static_cast<uint64_t>(count);
        source += count;
        numSamples -= count;
    }
}

int extSideChainData::readSpan(uint64_t position, int numSamples, uint64_t tag, float* destination) const
{
    const auto sampleMask = static_cast<uint64_t>(capacity() - 1);
    const auto chunkMask = static_cast<uint64_t>(chunks.size() - 1);
    int received = 0;
    while (numSamples > 0)
    {
        const uint64_t index = position >> chunkShift;
        const int offset = static_cast<int>(position & (chunkLength - 1));
        const int count = std::min(numSamples, chunkLength - offset);
        const auto& chunk = chunks[index & chunkMask];
        const auto flags = flagsOf(offset, count);
        const uint64_t held = chunk.tag == tag && chunk.index == index ? chunk.written & flags : 0;
        const float* source = samples.data() + (position & sampleMask);

        if (held == flags)
        {
            if (destination != nullptr)
                std::copy(source, source + count, destination);
            received += count;
        }
        else if (held == 0)
        {
            if (destination != nullptr)
                std::fill(destination, destination + count, 0.0f);
        }
        else
        {
            for (int k = 0; destination != nullptr && k < count; ++k)
                destination[k] = ((held >> (offset + k)) & 1) != 0 ? source[k] : 0.0f;
            received += static_cast<int>(std::bitset<64>(held).count());
        }
        position += static_cast<uint64_t>(count);
        if (destination != nullptr)
            destination += count;
        numSamples -= count;
    }
    return received;
}

//======================================================================================================================
extSideChainData MarlquentAudioProcessor::sExtSideChainData[NUM_SIDE_CHAIN_SLOTS];

int64_t MarlquentAudioProcessor::sideChainTimestamp(int64_t hostPosition, int isPlaying) const noexcept
{
    return isPlaying ? hostPosition : stoppedSampleClock;
}

void MarlquentAudioProcessor::sendSideChainBlock(const float* samples, int numSamples, int64_t timestamp,
                                                 int isPlaying)
{
    const int slot = side_chan_open;
    if (!isSideChainSlotNumber(slot) || samples == nullptr)
        return;
    sideChainStatusOpen = sExtSideChainData[slot].send(
        samples, numSamples, sideChainTimestamp(timestamp, isPlaying), isPlaying == 0, hostBlockLength);
}

int MarlquentAudioProcessor::receiveSideChainInto(float* destination, int64_t timestamp, int isPlaying,
                                                  int slot)
{
    if (!isSideChainSlotNumber(slot))
        return sideChainNothingReceived;
    // With one slot for each detector, each keeps its own place in its slot.
    auto& reader = slot != modesUsed.slotOpen && slot == modesUsed.slotClose ? sideChainCloseReader
                                                                             : sideChainOpenReader;
    return sExtSideChainData[slot].receive(sideChainTimestamp(timestamp, isPlaying), blockSize,
                                           isPlaying == 0, hostBlockLength, destination, reader);
}

int MarlquentAudioProcessor::getReceivingSideChainData(int64_t timestamp, int isPlaying, int slot, int row)
{
    return receiveSideChainInto(ringBuffer.blockRow(row, blockSize), timestamp, isPlaying, slot);
}

void MarlquentAudioProcessor::resetAllSideChainSlots()
{
    for (auto& slot : sExtSideChainData)
        slot.reset();
}

void MarlquentAudioProcessor::prepareSideChainExchange(int maxBlock)
{
    sideChainOpenReader = {};
    sideChainCloseReader = {};
    for (auto& slot : sExtSideChainData)
        slot.prepare(maxBlock);
}
