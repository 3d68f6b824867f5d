#include "processor/SideChainExchange.h"

#include "platform/Diagnostics.h"
#include "platform/ProcessWideBlock.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <bitset>
#include <chrono>
#include <functional>
#include <new>
#include <thread>

namespace
{
// Stream indices are grouped in chunks of one 64-bit word of written flags.
constexpr int chunkShift = 6;
constexpr int chunkLength = 1 << chunkShift;

// A slot holds at least this many blocks of the longest host block of its users: the block read one block
// back, the block in hand and what a sender running ahead in the same host cycle has added.
constexpr int blocksHeld = 4;
// Room for host blocks of up to 4096 samples from the start, so that the exchange works at once; longer ones
// make the ring grow off the audio thread.
constexpr int smallestCapacity = blocksHeld * 4096;

// Blocks in a row, each about its duration after the one before, that show a host running in real time.
constexpr int blocksShowingRealTime = 3;

// As long as a queue of published blocks used to be: a sender that this many sends find unread shows it.
constexpr int unreadSendsShown = 16;

// The longest host block of a slot's users is kept over two windows of at least this part of a second, so
// that it follows the host to shorter blocks within a second.
constexpr double windowSeconds = 0.4;

int capacityFor(int longestBlock)
{
    const int wanted = blocksHeld * std::min(longestBlock, extSideChainData::longestHeldBlock);
    int capacity = smallestCapacity;
    while (capacity < wanted)
        capacity *= 2;
    return capacity;
}

uint64_t flagsOf(int offset, int count) noexcept
{
    const uint64_t span = count >= chunkLength ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
    return span << offset;
}

// Stream indices and host positions live on a circle of 2^64 so that nothing can overflow; a is after b when
// the way from b forward to a is the shorter one.
int64_t distanceAfter(uint64_t a, uint64_t b) noexcept { return static_cast<int64_t>(a - b); }

// The steady clock reads without a lock or a call into the kernel: fit for the audio thread.
int64_t steadyNanoseconds() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t durationOf(int numSamples, double sampleRate) noexcept
{
    return sampleRate > 0.0 ? static_cast<int64_t>(numSamples / sampleRate * 1e9) : 0;
}
} // namespace

//======================================================================================================================
extSideChainData::extSideChainData() : ring(makeRing(smallestCapacity)) {}

extSideChainData::ring_t extSideChainData::makeRing(int capacity)
{
    ring_t made;
    made.samples.assign(static_cast<size_t>(capacity), 0.0f);
    made.chunks.assign(static_cast<size_t>(capacity / chunkLength), chunk_t{});
    return made;
}

void extSideChainData::prepare(int maxBlock) { grow(capacityFor(maxBlock)); }

// Only a slot that was asked takes its lock: the timers of every instance run this several times a second,
// and the audio threads take the same lock.
void extSideChainData::growAsAsked()
{
    int wanted = wantedCapacity.load(std::memory_order_relaxed);
    if (wanted == 0)
        return;
    grow(wanted);
    // An audio thread that asked for more meanwhile is heard at the next turn.
    wantedCapacity.compare_exchange_strong(wanted, 0, std::memory_order_relaxed);
}

void extSideChainData::grow(int wanted)
{
    {
        const std::lock_guard<std::mutex> guard(queueMutex);
        if (capacity() >= wanted)
            return;
    }
    // Made outside the lock, and the old storage freed outside it, so that audio threads wait only for the
    // copy of what the slot holds: a pair exchanging meanwhile goes on without losing a sample.
    auto grown = makeRing(wanted);
    const std::lock_guard<std::mutex> guard(queueMutex);
    if (capacity() >= wanted)
        return;
    copyHeldChunks(ring, grown);
    std::swap(ring, grown);
}

// The grown ring is a multiple of the old one, so chunks that lay apart in the old one lie apart in it too.
void extSideChainData::copyHeldChunks(const ring_t& from, ring_t& into)
{
    const auto sampleMask = static_cast<uint64_t>(from.samples.size() - 1);
    const auto grownSampleMask = static_cast<uint64_t>(into.samples.size() - 1);
    const auto grownChunkMask = static_cast<uint64_t>(into.chunks.size() - 1);
    for (const auto& chunk : from.chunks)
    {
        if (chunk.written == 0)
            continue;
        const uint64_t index = chunk.index << chunkShift;
        const float* source = from.samples.data() + (index & sampleMask);
        std::copy(source, source + chunkLength, into.samples.data() + (index & grownSampleMask));
        into.chunks[chunk.index & grownChunkMask] = chunk;
    }
}

void extSideChainData::reset()
{
    const std::lock_guard<std::mutex> guard(queueMutex);
    for (auto& chunk : ring.chunks)
        chunk = chunk_t{};
    frontierSet = false;
    anyBlock = false;
    reference = reference_t{};
    longest = longestBlock_t{};
    sendsSinceRead = 0;
}

//======================================================================================================================
// Places on the stream

void extSideChainData::enter(sideChainUser_t& user) const noexcept
{
    if (user.slotSeen != this)
    {
        user = sideChainUser_t{};
        user.slotSeen = this;
    }
}

// Every user of a slot runs one block per host cycle, each cycle's block at the same place on the stream, so
// a user's place lies where the newest block of the others starts (they ran before it in this cycle) or ends
// (it runs first). A user the host did not run for a while (a suspended track, a plug-in switched off and on,
// deactivated and activated again) comes back with its clock where it stopped while the others' ran on, and a
// guess that went wrong (a newcomer, another thread first this time) lies a block off: either is put back
// among the others. Where both places fit, the user keeps the one of its place in the order the host runs the
// users in (see placeInOrderOf); a host that runs them on several threads changes that order, and a wrong
// pick shows, and is put right, at a later block where the order changed. A host that runs in real time tells
// at once: by when the user and the others ran (see leftOutByWallClock).
bool extSideChainData::placeAmongOthers(const sideChainBlock_t& block, sideChainUser_t& user, int lag,
                                        int64_t now, uint64_t& start) const noexcept
{
    if (block.event)
    {
        user.countLost = false;
        user.placedByWallClock = false;
        user.wallClockPending = false;
    }
    if (!user.placed || !user.frontKnown || !anyBlock)
        return false;
    if (leftOutByWallClock(block, user, now) &&
        placeByWallClock(now, durationOf(user.lastLength, block.sampleRate), block.numSamples, start))
    {
        user.byPositions = false;
        // A jump the block driver saw made its positions count from the host's again.
        user.countLost = !block.playing || !block.event;
        return true;
    }
    // Farther behind its place in the host's order than a block, it was left out. Less far behind the newest
    // block it may be too, or a newcomer guessed its place a block ahead of the others (and hosts cut cycles
    // into pieces of their own for each track at a loop's end): where every user runs whole host blocks of
    // one length, another user ran twice since its last block only if it was left out.
    const uint64_t placeInOrder = placeInOrderOf(user);
    const int64_t beforeNewestEnd = distanceAfter(latestEnd, start);
    const bool sameBlocks = othersRanItsLengthSince(user);
    const bool longGone = distanceAfter(placeInOrder, start) > int64_t{lag};
    const bool leftOutOnce =
        !longGone && ((sameBlocks && beforeNewestEnd > int64_t{lag} && beforeNewestEnd <= 2 * int64_t{lag} &&
                       anotherRanTwiceSince(user)) ||
                      leftOutForOneBlock(user, start));
    const bool ahead = sameBlocks && beforeNewestEnd < 0;
    if (!longGone && !leftOutOnce && !ahead)
        return false;
    const bool fits =
        distanceAfter(placeInOrder, latestStart) >= 0 && distanceAfter(placeInOrder, latestEnd) <= 0;
    start = fits ? placeInOrder : ahead ? latestEnd : latestStart;
    user.byPositions = false;
    // Its counts stood still with its clock while the host's position went on: until the transport moves
    // again, its positions no longer tell where its blocks lie against the others'. Playing, a longer pause
    // moves the position on by more than a jump, which counts from there again.
    user.countLost = !block.playing || leftOutOnce;
    return true;
}

// As far behind the end of the newest block as at the user's last block. A user that ran right after
// another's whole block of its own length ran after the others in its cycle: its place is where the newest
// block starts, also where the host went over to longer blocks meanwhile.
uint64_t extSideChainData::placeInOrderOf(const sideChainUser_t& user) const noexcept
{
    if (user.lastLength > 0 && user.frontLead == static_cast<uint64_t>(user.lastLength))
        return latestStart;
    return latestEnd - user.frontLead;
}

// In a host that runs in real time a user runs about a block's duration after its last block, earlier or
// later as the host's threads take the tracks in another order. Nearly two durations, while another user ran
// twice meanwhile, it was left out: where the host keeps the users in one order on several threads, nothing
// else tells that from a block run a turn later. Only a user that ran at that pace itself before is judged
// so: a render faster than real time on a loaded machine comes close to it now and then.
bool extSideChainData::leftOutByWallClock(const sideChainBlock_t& block, const sideChainUser_t& user,
                                          int64_t now) const noexcept
{
    if (!newestInRealTime || user.blocksInRealTime < blocksShowingRealTime || user.lastLength <= 0)
        return false;
    const int64_t duration = durationOf(user.lastLength, block.sampleRate);
    return now - user.notedAt > 2 * duration - duration / 4 && anotherRanTwiceSince(user);
}

// The blocks of one cycle run close together, a block's duration after the cycle before: the newest block
// ran in this cycle, before this one, or in the cycle before. Hosts cut a cycle into pieces of their own (at
// a start, a loop's end): only whole blocks of one length compare.
bool extSideChainData::paceShownFor(const sideChainBlock_t& block) const noexcept
{
    return anyBlock && newestInRealTime && newestLength == block.numSamples &&
           block.hostBlock == block.numSamples;
}

// The newest block ran in this cycle (of the given duration), or about a cycle before, in the cycle before;
// anything between tells nothing (a thread held up within its cycle). A block of this cycle is this one's
// place only where it is as long: a user back from a pause may come back in a piece of a cycle (a start cuts
// Ardour's first cycle in two), which starts the cycle where the newest block ran in the cycle before.
bool extSideChainData::placeByWallClock(int64_t now, int64_t cycle, int numSamples,
                                        uint64_t& start) const noexcept
{
    const int64_t since = now - newestNotedAt;
    if (since < cycle / 4 && newestLength == numSamples)
        start = latestStart;
    else if (since > cycle - cycle / 4 && since < cycle + cycle / 4)
        start = latestEnd;
    else
        return false;
    return true;
}

// Only where every user runs the host's blocks whole, each of the same length, does a user run once a cycle.
bool extSideChainData::othersRanItsLengthSince(const sideChainUser_t& user) const noexcept
{
    const uint64_t kept = static_cast<uint64_t>(recentBlocksKept);
    const uint64_t firstKept =
        blocksNoted - user.blocksNotedAfter > kept ? blocksNoted - kept : user.blocksNotedAfter;
    for (uint64_t k = firstKept; k < blocksNoted; ++k)
        if (recentBlocks[k % recentBlocksKept].length != user.lastLength)
            return false;
    return true;
}

bool extSideChainData::anotherRanTwiceSince(const sideChainUser_t& user) const noexcept
{
    const uint64_t firstAfter = user.blocksNotedAfter;
    if (blocksNoted - firstAfter > static_cast<uint64_t>(recentBlocksKept))
        return true;
    for (uint64_t k = firstAfter; k < blocksNoted; ++k)
        for (uint64_t j = k + 1; j < blocksNoted; ++j)
            if (recentBlocks[k % recentBlocksKept].user == recentBlocks[j % recentBlocksKept].user)
                return true;
    return false;
}

// A user that ran first in its cycle last time and finds a block of the others at its own place now either
// runs after them this time or was left out for one block. On one thread the host keeps its order, so only
// the latter lets another user run both at this user's last place and at its place now since its last block;
// on several threads that can happen anyway, and the place is left to the others' blocks to come.
bool extSideChainData::leftOutForOneBlock(const sideChainUser_t& user, uint64_t start) const noexcept
{
    if (user.frontLead != 0 || start != latestStart || latestEnd == start)
        return false;
    const auto thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
    if (thread != lastThread || distanceAfter(threadChangedAt, user.blocksNotedAfter) > 0)
        return false;
    const uint64_t firstAfter = user.blocksNotedAfter;
    if (blocksNoted - firstAfter > static_cast<uint64_t>(recentBlocksKept))
        return false;
    for (uint64_t k = firstAfter; k < blocksNoted; ++k)
    {
        const auto& atLastPlace = recentBlocks[k % recentBlocksKept];
        if (atLastPlace.length != user.lastLength)
            return false;
        if (atLastPlace.start != user.lastStart)
            continue;
        for (uint64_t j = k + 1; j < blocksNoted; ++j)
        {
            const auto& atPlaceNow = recentBlocks[j % recentBlocksKept];
            if (atPlaceNow.user == atLastPlace.user && atPlaceNow.start == start)
                return true;
        }
    }
    return false;
}

// Rolls the windows on with the stream and returns the longest host block of either.
int extSideChainData::noteHostBlock(const sideChainBlock_t& block) noexcept
{
    const int blockLength = std::max(block.hostBlock, block.numSamples);
    if (!longest.started || distanceAfter(latestEnd, longest.windowEnd) >= 0)
    {
        // A window never shorter than two of the longest blocks, so that every window sees one of them.
        const int longestSoFar = std::max({longest.current, longest.previous, blockLength});
        const auto window = std::max(static_cast<int64_t>(block.sampleRate * windowSeconds),
                                     2 * static_cast<int64_t>(longestSoFar));
        longest.previous = longest.started ? longest.current : 0;
        longest.current = 0;
        longest.windowEnd = latestEnd + static_cast<uint64_t>(window);
        longest.started = true;
    }
    longest.current = std::max(longest.current, blockLength);
    return std::max(longest.current, longest.previous);
}

// A user keeps its place from block to block: its clock runs on with the stream. A newcomer takes the newest
// place it finds: a receiver the sender's newest samples, a sender the newest block of any user.
uint64_t extSideChainData::placeOf(const sideChainBlock_t& block, sideChainUser_t& user, bool isSender,
                                   int lag, int64_t now) const
{
    // In a host that runs in real time, when the others ran tells whether they ran in this cycle or the one
    // before; nothing else does where the host gives no transport, or the stopped clocks of instances
    // inserted apart. A newcomer that came before the others showed their pace is placed so at the first
    // block that shows it.
    if (user.placed && !user.wallClockPending)
        return block.clock + user.offset;
    uint64_t byWallClock = 0;
    if (paceShownFor(block) &&
        placeByWallClock(now, durationOf(newestLength, block.sampleRate), block.numSamples, byWallClock))
    {
        user.byPositions = false;
        user.wallClockPending = false;
        user.placedByWallClock = true;
        return byWallClock;
    }
    if (user.placed)
        return block.clock + user.offset;
    user.byPositions = false;
    user.wallClockPending = true;
    const bool senderIsActive = frontierSet && distanceAfter(latestEnd, frontier) <= 2 * int64_t{lag};
    if (!isSender && senderIsActive)
        return frontier;
    return anyBlock ? latestStart : frontier;
}

// Where the host positions put the block: on the stream where the sender whose positions the slot follows had
// its block of the same position (while stopped, of the same count from the stop). Taken only between blocks
// that both play or both stand, away from events, only from a sender still sending, and only where it agrees
// with the stream to within the blocks a host cycle holds: a user on the other side of a loop's jump back
// from the sender, positions the host offsets per track by more than that, or stopped clocks started apart
// keep the place the stream gives.
bool extSideChainData::placeByPositions(const sideChainBlock_t& block, const sideChainUser_t& user, int lag,
                                        uint64_t& start) const noexcept
{
    if (!block.steady || reference.sender == nullptr || reference.playing != block.playing ||
        reference.sender == &user || !frontierSet)
        return false;
    // Stopped clocks count from when each instance began unless both saw the same stop: a newcomer placed by
    // the wall clock keeps that place until then.
    if (!block.playing && (user.placedByWallClock || reference.placedByWallClock))
        return false;
    // Where the host's positions move at speed 1 they tell exactly, also for counts held back by a block the
    // host left out, noticed or not; elsewhere (varispeed) only counts that did not lag tell, and stopped,
    // nothing tells after a pause.
    const bool byHost =
        block.playing && reference.hostMovedOneBlock && (block.hostMovedOneBlock || user.countLost);
    if (!byHost && (user.countLost || reference.countLost))
        return false;
    // The sender's block at a start or jump pairs only with a block right after an event of one's own: a user
    // still before a loop's jump back that the sender met already would otherwise take positions on the
    // other side of it.
    if (!reference.steady && !block.afterEvent)
        return false;
    if (distanceAfter(latestEnd, reference.end) > 2 * int64_t{lag})
        return false;
    const uint64_t candidate =
        byHost ? static_cast<uint64_t>(block.hostPosition) + (reference.start - reference.hostPosition)
               : static_cast<uint64_t>(block.position) + (reference.start - reference.position);
    if (!spanIsSent(candidate, block.numSamples, lag))
        return false;
    start = candidate;
    return true;
}

// On a shared stream the span one block back has been sent whichever instance the host ran first: the
// sender's newest sample lies at most two blocks past its end, and never before it.
bool extSideChainData::spanIsSent(uint64_t start, int numSamples, int lag) const noexcept
{
    const uint64_t spanEnd = start - static_cast<uint64_t>(lag) + static_cast<uint64_t>(numSamples);
    const int64_t pastFrontier = distanceAfter(spanEnd, frontier);
    return pastFrontier <= 0 && pastFrontier >= -2 * int64_t{lag};
}

// A sender whose newest sample lies before the span or far past it (it was not run for a while, a newcomer
// guessed its place wrong, or the host runs a receiver whose positions are a block ahead before the sender)
// is followed to its newest block: the span then starts a block before the sender's newest sample. Only a
// sender that keeps sending is followed: one whose newest sample has not moved since our last read has
// stopped, and its old samples must not be read again.
void extSideChainData::followSender(uint64_t& start, int numSamples, int lag,
                                    sideChainReader_t& reader) const noexcept
{
    const bool senderMovedOn = frontierSet && advances != reader.advancesSeen;
    reader.advancesSeen = advances;
    if (!senderMovedOn || spanIsSent(start, numSamples, lag))
        return;
    start = frontier;
    reader.byPositions = false;
}

void extSideChainData::noteBlock(uint64_t start, int numSamples, double sampleRate, int64_t now,
                                 sideChainUser_t& user) noexcept
{
    const uint64_t end = start + static_cast<uint64_t>(numSamples);
    if (!anyBlock || distanceAfter(start, latestStart) > 0)
        latestStart = start;
    if (!anyBlock || distanceAfter(end, latestEnd) > 0)
        latestEnd = end;
    anyBlock = true;

    // A render faster than real time runs blocks far closer together than their duration, and one that stalls
    // now and then, a block here and there further apart: only a run of blocks each about its duration after
    // the one before shows a host that runs in real time.
    const int64_t lastDuration = durationOf(user.lastLength, sampleRate);
    const int64_t sinceLast = now - user.notedAt;
    const bool aboutItsDuration =
        user.notedAt != 0 && sinceLast >= lastDuration / 2 && sinceLast <= lastDuration + lastDuration / 2;
    // A render faster than real time places its newcomers by the stream; on a loaded machine it may come
    // close to a real-time pace now and then, which tells nothing of its cycles.
    if (user.notedAt != 0 && user.lastLength == numSamples && sinceLast < lastDuration / 4)
        user.wallClockPending = false;
    user.blocksInRealTime = aboutItsDuration ? std::min(user.blocksInRealTime + 1, blocksShowingRealTime) : 0;
    user.notedAt = now;
    if (start == latestStart)
    {
        newestNotedAt = now;
        newestLength = numSamples;
        newestInRealTime = user.blocksInRealTime >= blocksShowingRealTime;
    }

    const auto thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
    recentBlocks[blocksNoted % recentBlocksKept] = {&user, start, numSamples};
    ++blocksNoted;
    if (thread != lastThread)
        threadChangedAt = blocksNoted;
    lastThread = thread;
    user.blocksNotedAfter = blocksNoted;
    user.lastStart = start;
    user.lastLength = numSamples;
}

// The audio thread only asks; a message thread grows the ring (the processor's room timer).
void extSideChainData::askForRoom(int lag) noexcept
{
    const int needed = capacityFor(lag);
    if (needed > capacity() && needed > wantedCapacity.load(std::memory_order_relaxed))
        wantedCapacity.store(needed, std::memory_order_relaxed);
}

//======================================================================================================================
// Sending and receiving

// Where the block lies on the stream, and how far back receivers read: the user's place kept from its last
// block, set from the positions where they tell, else (receivers) moved to a sender that was lost.
extSideChainData::placement_t extSideChainData::place(const sideChainBlock_t& block, sideChainUser_t& user,
                                                      bool isSender)
{
    const int numSamples = std::max(block.numSamples, 0);
    enter(user);
    const int lag = std::max(noteHostBlock(block), numSamples);
    askForRoom(lag);
    const int64_t now = steadyNanoseconds();
    auto start = placeOf(block, user, isSender, lag, now);
    const bool cameBack = placeAmongOthers(block, user, lag, now, start);
    if (placeByPositions(block, user, lag, start))
    {
        user.byPositions = true;
        user.advancesSeen = advances;
    }
    else if (!isSender)
    {
        followSender(start, numSamples, lag, user);
    }
    const bool placedBefore = user.placed;
    user.placed = true;
    user.offset = start - block.clock;
    user.frontKnown = anyBlock;
    user.frontLead = latestEnd - start;
    noteBlock(start, numSamples, block.sampleRate, now, user);
    return {start, lag, placedBefore, cameBack};
}

sideChainStatus_t extSideChainData::send(const float* source, const sideChainBlock_t& block,
                                         sideChainUser_t& sender)
{
    const int numSamples = std::max(block.numSamples, 0);
    const std::lock_guard<std::mutex> guard(queueMutex);
    const auto [start, lag, sentBefore, cameBack] = place(block, sender, true);
    writeOwnSamples(source, start, numSamples, sentBefore, sender);

    const uint64_t end = start + static_cast<uint64_t>(numSamples);
    if (!frontierSet || distanceAfter(end, frontier) > 0)
    {
        frontier = end;
        frontierSet = true;
        ++advances;
    }
    // A sender whose counts lag the others' can be the one they are placed by only while the host's own
    // positions tell where its blocks lie.
    const bool positionsTell = !sender.countLost || block.playing;
    if (reference.sender == &sender && !positionsTell)
        reference = reference_t{};
    const bool referenceGone =
        reference.sender == nullptr || distanceAfter(latestEnd, reference.end) > 2 * int64_t{lag};
    if (positionsTell && (reference.sender == &sender || referenceGone))
        reference = {&sender,
                     start,
                     end,
                     static_cast<uint64_t>(block.position),
                     block.playing,
                     block.steady,
                     static_cast<uint64_t>(block.hostPosition),
                     block.hostMovedOneBlock,
                     sender.countLost,
                     sender.placedByWallClock};

    sendsSinceRead = std::min(sendsSinceRead + 1, unreadSendsShown);
    return sendsSinceRead >= unreadSendsShown ? sideChainSentQueueFull : sideChainSent;
}

sideChainStatus_t extSideChainData::receive(const sideChainBlock_t& block, float* destination,
                                            sideChainReader_t& reader)
{
    const int numSamples = block.numSamples;
    if (numSamples <= 0)
        return sideChainNothingReceived;
    const std::lock_guard<std::mutex> guard(queueMutex);
    const auto [start, lag, readBefore, cameBack] = place(block, reader, false);
    sendsSinceRead = 0;

    // Blocks that all jump (reverse play, fast shuttle) are one event, not one each, so that the stream is
    // heard through them. A receiver left out while the others played on meets a jump that is its own alone:
    // they sent on without one.
    if (block.event && !block.afterEvent && !cameBack)
    {
        reader.fenced = true;
        reader.fenceClock = block.clock;
    }

    // Read on unsigned numbers, where nothing overflows.
    const int received =
        readAfterFence(ring, start - static_cast<uint64_t>(lag), numSamples, destination, reader);
    if (received == 0)
        return sideChainNothingReceived;
    if (received < numSamples)
        return sideChainReceivedBlockTooShort;
    return reader.byPositions ? sideChainReceivedExact : sideChainReceivedSteppedBack;
}

//======================================================================================================================
// The ring

// Never over what this sender wrote itself (a place the positions moved back), and only the newest samples of
// a block longer than the ring.
void extSideChainData::writeOwnSamples(const float* source, uint64_t start, int numSamples, bool sentBefore,
                                       sideChainUser_t& sender)
{
    const uint64_t end = start + static_cast<uint64_t>(numSamples);
    int64_t skipped = std::max(numSamples - capacity(), 0);
    if (sentBefore && distanceAfter(sender.sentUpTo, start) > 0)
        skipped = std::max(skipped, std::min<int64_t>(distanceAfter(sender.sentUpTo, start), numSamples));
    const int kept = numSamples - static_cast<int>(skipped);
    writeSpan(ring, end - static_cast<uint64_t>(kept), source + skipped, kept);
    if (!sentBefore || distanceAfter(end, sender.sentUpTo) > 0)
        sender.sentUpTo = end;
}

void extSideChainData::writeSpan(ring_t& ring, uint64_t index, const float* source, int numSamples)
{
    const auto sampleMask = static_cast<uint64_t>(ring.samples.size() - 1);
    const auto chunkMask = static_cast<uint64_t>(ring.chunks.size() - 1);
    while (numSamples > 0)
    {
        const uint64_t chunkIndex = index >> chunkShift;
        const int offset = static_cast<int>(index & (chunkLength - 1));
        const int count = std::min(numSamples, chunkLength - offset);
        auto& chunk = ring.chunks[chunkIndex & chunkMask];
        if (chunk.index != chunkIndex)
            chunk = {chunkIndex, 0};

        float* target = ring.samples.data() + (index & sampleMask);
        const auto flags = flagsOf(offset, count);
        if ((chunk.written & flags) == 0)
        {
            std::copy(source, source + count, target);
        }
        else
        {
            // A second sender of the same samples adds its own, so a receiver hears every sender mixed.
            for (int k = 0; k < count; ++k)
            {
                const bool held = ((chunk.written >> (offset + k)) & 1) != 0;
                target[k] = (held ? target[k] : 0.0f) + source[k];
            }
        }
        chunk.written |= flags;
        index += static_cast<uint64_t>(count);
        source += count;
        numSamples -= count;
    }
}

// What lies before the reader's last event is silence; a fence the span has passed is dropped. The event is
// kept on the reader's own clock, so that it stays where it was when the reader's place changes.
int extSideChainData::readAfterFence(const ring_t& ring, uint64_t index, int numSamples, float* destination,
                                     sideChainReader_t& reader)
{
    const uint64_t fence = reader.fenceClock + reader.offset;
    if (reader.fenced && distanceAfter(fence, index) <= 0)
        reader.fenced = false;
    if (!reader.fenced)
        return readSpan(ring, index, numSamples, destination);
    const int before = static_cast<int>(std::min<int64_t>(distanceAfter(fence, index), numSamples));
    if (destination != nullptr)
        std::fill(destination, destination + before, 0.0f);
    return readSpan(ring, fence, numSamples - before,
                    destination == nullptr ? nullptr : destination + before);
}

int extSideChainData::readSpan(const ring_t& ring, uint64_t index, int numSamples, float* destination)
{
    const auto sampleMask = static_cast<uint64_t>(ring.samples.size() - 1);
    const auto chunkMask = static_cast<uint64_t>(ring.chunks.size() - 1);
    int received = 0;
    while (numSamples > 0)
    {
        const uint64_t chunkIndex = index >> chunkShift;
        const int offset = static_cast<int>(index & (chunkLength - 1));
        const int count = std::min(numSamples, chunkLength - offset);
        const auto& chunk = ring.chunks[chunkIndex & chunkMask];
        const auto flags = flagsOf(offset, count);
        const uint64_t held = chunk.index == chunkIndex ? chunk.written & flags : 0;
        const float* source = ring.samples.data() + (index & sampleMask);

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
        index += static_cast<uint64_t>(count);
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
constexpr const char* sideChainSlotsKey = "marlquent.side-chain-slots.v5";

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

sideChainBlock_t MarlquentAudioProcessor::exchangeBlock(int numSamples, int64_t timestamp,
                                                        int isPlaying) const noexcept
{
    sideChainBlock_t block;
    block.clock = exchangeClock;
    block.playing = isPlaying != 0;
    block.position = block.playing ? timestamp : stoppedSampleClock;
    block.hostPosition = hostClock;
    block.hostMovedOneBlock = block.playing && hostMovedOneBlock;
    block.event = transportMoved;
    block.steady = !transportMoved;
    block.afterEvent = previousTransportMoved;
    block.numSamples = numSamples;
    block.hostBlock = std::max(hostBlockLength, numSamples);
    block.sampleRate = static_cast<double>(sampleRate.load());
    return block;
}

void MarlquentAudioProcessor::sendSideChainBlock(const float* samples, int numSamples, int64_t timestamp,
                                                 int isPlaying)
{
    const int slot = side_chan_open;
    if (!isSideChainSlotNumber(slot) || samples == nullptr)
        return;
    sideChainStatusOpen = sExtSideChainData[slot].send(
        samples, exchangeBlock(numSamples, timestamp, isPlaying), sideChainSender);
}

int MarlquentAudioProcessor::receiveSideChainInto(float* destination, int64_t timestamp, int isPlaying,
                                                  int slot)
{
    if (!isSideChainSlotNumber(slot))
        return sideChainNothingReceived;
    // With one slot for each detector, each keeps its own place in its slot.
    auto& reader = slot != modesUsed.slotOpen && slot == modesUsed.slotClose ? sideChainCloseReader
                                                                             : sideChainOpenReader;
    return sExtSideChainData[slot].receive(exchangeBlock(blockSize, timestamp, isPlaying), destination,
                                           reader);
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

void MarlquentAudioProcessor::growSideChainSlotsAsAsked()
{
    for (int slot = 0; slot < NUM_SIDE_CHAIN_SLOTS; ++slot)
        sideChainSlots()[slot].growAsAsked();
}

// Only the slots in use: each one grown takes up to 4.3 MB, however long the announced block.
void MarlquentAudioProcessor::prepareSideChainSlotsInUse()
{
    const int longestBlock = longestAnnouncedBlock;
    if (longestBlock <= 0 || marlquent::isAudioThread())
        return;
    const int openMode = gateOpenMode;
    const int openSlot = side_chan_open;
    const int closeSlot = side_chan_close;
    const bool opensOnSlot = openMode == gateModeSideSend || openMode == gateModeSideReceive;
    if (opensOnSlot && isSideChainSlotNumber(openSlot))
        sideChainSlots()[openSlot].prepare(longestBlock);
    if (gateCloseMode == gateModeSideReceive && isSideChainSlotNumber(closeSlot))
        sideChainSlots()[closeSlot].prepare(longestBlock);
}

// The audio threads only ask for more room in a slot; the room is made on the message thread. That needs no
// instance, so one tick serves every instance of this binary.
void MarlquentAudioProcessor::keepGrowingSideChainSlots()
{
    static const char roomTicks = 0;
    marlquent::MessageThreadTicker::repeatUnlessTicking(&roomTicks, 250, [] { growSideChainSlotsAsAsked(); });
}
