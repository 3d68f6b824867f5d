#include "support/SideChainInstances.h"
#include "support/SignalLevel.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

// A sender and a receiver in one process, driven as hosts drive them: at transport speeds other than 1, cut
// at transport events in either order of whole cycles, with positions a block apart, and with other instances
// of the plug-in prepared, removed and restarted meanwhile.

using namespace marlquent;
using namespace marlquent::test;

namespace
{
// One block as a host gives it to one instance: where its samples lie on the host timeline, the position the
// play head reports and whether the transport plays.
struct HostBlock
{
    size_t at;
    int length;
    int64_t position;
    bool playing;
};

void render(Instance& instance, std::vector<float>& signal, const HostBlock& block)
{
    instance.playHead.playing = block.playing;
    instance.process(signal, block.at, block.position, block.length);
}

std::vector<float> loudFrom(size_t length, std::initializer_list<std::pair<size_t, size_t>> spans)
{
    std::vector<float> signal(length, 0.0f);
    for (const auto& [begin, end] : spans)
    {
        const auto one = burst(length, begin, end);
        for (size_t k = begin; k < end && k < length; ++k)
            signal[k] = one[k];
    }
    return signal;
}

std::string describe(const std::vector<std::pair<size_t, bool>>& edges)
{
    std::string text;
    for (const auto& [at, open] : edges)
        text += (open ? " opens at " : " closes at ") + std::to_string(at);
    return text;
}
} // namespace

class SideChainHostTiming : public SideChainBetweenInstances
{
protected:
    struct Pair
    {
        std::unique_ptr<Instance> sender, receiver;
        std::vector<float> sent, output; // what each renders, in place
    };

    // A sender and a receiver of one slot, on emptied slots, with the signals they render.
    static Pair makePair(int blockSize, int slot, const std::vector<float>& senderSignal,
                         const std::vector<float>& receiverInput)
    {
        MarlquentAudioProcessor::resetAllSideChainSlots();
        return {makeSender(blockSize, slot), makeReceiver(blockSize, slot, slot), senderSignal,
                receiverInput};
    }
};

//======================================================================================================================
// Varispeed, shuttle, a pull-down: the play head moves by the speed times the block while every block still
// carries its own samples. The receiver gates on the sender exactly as at speed 1, whichever runs first.

TEST_F(SideChainHostTiming, AtAnyTransportSpeedTheReceiverGatesAsAtSpeedOne)
{
    constexpr int n = 512;
    constexpr size_t length = 100 * n;
    const auto senderSignal = loudFrom(length, {{6000, 12000}, {25001, 31000}, {40007, 46000}});
    const auto input = steadyNoise(length);

    const auto receive = [&](double speed, bool senderFirst)
    {
        auto pair = makePair(n, 2, senderSignal, input);
        for (size_t at = 0; at < length; at += n)
        {
            // Rounded to a sample, as hosts report the play head.
            const auto position = 96000 + std::llround(static_cast<double>(at) * speed);
            if (senderFirst)
                pair.sender->process(pair.sent, at, position);
            pair.receiver->process(pair.output, at, position);
            if (!senderFirst)
                pair.sender->process(pair.sent, at, position);
        }
        return pair.output;
    };

    const auto reference = receive(1.0, true);
    const auto edges = gateEdges(input, reference);
    ASSERT_EQ(edges.size(), 6u) << describe(edges);
    EXPECT_GE(edges[0].first, 6000u + n);
    EXPECT_LT(edges[0].first, 6000u + n + 64);
    for (const double speed : {0.5, 0.9, 0.98, 0.999, 1.001, 1.1, 2.0})
        for (const bool senderFirst : {true, false})
        {
            SCOPED_TRACE(std::string("speed ") + std::to_string(speed) +
                         (senderFirst ? ", sender first" : ", receiver first"));
            const auto output = receive(speed, senderFirst);
            EXPECT_TRUE(output == reference) << describe(gateEdges(input, output));
        }
}

//======================================================================================================================
// Hosts that run one track's whole cycle before the next cut each cycle at a transport event: the receiver's
// piece before the event reads on as before it, and its piece at the event joins the timeline the sender has
// opened, so that the receiver gates as in a host that runs both in lockstep, whichever track runs first.

namespace
{
enum class Event
{
    loopBack,
    stop,
    start
};

constexpr int hostCycle = 2048;
constexpr size_t eventAt = 20 * hostCycle + 700;

// What a block starting at timeline sample t reports. The loop goes back to positions the sender passed a
// block and a half earlier, which a receiver must not hear again.
HostBlock hostBlockAt(Event event, size_t t, int length)
{
    constexpr int64_t origin = 96000;
    const auto time = static_cast<int64_t>(t);
    const auto eventTime = static_cast<int64_t>(eventAt);
    switch (event)
    {
        case Event::loopBack:
            return {t, length, origin + (t < eventAt ? time : time - 3000), true};
        case Event::stop:
            return {t, length, origin + std::min(time, eventTime), t < eventAt};
        case Event::start:
            return {t, length, origin + std::max(time, eventTime), t >= eventAt};
    }
    return {};
}

// The blocks of each host cycle, cut at the event.
std::vector<std::vector<HostBlock>> cyclesCutAt(Event event, size_t length)
{
    std::vector<std::vector<HostBlock>> cycles;
    for (size_t begin = 0; begin < length; begin += hostCycle)
    {
        const size_t end = begin + hostCycle;
        std::vector<HostBlock> pieces;
        const size_t cut = eventAt > begin && eventAt < end ? eventAt : begin;
        if (cut > begin)
            pieces.push_back(hostBlockAt(event, begin, static_cast<int>(cut - begin)));
        pieces.push_back(hostBlockAt(event, cut, static_cast<int>(end - cut)));
        cycles.push_back(pieces);
    }
    return cycles;
}
} // namespace

TEST_F(SideChainHostTiming, WholeCyclesCutAtAnEventGiveTheOutputOfLockstepInEitherOrder)
{
    constexpr size_t length = 30 * hostCycle;
    const auto senderSignal = loudFrom(length, {{0, length}});
    const auto input = steadyNoise(length);

    const auto receive = [&](Event event, bool wholeCycles, bool senderFirst)
    {
        auto pair = makePair(hostCycle, 4, senderSignal, input);
        auto& first = senderFirst ? *pair.sender : *pair.receiver;
        auto& second = senderFirst ? *pair.receiver : *pair.sender;
        auto& firstSignal = senderFirst ? pair.sent : pair.output;
        auto& secondSignal = senderFirst ? pair.output : pair.sent;
        for (const auto& pieces : cyclesCutAt(event, length))
        {
            if (wholeCycles)
            {
                for (const auto& piece : pieces)
                    render(first, firstSignal, piece);
                for (const auto& piece : pieces)
                    render(second, secondSignal, piece);
                continue;
            }
            for (const auto& piece : pieces)
            {
                render(first, firstSignal, piece);
                render(second, secondSignal, piece);
            }
        }
        return pair.output;
    };

    const std::pair<Event, const char*> events[] = {
        {Event::loopBack, "loop back"}, {Event::stop, "stop"}, {Event::start, "start"}};
    for (const auto& [event, name] : events)
        for (const bool senderFirst : {true, false})
        {
            SCOPED_TRACE(std::string(name) + (senderFirst ? ", sender first" : ", receiver first"));
            const auto lockstep = receive(event, false, senderFirst);
            // In lockstep the receiver misses the one cycle of detector that lies before the event.
            const auto edges = gateEdges(input, lockstep);
            const auto reopens =
                std::find_if(edges.begin(), edges.end(),
                             [](const auto& edge) { return edge.second && edge.first > eventAt; });
            ASSERT_NE(reopens, edges.end()) << describe(edges);
            EXPECT_GE(reopens->first, eventAt + hostCycle) << describe(edges);
            EXPECT_LT(reopens->first, eventAt + hostCycle + 64) << describe(edges);

            const auto output = receive(event, true, senderFirst);
            EXPECT_TRUE(output == lockstep)
                << "whole cycles:" << describe(gateEdges(input, output)) << "; lockstep:" << describe(edges);
        }
}

//======================================================================================================================
// A host that compensates latency per track gives the tracks positions a block apart, so they meet a loop's
// end in different cycles: the receiver loses no more of its detector per loop than with the positions in
// step.

TEST_F(SideChainHostTiming, PositionsABlockApartLoseNoMoreAtALoopThanInStep)
{
    constexpr int n = 512;
    constexpr int64_t loopStart = 96000;
    constexpr int64_t loopLength = 16 * n;
    constexpr int cycles = 100;
    constexpr int settled = 4;
    // Where a track whose positions run `ahead` samples ahead stands in cycle k of a loop played over and
    // over.
    const auto positionOf = [](int cycle, int64_t ahead)
    {
        const int64_t t = int64_t{cycle} * n + ahead;
        return loopStart + ((t % loopLength) + loopLength) % loopLength;
    };
    const auto input = steadyNoise(static_cast<size_t>(cycles * n));
    const auto senderSignal = loudFrom(input.size(), {{0, input.size()}});

    // Receiver blocks after the first few that received nothing or only part of the sender's block.
    const auto blocksMissed = [&](int64_t senderAhead, int64_t receiverAhead, bool senderFirst)
    {
        auto pair = makePair(n, 7, senderSignal, input);
        int missed = 0;
        for (int cycle = 0; cycle < cycles; ++cycle)
        {
            const auto at = static_cast<size_t>(cycle * n);
            const auto send = [&] { pair.sender->process(pair.sent, at, positionOf(cycle, senderAhead)); };
            if (senderFirst)
                send();
            pair.receiver->process(pair.output, at, positionOf(cycle, receiverAhead));
            if (!senderFirst)
                send();
            if (cycle >= settled && pair.receiver->openStatus() != sideChainReceivedExact)
                ++missed;
        }
        return missed;
    };

    struct Case
    {
        const char* name;
        int64_t senderAhead, receiverAhead;
        bool senderFirst;
    };
    const Case cases[] = {
        {"sender a block ahead, sender first", n, 0, true},
        {"sender a block ahead, receiver first", n, 0, false},
        {"receiver a block ahead, sender first", 0, n, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int inStep = blocksMissed(0, 0, c.senderFirst);
        EXPECT_EQ(inStep, (cycles - 1) / 16) << "one block at each return to the loop's start";
        EXPECT_LE(blocksMissed(c.senderAhead, c.receiverAhead, c.senderFirst), inStep);
    }
}

//======================================================================================================================
// Preparing, adding, removing or restarting another instance costs a pair exchanging through a slot no
// sample: the receiver's output is the one without that instance.

TEST_F(SideChainHostTiming, OtherInstancesComingAndGoingCostAPairNoSample)
{
    constexpr int n = 256;
    constexpr size_t length = 40 * n;
    constexpr size_t changeAt = 20 * n;
    constexpr int longerBlocks = 16384; // more than the slots hold room for
    enum class Change
    {
        none,
        anotherPreparedForLongerBlocks,
        aSenderOfTheSlotRemoved,
        aSenderOfTheSlotRestarted,
        aReceiverOfTheSlotPreparedAgainForLongerBlocks,
    };
    const auto senderSignal = loudFrom(length, {{0, length}});
    const auto input = steadyNoise(length);

    const auto receive = [&](Change change, std::vector<int>& statuses)
    {
        auto pair = makePair(n, 5, senderSignal, input);
        std::unique_ptr<Instance> other;
        if (change == Change::aSenderOfTheSlotRemoved || change == Change::aSenderOfTheSlotRestarted)
            other = makeSender(n, 5);
        else if (change == Change::aReceiverOfTheSlotPreparedAgainForLongerBlocks)
            other = makeReceiver(n, 5, 5);
        std::unique_ptr<MarlquentAudioProcessor> added;
        // Another sender adds silence: what the receiver hears stays the first sender's.
        std::vector<float> otherSignal(length, 0.0f);
        for (size_t at = 0; at < length; at += n)
        {
            if (at == changeAt)
            {
                if (change == Change::anotherPreparedForLongerBlocks)
                    added = makePrepared(rate, longerBlocks, 1, 0);
                else if (change == Change::aSenderOfTheSlotRemoved)
                    other.reset();
                else if (change == Change::aSenderOfTheSlotRestarted)
                    other->processor->prepareToPlay(rate, n);
                else if (change == Change::aReceiverOfTheSlotPreparedAgainForLongerBlocks)
                    other->processor->prepareToPlay(rate, longerBlocks);
            }
            const auto position = static_cast<int64_t>(at);
            pair.sender->process(pair.sent, at, position);
            if (other != nullptr)
                other->process(otherSignal, at, position);
            pair.receiver->process(pair.output, at, position);
            statuses.push_back(pair.receiver->openStatus());
        }
        return pair.output;
    };

    std::vector<int> referenceStatuses;
    const auto reference = receive(Change::none, referenceStatuses);
    const std::pair<Change, const char*> changes[] = {
        {Change::anotherPreparedForLongerBlocks, "another instance prepared for longer blocks"},
        {Change::aSenderOfTheSlotRemoved, "a sender of the slot removed"},
        {Change::aSenderOfTheSlotRestarted, "a sender of the slot restarted"},
        {Change::aReceiverOfTheSlotPreparedAgainForLongerBlocks,
         "a receiver of the slot prepared again for longer blocks"},
    };
    for (const auto& [change, name] : changes)
    {
        SCOPED_TRACE(name);
        std::vector<int> statuses;
        const auto output = receive(change, statuses);
        for (size_t block = 1; block < statuses.size(); ++block)
            EXPECT_EQ(statuses[block], sideChainReceivedExact) << "block " << block;
        EXPECT_TRUE(output == reference)
            << describe(gateEdges(input, output)) << " against" << describe(gateEdges(input, reference));
    }
}
