#include "support/SideChainInstances.h"
#include "support/SignalLevel.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

// A kick track sending and gates receiving it, played as a user plays them: a loop over and over, with
// instances inserted, switched or prepared again anywhere (at the loop's jump back too), tracks a few samples
// apart, the host going over to shorter blocks, stops and starts inside one host cycle, reverse play and fast
// shuttle. Each receiver must open on every kick, bar at most one where something changed.

using namespace marlquent;
using namespace marlquent::test;

namespace
{
constexpr int hostCycle = 1024;
constexpr size_t beat = 6000; // a kick every 125 ms
constexpr size_t kickLength = 1500;

// How a host moves one track's transport: from played sample `from` on, the position starts at `position`
// and moves by `speed` a sample.
struct Segment
{
    size_t from;
    int64_t position;
    double speed;
    bool playing;
};

struct Transport
{
    std::vector<Segment> segments; // by `from`, the first from 0

    const Segment& segmentAt(size_t t) const
    {
        size_t k = 0;
        while (k + 1 < segments.size() && segments[k + 1].from <= t)
            ++k;
        return segments[k];
    }
    int64_t positionAt(size_t t) const
    {
        const auto& segment = segmentAt(t);
        return segment.position + std::llround(segment.speed * static_cast<double>(t - segment.from));
    }
    // Where the next segment starts after t, or `end`.
    size_t nextCut(size_t t, size_t end) const
    {
        for (const auto& segment : segments)
            if (segment.from > t && segment.from < end)
                return segment.from;
        return end;
    }
};

// A loop of `length` samples from `start`, played over and over from `played` samples before its end (a
// track whose positions the host shifts by that much runs through its loop point at another time).
Transport loop(int64_t start, size_t length, size_t total, size_t shift = 0)
{
    Transport transport;
    transport.segments.push_back({0, start + static_cast<int64_t>(shift), 1.0, true});
    for (size_t from = length - shift; from < total; from += length)
        transport.segments.push_back({from, start, 1.0, true});
    return transport;
}

std::vector<std::pair<size_t, size_t>> kicksOver(size_t length)
{
    std::vector<std::pair<size_t, size_t>> kicks;
    for (size_t begin = 500; begin + kickLength < length; begin += beat)
        kicks.emplace_back(begin, begin + kickLength);
    return kicks;
}

std::vector<float> kickSignal(size_t length)
{
    std::vector<float> signal(length, 0.0f);
    for (const auto& [begin, end] : kicksOver(length))
    {
        const auto one = burst(length, begin, end);
        std::copy(one.begin() + static_cast<std::ptrdiff_t>(begin),
                  one.begin() + static_cast<std::ptrdiff_t>(end),
                  signal.begin() + static_cast<std::ptrdiff_t>(begin));
    }
    return signal;
}

// One track of the host: an instance (which may come, go or change), the transport it is given and the
// signal it renders in place.
struct Track
{
    std::string name;
    std::unique_ptr<Instance> instance;
    Transport transport;
    std::vector<float> signal;
    std::vector<float> input; // what the signal was before rendering

    void render(size_t at, size_t end)
    {
        while (instance != nullptr && at < end)
        {
            const auto cut = transport.nextCut(at, end);
            instance->playHead.playing = transport.segmentAt(at).playing;
            instance->process(signal, at, transport.positionAt(at), static_cast<int>(cut - at));
            at = cut;
        }
    }

    // The kicks from `from` on that the gate opened on: within the kick or up to two cycles after it.
    int kicksHeard(size_t from, int* kicksThere = nullptr) const
    {
        int heard = 0, there = 0;
        for (const auto& [begin, end] : kicksOver(signal.size()))
        {
            if (begin < from || end + 2 * hostCycle > signal.size())
                continue;
            ++there;
            if (firstOpenSample(input, signal, begin).value_or(signal.size()) < end + 2 * hostCycle)
                ++heard;
        }
        if (kicksThere != nullptr)
            *kicksThere = there;
        return heard;
    }
};

enum class Order
{
    lockstep,    // each piece of a cycle on every track before the next piece
    wholeCycles, // one track's whole cycle, cut at its own transport changes, before the next track's
};

// Runs the tracks over the played samples, cycle by cycle, in list order; `beforeCycle` may change them.
void play(std::vector<Track*> tracks, size_t length, Order order,
          const std::function<void(size_t cycleStart)>& beforeCycle = {})
{
    for (size_t begin = 0; begin < length; begin += hostCycle)
    {
        if (beforeCycle)
            beforeCycle(begin);
        const size_t end = std::min(begin + hostCycle, length);
        if (order == Order::wholeCycles)
        {
            for (auto* track : tracks)
                track->render(begin, end);
            continue;
        }
        for (size_t at = begin; at < end;)
        {
            size_t cut = end;
            for (auto* track : tracks)
                cut = std::min(cut, track->transport.nextCut(at, end));
            for (auto* track : tracks)
                track->render(at, cut);
            at = cut;
        }
    }
}

std::string orderName(Order order, bool senderFirst)
{
    return std::string(order == Order::lockstep ? "lockstep" : "whole cycles") +
           (senderFirst ? ", sender first" : ", receivers first");
}
} // namespace

class SideChainHostPlay : public SideChainBetweenInstances
{
protected:
    static Track senderTrack(const Transport& transport, size_t length, int slot = 3)
    {
        const auto signal = kickSignal(length);
        return {"sender", makeSender(hostCycle, slot), transport, signal, signal};
    }

    static Track receiverTrack(const std::string& name, const Transport& transport, size_t length,
                               int slot = 3)
    {
        const auto noise = steadyNoise(length);
        return {name, makeReceiver(hostCycle, slot, slot), transport, noise, noise};
    }

    static void useSlot(Track& receiver, int slot)
    {
        receiver.instance->processor->side_chan_open = slot;
        receiver.instance->processor->side_chan_close = slot;
    }
};

//======================================================================================================================
// A loop of an odd length, so that the host cuts a cycle at its jump back. Whatever happens at the block
// where the loop jumps back (an instance inserted, a slot switched, an instance prepared again), the
// receivers open on every kick after it but at most one, as they do when it happens a few blocks away from
// the jump.

TEST_F(SideChainHostPlay, WhateverHappensAtTheLoopsJumpBackTheReceiversHearEveryKick)
{
    constexpr size_t loopLength = 29 * hostCycle + 333;
    constexpr size_t length = 6 * loopLength;
    const auto transport = loop(96000, loopLength, length);
    // The cycle in which the loop jumps back the second time.
    const size_t wrapCycle = (2 * loopLength / hostCycle) * hostCycle;
    enum class Change
    {
        senderInserted,
        receiverInsertedRunningFirst,
        receiverSwitchedToTheSlot,
        senderSwitchedToTheSlot,
        senderPreparedAgain,
        receiverPreparedAgain,
        thirdInstanceInserted,
    };
    const std::pair<Change, const char*> changes[] = {
        {Change::senderInserted, "the sender inserted"},
        {Change::receiverInsertedRunningFirst, "a receiver inserted, run first"},
        {Change::receiverSwitchedToTheSlot, "a receiver switched to the slot"},
        {Change::senderSwitchedToTheSlot, "the sender switched to the slot"},
        {Change::senderPreparedAgain, "the sender prepared again"},
        {Change::receiverPreparedAgain, "a receiver prepared again"},
        {Change::thirdInstanceInserted, "a third instance inserted"},
    };
    for (const auto& [oneChange, name] : changes)
        for (const auto order : {Order::lockstep, Order::wholeCycles})
            for (const bool senderFirst : {true, false})
                for (const size_t changeAt : {wrapCycle, wrapCycle - 7 * hostCycle})
                {
                    SCOPED_TRACE(std::string(name) + ", " + orderName(order, senderFirst) +
                                 (changeAt == wrapCycle ? ", at the jump back" : ", 7 blocks before it"));
                    const auto change = oneChange; // a lambda cannot take a structured binding
                    MarlquentAudioProcessor::resetAllSideChainSlots();
                    auto sender = senderTrack(transport, length);
                    auto first = receiverTrack("first receiver", transport, length);
                    auto second = receiverTrack("second receiver", transport, length);
                    auto third = receiverTrack("third receiver", transport, length);
                    if (change == Change::senderInserted)
                        sender.instance.reset();
                    if (change == Change::receiverInsertedRunningFirst)
                        second.instance.reset();
                    if (change == Change::thirdInstanceInserted)
                        third.instance.reset();
                    if (change == Change::receiverSwitchedToTheSlot)
                        useSlot(second, 5);
                    if (change == Change::senderSwitchedToTheSlot)
                        sender.instance->processor->side_chan_open = 5;

                    std::vector<Track*> tracks{&first, &second};
                    tracks.insert(senderFirst ? tracks.begin() : tracks.end(), &sender);
                    if (change == Change::receiverInsertedRunningFirst)
                        std::rotate(tracks.begin(), std::find(tracks.begin(), tracks.end(), &second),
                                    std::find(tracks.begin(), tracks.end(), &second) + 1);
                    if (change == Change::thirdInstanceInserted)
                        tracks.push_back(&third);
                    play(tracks, length, order,
                         [&](size_t cycleStart)
                         {
                             if (cycleStart != changeAt)
                                 return;
                             switch (change)
                             {
                                 case Change::senderInserted:
                                     sender.instance = makeSender(hostCycle, 3);
                                     break;
                                 case Change::receiverInsertedRunningFirst:
                                     second.instance = makeReceiver(hostCycle, 3, 3);
                                     break;
                                 case Change::thirdInstanceInserted:
                                     third.instance = makeReceiver(hostCycle, 3, 3);
                                     break;
                                 case Change::receiverSwitchedToTheSlot:
                                     useSlot(second, 3);
                                     break;
                                 case Change::senderSwitchedToTheSlot:
                                     sender.instance->processor->side_chan_open = 3;
                                     break;
                                 case Change::senderPreparedAgain:
                                     sender.instance->processor->prepareToPlay(rate, hostCycle);
                                     break;
                                 case Change::receiverPreparedAgain:
                                     second.instance->processor->prepareToPlay(rate, hostCycle);
                                     break;
                             }
                         });

                    for (const auto* receiver : {&first, &second, &third})
                    {
                        if (receiver == &third && change != Change::thirdInstanceInserted)
                            continue;
                        int kicks = 0;
                        const int heard = receiver->kicksHeard(changeAt, &kicks);
                        EXPECT_GE(heard, kicks - 1)
                            << receiver->name << " heard " << heard << " of " << kicks;
                        EXPECT_GE(kicks, 20);
                    }
                }
}

//======================================================================================================================
// Tracks whose positions the host shifts by a few samples (latency compensation per track) run through the
// loop's jump back at different times, and a host that runs one track's whole cycle before the next cuts each
// at its own jump. Receivers up to a block apart from the sender meet it after every jump back, over half a
// minute of looping (some hundred jumps back).

TEST_F(SideChainHostPlay, ReceiversAFewSamplesApartMeetTheSenderAfterEveryJumpBack)
{
    constexpr size_t loopLength = 13 * hostCycle + 517;
    constexpr size_t length = 30 * 48000;
    for (const auto order : {Order::lockstep, Order::wholeCycles})
        for (const bool senderFirst : {true, false})
        {
            SCOPED_TRACE(orderName(order, senderFirst));
            MarlquentAudioProcessor::resetAllSideChainSlots();
            auto sender = senderTrack(loop(96000, loopLength, length), length);
            std::vector<Track> receivers;
            for (const size_t apart : {16, 64, 256, 1024})
                receivers.push_back(receiverTrack(std::to_string(apart) + " samples apart",
                                                  loop(96000, loopLength, length, apart), length));
            std::vector<Track*> tracks;
            for (auto& receiver : receivers)
                tracks.push_back(&receiver);
            tracks.insert(senderFirst ? tracks.begin() : tracks.end(), &sender);
            play(tracks, length, order);

            for (const auto& receiver : receivers)
            {
                int kicks = 0;
                const int heard = receiver.kicksHeard(beat, &kicks);
                EXPECT_EQ(heard, kicks) << receiver.name;
            }
        }
}

//======================================================================================================================
// A user who mixed with long blocks records with short ones: within a second of the host's new block length
// the receiver opens as late after a kick as it would had the host always used it, also one inserted after
// the change.

TEST_F(SideChainHostPlay, TheDelayFollowsTheHostsBlockLengthWithinASecond)
{
    constexpr size_t length = 6 * 48000;
    constexpr size_t changeAt = 24 * 4096; // about 2 s, at a block boundary of every length tried
    Transport playing;
    playing.segments.push_back({0, 96000, 1.0, true});

    // Where each receiver opens after each kick from `from` on, with the host's blocks of `blockBefore` up to
    // the change and `blockAfter` from it.
    const auto delays = [&](int blockBefore, int blockAfter, bool insertedAfterTheChange)
    {
        MarlquentAudioProcessor::resetAllSideChainSlots();
        auto sender = senderTrack(playing, length);
        auto receiver = receiverTrack("receiver", playing, length);
        if (insertedAfterTheChange)
            receiver.instance.reset();
        for (size_t at = 0; at < length;)
        {
            const int block = at < changeAt ? blockBefore : blockAfter;
            const size_t end = std::min(at + static_cast<size_t>(block), length);
            if (at == changeAt && insertedAfterTheChange)
                receiver.instance = makeReceiver(hostCycle, 3, 3);
            sender.render(at, end);
            receiver.render(at, end);
            at = end;
        }
        std::vector<size_t> found;
        for (const auto& [begin, end] : kicksOver(length))
            if (begin >= changeAt + 48000 && end + 2 * hostCycle < length)
                found.push_back(firstOpenSample(receiver.input, receiver.signal, begin).value_or(length) -
                                begin);
        return found;
    };

    for (const auto& [before, after] : {std::pair{2048, 256}, std::pair{4096, 128}, std::pair{256, 2048}})
        for (const bool inserted : {false, true})
        {
            SCOPED_TRACE(std::to_string(before) + " then " + std::to_string(after) +
                         (inserted ? ", receiver inserted after the change" : ""));
            const auto reference = delays(after, after, false);
            ASSERT_FALSE(reference.empty());
            EXPECT_LT(reference.front(), static_cast<size_t>(after) + 64);
            EXPECT_EQ(delays(before, after, inserted), reference);
        }
}

//======================================================================================================================
// Stops and starts, a stop and a start inside one host cycle, reverse play and shuttle faster than the
// fastest playing speed: the receivers go on hearing the sender's kicks, losing no more than a block at each
// event, whichever track the host runs first and whether it runs whole cycles.

TEST_F(SideChainHostPlay, StopsStartsReversePlayAndShuttleLoseNoKick)
{
    constexpr size_t length = 8 * 48000;
    // Steady play first, as hosts start, then the transport moves as named.
    const auto after = [](std::vector<Segment> moves)
    {
        Transport transport;
        transport.segments.push_back({0, 96000, 1.0, true});
        for (const auto& move : moves)
            transport.segments.push_back(move);
        return transport;
    };
    // A stop and a start 300 samples apart inside one cycle, every 0.4 s, at the speed given.
    const auto stopStart = [](double speed)
    {
        Transport transport;
        transport.segments.push_back({0, 96000, speed, true});
        for (size_t at = 20000 + 700; at < length; at += 19200)
        {
            const auto position = static_cast<int64_t>(96000 + speed * static_cast<double>(at));
            transport.segments.push_back({at, position, 0.0, false});
            transport.segments.push_back({at + 300, position + 48000, speed, true});
        }
        return transport;
    };
    const std::pair<Transport, const char*> transports[] = {
        {stopStart(0.75), "a stop and a start in one cycle, at 0.75"},
        {stopStart(1.0), "a stop and a start in one cycle, at 1"},
        {stopStart(1.25), "a stop and a start in one cycle, at 1.25"},
        {after({{48000, 500000, -1.0, true}}), "reverse play"},
        {after({{48000, 500000, 3.0, true}}), "shuttle at 3"},
        {after({{48000, 500000, -8.0, true}, {200000, 100000, 1.0, true}}), "shuttle back at 8, then play"},
    };
    for (const auto& [transport, name] : transports)
        for (const auto order : {Order::lockstep, Order::wholeCycles})
            for (const bool senderFirst : {true, false})
            {
                SCOPED_TRACE(std::string(name) + ", " + orderName(order, senderFirst));
                MarlquentAudioProcessor::resetAllSideChainSlots();
                auto sender = senderTrack(transport, length);
                auto first = receiverTrack("first receiver", transport, length);
                auto second = receiverTrack("second receiver", transport, length);
                std::vector<Track*> tracks{&first, &second};
                tracks.insert(senderFirst ? tracks.begin() : tracks.end(), &sender);
                play(tracks, length, order);
                for (const auto* receiver : {&first, &second})
                {
                    int kicks = 0;
                    EXPECT_EQ(receiver->kicksHeard(beat, &kicks), kicks) << receiver->name;
                }
            }
}
