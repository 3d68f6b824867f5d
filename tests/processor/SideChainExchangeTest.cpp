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
    int64_t timestamp;
    int numSamples;
};

// Each published block holds a different constant, 1 for the first, 2 for the second..., so the received
// samples tell which block arrived.
void publishAll(extSideChainData& slot, const std::vector<Published>& blocks)
{
    float marker = 1.0f;
    for (const auto& block : blocks)
    {
        const auto samples = constantBlock(marker, block.numSamples);
        slot.send(samples.data(), block.numSamples, block.timestamp);
        marker += 1.0f;
    }
}

struct Reception
{
    sideChainStatus_t status;
    std::vector<float> samples;
};

Reception receiveFrom(extSideChainData& slot, int64_t ownTimestamp, int blockSize)
{
    Reception reception{sideChainNothingReceived, constantBlock(untouched, blockSize)};
    reception.status = slot.receive(ownTimestamp, blockSize, reception.samples.data());
    return reception;
}

std::vector<Published> blocksAt(std::initializer_list<int64_t> timestamps, int numSamples)
{
    std::vector<Published> blocks;
    for (const auto timestamp : timestamps)
        blocks.push_back({timestamp, numSamples});
    return blocks;
}

// Sixteen blocks that never come within half a block of any position a receiver at 100000 with 256-sample
// blocks looks for, with one block 400 samples after the receiver placed in the middle.
std::vector<Published> farBlocksAroundOneNearBlock(int count)
{
    std::vector<Published> blocks;
    for (int i = 0; i < count - 1; ++i)
        blocks.push_back({200000 + i * 1000, 256});
    blocks.insert(blocks.begin() + (count - 1) / 2, {100400, 256});
    return blocks;
}
} // namespace

//======================================================================================================================
// One slot on its own, as the audio threads of a sender and a receiver use it.

TEST(SideChainSlot, FindsTheBlockPublishedOneBlockEarlierByEachMatchingRule)
{
    struct Case
    {
        const char* name;
        std::vector<Published> published;
        int64_t receiverTimestamp;
        int blockSize;
        sideChainStatus_t expectedStatus;
        float expectedMarker; // the published block that arrives, or `untouched` when nothing is copied
    };
    const Case cases[] = {
        {"nothing published", {}, 1024, 256, sideChainNothingReceived, untouched},
        {"same timeline, same block size", blocksAt({512, 768, 1024}, 256), 1024, 256, sideChainReceivedExact,
         2},
        {"sender clock 2 samples late", blocksAt({770}, 256), 1024, 256, sideChainReceivedWithinHalfBlock, 1},
        {"sender clock 127 samples early", blocksAt({641}, 256), 1024, 256, sideChainReceivedWithinHalfBlock,
         1},
        {"exactly half a block off matches nothing", blocksAt({896}, 256), 1024, 256,
         sideChainNothingReceived, untouched},
        {"only a block five blocks older", blocksAt({1024 - 6 * 256}, 256), 1024, 256,
         sideChainReceivedSteppedBack, 1},
        {"the oldest position still looked for", blocksAt({100000 - 65 * 256}, 256), 100000, 256,
         sideChainReceivedSteppedBack, 1},
        {"one block older than that is too old", blocksAt({100000 - 66 * 256}, 256), 100000, 256,
         sideChainNothingReceived, untouched},
        {"sender with twice the block length", blocksAt({0, 512}, 512), 1024, 256,
         sideChainReceivedSteppedBack, 2},
        {"sender with half the block length", blocksAt({512, 640, 768, 896}, 128), 1024, 256,
         sideChainReceivedBlockTooShort, untouched},
        {"full queue without a match takes the block nearest the receiver", farBlocksAroundOneNearBlock(16),
         100000, 256, sideChainReceivedNearestOfFullQueue, 8},
        {"fifteen blocks without a match give nothing", farBlocksAroundOneNearBlock(15), 100000, 256,
         sideChainNothingReceived, untouched},
        {"the receiver's own instant is no match before the queue is full", blocksAt({1024}, 256), 1024, 256,
         sideChainNothingReceived, untouched},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        extSideChainData slot;
        publishAll(slot, c.published);
        const auto received = receiveFrom(slot, c.receiverTimestamp, c.blockSize);
        EXPECT_EQ(received.status, c.expectedStatus);
        EXPECT_EQ(received.samples, constantBlock(c.expectedMarker, c.blockSize));
    }
}

TEST(SideChainSlot, EqualDistanceInAFullQueueFavoursTheEntryNearerTheFront)
{
    // 384 samples either side of the receiver lie exactly half a block from its grid, so only the full-queue
    // rule can take them.
    for (const bool laterFirst : {false, true})
    {
        SCOPED_TRACE(laterFirst ? "later block queued first" : "earlier block queued first");
        auto blocks = blocksAt({300000, 301000, 302000, 303000, 304000, 305000, 306000, 307000, 308000,
                                309000, 310000, 311000, 312000, 313000},
                               256);
        const Published earlier{100000 - 384, 256};
        const Published later{100000 + 384, 256};
        blocks.push_back(laterFirst ? later : earlier);
        blocks.push_back(laterFirst ? earlier : later);

        extSideChainData slot;
        publishAll(slot, blocks);
        const auto received = receiveFrom(slot, 100000, 256);
        EXPECT_EQ(received.status, sideChainReceivedNearestOfFullQueue);
        EXPECT_EQ(received.samples, constantBlock(15.0f, 256));
    }
}

TEST(SideChainSlot, ReceivedSamplesAreTheSenderBlockInOrder)
{
    extSideChainData slot;
    const auto sent = rampBlock(0.25f, 512);
    slot.send(sent.data(), 512, 4096);
    const auto received = receiveFrom(slot, 4096 + 512, 512);
    EXPECT_EQ(received.status, sideChainReceivedExact);
    EXPECT_EQ(received.samples, sent);
}

TEST(SideChainSlot, ShorterBlockIsLoggedAndNotCopied)
{
    DiagnosticCapture diagnostics;
    extSideChainData slot;
    publishAll(slot, blocksAt({768, 896}, 128));
    const auto received = receiveFrom(slot, 1024, 256);
    EXPECT_EQ(received.status, sideChainReceivedBlockTooShort);
    EXPECT_EQ(received.samples, constantBlock(untouched, 256));
    EXPECT_EQ(
        diagnostics.count(DiagnosticChannel::logNotice,
                          "Marlquent ext sidechain Receive queue buf size (128) < blocksize (256) !!! "),
        1);
}

TEST(SideChainSlot, SenderWithoutReceiverFillsTheQueueThenDropsTheOldest)
{
    extSideChainData slot;
    const auto block = constantBlock(0.5f, 64);
    for (int sent = 1; sent <= 20; ++sent)
    {
        SCOPED_TRACE(sent);
        const auto status = slot.send(block.data(), 64, sent * 64);
        EXPECT_EQ(status, sent < 16 ? sideChainSent : sideChainSentQueueFull);
    }
    EXPECT_EQ(slot.queue.size(), 16u);

    // Blocks 1 to 4 have been dropped: a receiver wanting block 4 steps back, finds nothing older and, the
    // queue being full, takes the one nearest its own instant (block 5).
    EXPECT_EQ(receiveFrom(slot, 5 * 64, 64).status, sideChainReceivedNearestOfFullQueue);
    EXPECT_EQ(receiveFrom(slot, 6 * 64, 64).status, sideChainReceivedExact);
}

TEST(SideChainSlot, SendersOfTheSameInstantAreMixed)
{
    extSideChainData slot;
    const auto first = rampBlock(1.0f, 128);
    const auto second = constantBlock(0.5f, 128);
    EXPECT_EQ(slot.send(first.data(), 128, 256), sideChainSent);
    EXPECT_EQ(slot.send(second.data(), 128, 256), sideChainSent);

    const auto received = receiveFrom(slot, 384, 128);
    ASSERT_EQ(received.status, sideChainReceivedExact);
    EXPECT_EQ(received.samples, rampBlock(1.5f, 128));
}

TEST(SideChainSlot, LongerSecondSenderExtendsTheBlockWithItsOwnSamples)
{
    extSideChainData slot;
    const auto shortBlock = constantBlock(1.0f, 64);
    const auto longBlock = constantBlock(0.5f, 128);
    slot.send(shortBlock.data(), 64, 0);
    slot.send(longBlock.data(), 128, 0);

    auto expected = constantBlock(0.5f, 128);
    std::fill_n(expected.begin(), 64, 1.5f);
    EXPECT_EQ(receiveFrom(slot, 128, 128).samples, expected);
}

TEST(SideChainSlot, OneSenderAndOneReceiverSettleOnThreeReusedEntries)
{
    extSideChainData slot;
    constexpr int blockSize = 256;
    for (int cycle = 0; cycle < 50; ++cycle)
    {
        const int64_t now = 10000 + cycle * blockSize;
        const auto block = rampBlock(static_cast<float>(cycle), blockSize);
        slot.send(block.data(), blockSize, now);
        if (cycle == 0)
            continue;
        const auto received = receiveFrom(slot, now, blockSize);
        ASSERT_EQ(received.status, sideChainReceivedExact) << "cycle " << cycle;
        ASSERT_EQ(received.samples, rampBlock(static_cast<float>(cycle - 1), blockSize)) << "cycle " << cycle;
    }
    EXPECT_EQ(slot.queue.size(), 3u);
}

TEST(SideChainSlot, ConsumedBlockIsReplacedNotMixedWhenItsInstantComesAgain)
{
    extSideChainData slot;
    publishAll(slot, blocksAt({0, 256, 512}, 256));
    ASSERT_EQ(receiveFrom(slot, 768, 256).status, sideChainReceivedExact); // frees the block at 0

    const auto again = constantBlock(0.25f, 256);
    slot.send(again.data(), 256, 0);
    const auto received = receiveFrom(slot, 256, 256);
    EXPECT_EQ(received.status, sideChainReceivedExact);
    EXPECT_EQ(received.samples, again);
}

TEST(SideChainSlot, ReusedLongerEntryStillCountsAsTheShorterBlockItNowHolds)
{
    extSideChainData slot;
    publishAll(slot, blocksAt({0, 512, 1024}, 512));
    ASSERT_EQ(receiveFrom(slot, 1536, 512).status, sideChainReceivedExact); // frees the block at 0

    const auto shortBlock = constantBlock(0.25f, 128);
    slot.send(shortBlock.data(), 128, 5000); // reuses the 512-sample entry
    const auto received = receiveFrom(slot, 5256, 256);
    EXPECT_EQ(received.status, sideChainReceivedBlockTooShort);
    EXPECT_EQ(received.samples, constantBlock(untouched, 256));
}

TEST(SideChainSlot, ResetEmptiesTheSlot)
{
    extSideChainData slot;
    publishAll(slot, blocksAt({0, 256}, 256));
    slot.reset();
    EXPECT_EQ(receiveFrom(slot, 512, 256).status, sideChainNothingReceived);
    const auto block = constantBlock(1.0f, 256);
    EXPECT_EQ(slot.send(block.data(), 256, 512), sideChainSent);
}

TEST(SideChainSlot, TimestampsAtTheEndsOfTheRangeStayWellDefined)
{
    constexpr auto earliest = std::numeric_limits<int64_t>::min();
    constexpr auto latest = std::numeric_limits<int64_t>::max();
    extSideChainData slot;
    publishAll(slot, blocksAt({earliest, latest}, 256));
    EXPECT_EQ(receiveFrom(slot, earliest + 256, 256).status, sideChainReceivedExact);
    EXPECT_EQ(receiveFrom(slot, latest, 256).status, sideChainNothingReceived);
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
