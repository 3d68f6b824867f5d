#include "support/ProcessorFixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

using namespace marlquent;
using namespace marlquent::test;

namespace
{
constexpr float untouched = -7.0f;

std::vector<float> constantBlock(float value, int numSamples)
{
    return std::vector<float>(static_cast<size_t>(numSamples), value);
}

std::vector<float> rampBlock(float start, int numSamples)
{
    std::vector<float> block(static_cast<size_t>(numSamples));
    for (int k = 0; k < numSamples; ++k)
        block[static_cast<size_t>(k)] = start + static_cast<float>(k);
    return block;
}

// Runs of equal samples, e.g. {{132, 0}, {124, 1}}: 132 zeros, then 124 samples of value 1.
std::vector<float> runs(std::initializer_list<std::pair<int, float>> parts)
{
    std::vector<float> samples;
    for (const auto& [count, value] : parts)
        samples.insert(samples.end(), static_cast<size_t>(count), value);
    return samples;
}

// One instance's side of a slot, as its block driver runs it: its own clock of samples run, its host
// position, and the transport. A block moves both on by its length; a test moves the position elsewhere
// for a transport event.
struct SlotUser
{
    sideChainUser_t place;
    uint64_t clock = 0;
    int64_t position = 0;
    bool playing = true;
    bool moved = false; // the next block meets a start, stop or jump
    bool movedBefore = false;
    int hostBlock = 0; // 0: the block itself

    sideChainBlock_t block(int numSamples) const
    {
        sideChainBlock_t b;
        b.clock = clock;
        b.position = position;
        b.playing = playing;
        b.event = moved;
        b.steady = !moved;
        b.afterEvent = movedBefore;
        b.numSamples = numSamples;
        b.hostBlock = hostBlock > 0 ? hostBlock : numSamples;
        b.sampleRate = 48000.0;
        return b;
    }
    void ran(int numSamples)
    {
        clock += static_cast<uint64_t>(numSamples);
        position = static_cast<int64_t>(static_cast<uint64_t>(position) + static_cast<uint64_t>(numSamples));
        movedBefore = moved;
        moved = false;
    }
    // The next block lies at `newPosition` (a loop, a locate, reverse play).
    void jumpTo(int64_t newPosition)
    {
        position = newPosition;
        moved = true;
    }
};

sideChainStatus_t send(extSideChainData& slot, SlotUser& user, const std::vector<float>& samples)
{
    const int numSamples = static_cast<int>(samples.size());
    const auto status = slot.send(samples.data(), user.block(numSamples), user.place);
    user.ran(numSamples);
    return status;
}

struct Reception
{
    sideChainStatus_t status;
    std::vector<float> samples;
};

Reception receive(extSideChainData& slot, SlotUser& user, int numSamples)
{
    Reception reception{sideChainNothingReceived, constantBlock(untouched, numSamples)};
    reception.status = slot.receive(user.block(numSamples), reception.samples.data(), user.place);
    user.ran(numSamples);
    return reception;
}

// A sender and a receiver of one slot, on a shared host timeline.
struct Pair
{
    extSideChainData slot;
    SlotUser sender, receiver;

    explicit Pair(int64_t position = 0)
    {
        sender.position = position;
        receiver.position = position;
    }
};

// Block `cycle` of a sender: a ramp starting at cycle * 1000, so that any sample tells where it came from.
std::vector<float> cycleBlock(int cycle, int numSamples)
{
    return rampBlock(static_cast<float>(cycle * 1000), numSamples);
}
} // namespace

//======================================================================================================================
// One slot on its own, as the audio threads of a sender and a receiver use it.

// A host runs a sender and a receiver in either order within a cycle; the receiver reads the sender's block
// of the cycle before, sample for sample, whatever the two block lengths.
TEST(SideChainSlot, ReceivesTheSamplesSentOneBlockBackWhicheverRunsFirst)
{
    struct Case
    {
        const char* name;
        int senderBlock, receiverBlock; // per cycle, the shorter one runs twice
    };
    const Case cases[] = {
        {"same block length", 256, 256},
        {"sender blocks half as long", 128, 256},
        {"receiver blocks half as long", 256, 128},
    };
    for (const auto& c : cases)
        for (const bool senderFirst : {true, false})
        {
            SCOPED_TRACE(std::string(c.name) + (senderFirst ? ", sender first" : ", receiver first"));
            const int cycleLength = std::max(c.senderBlock, c.receiverBlock);
            Pair pair(4096);
            std::vector<float> sent, received;
            for (int cycle = 0; cycle < 40; ++cycle)
            {
                const auto sendCycle = [&]
                {
                    for (int done = 0; done < cycleLength; done += c.senderBlock)
                    {
                        const auto block = cycleBlock(cycle * 4 + done / c.senderBlock, c.senderBlock);
                        send(pair.slot, pair.sender, block);
                        sent.insert(sent.end(), block.begin(), block.end());
                    }
                };
                if (senderFirst)
                    sendCycle();
                for (int done = 0; done < cycleLength; done += c.receiverBlock)
                {
                    const auto got = receive(pair.slot, pair.receiver, c.receiverBlock);
                    if (cycle >= 2)
                        ASSERT_EQ(got.status, sideChainReceivedExact) << "cycle " << cycle;
                    received.insert(received.end(), got.samples.begin(), got.samples.end());
                }
                if (!senderFirst)
                    sendCycle();
            }
            // One cycle late, every sample in order.
            const auto lag = static_cast<size_t>(cycleLength);
            for (size_t k = 2 * lag; k < received.size(); ++k)
                ASSERT_EQ(received[k], sent[k - lag]) << "sample " << k;
        }
}

// Hosts run instances in any order within a cycle, so the receiver reads a whole host block back, the
// longest any user of the slot had of late. When the host goes over to shorter blocks (a user who mixed with
// long blocks now records with short ones), the distance follows within a second, as if the host had always
// used them.
TEST(SideChainSlot, TheDistanceFollowsTheLongestHostBlockOfLate)
{
    struct Case
    {
        const char* name;
        int before, after;
    };
    const Case cases[] = {
        {"2048 then 256", 2048, 256},
        {"8192 then 64", 8192, 64},
        {"256 then 2048", 256, 2048},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Pair pair(96000);
        int cycle = 0;
        const auto runCycles = [&](int blockLength, int cycles)
        {
            int distance = -1;
            for (int k = 0; k < cycles; ++k, ++cycle)
            {
                const auto startOfBlock = static_cast<float>(pair.sender.clock);
                send(pair.slot, pair.sender, rampBlock(startOfBlock, blockLength));
                const auto got = receive(pair.slot, pair.receiver, blockLength);
                if (got.status == sideChainReceivedExact)
                    distance = static_cast<int>(startOfBlock - got.samples.front());
            }
            return distance;
        };
        EXPECT_EQ(runCycles(c.before, 48000 / c.before + 4), c.before);
        // Within a second of 48 kHz the distance is the new block length; longer blocks count at once.
        EXPECT_EQ(runCycles(c.after, 48000 / c.after + 2), c.after);
        EXPECT_EQ(runCycles(c.after, 20), c.after);
    }
}

// Loops, locates, stops, starts, reverse play and shuttle at any speed: the stream goes on through all of
// them, whichever instance runs first. What was sent before an event is never heard after it, so the
// receiver's block at the event hears nothing; every other block hears what the sender sent one block
// before. Blocks that all jump (reverse play, shuttle) count as one event.
TEST(SideChainSlot, TheStreamGoesOnThroughEveryTransportEventBarTheBlockBeforeIt)
{
    constexpr int n = 256;
    struct Case
    {
        const char* name;
        std::function<void(SlotUser&, int cycle)> moveBefore; // the host's transport, before cycle `cycle`
    };
    const auto loopEvery = [](int cycles)
    {
        return [cycles](SlotUser& user, int cycle)
        {
            if (cycle > 0 && cycle % cycles == 0)
                user.jumpTo(48000);
        };
    };
    const Case cases[] = {
        {"a loop of 4 blocks", loopEvery(4)},
        {"a loop of 16 blocks", loopEvery(16)},
        {"a locate forward",
         [](SlotUser& user, int cycle)
         {
             if (cycle == 20)
                 user.jumpTo(1 << 30);
         }},
        {"stop and start again",
         [](SlotUser& user, int cycle)
         {
             if (cycle == 10 || cycle == 20)
             {
                 user.playing = cycle == 20;
                 user.moved = true;
             }
         }},
        // After a few blocks of steady play, as hosts start.
        {"reverse play",
         [](SlotUser& user, int cycle)
         {
             if (cycle >= 8)
                 user.jumpTo(100000 - cycle * n);
         }},
        {"shuttle three times as fast",
         [](SlotUser& user, int cycle)
         {
             if (cycle >= 8)
                 user.jumpTo(cycle * 3 * n);
         }},
    };
    for (const auto& c : cases)
        for (const bool senderFirst : {true, false})
        {
            SCOPED_TRACE(std::string(c.name) + (senderFirst ? ", sender first" : ", receiver first"));
            Pair pair(48000);
            for (int cycle = 0; cycle < 40; ++cycle)
            {
                c.moveBefore(pair.sender, cycle);
                c.moveBefore(pair.receiver, cycle);
                const bool event = pair.receiver.moved && !pair.receiver.movedBefore;
                if (senderFirst)
                    send(pair.slot, pair.sender, cycleBlock(cycle, n));
                const auto got = receive(pair.slot, pair.receiver, n);
                if (!senderFirst)
                    send(pair.slot, pair.sender, cycleBlock(cycle, n));
                if (cycle < 2)
                    continue;
                if (event)
                {
                    EXPECT_EQ(got.status, sideChainNothingReceived) << "cycle " << cycle;
                    EXPECT_EQ(got.samples, runs({{n, 0.0f}})) << "cycle " << cycle;
                    continue;
                }
                EXPECT_NE(got.status, sideChainNothingReceived) << "cycle " << cycle;
                EXPECT_EQ(got.samples, cycleBlock(cycle - 1, n)) << "cycle " << cycle;
            }
        }
}

TEST(SideChainSlot, SenderWithoutReceiverShowsItAfterSixteenSends)
{
    Pair pair;
    const auto block = constantBlock(0.5f, 64);
    for (int sent = 1; sent <= 20; ++sent)
    {
        SCOPED_TRACE(sent);
        EXPECT_EQ(send(pair.slot, pair.sender, block), sent < 16 ? sideChainSent : sideChainSentQueueFull);
    }
    pair.receiver.position = pair.sender.position; // a receiver inserted now
    EXPECT_EQ(receive(pair.slot, pair.receiver, 64).status, sideChainReceivedExact);
    EXPECT_EQ(send(pair.slot, pair.sender, block), sideChainSent);
}

// Two senders of one slot whose positions agree are mixed sample by sample, whatever their clocks: the
// second one takes its place on the stream from the positions. A longer block extends the span with its own
// samples.
TEST(SideChainSlot, SendersOfTheSamePositionsAreMixed)
{
    extSideChainData slot;
    SlotUser one, two, receiver;
    one.position = two.position = receiver.position = 10000;
    two.clock = 123457; // another instance, inserted at another time
    for (int cycle = 0; cycle < 6; ++cycle)
    {
        send(slot, one, rampBlock(1.0f, 128));
        send(slot, two, cycle == 5 ? constantBlock(0.5f, 256) : constantBlock(0.5f, 128));
        if (cycle == 5)
            receiver.hostBlock = 256;
        const auto got = receive(slot, receiver, 128);
        if (cycle >= 2 && cycle < 5)
        {
            EXPECT_EQ(got.status, sideChainReceivedExact);
            EXPECT_EQ(got.samples, rampBlock(1.5f, 128));
        }
    }
}

// Far more blocks than the ring holds, each read whole one block later.
TEST(SideChainSlot, OneSenderAndOneReceiverRunForeverOnTheSameStorage)
{
    constexpr int n = 256;
    Pair pair(10000);
    for (int cycle = 0; cycle < 500; ++cycle)
    {
        send(pair.slot, pair.sender, cycleBlock(cycle, n));
        const auto got = receive(pair.slot, pair.receiver, n);
        if (cycle == 0)
            continue;
        ASSERT_EQ(got.status, sideChainReceivedExact) << "cycle " << cycle;
        ASSERT_EQ(got.samples, cycleBlock(cycle - 1, n)) << "cycle " << cycle;
    }
}

TEST(SideChainSlot, ResetForgetsEverySampleSent)
{
    constexpr int n = 256;
    Pair pair;
    for (int cycle = 0; cycle < 6; ++cycle)
    {
        SCOPED_TRACE(cycle);
        if (cycle == 3)
            pair.slot.reset();
        send(pair.slot, pair.sender, cycleBlock(cycle, n));
        const auto got = receive(pair.slot, pair.receiver, n);
        if (cycle == 0)
            continue;
        if (cycle == 3)
        {
            EXPECT_EQ(got.status, sideChainNothingReceived);
            EXPECT_EQ(got.samples, runs({{n, 0.0f}}));
            continue;
        }
        // What is sent after the reset is exchanged as before.
        EXPECT_EQ(got.status, sideChainReceivedExact);
        EXPECT_EQ(got.samples, cycleBlock(cycle - 1, n));
    }
}

// The ring grows while a pair exchanges through it, between two cycles or between the sender's block and the
// receiver's: the pair goes on without losing a sample.
TEST(SideChainSlot, GrowingTheRingWhileAPairExchangesLosesNoSample)
{
    constexpr int n = 256;
    for (const bool betweenSendAndReceive : {false, true})
    {
        SCOPED_TRACE(betweenSendAndReceive ? "between send and receive" : "between cycles");
        Pair pair(5000);
        auto& slot = pair.slot;
        const int initial = slot.capacity();
        int prepared = initial / 4;
        for (int cycle = 0; cycle < 40; ++cycle)
        {
            SCOPED_TRACE(cycle);
            const bool grows = cycle % 8 == 4;
            if (grows && !betweenSendAndReceive)
                slot.prepare(prepared *= 2);
            send(slot, pair.sender, cycleBlock(cycle, n));
            if (grows && betweenSendAndReceive)
                slot.prepare(prepared *= 2);
            const auto got = receive(slot, pair.receiver, n);
            if (cycle == 0)
                continue;
            ASSERT_EQ(got.status, sideChainReceivedExact);
            ASSERT_EQ(got.samples, cycleBlock(cycle - 1, n));
        }
        const int grown = slot.capacity();
        EXPECT_GT(grown, initial);
        slot.prepare(n);
        EXPECT_EQ(slot.capacity(), grown) << "the ring never shrinks";
    }
}

// The audio threads only ask for room; the ring grows when a message thread makes it, to four of the longest
// host blocks actually run through the slot, never beyond the bound, and a slot nobody asks of keeps its
// small ring.
TEST(SideChainSlot, TheRingGrowsToTheBlocksActuallyRunAndNoFurther)
{
    struct Case
    {
        const char* name;
        int hostBlock;
        int capacityAfter;
    };
    const int smallest = extSideChainData().capacity();
    const Case cases[] = {
        {"blocks the small ring holds", 4096, smallest},
        {"blocks of 8192", 8192, 4 * 8192},
        {"blocks of 100000", 100000, 4 * 131072},
        {"a million samples a block", 1 << 20, 4 * extSideChainData::longestHeldBlock},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Pair pair;
        extSideChainData untouchedSlot;
        pair.sender.hostBlock = c.hostBlock;
        send(pair.slot, pair.sender, constantBlock(1.0f, 64));
        EXPECT_EQ(pair.slot.capacity(), smallest) << "grown on the audio thread";
        pair.slot.growAsAsked();
        untouchedSlot.growAsAsked();
        EXPECT_EQ(pair.slot.capacity(), c.capacityAfter);
        EXPECT_EQ(untouchedSlot.capacity(), smallest);
    }
}

// Clocks and host positions are outside input: at the ends of their ranges and across their wraps a receiver
// reads a sender block after block as anywhere else.
TEST(SideChainSlot, ClocksAndPositionsAtTheEndsOfTheRangeStayWellDefined)
{
    constexpr int n = 256;
    constexpr auto earliest = std::numeric_limits<int64_t>::min();
    constexpr auto latest = std::numeric_limits<int64_t>::max();
    struct Case
    {
        const char* name;
        int64_t senderFrom, receiverFrom;
        uint64_t senderClock, receiverClock;
        bool byPositions; // else the receiver follows the sender's newest block
    };
    const Case cases[] = {
        {"both from the earliest", earliest, earliest, 0, 0, true},
        {"both across the wrap from the latest", latest - 4 * n, latest - 4 * n, ~uint64_t{0} - 600, 7, true},
        {"sender near the latest, receiver from 0", latest - 4 * n, 0, 0, 0, false},
        {"sender from the earliest, receiver near the latest", earliest, latest - 4 * n, 5, ~uint64_t{0},
         false},
        {"sender exactly half the range ahead", earliest, n, 0, 0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Pair pair;
        pair.sender.position = c.senderFrom;
        pair.receiver.position = c.receiverFrom;
        pair.sender.clock = c.senderClock;
        pair.receiver.clock = c.receiverClock;
        for (int cycle = 0; cycle < 12; ++cycle)
        {
            SCOPED_TRACE(cycle);
            send(pair.slot, pair.sender, cycleBlock(cycle, n));
            const auto got = receive(pair.slot, pair.receiver, n);
            if (cycle < 2)
                continue;
            EXPECT_EQ(got.status, c.byPositions ? sideChainReceivedExact : sideChainReceivedSteppedBack);
            EXPECT_EQ(got.samples, cycleBlock(c.byPositions ? cycle - 1 : cycle, n));
        }
    }
}

// A sender whose positions lie elsewhere on the timeline than the receiver's (no transport, an offset the
// host gives one track): a few samples ahead it is read one block back, shifted by those samples; further
// ahead or behind the receiver reads its newest samples, at one steady distance, and shows it; once the
// sender stops the receiver hears silence rather than old samples.
TEST(SideChainSlot, SenderElsewhereOnTheTimelineIsFollowedOnlyWhileItSends)
{
    constexpr int n = 256;
    struct Case
    {
        const char* name;
        int64_t senderAhead;
        sideChainStatus_t whileSending;
        bool readsNewest; // else the block back, shifted by the few samples
    };
    const Case cases[] = {
        {"three samples ahead", 3, sideChainReceivedExact, false},
        {"three samples behind", -3, sideChainReceivedExact, false},
        {"one block ahead", n, sideChainReceivedExact, false},
        {"a receiver inserted 4096 samples later", 4096, sideChainReceivedSteppedBack, true},
        {"8000 ahead", 8000, sideChainReceivedSteppedBack, true},
        {"more than the ring ahead", 100000, sideChainReceivedSteppedBack, true},
        {"far ahead", int64_t{1} << 40, sideChainReceivedSteppedBack, true},
        {"four blocks behind", -4 * n, sideChainReceivedSteppedBack, true},
        {"more than the ring behind", -100000, sideChainReceivedSteppedBack, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Pair pair(100000);
        pair.sender.position += c.senderAhead;
        for (int cycle = 0; cycle < 40; ++cycle)
        {
            SCOPED_TRACE(cycle);
            const bool sending = cycle < 30;
            // The sender runs first in each cycle; block `cycle` holds the value cycle + 1.
            if (sending)
                send(pair.slot, pair.sender, constantBlock(static_cast<float>(cycle + 1), n));
            const auto got = receive(pair.slot, pair.receiver, n);
            if (cycle < 3)
                continue;
            if (!sending)
            {
                // What was sent before the stop is still read where the span reaches it.
                if (cycle < 32)
                    continue;
                EXPECT_EQ(got.status, sideChainNothingReceived);
                EXPECT_EQ(got.samples, constantBlock(0.0f, n));
                continue;
            }
            EXPECT_EQ(got.status, c.whileSending);
            const auto ahead = static_cast<int>(((c.senderAhead % n) + n) % n);
            const auto blockBack = static_cast<float>(cycle - (c.senderAhead - ahead) / n);
            const auto expected = c.readsNewest ? constantBlock(static_cast<float>(cycle + 1), n)
                                                : runs({{ahead, blockBack - 1}, {n - ahead, blockBack}});
            EXPECT_EQ(got.samples, expected);
        }
    }
}

// A user that never used the slot joins at any block, a loop's jump back included, its first block a
// transport event of its own: the pair already exchanging goes on as before.
TEST(SideChainSlot, AUserJoiningAtAnyBlockLeavesThePairAlone)
{
    constexpr int n = 256;
    constexpr int loopBlocks = 8;
    for (int joinCycle = 8; joinCycle < 8 + loopBlocks; ++joinCycle)
        for (const bool newcomerSends : {true, false})
        {
            SCOPED_TRACE(std::to_string(joinCycle) + (newcomerSends ? ", sender joins" : ", receiver joins"));
            Pair pair(48000);
            SlotUser newcomer;
            newcomer.clock = 999;
            for (int cycle = 0; cycle < 40; ++cycle)
            {
                const int64_t loopPosition = 48000 + (cycle % loopBlocks) * n;
                for (auto* user : {&pair.sender, &pair.receiver, &newcomer})
                    if (user->position != loopPosition)
                        user->jumpTo(loopPosition);
                if (cycle >= joinCycle && newcomerSends)
                    send(pair.slot, newcomer, constantBlock(0.0f, n));
                send(pair.slot, pair.sender, cycleBlock(cycle, n));
                if (cycle >= joinCycle && !newcomerSends)
                    receive(pair.slot, newcomer, n);
                const auto got = receive(pair.slot, pair.receiver, n);
                if (cycle < 2)
                    continue;
                // The block at each jump back hears nothing: it would read what was sent before the jump.
                const bool jumpsBack = cycle % loopBlocks == 0;
                EXPECT_EQ(got.status, jumpsBack ? sideChainNothingReceived : sideChainReceivedExact)
                    << "cycle " << cycle;
                EXPECT_EQ(got.samples, jumpsBack ? runs({{n, 0.0f}}) : cycleBlock(cycle - 1, n))
                    << "cycle " << cycle;
            }
        }
}

//======================================================================================================================
// Two senders of one slot (the first sending 1, the second 100) and a receiver, the transport stopped, the
// host running them in one order every cycle. One of them is left out for a number of cycles, as a
// suspended track, and comes back with its clock and its count from the stop where they stood. Meanwhile the
// receiver reads the sender that runs on; from the left-out sender's first block back, the receiver reads
// both mixed (from its own first block back, when it was the one left out).
TEST(SideChainSlot, AUserLeftOutForAWhileIsPlacedAgainWhenItComesBack)
{
    struct Case
    {
        const char* name;
        const char* order; // the users in the order the host runs them: a, b the senders, r the receiver
        char leftOut;
        int cycles;
    };
    const Case cases[] = {
        {"second sender left out 50 blocks, run between", "abr", 'b', 50},
        {"second sender left out one ring, run between", "abr", 'b', 32},
        {"second sender left out 3 blocks, run last", "rab", 'b', 3},
        {"second sender left out 50 blocks, run first", "bar", 'b', 50},
        {"receiver left out 50 blocks, run last", "abr", 'r', 50},
        {"receiver left out one ring, run first", "rab", 'r', 32},
    };
    constexpr int n = 512;
    constexpr int leftOutFrom = 20;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        extSideChainData slot;
        SlotUser users[3];
        for (auto& user : users)
            user.playing = false;
        const int backAt = leftOutFrom + c.cycles;
        for (int cycle = 0; cycle < backAt + 10; ++cycle)
            for (const char* who = c.order; *who != 0; ++who)
            {
                if (*who == c.leftOut && cycle >= leftOutFrom && cycle < backAt)
                    continue;
                if (*who != 'r')
                {
                    send(slot, users[*who - 'a'], constantBlock(*who == 'a' ? 1.0f : 100.0f, n));
                    continue;
                }
                const auto reception = receive(slot, users[2], n);
                const bool bothHeard = cycle >= backAt + (c.leftOut == 'r' ? 0 : 1);
                if (bothHeard || (cycle > leftOutFrom + 1 && cycle < backAt))
                {
                    EXPECT_EQ(reception.samples, constantBlock(bothHeard ? 101.0f : 1.0f, n))
                        << "cycle " << cycle;
                }
            }
    }
}

// The slots as instances of the plug-in share them.

class SideChainInstances : public ProcessorFixture
{
protected:
    void SetUp() override { MarlquentAudioProcessor::resetAllSideChainSlots(); }
    void TearDown() override { MarlquentAudioProcessor::resetAllSideChainSlots(); }

    static Reception receiveAt(MarlquentAudioProcessor& receiver, int64_t timestamp, int isPlaying, int slot)
    {
        Reception reception{sideChainNothingReceived, constantBlock(untouched, receiver.blockSize)};
        reception.status = static_cast<sideChainStatus_t>(
            receiver.receiveSideChainInto(reception.samples.data(), timestamp, isPlaying, slot));
        return reception;
    }

    static std::unique_ptr<MarlquentAudioProcessor> makeInstance(int blockSize)
    {
        return makePrepared(48000.0, blockSize, 1, 0);
    }
};

TEST_F(SideChainInstances, SlotNumbersOutsideTheSixteenMeanNoExchange)
{
    auto sender = makeInstance(256);
    auto receiver = makeInstance(256);
    const auto block = constantBlock(1.0f, 256);
    for (const int slot :
         {-1, 16, 17, 1000, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()})
    {
        SCOPED_TRACE(slot);
        sender->side_chan_open = slot;
        sender->sideChainStatusOpen = 3;
        sender->sendSideChainBlock(block.data(), 256, 0, 1);
        EXPECT_EQ(sender->sideChainStatusOpen, 3);

        const auto received = receiveAt(*receiver, 256, 1, slot);
        EXPECT_EQ(received.status, sideChainNothingReceived);
        EXPECT_EQ(received.samples, constantBlock(untouched, 256));
    }
    for (int slot = 0; slot < NUM_SIDE_CHAIN_SLOTS; ++slot)
        EXPECT_EQ(receiveAt(*receiver, 256, 1, slot).status, sideChainNothingReceived) << "slot " << slot;
}

TEST_F(SideChainInstances, SenderLeavesItsStatusAndOnlyItsSlotCarriesTheBlock)
{
    auto sender = makeInstance(256);
    auto receiver = makeInstance(256);
    sender->side_chan_open = 9;
    const auto block = rampBlock(0.0f, 256);
    sender->sendSideChainBlock(block.data(), 256, 2048, 1);
    EXPECT_EQ(sender->sideChainStatusOpen, sideChainSent);

    for (int slot = 0; slot < NUM_SIDE_CHAIN_SLOTS; ++slot)
    {
        const auto received = receiveAt(*receiver, 2048 + 256, 1, slot);
        EXPECT_EQ(received.status, slot == 9 ? sideChainReceivedExact : sideChainNothingReceived) << slot;
        if (slot == 9)
            EXPECT_EQ(received.samples, block);
    }
}

TEST_F(SideChainInstances, ResetOfAllSlotsEmptiesEverySlot)
{
    auto sender = makeInstance(128);
    auto receiver = makeInstance(128);
    const auto block = constantBlock(1.0f, 128);
    for (int slot = 0; slot < NUM_SIDE_CHAIN_SLOTS; ++slot)
    {
        sender->side_chan_open = slot;
        sender->sendSideChainBlock(block.data(), 128, 0, 1);
    }
    MarlquentAudioProcessor::resetAllSideChainSlots();
    for (int slot = 0; slot < NUM_SIDE_CHAIN_SLOTS; ++slot)
        EXPECT_EQ(receiveAt(*receiver, 128, 1, slot).status, sideChainNothingReceived) << "slot " << slot;
}

TEST_F(SideChainInstances, TimerClearsStatusOnlyAfterATickWithoutBlocks)
{
    auto instance = makeInstance(64);
    juce::AudioBuffer<float> buffer(
        std::max(instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()), 64);
    buffer.clear();
    juce::MidiBuffer midi;
    auto statusAfterTick = [&](bool blockRanBeforeTick)
    {
        instance->sideChainStatusOpen = sideChainSent;
        instance->sideChainStatusClose = sideChainReceivedExact;
        if (blockRanBeforeTick)
            instance->processBlock(buffer, midi);
        instance->timerCallback();
        return std::make_pair(static_cast<int>(instance->sideChainStatusOpen),
                              static_cast<int>(instance->sideChainStatusClose));
    };

    instance->timerCallback();
    EXPECT_EQ(statusAfterTick(true), std::make_pair(5, 1));
    EXPECT_EQ(statusAfterTick(false), std::make_pair(0, 0));
    EXPECT_EQ(statusAfterTick(true), std::make_pair(5, 1));
}

//======================================================================================================================
// A sender and a receiver on two real audio threads, with the ring grown and the slots reset from other
// threads and the message thread's timer running. Every sample carries its place on the sender's stream, so a
// copy that is not made under the slot's lock, or from storage freed by a growth, shows as a broken run.

TEST(SideChainExchangeThreadSafety, ReceivedBlocksAreRunsOfTheSenderStream)
{
    MarlquentAudioProcessor::resetAllSideChainSlots();
    constexpr int blockSize = 128;
    constexpr int slotNumber = 4;
    constexpr uint64_t valueRange = 1 << 16; // exact in a float
    auto sender = std::make_unique<MarlquentAudioProcessor>();
    auto receiver = std::make_unique<MarlquentAudioProcessor>();
    sender->side_chan_open = slotNumber;
    receiver->blockSize = blockSize;
    auto& slot = sender->sExtSideChainData[slotNumber];
    const int initialCapacity = slot.capacity();

    std::atomic<bool> running{true};
    std::atomic<int> wholeRuns{0};
    std::atomic<int> brokenRuns{0};
    std::atomic<int> unexpectedStatus{0};

    std::thread senderThread(
        [&]
        {
            std::vector<float> block(blockSize);
            for (int64_t position = 0; running; position += blockSize)
            {
                for (int k = 0; k < blockSize; ++k)
                    block[static_cast<size_t>(k)] =
                        static_cast<float>((sender->exchangeClock + static_cast<uint64_t>(k)) % valueRange);
                sender->sendSideChainBlock(block.data(), blockSize, position, 1);
                sender->exchangeClock += blockSize;
            }
        });
    std::thread receiverThread(
        [&]
        {
            std::vector<float> row(blockSize);
            for (int64_t position = 0; running; position += blockSize)
            {
                std::fill(row.begin(), row.end(), -1.0f);
                const int status = receiver->receiveSideChainInto(row.data(), position, 1, slotNumber);
                receiver->exchangeClock += blockSize;
                receiver->sideChainStatusOpen = status;
                if (status != sideChainNothingReceived && status != sideChainReceivedExact &&
                    status != sideChainReceivedSteppedBack && status != sideChainReceivedBlockTooShort)
                    ++unexpectedStatus;
                if (status != sideChainReceivedExact && status != sideChainReceivedSteppedBack)
                    continue;
                bool run = true;
                for (size_t k = 1; k < row.size(); ++k)
                    run = run && static_cast<uint64_t>(row[k]) ==
                                     (static_cast<uint64_t>(row[k - 1]) + 1) % valueRange;
                ++(run ? wholeRuns : brokenRuns);
            }
        });
    // The message thread of an instance whose host runs longer blocks grows the ring the others are using.
    std::thread growThread(
        [&]
        {
            for (int maxBlock = initialCapacity / 4; running && maxBlock <= (1 << 19); maxBlock *= 2)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                slot.prepare(maxBlock);
            }
        });
    std::thread resetThread(
        [&]
        {
            while (running)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                MarlquentAudioProcessor::resetAllSideChainSlots();
            }
        });

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end)
    {
        receiver->timerCallback();
        sender->timerCallback();
        MarlquentAudioProcessor::growSideChainSlotsAsAsked();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    running = false;
    senderThread.join();
    receiverThread.join();
    growThread.join();
    resetThread.join();
    MarlquentAudioProcessor::resetAllSideChainSlots();

    EXPECT_GT(slot.capacity(), initialCapacity);
    EXPECT_GT(wholeRuns.load(), 0);
    EXPECT_EQ(brokenRuns.load(), 0);
    EXPECT_EQ(unexpectedStatus.load(), 0);
}
