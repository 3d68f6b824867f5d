#include "processor/SideChainExchange.h"

#include "platform/ProcessWideBlock.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <bitset>
#include <new>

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
    openTimeline();
}

void extSideChainData::reset()
{
    const std::lock_guard<std::mutex> guard(queueMutex);
    openTimeline();
    longestSentBlock = 0;
    sendsSinceRead = 0;
}

// Chunks written on an earlier timeline no longer count as written.
void extSideChainData::openTimeline() noexcept
{
    ++timeline;
    frontierOnTimeline = false;
}

// The first user of the slot to meet a transport event opens a new timeline; every other user meeting the
// same event finds the slot on a timeline it has not used yet and joins it. A user that never used the slot
// joins whatever it finds: inserting an instance is no event for the others.
uint64_t extSideChainData::enterTimeline(bool restarts, sideChainUser_t& user)
{
    if (user.slotSeen != this)
    {
        user.slotSeen = this;
        user.timelineSeen = 0;
    }
    if (restarts && user.timelineSeen == timeline)
        openTimeline();
    user.timelineSeen = timeline;
    return timeline;
}

sideChainStatus_t extSideChainData::send(const float* source, int numSamples, int64_t position,
                                         bool timelineRestarts, int hostBlock, sideChainUser_t& sender)
{
    numSamples = std::max(numSamples, 0);
    const std::lock_guard<std::mutex> guard(queueMutex);
    const auto onTimeline = enterTimeline(timelineRestarts, sender);
    const auto start = static_cast<uint64_t>(position);
    const auto end = start + static_cast<uint64_t>(numSamples);

    // Only the newest samples of a block longer than the ring can be kept.
    const int skipped = std::max(numSamples - capacity(), 0);
    writeSpan(start + static_cast<uint64_t>(skipped), source + skipped, numSamples - skipped, onTimeline);

    if (!frontierOnTimeline || distanceAfter(end, frontier) > 0)
    {
        frontier = end;
        frontierOnTimeline = true;
        ++advances;
    }
    longestSentBlock = std::max({longestSentBlock, hostBlock, numSamples});
    sendsSinceRead = std::min(sendsSinceRead + 1, unreadSendsShown);
    return sendsSinceRead >= unreadSendsShown ? sideChainSentQueueFull : sideChainSent;
}

sideChainStatus_t extSideChainData::receive(int64_t blockStart, int numSamples, bool timelineRestarts,
                                            int ownBlock, float* destination, sideChainReader_t& reader)
{
    if (numSamples <= 0)
        return sideChainNothingReceived;
    const std::lock_guard<std::mutex> guard(queueMutex);
    sendsSinceRead = 0;
    const bool sameSlot = reader.slotSeen == this;
    const auto previousTimeline = reader.timelineSeen;
    const auto onTimeline = enterTimeline(timelineRestarts, reader);
    if (!sameSlot || onTimeline != previousTimeline)
    {
        // A new timeline starts shared; whether the sender's positions lie elsewhere can only be told once
        // it has sent again.
        reader.shift = 0;
        reader.advancesSeen = advances;
    }
    reader.lag = std::max<int64_t>({reader.lag, longestSentBlock, ownBlock, numSamples});

    auto start = static_cast<uint64_t>(blockStart) - static_cast<uint64_t>(reader.lag - reader.shift);
    followSender(start, numSamples, reader);

    const int received = readSpan(start, numSamples, onTimeline, destination);
    if (received == 0)
        return sideChainNothingReceived;
    if (received < numSamples)
        return sideChainReceivedBlockTooShort;
    return reader.shift != 0 ? sideChainReceivedSteppedBack : sideChainReceivedExact;
}

//======================================================================================================================
// On a shared timeline the span one block back has been sent whichever instance the host ran first: the
// sender's newest sample lies at most two blocks past its end, and never before it. A sender whose newest
// sample lies before the span (its positions trail ours) or far past it (they run ahead: a clock started at
// another time, an offset the host gives) is followed to its newest block: the span then starts a block
// before the sender's newest sample, so the receiver's blocks of a cycle read the sender's blocks of the same
// cycle when the sender ran first, those of the cycle before when it ran last, and never samples past them.
// Only a sender that keeps sending is followed: a newest sample that has not moved since our last read is
// a sender that stopped, whose old samples must not be read again.
void extSideChainData::followSender(uint64_t& start, int numSamples, sideChainReader_t& reader) const
{
    const bool senderMovedOn = frontierOnTimeline && advances != reader.advancesSeen;
    reader.advancesSeen = advances;
    if (!senderMovedOn)
        return;
    const int64_t pastFrontier = distanceAfter(start + static_cast<uint64_t>(numSamples), frontier);
    const bool senderTrails = pastFrontier > 0;
    const bool senderRunsAhead = -pastFrontier > 2 * reader.lag;
    if (!senderTrails && !senderRunsAhead)
        return;
    const int64_t pastNewestBlock = distanceAfter(start, frontier - static_cast<uint64_t>(reader.lag));
    reader.shift -= pastNewestBlock;
    start -= static_cast<uint64_t>(pastNewestBlock);
}

void extSideChainData::writeSpan(uint64_t position, const float* source, int numSamples, uint64_t onTimeline)
{
    const auto sampleMask = static_cast<uint64_t>(capacity() - 1);
    const auto chunkMask = static_cast<uint64_t>(chunks.size() - 1);
    while (numSamples > 0)
    {
        const uint64_t index = position >> chunkShift;
        const int offset = static_cast<int>(position & (chunkLength - 1));
        const int count = std::min(numSamples, chunkLength - offset);
        auto& chunk = chunks[index & chunkMask];
        if (chunk.timeline != onTimeline || chunk.index != index)
            chunk = {index, 0, onTimeline};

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

int extSideChainData::readSpan(uint64_t position, int numSamples, uint64_t onTimeline,
                               float* destination) const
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
        const uint64_t held =
            chunk.timeline == onTimeline && chunk.index == index ? chunk.written & flags : 0;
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
namespace
{
struct sideChainSlots_t
{
    extSideChainData slots[NUM_SIDE_CHAIN_SLOTS];
};

// What the slots hold and how their users treat them; raise it with every change of either, so that builds
// that would misread each other's slots keep apart.
constexpr const char* sideChainSlotsKey = "marlquent.side-chain-slots.v1";

sideChainSlots_t* findProcessWideSlots()
{
    void* block =
        marlquent::processWideBlock(sideChainSlotsKey, sizeof(sideChainSlots_t), alignof(sideChainSlots_t),
                                    [](void* memory) { new (memory) sideChainSlots_t(); });
    if (block != nullptr)
        return static_cast<sideChainSlots_t*>(block);
    // Without the meeting place, the instances of this binary still meet each other.
    static sideChainSlots_t ownSlots;
    return &ownSlots;
}
} // namespace

// Found once, on the message thread of the first instance, before any block runs.
extSideChainData* MarlquentAudioProcessor::sideChainSlots()
{
    static sideChainSlots_t* const slots = findProcessWideSlots();
    return slots->slots;
}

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
    sideChainStatusOpen =
        sExtSideChainData[slot].send(samples, numSamples, sideChainTimestamp(timestamp, isPlaying),
                                     timelineRestarted, hostBlockLength, sideChainSender);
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
                                           timelineRestarted, hostBlockLength, destination, reader);
}

int MarlquentAudioProcessor::getReceivingSideChainData(int64_t timestamp, int isPlaying, int slot, int row)
{
    return receiveSideChainInto(ringBuffer.blockRow(row, blockSize), timestamp, isPlaying, slot);
}

void MarlquentAudioProcessor::resetAllSideChainSlots()
{
    for (int slot = 0; slot < NUM_SIDE_CHAIN_SLOTS; ++slot)
        sideChainSlots()[slot].reset();
}

void MarlquentAudioProcessor::prepareSideChainExchange(int maxBlock)
{
    sideChainSender = {};
    sideChainOpenReader = {};
    sideChainCloseReader = {};
    for (int slot = 0; slot < NUM_SIDE_CHAIN_SLOTS; ++slot)
        sExtSideChainData[slot].prepare(maxBlock);
}
