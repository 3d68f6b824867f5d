#include "support/SideChainInstances.h"
#include "support/SignalLevel.h"
#include "support/StateHelpers.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <thread>
#include <vector>

using namespace marlquent;
using namespace marlquent::test;

TEST_F(SideChainBetweenInstances, ReceiversGateOnTheSenderOneBlockLaterWhateverTheOrderInTheCycle)
{
    constexpr int n = 256;
    constexpr size_t length = 60 * n;
    constexpr size_t burstStart = 10 * n;
    constexpr size_t burstEnd = 20 * n;
    enum Order
    {
        senderFirst,
        sendersInBetween,
        senderLast
    };
    for (const auto order : {senderFirst, sendersInBetween, senderLast})
    {
        SCOPED_TRACE(order);
        MarlquentAudioProcessor::resetAllSideChainSlots();
        auto sender = makeSender(n, 3);
        auto first = makeReceiver(n, 3, 3);
        auto second = makeReceiver(n, 3, 3);
        auto senderSignal = burst(length, burstStart, burstEnd);
        const auto input = steadyNoise(length);
        auto firstOutput = input;
        auto secondOutput = input;

        for (size_t at = 0; at < length; at += n)
        {
            const auto position = static_cast<int64_t>(at);
            if (order == senderFirst)
                sender->process(senderSignal, at, position);
            first->process(firstOutput, at, position);
            if (order == sendersInBetween)
                sender->process(senderSignal, at, position);
            second->process(secondOutput, at, position);
            if (order == senderLast)
                sender->process(senderSignal, at, position);
        }

        EXPECT_EQ(senderSignal, burst(length, burstStart, burstEnd)) << "the sender's audio passes unchanged";
        for (const auto* output : {&firstOutput, &secondOutput})
        {
            const auto opened = firstOpenSample(input, *output);
            ASSERT_TRUE(opened.has_value());
            EXPECT_GE(*opened, burstStart + n);
            EXPECT_LT(*opened, burstStart + n + 64);
            EXPECT_LT(gainDb(input, *output, 0, burstStart + n), -80.0f);
            EXPECT_GT(gainDb(input, *output, burstStart + 2 * n, burstEnd + n), -0.5f);
            EXPECT_LT(gainDb(input, *output, burstEnd + 10 * n, length), -80.0f);
        }
        EXPECT_EQ(first->openStatus(), sideChainReceivedExact);
        EXPECT_EQ(second->closeStatus(), sideChainReceivedExact);
        EXPECT_EQ(sender->openStatus(), sideChainSent);
    }
}

// A host block longer than prepared is taken in pieces of the prepared length, each at its own position:
// sender and receiver exchange the pieces as blocks of their own.
TEST_F(SideChainBetweenInstances, BlocksLongerThanPreparedAreExchangedPieceByPiece)
{
    constexpr int prepared = 256;
    constexpr int hostBlock = 1024;
    constexpr size_t length = 30 * hostBlock;
    constexpr size_t burstStart = 10 * prepared;
    constexpr size_t burstEnd = 40 * prepared;
    auto sender = makeSender(prepared, 3);
    auto receiver = makeReceiver(prepared, 3, 3);
    sender->blockSize = hostBlock;
    receiver->blockSize = hostBlock;
    auto senderSignal = burst(length, burstStart, burstEnd);
    const auto input = steadyNoise(length);
    auto output = input;
    for (size_t at = 0; at < length; at += hostBlock)
    {
        sender->process(senderSignal, at, static_cast<int64_t>(at));
        receiver->process(output, at, static_cast<int64_t>(at));
    }

    // One host block late, as with blocks of that length prepared: the receiver cannot tell whether the
    // sender runs before or after it in a cycle.
    const auto opened = firstOpenSample(input, output);
    ASSERT_TRUE(opened.has_value());
    EXPECT_GE(*opened, burstStart + hostBlock);
    EXPECT_LT(*opened, burstStart + hostBlock + 64);
    EXPECT_EQ(receiver->openStatus(), sideChainReceivedExact);
    EXPECT_EQ(sender->openStatus(), sideChainSent);
}

TEST_F(SideChainBetweenInstances, StatusCodesFollowTheClocksAndBlockSizesOfBothInstances)
{
    struct Case
    {
        const char* name;
        int senderBlock; // 0: no sender
        int receiverBlock;
        int64_t senderOffset;    // sender position minus receiver position at the start
        int senderDriftPerBlock; // extra samples the sender's clock advances per block
        int senderSlot;
        std::set<int> receiverStatuses; // codes seen after the first 20 cycles
        std::set<int> senderStatuses;
        bool opens;
        std::optional<size_t> openDelay; // samples from the burst to the receiver opening, when fixed
    };
    // The receiver reads the sender's samples of its own positions a block back, so a sender whose clock runs
    // a little ahead or behind is heard that much earlier or later; one further off is followed to its
    // newest samples.
    const Case cases[] = {
        {"same clock and block size", 256, 256, 0, 0, 0, {1}, {5}, true, 256},
        {"sender clock 3 samples ahead", 256, 256, 3, 0, 0, {1}, {5}, true, 259},
        {"sender clock 3 samples behind", 256, 256, -3, 0, 0, {1}, {5}, true, 253},
        // A transport a little fast on one track: its blocks still follow each other on the exchange.
        {"sender clock skipping a sample a block", 256, 256, 0, 1, 0, {1}, {5}, true, 256},
        {"sender four blocks behind", 256, 256, -1024, 0, 0, {3}, {5}, true, 0},
        {"sender blocks twice as long", 512, 256, 0, 0, 0, {1}, {5}, true, 512},
        {"sender blocks half as long", 256, 512, 0, 0, 0, {1}, {5}, true, 512},
        {"sender ten and a half blocks ahead", 256, 256, 10 * 256 + 128, 0, 0, {3}, {5}, true, 0},
        {"sender 8000 ahead", 256, 256, 8000, 0, 0, {3}, {5}, true, 0},
        {"sender 16000 behind", 256, 256, -16000, 0, 0, {3}, {5}, true, 0},
        {"sender 100 ms at 192 kHz ahead", 256, 256, 19200, 0, 0, {3}, {5}, true, 0},
        {"sender 100 ms at 192 kHz behind", 256, 256, -19200, 0, 0, {3}, {5}, true, 0},
        {"sender on another slot", 256, 256, 0, 0, 1, {0}, {7}, false, std::nullopt},
        {"no sender", 0, 256, 0, 0, 0, {0}, {}, false, std::nullopt},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MarlquentAudioProcessor::resetAllSideChainSlots();
        const int cycle = std::max(c.senderBlock, c.receiverBlock);
        const size_t length = static_cast<size_t>(60 * cycle);
        const size_t burstStart = static_cast<size_t>(30 * cycle);
        auto sender = c.senderBlock > 0 ? makeSender(c.senderBlock, c.senderSlot) : nullptr;
        auto receiver = makeReceiver(c.receiverBlock, 0, 0);
        auto senderSignal = burst(length, burstStart, length);
        const auto input = steadyNoise(length);
        auto output = input;
        std::set<int> receiverStatuses;
        std::set<int> senderStatuses;

        int64_t senderPosition = c.senderOffset;
        for (size_t at = 0; at < length; at += static_cast<size_t>(cycle))
        {
            const bool settled = at >= static_cast<size_t>(20 * cycle);
            for (int done = 0; sender != nullptr && done < cycle; done += c.senderBlock)
            {
                sender->process(senderSignal, at + static_cast<size_t>(done), senderPosition);
                senderPosition += c.senderBlock + c.senderDriftPerBlock;
                if (settled)
                    senderStatuses.insert(sender->openStatus());
            }
            for (int done = 0; done < cycle; done += c.receiverBlock)
            {
                receiver->process(output, at + static_cast<size_t>(done), static_cast<int64_t>(at) + done);
                if (settled)
                    receiverStatuses.insert(receiver->openStatus());
            }
        }

        EXPECT_EQ(receiverStatuses, c.receiverStatuses);
        EXPECT_EQ(senderStatuses, c.senderStatuses);
        EXPECT_LT(gainDb(input, output, static_cast<size_t>(20 * cycle), burstStart), -80.0f);
        const auto opened = firstOpenSample(input, output, static_cast<size_t>(20 * cycle));
        ASSERT_EQ(opened.has_value(), c.opens);
        if (c.openDelay.has_value())
        {
            EXPECT_GE(*opened, burstStart + *c.openDelay);
            EXPECT_LT(*opened, burstStart + *c.openDelay + 64);
        }
    }
}

TEST_F(SideChainBetweenInstances, CloseTestIsRelativeOnOneSharedSlotAndAbsoluteOnTwoSlots)
{
    // Loud enough to open, then 25 dB down: above the threshold plus a -20 dB hysteresis (-34 dB), below a
    // -20 dB absolute close level.
    constexpr int n = 256;
    constexpr size_t length = 80 * n;
    constexpr size_t loudEnd = 30 * n;
    auto signal = burst(length, 10 * n, loudEnd);
    const auto quieter = burst(length, loudEnd, length, loudAmplitude * std::pow(10.0f, -16.0f / 20.0f));
    for (size_t k = loudEnd; k < length; ++k)
        signal[k] = quieter[k];

    struct Case
    {
        const char* name;
        int closeSlot;
        bool staysOpen;
    };
    for (const auto& c :
         {Case{"one slot for both detectors", 1, true}, Case{"a slot of its own to close", 2, false}})
    {
        SCOPED_TRACE(c.name);
        MarlquentAudioProcessor::resetAllSideChainSlots();
        auto senderOne = makeSender(n, 1);
        auto senderTwo = makeSender(n, 2);
        auto receiver = makeReceiver(n, 1, c.closeSlot);
        receiver->processor->setParameterValue(7, -20.0f);
        const auto input = steadyNoise(length);
        auto output = input;
        auto one = signal;
        auto two = signal;
        for (size_t at = 0; at < length; at += n)
        {
            senderOne->process(one, at, static_cast<int64_t>(at));
            senderTwo->process(two, at, static_cast<int64_t>(at));
            receiver->process(output, at, static_cast<int64_t>(at));
        }

        EXPECT_EQ(receiver->openStatus(), sideChainReceivedExact);
        EXPECT_EQ(receiver->closeStatus(), sideChainReceivedExact);
        const auto quietPhaseGain = gainDb(input, output, loudEnd + 20 * n, length);
        if (c.staysOpen)
            EXPECT_GT(quietPhaseGain, -0.5f);
        else
            EXPECT_LT(quietPhaseGain, -80.0f);
    }
}

// Only a transport event that the pair meets moves it to a new timeline: another instance of the same slot
// starting or jumping alone, or one inserted while the transport plays, leaves the pair exchanging as before.
TEST_F(SideChainBetweenInstances, AnotherInstanceStartingJumpingOrInsertedLeavesThePairAlone)
{
    constexpr int n = 256;
    enum Other
    {
        startsAlone,
        jumpsBackAlone,
        insertedWhilePlaying
    };
    struct Case
    {
        const char* name;
        Other other;
        bool otherSends; // else it receives from the pair's slot
    };
    const Case cases[] = {
        {"a sender of the slot starts its transport alone", startsAlone, true},
        {"a receiver of the slot starts its transport alone", startsAlone, false},
        {"a sender of the slot jumps back alone", jumpsBackAlone, true},
        {"a receiver of the slot jumps back alone", jumpsBackAlone, false},
        {"a receiver of the slot inserted while playing", insertedWhilePlaying, false},
        {"a sender of the slot inserted while playing", insertedWhilePlaying, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MarlquentAudioProcessor::resetAllSideChainSlots();
        auto sender = makeSender(n, 5);
        auto receiver = makeReceiver(n, 5, 5);
        auto other = c.otherSends ? makeSender(n, 5) : makeReceiver(n, 5, 5);
        constexpr size_t length = 40 * n;
        constexpr size_t eventAt = 30 * n;
        auto senderSignal = burst(length, 0, length);
        const auto input = steadyNoise(length);
        auto output = input;
        // Another sender adds silence: what the receiver hears stays the first sender's.
        std::vector<float> otherSignal(length, 0.0f);
        std::vector<int> statuses;
        for (size_t at = 0; at < length; at += n)
        {
            const auto position = static_cast<int64_t>(at);
            sender->process(senderSignal, at, position);
            if (at >= eventAt || c.other != insertedWhilePlaying)
            {
                other->playHead.playing = !(c.other == startsAlone && at == eventAt - n);
                const int64_t otherPosition =
                    c.other == jumpsBackAlone && at >= eventAt ? position - 2 * n : position;
                other->process(otherSignal, at, otherPosition);
            }
            receiver->process(output, at, position);
            statuses.push_back(receiver->openStatus());
        }
        const auto eventBlock = eventAt / n;
        for (size_t block = eventBlock - 2; block < eventBlock + 4; ++block)
            EXPECT_EQ(statuses[block], sideChainReceivedExact) << "block " << block;
        EXPECT_GT(gainDb(input, output, eventAt - 4 * n, length), -0.5f);
    }
}

// A transport start and a loop jump, met by the sender and the receiver in the same cycle, in either order
// or on two threads at once: the receiver's output is the same, it opens one block after the sender's
// first loud block on the new timeline, and never on what was sent before the event at the positions it
// reads right after it.
TEST_F(SideChainBetweenInstances, ATransportStartOrLoopGivesOneOutputWhicheverInstanceRunsFirst)
{
    enum Run
    {
        senderFirst,
        receiverFirst,
        onTwoThreads
    };
    constexpr int startCycle = 20;
    constexpr int loopCycle = 50;
    constexpr int cycles = 70;
    for (const int n : {256, 4096})
    {
        SCOPED_TRACE(n);
        const auto length = static_cast<size_t>(cycles * n);
        const auto cycleStart = [n](int cycle) { return static_cast<size_t>(cycle * n); };
        // Loud from the first playing block, and from the loop's first block; what the loop's first block
        // reads (just before the loop start) was loud before the loop too.
        auto senderSignal = burst(length, cycleStart(startCycle), cycleStart(startCycle + 10));
        const auto second = burst(length, cycleStart(loopCycle), cycleStart(loopCycle + 10));
        for (size_t k = 0; k < length; ++k)
            senderSignal[k] += second[k];
        const int64_t startPosition = 48000;
        const int64_t loopStart = startPosition + 5 * n;
        const auto positionOf = [&](int cycle) -> int64_t
        {
            if (cycle < startCycle)
                return 0;
            return cycle < loopCycle ? startPosition + (cycle - startCycle) * n
                                     : loopStart + (cycle - loopCycle) * n;
        };
        const auto input = steadyNoise(length);

        const auto receive = [&](Run run)
        {
            MarlquentAudioProcessor::resetAllSideChainSlots();
            auto sender = makeSender(n, 6);
            auto receiver = makeReceiver(n, 6, 6);
            auto sent = senderSignal;
            auto output = input;
            for (int cycle = 0; cycle < cycles; ++cycle)
            {
                for (auto* instance : {sender.get(), receiver.get()})
                    instance->playHead.playing = cycle >= startCycle;
                const auto at = cycleStart(cycle);
                const auto position = positionOf(cycle);
                const auto send = [&] { sender->process(sent, at, position); };
                const auto gate = [&] { receiver->process(output, at, position); };
                if (run == onTwoThreads)
                {
                    std::thread sending(send);
                    gate();
                    sending.join();
                }
                else if (run == senderFirst)
                {
                    send();
                    gate();
                }
                else
                {
                    gate();
                    send();
                }
            }
            return output;
        };

        const auto reference = receive(senderFirst);
        EXPECT_EQ(receive(receiverFirst), reference);
        for (int attempt = 0; attempt < 3; ++attempt)
            EXPECT_EQ(receive(onTwoThreads), reference) << "two threads, attempt " << attempt;

        std::vector<size_t> openings;
        for (const auto& [at, open] : gateEdges(input, reference))
            if (open)
                openings.push_back(at);
        ASSERT_EQ(openings.size(), 2u);
        EXPECT_GE(openings[0], cycleStart(startCycle + 1));
        EXPECT_LT(openings[0], cycleStart(startCycle + 1) + 64);
        EXPECT_GE(openings[1], cycleStart(loopCycle + 1));
        EXPECT_LT(openings[1], cycleStart(loopCycle + 1) + 64);
    }
}

// Instances whose clocks do not meet: the transport stopped or absent (each stopped clock counts from the
// instance's own first block), instances inserted at different times, blocks of different lengths, and a
// start while both run. The receiver gates on the sender's bursts at most one block late.
TEST_F(SideChainBetweenInstances, InstancesInsertedApartFollowEachOtherWhateverTheTransport)
{
    enum Transport
    {
        stopped,
        absent,
        startsLater
    };
    struct Case
    {
        const char* name;
        Transport transport;
        size_t senderFrom, receiverFrom; // where each instance's first block lies
        int senderBlock, receiverBlock;
    };
    const Case cases[] = {
        {"stopped, receiver 4096 later", stopped, 0, 4096, 256, 256},
        {"stopped, receiver a second later", stopped, 0, 48000, 256, 256},
        {"stopped, sender half a second later", stopped, 24064, 0, 256, 256},
        {"stopped, receiver later, longer sender blocks", stopped, 0, 48128, 512, 256},
        {"stopped, receiver later, longer receiver blocks", stopped, 0, 48128, 256, 512},
        {"no transport, receiver a second later", absent, 0, 48000, 256, 256},
        {"no transport, sender half a second later", absent, 24064, 0, 256, 256},
        {"stopped, receiver later, then the transport starts", startsLater, 0, 48000, 256, 256},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MarlquentAudioProcessor::resetAllSideChainSlots();
        const int cycle = std::max(c.senderBlock, c.receiverBlock);
        const size_t bothFrom = std::max(c.senderFrom, c.receiverFrom);
        const size_t playFrom = bothFrom + static_cast<size_t>(20 * cycle);
        const auto wholeCycles =
            (bothFrom + static_cast<size_t>(cycle) - 1) / static_cast<size_t>(cycle) + 100;
        const size_t length = wholeCycles * static_cast<size_t>(cycle);
        std::vector<std::pair<size_t, size_t>> bursts;
        for (size_t begin = bothFrom + static_cast<size_t>(5 * cycle) + 77; begin + 20 * cycle < length;
             begin += static_cast<size_t>(25 * cycle))
            bursts.emplace_back(begin, begin + static_cast<size_t>(8 * cycle));
        std::vector<float> senderSignal(length, 0.0f);
        for (const auto& [begin, end] : bursts)
        {
            const auto one = burst(length, begin, end);
            for (size_t k = begin; k < end; ++k)
                senderSignal[k] = one[k];
        }
        auto sender = makeSender(c.senderBlock, 1);
        auto receiver = makeReceiver(c.receiverBlock, 1, 1);
        for (auto* instance : {sender.get(), receiver.get()})
        {
            instance->playHead.playing = false;
            if (c.transport == absent)
                instance->processor->setPlayHead(nullptr);
        }
        const auto input = steadyNoise(length);
        auto output = input;
        for (size_t at = 0; at < length; at += static_cast<size_t>(cycle))
        {
            for (auto* instance : {sender.get(), receiver.get()})
                instance->playHead.playing = c.transport == startsLater && at >= playFrom;
            for (int done = 0; at >= c.senderFrom && done < cycle; done += c.senderBlock)
                sender->process(senderSignal, at + static_cast<size_t>(done),
                                static_cast<int64_t>(at) + done);
            for (int done = 0; at >= c.receiverFrom && done < cycle; done += c.receiverBlock)
                receiver->process(output, at + static_cast<size_t>(done), static_cast<int64_t>(at) + done);
        }

        for (const auto& [begin, end] : bursts)
        {
            SCOPED_TRACE(begin);
            const auto opened = firstOpenSample(input, output, begin - static_cast<size_t>(cycle));
            ASSERT_TRUE(opened.has_value());
            EXPECT_GE(*opened, begin);
            EXPECT_LT(*opened, begin + static_cast<size_t>(cycle) + 64);
            EXPECT_LT(gainDb(input, output, end + static_cast<size_t>(6 * cycle),
                             end + static_cast<size_t>(12 * cycle)),
                      -80.0f);
        }
    }
}

// A sender removed, bypassed or switched to another mode or slot in the middle of a burst: from the
// position where it stopped the receiver hears silence, one block later, whether or not the slot had been
// published into for a long time before the receiver came.
TEST_F(SideChainBetweenInstances, SenderThatStopsIsSilenceForTheReceiverWithinABlock)
{
    constexpr int n = 256;
    constexpr size_t length = 80 * n;
    constexpr size_t goneAt = 40 * n;
    enum How
    {
        removed,
        bypassed,
        switchedToSum,
        switchedToAnotherSlot
    };
    struct Case
    {
        const char* name;
        How how;
        size_t receiverFrom; // the receiver's first block: before it the sender publishes alone
    };
    const Case cases[] = {
        {"removed", removed, 0},
        {"bypassed", bypassed, 0},
        {"switched to sum", switchedToSum, 0},
        {"switched to another slot", switchedToAnotherSlot, 0},
        {"removed after publishing alone", removed, 30 * n},
        {"bypassed after publishing alone", bypassed, 30 * n},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MarlquentAudioProcessor::resetAllSideChainSlots();
        auto sender = makeSender(n, 0);
        auto receiver = makeReceiver(n, 0, 0);
        auto senderSignal = burst(length, 0, length);
        const auto input = steadyNoise(length);
        auto output = input;
        std::vector<int> statuses;
        for (size_t at = 0; at < length; at += n)
        {
            if (at == goneAt)
            {
                if (c.how == removed)
                    sender.reset();
                else if (c.how == bypassed)
                    sender->bypassed = true;
                else if (c.how == switchedToSum)
                    sender->processor->gateOpenMode = gateModeSum;
                else
                    sender->processor->side_chan_open = 5;
            }
            if (sender != nullptr)
                sender->process(senderSignal, at, static_cast<int64_t>(at));
            if (at >= c.receiverFrom)
                receiver->process(output, at, static_cast<int64_t>(at));
            statuses.push_back(receiver->openStatus());
        }

        EXPECT_GT(gainDb(input, output, 34 * n, goneAt + n), -0.5f);
        // One block late, then the 500-sample close window, the 5 ms hold and the 5 ms release.
        EXPECT_LT(gainDb(input, output, goneAt + 6 * n, length), -80.0f);
        const auto goneBlock = goneAt / n;
        EXPECT_EQ(statuses[goneBlock], sideChainReceivedExact);
        for (size_t block = goneBlock + 1; block < statuses.size(); ++block)
            EXPECT_EQ(statuses[block], sideChainNothingReceived) << "block " << block;
    }
}

//======================================================================================================================
// Block lengths as hosts send them: cycles of changing lengths (loop ends, transport changes), and cycles
// split for one instance and not the other (automation points). However both sides cut the timeline, the
// receiver gates on the same samples as with equal blocks of the longest length, and so opens and closes on
// the same samples.

namespace
{
// An instance rendering its own signal in blocks of its own pattern, repeated.
struct Track
{
    Instance& instance;
    std::vector<float>& signal;
    std::vector<int> pattern;
    size_t position = 0;
    size_t next = 0;

    bool done() const { return position >= signal.size(); }
    void step()
    {
        const int length = static_cast<int>(
            std::min(static_cast<size_t>(pattern[next++ % pattern.size()]), signal.size() - position));
        instance.process(signal, position, static_cast<int64_t>(position), length);
        position += static_cast<size_t>(length);
    }
};

// A host in lockstep: whichever instance is behind on the timeline runs next; on a tie the one listed first.
void runInLockstep(Track& first, Track& second)
{
    while (!first.done() || !second.done())
    {
        if (!first.done() && (second.done() || first.position <= second.position))
            first.step();
        else
            second.step();
    }
}

} // namespace

TEST_F(SideChainBetweenInstances, ReceiverGatesOnTheSenderSamplesWhateverTheBlockLengthsOnEitherSide)
{
    struct Case
    {
        const char* name;
        std::vector<int> senderBlocks;
        std::vector<int> receiverBlocks;
    };
    const Case cases[] = {
        {"both 512, 256, 100", {512, 256, 100}, {512, 256, 100}},
        {"both 480, 32", {480, 32}, {480, 32}},
        {"sender 128 against 512", {128}, {512}},
        {"sender 256 against 512", {256}, {512}},
        {"receiver 128 against 512", {512}, {128}},
        {"sender 512, 256, 100 against 480, 32", {512, 256, 100}, {480, 32}},
        {"automation points split one side or the other", {512, 512, 300, 212}, {100, 412, 512, 512}},
        {"sender single samples", {1}, {64}},
    };
    constexpr size_t length = 80 * 512;
    const auto input = steadyNoise(length);
    auto senderSignal = burst(length, 10000, 15000);
    const auto second = burst(length, 25003, 30001);
    for (size_t k = 0; k < length; ++k)
        senderSignal[k] += second[k];

    const auto receive =
        [&](const std::vector<int>& senderBlocks, const std::vector<int>& receiverBlocks, bool senderFirst)
    {
        MarlquentAudioProcessor::resetAllSideChainSlots();
        const int longest = std::max(*std::max_element(senderBlocks.begin(), senderBlocks.end()),
                                     *std::max_element(receiverBlocks.begin(), receiverBlocks.end()));
        auto sender = makeSender(longest, 2);
        auto receiver = makeReceiver(longest, 2, 2);
        auto sent = senderSignal;
        auto output = input;
        Track sending{*sender, sent, senderBlocks};
        Track receiving{*receiver, output, receiverBlocks};
        if (senderFirst)
            runInLockstep(sending, receiving);
        else
            runInLockstep(receiving, sending);
        EXPECT_EQ(sent, senderSignal) << "the sender's audio passes unchanged";
        return gateEdges(input, output);
    };

    for (const bool senderFirst : {true, false})
    {
        SCOPED_TRACE(senderFirst ? "sender first on a tie" : "receiver first on a tie");
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            const int longest = std::max(*std::max_element(c.senderBlocks.begin(), c.senderBlocks.end()),
                                         *std::max_element(c.receiverBlocks.begin(), c.receiverBlocks.end()));
            const auto reference = receive({longest}, {longest}, senderFirst);
            ASSERT_EQ(reference.size(), 4u);
            EXPECT_GE(reference[0].first, 10000u + static_cast<size_t>(longest));
            EXPECT_LT(reference[0].first, 10000u + static_cast<size_t>(longest) + 64);
            EXPECT_EQ(receive(c.senderBlocks, c.receiverBlocks, senderFirst), reference);
        }
    }
}

// The received detector leaves through its listen output with the lookahead's delay, so after a few blocks in
// another mode the first block received again is preceded by the silence of those blocks, not by what was
// received before them, however short or long the pause.
TEST_F(SideChainBetweenInstances, AListenedReceivedRowIsSilentOverThePauseBeforeIt)
{
    constexpr int n = 256;
    constexpr int lookahead = 480;
    for (const int pauseBlocks : {2, 3, 12})
    {
        SCOPED_TRACE(pauseBlocks);
        MarlquentAudioProcessor::resetAllSideChainSlots();
        auto sender = makeSender(n, 5);
        auto receiver = makeReceiver(n, 5, 5);
        auto& processor = *receiver->processor;
        processor.setParameter(8, 0.5f);  // 10 ms lookahead
        processor.setParameter(9, 1.0f);  // open filter on, at 1 kHz
        processor.setParameter(11, 1.0f); // open listen
        const int receivingBlocks = 20;
        const size_t length = static_cast<size_t>((2 * receivingBlocks + pauseBlocks) * n);
        auto senderSignal = burst(length, 0, length);
        std::vector<float> output(length, 0.0f);
        for (size_t at = 0, block = 0; at < length; at += n, ++block)
        {
            const bool paused = block >= receivingBlocks && block < receivingBlocks + pauseBlocks;
            processor.gateOpenMode = paused ? gateModeSum : gateModeSideReceive;
            processor.gateCloseMode = paused ? gateModeSum : gateModeSideReceive;
            sender->process(senderSignal, at, static_cast<int64_t>(at));
            receiver->process(output, at, static_cast<int64_t>(at));
        }

        const auto peakOver = [&](size_t from, size_t to)
        {
            float peak = 0.0f;
            for (size_t k = from; k < to; ++k)
                peak = std::max(peak, std::abs(output[k]));
            return peak;
        };
        const size_t back = static_cast<size_t>((receivingBlocks + pauseBlocks) * n);
        EXPECT_GT(peakOver(5 * n, receivingBlocks * n), 0.3f); // the received sine, listened to
        EXPECT_LT(peakOver(back, back + lookahead), 1e-4f);
        EXPECT_GT(peakOver(back + 2 * n, length), 0.3f);
    }
}

// The transport stopped, a host leaves one of two senders of a slot out for 50 blocks and prepares it again
// meanwhile (a track switched off and on): from its first block back the receiver gates on it one block late,
// and on the other sender throughout.
TEST_F(SideChainBetweenInstances, ASenderLeftOutAndPreparedAgainIsHeardFromItsFirstBlockBack)
{
    constexpr int n = 512;
    constexpr size_t length = 90 * n;
    constexpr size_t leftOutFrom = 10 * n, backAt = 60 * n;
    const size_t bursts[] = {backAt - 20 * n + 100, backAt + 5 * n + 300}; // of the first, of the second
    auto first = makeSender(n, 4);
    auto second = makeSender(n, 4);
    auto receiver = makeReceiver(n, 4, 4);
    for (auto* instance : {first.get(), second.get(), receiver.get()})
        instance->playHead.playing = false;
    auto firstSignal = burst(length, bursts[0], bursts[0] + 3000);
    auto secondSignal = burst(length, bursts[1], bursts[1] + 3000);
    const auto input = steadyNoise(length);
    auto output = input;
    for (size_t at = 0; at < length; at += n)
    {
        first->process(firstSignal, at, 0);
        if (at < leftOutFrom || at >= backAt)
            second->process(secondSignal, at, 0);
        else if (at == backAt - n)
            second->processor->prepareToPlay(rate, n);
        receiver->process(output, at, 0);
    }
    for (const auto start : bursts)
    {
        const auto opened = firstOpenSample(input, output, start);
        ASSERT_TRUE(opened.has_value()) << "the burst at " << start;
        EXPECT_GE(*opened, start + n) << "the burst at " << start;
        EXPECT_LT(*opened, start + n + 64) << "the burst at " << start;
    }
}

// A render faster than real time runs its long blocks before any timer of the wall clock: the slots an
// instance sends or receives through have room for the longest block the host announced as soon as the
// instance learns it or its slots (prepare, or modes and slots set after it), and no other slot grows.
TEST_F(SideChainBetweenInstances, SlotsInUseHaveRoomForTheAnnouncedBlockBeforeTheFirstBlock)
{
    constexpr int announced = 32768;
    const int roomNeeded = 4 * announced;
    int capacityBefore[NUM_SIDE_CHAIN_SLOTS];
    for (int slot = 0; slot < NUM_SIDE_CHAIN_SLOTS; ++slot)
        capacityBefore[slot] = MarlquentAudioProcessor::sideChainSlots()[slot].capacity();
    constexpr int senderSlot = 11, openSlot = 12, closeSlot = 13, laterSlot = 14;
    ASSERT_LT(capacityBefore[laterSlot], roomNeeded) << "grown by an earlier test";

    auto sender = makeSender(512, senderSlot);
    auto receiver = makeReceiver(512, openSlot, closeSlot);
    auto summing = makePrepared(rate, 512, 1, 0);
    for (auto* processor : {sender->processor.get(), receiver->processor.get(), summing.get()})
        processor->prepareToPlay(rate, announced);
    // Modes and slots that a restored state sets after the prepare.
    applyStateText(*summing,
                   "{\"gateOpenMode\": 6, \"side_chan_open\": " + std::to_string(laterSlot + 1) + "}");

    const auto* slots = MarlquentAudioProcessor::sideChainSlots();
    for (const int slot : {senderSlot, openSlot, closeSlot, laterSlot})
        EXPECT_GE(slots[slot].capacity(), roomNeeded) << "slot " << slot;
    for (int slot = 0; slot < NUM_SIDE_CHAIN_SLOTS; ++slot)
    {
        if (slot < senderSlot || slot > laterSlot)
        {
            EXPECT_EQ(slots[slot].capacity(), capacityBefore[slot]) << "slot " << slot << " is not in use";
        }
    }
}
