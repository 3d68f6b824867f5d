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

struct Published
{
    int64_t position;
    int numSamples;
};

// Each published block holds a different constant, 1 for the first, 2 for the second..., so the received
// samples tell which block each came from.
void publishAll(extSideChainData& slot, const std::vector<Published>& blocks)
{
    sideChainUser_t sender;
    float marker = 1.0f;
    for (const auto& block : blocks)
    {
        const auto samples = constantBlock(marker, block.numSamples);
        slot.send(samples.data(), block.numSamples, block.position, false, block.numSamples, sender);
        marker += 1.0f;
    }
}

sideChainStatus_t sendBlock(extSideChainData& slot, const std::vector<float>& samples, int64_t position,
                            sideChainUser_t& sender, bool restarts = false)
{
    const int numSamples = static_cast<int>(samples.size());
    return slot.send(samples.data(), numSamples, position, restarts, numSamples, sender);
}

std::vector<Published> blocksAt(std::initializer_list<int64_t> positions, int numSamples)
{
    std::vector<Published> blocks;
    for (const auto position : positions)
        blocks.push_back({position, numSamples});
    return blocks;
}

struct Reception
{
    sideChainStatus_t status;
    std::vector<float> samples;
};

Reception receiveFrom(extSideChainData& slot, int64_t blockStart, int numSamples, sideChainReader_t& reader,
                      bool restarts = false)
{
    Reception reception{sideChainNothingReceived, constantBlock(untouched, numSamples)};
    reception.status =
        slot.receive(blockStart, numSamples, restarts, numSamples, reception.samples.data(), reader);
    return reception;
}

Reception receiveFrom(extSideChainData& slot, int64_t blockStart, int numSamples)
{
    sideChainReader_t reader;
    return receiveFrom(slot, blockStart, numSamples, reader);
}

// A slot with one sender and one receiver of it.
struct Exchange
{
    extSideChainData slot;
    sideChainUser_t sender;
    sideChainReader_t reader;
};

// Runs of equal samples, e.g. {{132, 0}, {124, 1}}: 132 zeros, then 124 samples of the first block.
std::vector<float> runs(std::initializer_list<std::pair<int, float>> parts)
{
    std::vector<float> samples;
    for (const auto& [count, value] : parts)
        samples.insert(samples.end(), static_cast<size_t>(count), value);
    return samples;
}
} // namespace

//======================================================================================================================
// One slot on its own, as the audio threads of a sender and a receiver use it.

TEST(SideChainSlot, ReceivesTheSamplesOfThePositionsOneBlockBackWhateverTheBlocksWere)
{
    struct Case
    {
        const char* name;
        std::vector<Published> published;
        int64_t receiverPosition;
        int blockSize;
        sideChainStatus_t expectedStatus;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"nothing published", {}, 1024, 256, sideChainNothingReceived, runs({{256, 0}})},
        {"same timeline, same block size", blocksAt({512, 768, 1024}, 256), 1024, 256, sideChainReceivedExact,
         runs({{256, 2}})},
        {"sender blocks half as long", blocksAt({512, 640, 768, 896}, 128), 1024, 256, sideChainReceivedExact,
         runs({{128, 3}, {128, 4}})},
        {"sender blocks twice as long: the receiver reads a sender block back", blocksAt({0, 512}, 512), 1024,
         256, sideChainReceivedExact, runs({{256, 2}})},
        {"sender blocks of changing lengths",
         {{0, 512}, {512, 100}, {612, 480}, {1092, 32}},
         1024,
         480,
         sideChainReceivedExact,
         runs({{100, 2}, {380, 3}})},
        {"sender clock 3 samples late", blocksAt({515, 771}, 256), 1024, 256, sideChainReceivedExact,
         runs({{3, 1}, {253, 2}})},
        {"sender started inside the span", blocksAt({900}, 256), 1024, 256, sideChainReceivedBlockTooShort,
         runs({{132, 0}, {124, 1}})},
        {"sender stopped inside the span", blocksAt({600}, 256), 1024, 256, sideChainReceivedBlockTooShort,
         runs({{88, 1}, {168, 0}})},
        {"sender positions all after the span", blocksAt({1024, 1280}, 256), 1024, 256,
         sideChainNothingReceived, runs({{256, 0}})},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        extSideChainData slot;
        publishAll(slot, c.published);
        const auto received = receiveFrom(slot, c.receiverPosition, c.blockSize);
        EXPECT_EQ(received.status, c.expectedStatus);
        EXPECT_EQ(received.samples, c.expected);
    }
}

TEST(SideChainSlot, ReceivedSamplesAreTheSenderSamplesInOrder)
{
    extSideChainData slot;
    sideChainUser_t sender;
    const auto sent = rampBlock(0.25f, 512);
    sendBlock(slot, sent, 4096, sender);
    const auto received = receiveFrom(slot, 4096 + 512, 512);
    EXPECT_EQ(received.status, sideChainReceivedExact);
    EXPECT_EQ(received.samples, sent);
}

// Hosts run instances in any order within a cycle, so the receiver reads a whole block back, the longest it
// has seen on either side, and keeps that distance when blocks get shorter.
TEST(SideChainSlot, TheReceiverKeepsTheLongestBlockAsItsDistance)
{
    extSideChainData slot;
    publishAll(slot, blocksAt({0, 512, 1024, 1536}, 512));
    sideChainReader_t reader;
    EXPECT_EQ(receiveFrom(slot, 1024, 512, reader).samples, runs({{512, 2}}));
    const auto shorter = receiveFrom(slot, 1536, 100, reader);
    EXPECT_EQ(shorter.status, sideChainReceivedExact);
    EXPECT_EQ(shorter.samples, runs({{100, 3}}));
    EXPECT_EQ(reader.lag, 512);
}

TEST(SideChainSlot, SamplesTheRingNoLongerHoldsAreSilence)
{
    extSideChainData slot;
    publishAll(slot, blocksAt({0, slot.capacity()}, 256));
    const auto received = receiveFrom(slot, 256, 256);
    EXPECT_EQ(received.status, sideChainNothingReceived);
    EXPECT_EQ(received.samples, runs({{256, 0}}));
}

// The count of sends no receiver read belongs to the timeline they were sent on: after a transport event a
// sender alone shows it again only after sixteen sends on the new timeline.
TEST(SideChainSlot, SenderWithoutReceiverShowsItAfterSixteenSendsOnItsTimeline)
{
    struct Case
    {
        const char* name;
        int sendsBeforeTheEvent;
    };
    const Case cases[] = {
        {"a fresh slot", 0},
        {"a slot sent into unread 5 times before a transport start", 5},
        {"a slot sent into unread 20 times before a transport start", 20},
    };
    const auto block = constantBlock(0.5f, 64);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        extSideChainData slot;
        sideChainUser_t sender;
        for (int sent = 1; sent <= c.sendsBeforeTheEvent; ++sent)
            sendBlock(slot, block, 100000 + sent * 64, sender);
        for (int sent = 1; sent <= 20; ++sent)
        {
            SCOPED_TRACE(sent);
            EXPECT_EQ(sendBlock(slot, block, sent * 64, sender, sent == 1),
                      sent < 16 ? sideChainSent : sideChainSentQueueFull);
        }
        EXPECT_EQ(receiveFrom(slot, 21 * 64, 64).status, sideChainReceivedExact);
        EXPECT_EQ(sendBlock(slot, block, 21 * 64, sender), sideChainSent);
    }
}

TEST(SideChainSlot, SendersOfTheSamePositionsAreMixed)
{
    extSideChainData slot;
    sideChainUser_t one, two;
    EXPECT_EQ(sendBlock(slot, rampBlock(1.0f, 128), 256, one), sideChainSent);
    EXPECT_EQ(sendBlock(slot, constantBlock(0.5f, 128), 256, two), sideChainSent);

    const auto received = receiveFrom(slot, 384, 128);
    ASSERT_EQ(received.status, sideChainReceivedExact);
    EXPECT_EQ(received.samples, rampBlock(1.5f, 128));
}

TEST(SideChainSlot, LongerSecondSenderExtendsTheSpanWithItsOwnSamples)
{
    extSideChainData slot;
    sideChainUser_t one, two;
    sendBlock(slot, constantBlock(1.0f, 64), 0, one);
    sendBlock(slot, constantBlock(0.5f, 128), 0, two);
    EXPECT_EQ(receiveFrom(slot, 128, 128).samples, runs({{64, 1.5f}, {64, 0.5f}}));
}

// Far more blocks than the ring holds, each read whole one block later.
TEST(SideChainSlot, OneSenderAndOneReceiverRunForeverOnTheSameStorage)
{
    extSideChainData slot;
    constexpr int blockSize = 256;
    sideChainUser_t sender;
    sideChainReader_t reader;
    for (int cycle = 0; cycle < 500; ++cycle)
    {
        const int64_t now = 10000 + cycle * blockSize;
        sendBlock(slot, rampBlock(static_cast<float>(cycle), blockSize), now, sender);
        if (cycle == 0)
            continue;
        const auto received = receiveFrom(slot, now, blockSize, reader);
        ASSERT_EQ(received.status, sideChainReceivedExact) << "cycle " << cycle;
        ASSERT_EQ(received.samples, rampBlock(static_cast<float>(cycle - 1), blockSize)) << "cycle " << cycle;
    }
}

TEST(SideChainSlot, ResetForgetsEverySampleSent)
{
    extSideChainData slot;
    publishAll(slot, blocksAt({0, 256}, 256));
    slot.reset();
    EXPECT_EQ(receiveFrom(slot, 512, 256).status, sideChainNothingReceived);
    sideChainUser_t sender;
    const auto block = constantBlock(1.0f, 256);
    EXPECT_EQ(sendBlock(slot, block, 512, sender), sideChainSent);
    EXPECT_EQ(receiveFrom(slot, 768, 256).samples, block);
}

// Another instance prepared for longer blocks grows the ring while a pair exchanges through it, between two
// cycles or between the sender's block and the receiver's: the pair goes on without losing a sample.
TEST(SideChainSlot, GrowingTheRingWhileAPairExchangesLosesNoSample)
{
    constexpr int n = 256;
    for (const bool betweenSendAndReceive : {false, true})
    {
        SCOPED_TRACE(betweenSendAndReceive ? "between send and receive" : "between cycles");
        Exchange pair;
        auto& slot = pair.slot;
        const int initial = slot.capacity();
        int prepared = initial / 4;
        for (int cycle = 0; cycle < 40; ++cycle)
        {
            SCOPED_TRACE(cycle);
            const int64_t position = 5000 + cycle * n;
            const bool grows = cycle % 8 == 4;
            if (grows && !betweenSendAndReceive)
                slot.prepare(prepared *= 2);
            sendBlock(slot, rampBlock(static_cast<float>(cycle * 1000), n), position, pair.sender);
            if (grows && betweenSendAndReceive)
                slot.prepare(prepared *= 2);
            if (cycle == 0)
                continue;
            const auto received = receiveFrom(slot, position, n, pair.reader);
            ASSERT_EQ(received.status, sideChainReceivedExact);
            ASSERT_EQ(received.samples, rampBlock(static_cast<float>((cycle - 1) * 1000), n));
        }
        const int grown = slot.capacity();
        EXPECT_GT(grown, initial);
        slot.prepare(n);
        EXPECT_EQ(slot.capacity(), grown) << "the ring never shrinks";
    }
}

TEST(SideChainSlot, PositionsAtTheEndsOfTheRangeStayWellDefined)
{
    constexpr auto earliest = std::numeric_limits<int64_t>::min();
    constexpr auto latest = std::numeric_limits<int64_t>::max();
    extSideChainData slot;
    publishAll(slot, blocksAt({earliest, latest - 255}, 256));
    EXPECT_EQ(receiveFrom(slot, earliest + 256, 256).samples, runs({{256, 1}}));
    EXPECT_EQ(receiveFrom(slot, latest, 256).samples, runs({{1, 0}, {255, 2}}));
}

// Host positions are outside input: at the ends of the range and across its wrap a receiver reads a sender
// block after block as anywhere else, one block back on a shared timeline, following it elsewhere.
TEST(SideChainSlot, AReaderFollowsASenderAtTheEndsOfTheRange)
{
    constexpr int n = 256;
    constexpr auto earliest = std::numeric_limits<int64_t>::min();
    constexpr auto latest = std::numeric_limits<int64_t>::max();
    struct Case
    {
        const char* name;
        int64_t senderFrom, receiverFrom;
        bool shared; // else the receiver follows the sender's newest block
    };
    const Case cases[] = {
        {"both from the earliest", earliest, earliest, true},
        {"both across the wrap from the latest", latest - 4 * n, latest - 4 * n, true},
        {"sender near the latest, receiver from 0", latest - 4 * n, 0, false},
        {"sender from 0, receiver near the latest", 0, latest - 4 * n, false},
        {"sender from the earliest, receiver from 0", earliest, 0, false},
        {"sender exactly half the range ahead", earliest, n, false},
        {"sender near the latest, receiver from the earliest", latest - 4 * n, earliest, false},
        {"sender from the earliest, receiver near the latest", earliest, latest - 4 * n, false},
    };
    const auto at = [](int64_t from, int cycle)
    { return static_cast<int64_t>(static_cast<uint64_t>(from) + static_cast<uint64_t>(cycle * n)); };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Exchange pair;
        for (int cycle = 0; cycle < 12; ++cycle)
        {
            SCOPED_TRACE(cycle);
            sendBlock(pair.slot, rampBlock(static_cast<float>(cycle * 1000), n), at(c.senderFrom, cycle),
                      pair.sender);
            const auto received = receiveFrom(pair.slot, at(c.receiverFrom, cycle), n, pair.reader);
            if (cycle < 2)
                continue;
            EXPECT_EQ(received.status, c.shared ? sideChainReceivedExact : sideChainReceivedSteppedBack);
            const int blockRead = c.shared ? cycle - 1 : cycle;
            EXPECT_EQ(received.samples, rampBlock(static_cast<float>(blockRead * 1000), n));
        }
    }
}

// A sender whose positions lie elsewhere on the timeline than the receiver's (a clock started at another
// time, no transport, an offset the host gives one track): a few samples ahead it is read one block back
// like a shared timeline; further ahead or behind the receiver reads its newest samples, at one steady
// distance, and shows it; once the sender stops the receiver hears silence rather than old samples.
TEST(SideChainSlot, SenderElsewhereOnTheTimelineIsFollowedOnlyWhileItSends)
{
    constexpr int n = 256;
    struct Case
    {
        const char* name;
        int64_t senderAhead;
        sideChainStatus_t whileSending;
        bool readsNewest; // else the shared timeline's block back, shifted by the few samples
    };
    const Case cases[] = {
        {"three samples ahead", 3, sideChainReceivedExact, false},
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
        extSideChainData slot;
        sideChainUser_t sender;
        sideChainReader_t reader;
        for (int cycle = 0; cycle < 40; ++cycle)
        {
            SCOPED_TRACE(cycle);
            const int64_t now = 100000 + cycle * n;
            const bool sending = cycle < 30;
            // The sender runs first in each cycle; block `cycle` holds the value cycle + 1.
            if (sending)
                sendBlock(slot, constantBlock(static_cast<float>(cycle + 1), n), now + c.senderAhead, sender);
            const auto received = receiveFrom(slot, now, n, reader);
            if (cycle < 3)
                continue;
            if (!sending)
            {
                // What was sent before the stop is still read where the span reaches it.
                if (cycle < 32)
                    continue;
                EXPECT_EQ(received.status, sideChainNothingReceived);
                EXPECT_EQ(received.samples, constantBlock(0.0f, n));
                continue;
            }
            EXPECT_EQ(received.status, c.whileSending);
            const auto ahead = static_cast<int>(c.senderAhead % n);
            const auto blockBack = static_cast<float>(cycle - c.senderAhead / n);
            const auto expected = c.readsNewest ? constantBlock(static_cast<float>(cycle + 1), n)
                                                : runs({{ahead, blockBack - 1}, {n - ahead, blockBack}});
            EXPECT_EQ(received.samples, expected);
        }
    }
}

// Sender and receiver meet a transport event in the same cycle, in either order: both go on on one new
// timeline, so the receiver reads the same samples either way, and nothing sent before the event is read
// after it, even where the positions repeat.
TEST(SideChainSlot, ATransportEventPutsEveryUserOnOneNewTimelineWhateverTheOrder)
{
    constexpr int n = 256;
    constexpr int eventCycle = 10;
    struct Case
    {
        const char* name;
        int64_t positionAfterEvent; // where the event cycle's block starts
    };
    const Case cases[] = {
        {"loop back", 4 * n},
        {"start where the transport stopped", eventCycle * n},
        {"jump forward", 100 * n},
        {"stop: clocks back to 0", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<float>> receivedByOrder[2];
        for (const bool senderFirst : {true, false})
        {
            extSideChainData slot;
            sideChainUser_t sender;
            sideChainReader_t reader;
            auto& received = receivedByOrder[senderFirst ? 0 : 1];
            for (int cycle = 0; cycle < eventCycle + 3; ++cycle)
            {
                const bool event = cycle == eventCycle;
                const int64_t position =
                    cycle < eventCycle ? cycle * n : c.positionAfterEvent + (cycle - eventCycle) * n;
                const auto send = [&] {
                    sendBlock(slot, constantBlock(static_cast<float>(cycle + 1), n), position, sender, event);
                };
                if (senderFirst)
                    send();
                received.push_back(receiveFrom(slot, position, n, reader, event).samples);
                if (!senderFirst)
                    send();
            }
        }
        EXPECT_EQ(receivedByOrder[0], receivedByOrder[1]);
        const auto& received = receivedByOrder[0];
        EXPECT_EQ(received[eventCycle - 1], constantBlock(eventCycle - 1, n));
        EXPECT_EQ(received[eventCycle], constantBlock(0.0f, n)) << "read from before the event";
        EXPECT_EQ(received[eventCycle + 1], constantBlock(eventCycle + 1, n));
        EXPECT_EQ(received[eventCycle + 2], constantBlock(eventCycle + 2, n));
    }
}

// A user that never used the slot joins the timeline it finds, even when its first block is a transport
// start of its own (an instance inserted while the transport plays): the pair already exchanging goes on.
TEST(SideChainSlot, AUserInsertedLaterJoinsWithoutDisturbingThePair)
{
    constexpr int n = 256;
    extSideChainData slot;
    sideChainUser_t sender, newcomer;
    sideChainReader_t reader, newcomerReader;
    for (int cycle = 0; cycle < 12; ++cycle)
    {
        SCOPED_TRACE(cycle);
        const int64_t position = cycle * n;
        if (cycle >= 6)
        {
            receiveFrom(slot, position, n, newcomerReader, cycle == 6);
            sendBlock(slot, constantBlock(0.0f, n), position, newcomer, cycle == 6);
        }
        sendBlock(slot, constantBlock(static_cast<float>(cycle + 1), n), position, sender);
        const auto received = receiveFrom(slot, position, n, reader);
        if (cycle > 0)
        {
            EXPECT_EQ(received.status, sideChainReceivedExact);
            EXPECT_EQ(received.samples, constantBlock(static_cast<float>(cycle), n));
        }
    }
}

//======================================================================================================================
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

TEST_F(SideChainInstances, StoppedTransportUsesEachInstanceSampleClock)
{
    auto sender = makeInstance(256);
    auto receiver = makeInstance(256);
    sender->side_chan_open = 0;
    sender->stoppedSampleClock = 0;
    receiver->stoppedSampleClock = 256;
    const auto block = constantBlock(0.75f, 256);

    // While stopped the host position no longer counts (hosts keep reporting where playback stopped).
    sender->sendSideChainBlock(block.data(), 256, 480000, 0);
    EXPECT_EQ(receiveAt(*receiver, 480000, 1, 0).status, sideChainNothingReceived);
    const auto received = receiveAt(*receiver, 480000, 0, 0);
    EXPECT_EQ(received.status, sideChainReceivedExact);
    EXPECT_EQ(received.samples, block);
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
// threads and the message thread's timer running. The sender writes the same positions over and over, each
// time with other samples, so a copy that is not made under the slot's lock shows as a torn block.

TEST(SideChainExchangeThreadSafety, ReceivedBlocksAreWholeBlocksOfTheSender)
{
    MarlquentAudioProcessor::resetAllSideChainSlots();
    constexpr int blockSize = 128;
    constexpr int slotNumber = 4;
    auto sender = std::make_unique<MarlquentAudioProcessor>();
    auto receiver = std::make_unique<MarlquentAudioProcessor>();
    sender->side_chan_open = slotNumber;
    receiver->blockSize = blockSize;
    auto& slot = sender->sExtSideChainData[slotNumber];
    const int initialCapacity = slot.capacity();

    std::atomic<bool> running{true};
    std::atomic<int> wholeBlocks{0};
    std::atomic<int> tornBlocks{0};
    std::atomic<int> unexpectedStatus{0};

    std::thread senderThread(
        [&]
        {
            std::vector<float> block(blockSize);
            for (int cycle = 1; running; ++cycle)
            {
                std::fill(block.begin(), block.end(), static_cast<float>(cycle % 1000));
                sender->sendSideChainBlock(block.data(), blockSize, 0, 1);
            }
        });
    std::thread receiverThread(
        [&]
        {
            std::vector<float> row(blockSize);
            while (running)
            {
                std::fill(row.begin(), row.end(), -1.0f);
                const int status = receiver->receiveSideChainInto(row.data(), blockSize, 1, slotNumber);
                receiver->sideChainStatusOpen = status;
                if (status != sideChainNothingReceived && status != sideChainReceivedExact &&
                    status != sideChainReceivedBlockTooShort)
                    ++unexpectedStatus;
                if (status != sideChainReceivedExact)
                    continue;
                if (std::all_of(row.begin(), row.end(), [&](float x) { return x == row.front(); }))
                    ++wholeBlocks;
                else
                    ++tornBlocks;
            }
        });
    // The message thread of an instance prepared for longer blocks grows the ring the others are using.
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
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    running = false;
    senderThread.join();
    receiverThread.join();
    growThread.join();
    resetThread.join();
    MarlquentAudioProcessor::resetAllSideChainSlots();

    EXPECT_GT(slot.capacity(), initialCapacity);
    EXPECT_GT(wholeBlocks.load(), 0);
    EXPECT_EQ(tornBlocks.load(), 0);
    EXPECT_EQ(unexpectedStatus.load(), 0);
}
