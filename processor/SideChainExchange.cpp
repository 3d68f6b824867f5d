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
    for (auto& ring : rings)
    {
        ring.samples.assign(static_cast<size_t>(smallestCapacity), 0.0f);
        ring.chunks.assign(static_cast<size_t>(smallestCapacity / chunkLength), chunk_t{});
    }
    openTimeline(0);
}

void extSideChainData::prepare(int maxBlock)
{
    const int wanted = capacityFor(maxBlock);
    {
        const std::lock_guard<std::mutex> guard(queueMutex);
        if (capacity() >= wanted)
            return;
    }
    // Made outside the lock, and the old storage freed outside it, so that audio threads wait only for the
    // copy of what the slot holds: a pair exchanging meanwhile goes on without losing a sample.
    ring_t grown[timelinesKept];
    for (auto& ring : grown)
    {
        ring.samples.assign(static_cast<size_t>(wanted), 0.0f);
        ring.chunks.assign(static_cast<size_t>(wanted / chunkLength), chunk_t{});
    }
    const std::lock_guard<std::mutex> guard(queueMutex);
    if (capacity() >= wanted)
        return;
    for (int k = 0; k < timelinesKept; ++k)
    {
        copyHeldChunks(rings[k], grown[k]);
        std::swap(rings[k], grown[k]);
    }
}

// The grown ring is a multiple of the old one, so chunks that lay apart in the old one lie apart in it too.
void extSideChainData::copyHeldChunks(const ring_t& from, ring_t& into)
{
    const auto sampleMask = static_cast<uint64_t>(from.samples.size() - 1);
    const auto grownSampleMask = static_cast<uint64_t>(into.samples.size() - 1);
    const auto grownChunkMask = static_cast<uint64_t>(into.chunks.size() - 1);
    for (const auto& chunk : from.chunks)
    {
        if (chunk.timeline == 0)
            continue;
        const uint64_t position = chunk.index << chunkShift;
        const float* source = from.samples.data() + (position & sampleMask);
        std::copy(source, source + chunkLength, into.samples.data() + (position & grownSampleMask));
        into.chunks[chunk.index & grownChunkMask] = chunk;
    }
}

void extSideChainData::reset()
{
    const std::lock_guard<std::mutex> guard(queueMutex);
    for (auto& line : timelines)
        line = timeline_t{};
    openTimeline(0);
    longestSentBlock = 0;
}

// Chunks written on an earlier timeline do not count as written on this one.
extSideChainData::timeline_t& extSideChainData::openTimeline(uint64_t eventAt) noexcept
{
    currentTimeline = (currentTimeline + 1) % timelinesKept;
    auto& line = timelines[currentTimeline];
    line = timeline_t{};
    line.id = ++lastTimelineId;
    line.eventAt = eventAt;
    return line;
}

extSideChainData::timeline_t* extSideChainData::findTimeline(uint64_t id) noexcept
{
    for (auto& line : timelines)
        if (id != 0 && line.id == id)
            return &line;
    return nullptr;
}

// Which timeline a user sends or reads its block on. A user that never used the slot joins whatever it
// finds: inserting an instance is no event for the others.
extSideChainData::timeline_t& extSideChainData::enterTimeline(bool restarts, uint64_t blockStart,
                                                              int numSamples, int hostBlock,
                                                              sideChainUser_t& user)
{
    if (user.slotSeen != this)
        user = sideChainUser_t{this};
    auto* line = findTimeline(user.timelineSeen);
    auto& current = timelines[currentTimeline];
    if (restarts)
        line = &meetEvent(blockStart, hostBlock, line, user);
    else if (line == nullptr || (line != &current && !staysOn(*line, blockStart, user)))
        line = &current;

    line->uses += 1;
    user.timelineSeen = line->id;
    user.usesSeen = line->uses;
    user.nextPosition = blockStart + static_cast<uint64_t>(std::max(numSamples, 0));
    return *line;
}

// The first user to meet an event opens a new timeline; a user meeting the event that opened the current
// timeline joins it. Hosts give every track the same position at an event, give or take a block where they
// cut the tracks' cycles differently.
extSideChainData::timeline_t& extSideChainData::meetEvent(uint64_t blockStart, int hostBlock,
                                                          timeline_t* userTimeline,
                                                          const sideChainUser_t& user)
{
    auto& current = timelines[currentTimeline];
    if (user.timelineSeen == 0)
        return current;
    const auto apart = distanceAfter(blockStart, current.eventAt);
    const bool sameEvent = apart <= hostBlock && apart >= -static_cast<int64_t>(hostBlock);
    if (userTimeline != &current && sameEvent)
        return current;
    if (userTimeline != nullptr)
    {
        userTimeline->ended = true;
        userTimeline->endsAt = user.nextPosition;
    }
    return openTimeline(blockStart);
}

// A user that has not met the event of a newer timeline stays on its own while its blocks follow each other
// and lie before where that event cut it, or while other users still use it.
bool extSideChainData::staysOn(const timeline_t& line, uint64_t blockStart,
                               const sideChainUser_t& user) const noexcept
{
    const bool follows = blockStart == user.nextPosition;
    const bool beforeItsEnd = line.ended && distanceAfter(line.endsAt, blockStart) > 0;
    const bool usedByOthers = line.uses != user.usesSeen;
    return follows && (beforeItsEnd || usedByOthers);
}

sideChainStatus_t extSideChainData::send(const float* source, int numSamples, int64_t position,
                                         bool timelineRestarts, int hostBlock, sideChainUser_t& sender)
{
    numSamples = std::max(numSamples, 0);
    const std::lock_guard<std::mutex> guard(queueMutex);
    const auto start = static_cast<uint64_t>(position);
    auto& line = enterTimeline(timelineRestarts, start, numSamples, hostBlock, sender);
    const auto end = start + static_cast<uint64_t>(numSamples);

    // Only the newest samples of a block longer than the ring can be kept.
    const int skipped = std::max(numSamples - capacity(), 0);
    writeSpan(ringOf(line), start + static_cast<uint64_t>(skipped), source + skipped, numSamples - skipped,
              line.id);

    if (!line.frontierSet || distanceAfter(end, line.frontier) > 0)
    {
        line.frontier = end;
        line.frontierSet = true;
        ++line.advances;
    }
    longestSentBlock = std::max({longestSentBlock, hostBlock, numSamples});
    line.sendsSinceRead = std::min(line.sendsSinceRead + 1, unreadSendsShown);
    return line.sendsSinceRead >= unreadSendsShown ? sideChainSentQueueFull : sideChainSent;
}

sideChainStatus_t extSideChainData::receive(int64_t blockStart, int numSamples, bool timelineRestarts,
                                            int ownBlock, float* destination, sideChainReader_t& reader)
{
    if (numSamples <= 0)
        return sideChainNothingReceived;
    const std::lock_guard<std::mutex> guard(queueMutex);
    const bool sameSlot = reader.slotSeen == this;
    const auto previousTimeline = reader.timelineSeen;
    const auto ownStart = static_cast<uint64_t>(blockStart);
    auto& line = enterTimeline(timelineRestarts, ownStart, numSamples, ownBlock, reader);
    line.sendsSinceRead = 0;
    if (!sameSlot || line.id != previousTimeline)
    {
        // A new timeline starts shared; whether the sender's positions lie elsewhere can only be told once
        // it has sent again.
        reader.shift = 0;
        reader.advancesSeen = line.advances;
    }
    reader.lag = std::max<int64_t>({reader.lag, longestSentBlock, ownBlock, numSamples});

    // Host positions are outside input: the way back is taken on unsigned numbers, where nothing overflows.
    auto start = ownStart - static_cast<uint64_t>(reader.lag) + static_cast<uint64_t>(reader.shift);
    followSender(start, numSamples, line, reader);

    const int received = readSpan(ringOf(line), start, numSamples, line.id, destination);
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
void extSideChainData::followSender(uint64_t& start, int numSamples, const timeline_t& line,
                                    sideChainReader_t& reader) const
{
    const bool senderMovedOn = line.frontierSet && line.advances != reader.advancesSeen;
    reader.advancesSeen = line.advances;
    if (!senderMovedOn)
        return;
    const int64_t pastFrontier = distanceAfter(start + static_cast<uint64_t>(numSamples), line.frontier);
    const bool senderTrails = pastFrontier > 0;
    const bool senderRunsAhead = pastFrontier < -2 * reader.lag;
    if (!senderTrails && !senderRunsAhead)
        return;
    const auto pastNewestBlock = start - (line.frontier - static_cast<uint64_t>(reader.lag));
    reader.shift = static_cast<int64_t>(static_cast<uint64_t>(reader.shift) - pastNewestBlock);
    start -= pastNewestBlock;
}

void extSideChainData::writeSpan(ring_t& ring, uint64_t position, const float* source, int numSamples,
                                 uint64_t onTimeline)
{
    const auto sampleMask = static_cast<uint64_t>(ring.samples.size() - 1);
    const auto chunkMask = static_cast<uint64_t>(ring.chunks.size() - 1);
    while (numSamples > 0)
    {
        const uint64_t index = position >> chunkShift;
        const int offset = static_cast<int>(position & (chunkLength - 1));
        const int count = std::min(numSamples, chunkLength - offset);
        auto& chunk = ring.chunks[index & chunkMask];
        if (chunk.timeline != onTimeline || chunk.index != index)
            chunk = {index, 0, onTimeline};

        float* target = ring.samples.data() + (position & sampleMask);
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

int extSideChainData::readSpan(const ring_t& ring, uint64_t position, int numSamples, uint64_t onTimeline,
                               float* destination)
{
    const auto sampleMask = static_cast<uint64_t>(ring.samples.size() - 1);
    const auto chunkMask = static_cast<uint64_t>(ring.chunks.size() - 1);
    int received = 0;
    while (numSamples > 0)
    {
        const uint64_t index = position >> chunkShift;
        const int offset = static_cast<int>(position & (chunkLength - 1));
        const int count = std::min(numSamples, chunkLength - offset);
        const auto& chunk = ring.chunks[index & chunkMask];
        const auto flags = flagsOf(offset, count);
        const uint64_t held =
            chunk.timeline == onTimeline && chunk.index == index ? chunk.written & flags : 0;
        const float* source = ring.samples.data() + (position & sampleMask);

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
constexpr const char* sideChainSlotsKey = "marlquent.side-chain-slots.v2";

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
