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
void publishAll(extSideChainData& slot, const std::vector<Published>& blocks, bool stoppedClock = false)
{
    float marker = 1.0f;
    for (const auto& block : blocks)
    {
        const auto samples = constantBlock(marker, block.numSamples);
        slot.send(samples.data(), block.numSamples, block.position, stoppedClock, block.numSamples);
        marker += 1.0f;
    }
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
                      bool stoppedClock = false)
{
    Reception reception{sideChainNothingReceived, constantBlock(untouched, numSamples)};
    reception.status =
        slot.receive(blockStart, numSamples, stoppedClock, numSamples, reception.samples.data(), reader);
    return reception;
}

Reception receiveFrom(extSideChainData& slot, int64_t blockStart, int numSamples)
{
    sideChainReader_t reader;
    return receiveFrom(slot, blockStart, numSamples, reader);
}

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
    const auto sent = rampBlock(0.25f, 512);
    slot.send(sent.data(), 512, 4096, false, 512);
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

TEST(SideChainSlot, PlayingAndStoppedTimelinesAreKeptApart)
{
    extSideChainData slot;
    publishAll(slot, blocksAt({0}, 256), true);
    EXPECT_EQ(receiveFrom(slot, 256, 256).status, sideChainNothingReceived);
    sideChainReader_t reader;
    EXPECT_EQ(receiveFrom(slot, 256, 256, reader, true).samples, runs({{256, 1}}));

    // Sending on the stopped clock over positions a playing sender used does not mix into the old samples.
    extSideChainData reused;
    publishAll(reused, blocksAt({0}, 256));
    publishAll(reused, blocksAt({0}, 256), true);
    sideChainReader_t stoppedReader;
    EXPECT_EQ(receiveFrom(reused, 256, 256, stoppedReader, true).samples, runs({{256, 1}}));
}

TEST(SideChainSlot, SenderWithoutReceiverShowsItAfterSixteenSends)
{
    extSideChainData slot;
    const auto block = constantBlock(0.5f, 64);
    for (int sent = 1; sent <= 20; ++sent)
    {
        SCOPED_TRACE(sent);
        EXPECT_EQ(slot.send(block.data(), 64, sent * 64, false, 64),
                  sent < 16 ? sideChainSent : sideChainSentQueueFull);
    }
    EXPECT_EQ(receiveFrom(slot, 21 * 64, 64).status, sideChainReceivedExact);
    EXPECT_EQ(slot.send(block.data(), 64, 21 * 64, false, 64), sideChainSent);
}

TEST(SideChainSlot, SendersOfTheSamePositionsAreMixed)
{
    extSideChainData slot;
    const auto first = rampBlock(1.0f, 128);
    const auto second = constantBlock(0.5f, 128);
    EXPECT_EQ(slot.send(first.data(), 128, 256, false, 128), sideChainSent);
    EXPECT_EQ(slot.send(second.data(), 128, 256, false, 128), sideChainSent);

    const auto received = receiveFrom(slot, 384, 128);
    ASSERT_EQ(received.status, sideChainReceivedExact);
    EXPECT_EQ(received.samples, rampBlock(1.5f, 128));
}

TEST(SideChainSlot, LongerSecondSenderExtendsTheSpanWithItsOwnSamples)
{
    extSideChainData slot;
    const auto shortBlock = constantBlock(1.0f, 64);
    const auto longBlock = constantBlock(0.5f, 128);
    slot.send(shortBlock.data(), 64, 0, false, 64);
    slot.send(longBlock.data(), 128, 0, false, 128);
    EXPECT_EQ(receiveFrom(slot, 128, 128).samples, runs({{64, 1.5f}, {64, 0.5f}}));
}

TEST(SideChainSlot, OneSenderAndOneReceiverRunForeverOnTheSameStorage)
{
    extSideChainData slot;
    constexpr int blockSize = 256;
    sideChainReader_t reader;
    for (int cycle = 0; cycle < 500; ++cycle)
    {
        const int64_t now = 10000 + cycle * blockSize;
        const auto block = rampBlock(static_cast<float>(cycle), blockSize);
        slot.send(block.data(), blockSize, now, false, blockSize);
        if (cycle == 0)
            continue;
        const auto received = receiveFrom(slot, now, blockSize, reader);
        ASSERT_EQ(received.status, sideChainReceivedExact) << "cycle " << cycle;
        ASSERT_EQ(received.samples, rampBlock(static_cast<float>(cycle - 1), blockSize)) << "cycle " << cycle;
    }
    EXPECT_EQ(slot.capacity(), 16384);
}

TEST(SideChainSlot, ResetForgetsEverySampleSent)
{
    extSideChainData slot;
    publishAll(slot, blocksAt({0, 256}, 256));
    slot.reset();
    EXPECT_EQ(receiveFrom(slot, 512, 256).status, sideChainNothingReceived);
    const auto block = constantBlock(1.0f, 256);
    EXPECT_EQ(slot.send(block.data(), 256, 512, false, 256), sideChainSent);
    EXPECT_EQ(receiveFrom(slot, 768, 256).samples, block);
}

TEST(SideChainSlot, PreparingForLongerBlocksGrowsTheRing)
{
    extSideChainData slot;
    slot.prepare(512);
    EXPECT_EQ(slot.capacity(), 16384);
    slot.prepare(8192);
    EXPECT_EQ(slot.capacity(), 32768);
    slot.prepare(1024);
    EXPECT_EQ(slot.capacity(), 32768);
    publishAll(slot, blocksAt({0}, 8192));
    EXPECT_EQ(receiveFrom(slot, 8192, 8192).samples, runs({{8192, 1}}));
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

// A sender whose host positions trail the receiver's by four blocks: the receiver reads as far back as the
// sender's newest samples, at one steady distance, and shows it; once the sender stops it hears silence
// rather than the last samples again.
TEST(SideChainSlot, SenderTrailingOnTheTimelineIsFollowedOnlyWhileItSends)
{
    extSideChainData slot;
    constexpr int n = 256;
    sideChainReader_t reader;
    for (int cycle = 0; cycle < 40; ++cycle)
    {
        SCOPED_TRACE(cycle);
        const int64_t now = 100000 + cycle * n;
        const bool sending = cycle < 30;
        if (sending)
        {
            const auto block = constantBlock(static_cast<float>(cycle + 1), n);
            slot.send(block.data(), n, now - 4 * n, false, n);
        }
        const auto received = receiveFrom(slot, now, n, reader);
        if (cycle == 0)
            continue;
        if (sending)
        {
            EXPECT_EQ(received.status, sideChainReceivedSteppedBack);
            EXPECT_EQ(received.samples, constantBlock(static_cast<float>(cycle + 1), n));
        }
        else
        {
            EXPECT_EQ(received.status, sideChainNothingReceived);
            EXPECT_EQ(received.samples, constantBlock(0.0f, n));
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
// A sender and a receiver on two real audio threads, with resets from a third and the message thread's timer.

TEST(SideChainExchangeThreadSafety, ReceivedBlocksAreWholeBlocksOfTheSender)
{
    MarlquentAudioProcessor::resetAllSideChainSlots();
    constexpr int blockSize = 128;
    auto sender = std::make_unique<MarlquentAudioProcessor>();
    auto receiver = std::make_unique<MarlquentAudioProcessor>();
    sender->side_chan_open = 4;
    receiver->blockSize = blockSize;

    std::atomic<bool> running{true};
    std::atomic<int64_t> lastSentCycle{0};
    std::atomic<int> wholeBlocks{0};
    std::atomic<int> tornBlocks{0};
    std::atomic<int> unexpectedStatus{0};

    std::thread senderThread(
        [&]
        {
            std::vector<float> block(blockSize);
            for (int64_t cycle = 0; running; ++cycle)
            {
                // Every sample of a block carries its cycle number; a receiver that sees two numbers saw a
                // torn copy.
                std::fill(block.begin(), block.end(), static_cast<float>(cycle % 1000));
                sender->sendSideChainBlock(block.data(), blockSize, cycle * blockSize, 1);
                lastSentCycle = cycle;
                std::this_thread::yield();
            }
        });
    std::thread receiverThread(
        [&]
        {
            std::vector<float> row(blockSize);
            while (running)
            {
                std::fill(row.begin(), row.end(), -1.0f);
                const auto now = (lastSentCycle + 1) * blockSize;
                const int status = receiver->receiveSideChainInto(row.data(), now, 1, 4);
                receiver->sideChainStatusOpen = status;
                if (status < sideChainNothingReceived || status > sideChainReceivedBlockTooShort)
                    ++unexpectedStatus;
                const bool copied =
                    status >= sideChainReceivedExact && status <= sideChainReceivedNearestOfFullQueue;
                if (copied && std::all_of(row.begin(), row.end(), [&](float x) { return x == row.front(); }))
                    ++wholeBlocks;
                else if (copied)
                    ++tornBlocks;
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
    resetThread.join();
    MarlquentAudioProcessor::resetAllSideChainSlots();

    EXPECT_GT(wholeBlocks.load(), 0);
    EXPECT_EQ(tornBlocks.load(), 0);
    EXPECT_EQ(unexpectedStatus.load(), 0);
}
