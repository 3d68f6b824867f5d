#include "processor/SideChainExchange.h"

#include "platform/Diagnostics.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <limits>

namespace
{

// Steps back when a receiver looks for an older block: pass 1 plus this many whole blocks.
constexpr int maxStepsBack = 64;

// Whole-range distance between two timestamps; host positions are outside input, so no subtraction may
// overflow.
uint64_t distanceBetween(int64_t a, int64_t b) noexcept
{
    return a > b ? static_cast<uint64_t>(a) - static_cast<uint64_t>(b)
                 : static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
}

int64_t oneBlockBefore(int64_t timestamp, int blockSize) noexcept
{
    if (timestamp < std::numeric_limits<int64_t>::min() + blockSize)
        return std::numeric_limits<int64_t>::min();
    return timestamp - blockSize;
}

void writeBlock(timestampedBuffer& entry, const float* samples, int numSamples, int64_t timestamp)
{
    if (entry.data.size() < static_cast<size_t>(numSamples))
        entry.data.resize(static_cast<size_t>(numSamples));
    std::copy_n(samples, numSamples, entry.data.begin());
    entry.timestamp = timestamp;
    entry.length = numSamples;
    entry.useCount = 1;
}

// A second sender of the same instant adds its block, so a receiver hears all senders of the slot mixed.
void addBlock(timestampedBuffer& entry, const float* samples, int numSamples)
{
    if (entry.length < numSamples)
    {
        if (entry.data.size() < static_cast<size_t>(numSamples))
            entry.data.resize(static_cast<size_t>(numSamples));
        std::fill(entry.data.begin() + entry.length, entry.data.begin() + numSamples, 0.0f);
        entry.length = numSamples;
    }
    for (int k = 0; k < numSamples; ++k)
        entry.data[static_cast<size_t>(k)] += samples[k];
    entry.useCount += 1;
}

} // namespace

//======================================================================================================================
void extSideChainData::reset()
{
    const std::lock_guard<std::mutex> guard(queueMutex);
    queue.clear();
}

sideChainStatus_t extSideChainData::send(const float* samples, int numSamples, int64_t timestamp)
{
    numSamples = std::max(numSamples, 0);
    const std::lock_guard<std::mutex> guard(queueMutex);

    if (auto* sameInstant = firstEntryStamped(timestamp))
    {
        // A freed entry holds a block that was already consumed; mixing a new block into it would hand a
        // receiver two different moments at once.
        if (sameInstant->useCount > 0)
            addBlock(*sameInstant, samples, numSamples);
        else
            writeBlock(*sameInstant, samples, numSamples, timestamp);
    }
    else if (auto* freeEntry = firstFreeEntry())
    {
        writeBlock(*freeEntry, samples, numSamples, timestamp);
    }
    else
    {
        appendEntry(samples, numSamples, timestamp);
    }
    return isFull() ? sideChainSentQueueFull : sideChainSent;
}

sideChainStatus_t extSideChainData::receive(int64_t ownTimestamp, int blockSize, float* destination)
{
    const std::lock_guard<std::mutex> guard(queueMutex);
    if (queue.empty() || blockSize <= 0)
        return sideChainNothingReceived;

    auto match = findBlockBefore(ownTimestamp, blockSize);
    if (match.entry == nullptr)
        return sideChainNothingReceived;

    if (match.entry->length < blockSize)
    {
        marlquent::logNotice("Marlquent ext sidechain Receive queue buf size (%d) < blocksize (%d) !!! \n",
                             match.entry->length, blockSize);
        match.status = sideChainReceivedBlockTooShort;
    }
    else if (destination != nullptr)
    {
        std::copy_n(match.entry->data.begin(), blockSize, destination);
    }
    freeOldestEntry();
    return match.status;
}

//======================================================================================================================
extSideChainData::Match extSideChainData::findBlockBefore(int64_t ownTimestamp, int blockSize)
{
    auto target = oneBlockBefore(ownTimestamp, blockSize);
    if (auto* near = firstEntryNear(target, blockSize))
        return {near, near->timestamp == target ? sideChainReceivedExact : sideChainReceivedWithinHalfBlock};

    // A sender with a longer block, or one that has fallen behind, published the wanted instant inside an
    // older block; whole-block steps find it on the receiver's own grid.
    for (int step = 0; step < maxStepsBack; ++step)
    {
        target = oneBlockBefore(target, blockSize);
        if (auto* older = firstEntryNear(target, blockSize))
            return {older, sideChainReceivedSteppedBack};
    }

    // A full queue that matches nothing means the clocks have drifted apart; the nearest block is the best
    // guess.
    if (isFull())
        return {entryNearestTo(ownTimestamp), sideChainReceivedNearestOfFullQueue};
    return {};
}

timestampedBuffer* extSideChainData::firstEntryNear(int64_t target, int blockSize)
{
    const auto halfBlock = static_cast<uint64_t>(blockSize / 2);
    for (auto& entry : queue)
        if (entry.timestamp == target || distanceBetween(entry.timestamp, target) < halfBlock)
            return &entry;
    return nullptr;
}

timestampedBuffer* extSideChainData::entryNearestTo(int64_t timestamp)
{
    timestampedBuffer* nearest = nullptr;
    for (auto& entry : queue)
        if (nearest == nullptr ||
            distanceBetween(entry.timestamp, timestamp) < distanceBetween(nearest->timestamp, timestamp))
            nearest = &entry;
    return nearest;
}

timestampedBuffer* extSideChainData::firstEntryStamped(int64_t timestamp)
{
    for (auto& entry : queue)
        if (entry.timestamp == timestamp)
            return &entry;
    return nullptr;
}

timestampedBuffer* extSideChainData::firstFreeEntry()
{
    for (auto& entry : queue)
        if (entry.useCount == 0)
            return &entry;
    return nullptr;
}

void extSideChainData::appendEntry(const float* samples, int numSamples, int64_t timestamp)
{
    if (isFull())
    {
        // The oldest block makes way: its entry moves to the back and takes the new block, so a sender that
        // nobody reads from keeps publishing without allocating.
        std::rotate(queue.begin(), queue.begin() + 1, queue.end());
    }
    else
    {
        queue.emplace_back();
    }
    writeBlock(queue.back(), samples, numSamples, timestamp);
}

// With one sender and one receiver on matching clocks the queue settles at three entries used in turn.
void extSideChainData::freeOldestEntry()
{
    if (queue.size() < 3)
        return;
    auto oldest = queue.begin();
    for (auto entry = queue.begin(); entry != queue.end(); ++entry)
        if (entry->timestamp < oldest->timestamp)
            oldest = entry;
    oldest->useCount = 0;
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
    sideChainStatusOpen =
        sExtSideChainData[slot].send(samples, numSamples, sideChainTimestamp(timestamp, isPlaying));
}

int MarlquentAudioProcessor::receiveSideChainInto(float* destination, int64_t timestamp, int isPlaying,
                                                  int slot)
{
    if (!isSideChainSlotNumber(slot))
        return sideChainNothingReceived;
    return sExtSideChainData[slot].receive(sideChainTimestamp(timestamp, isPlaying), blockSize, destination);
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
