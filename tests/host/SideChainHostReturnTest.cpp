#include "SideChainPairRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// Two kick tracks sending on one slot and a gate receiving both, through the built LV2 bundles, while the
// host does not run one of them for a while (a suspended track, a plug-in switched off and on), with the
// transport stopped, playing or without one: from its first block back every kick of both senders opens the
// receiver where it opens when nothing was left out, and the others lose nothing meanwhile.

using namespace marlquent::test;

namespace
{
constexpr int block = 512;
constexpr size_t second = 48000;
constexpr size_t total = 15 * second;
constexpr size_t pauseFrom = 2 * second + 7000;

// The first sender kicks on whole seconds, the second half a second later.
const SenderSignal kicksOfFirst = evenBursts(total, 1000, second);
const SenderSignal kicksOfSecond = evenBursts(total, second / 2 + 1000, second);

struct PauseCase
{
    std::string name;
    std::string runOptions; // transport and order
    int paused;             // the instance left out: 2 the second sender, 3 the receiver
    int blocks;             // how many of its blocks
    bool reactivated;       // deactivated and activated again meanwhile
};

void PrintTo(const PauseCase& pause, std::ostream* out) { *out << pause.name; }

const PauseCase pauseCases[] = {
    {"SenderStopped50Blocks", "--transport stopped", 2, 50, false},
    {"SenderStoppedOneRing", "--transport stopped", 2, 32, false},
    {"SenderStoppedOneRingReactivated", "--transport stopped", 2, 32, true},
    {"SenderStopped3BlocksReceiverFirst", "--transport stopped --order 3,1,2", 2, 3, false},
    {"SenderNoTransport50BlocksReceiverFirst", "--transport none --order 3,1,2", 2, 50, false},
    {"SenderNoTransportOneRingReactivatedRunFirst", "--transport none --order 2,1,3", 2, 32, true},
    {"SenderStopped50BlocksWholeCycles", "--transport stopped --whole-cycles --order 3,2,1", 2, 50, false},
    {"ReceiverStopped50Blocks", "--transport stopped", 3, 50, false},
    {"ReceiverNoTransportOneRingReactivatedFirst", "--transport none --order 3,1,2", 3, 32, true},
    {"SenderPlaying50Blocks", "--transport playing", 2, 50, false},
    {"ReceiverPlayingOneRingReactivated", "--transport playing", 3, 32, true},
    // A single block: where the host ran the others before it, and where it runs first.
    {"SenderStoppedOneBlockReceiverFirst", "--transport stopped --order 3,2,1", 2, 1, false},
    {"SenderStoppedOneBlockRunFirst", "--transport stopped --order 2,1,3", 2, 1, false},
    {"SenderStoppedOneBlockRunLast", "--transport stopped --order 1,3,2", 2, 1, false},
    {"SenderNoTransportOneBlockReactivatedRunFirst", "--transport none --order 2,3,1", 2, 1, true},
    {"ReceiverStoppedOneBlockRunFirst", "--transport stopped --order 3,1,2", 3, 1, false},
    {"ReceiverStoppedOneBlockRunLast", "--transport stopped", 3, 1, false},
    {"SenderPlayingOneBlockReceiverFirst", "--transport playing --order 3,1,2", 2, 1, false},
    {"SenderPlayingOneBlockRunFirst", "--transport playing --order 2,1,3", 2, 1, false},
    {"ReceiverPlayingOneBlockRunFirst", "--transport playing --order 3,1,2", 3, 1, false},
};

// Where the first block at or after the sample starts: where a pause from there begins.
size_t firstBlockFrom(size_t sample, int blockLength)
{
    const auto length = static_cast<size_t>(blockLength);
    return (sample + length - 1) / length * length;
}

// The block boundary where the left-out instance runs again.
size_t comeBackAt(const PauseCase& pause)
{
    return firstBlockFrom(pauseFrom, block) + static_cast<size_t>(pause.blocks) * block;
}
} // namespace

// Two senders and a receiver, stopped, playing or without a transport.
class ThreeTracks : public SideChainPair
{
protected:
    // Per sender, the opening of each of its kicks.
    std::vector<std::vector<size_t>> openingsPerSender(const std::string& options)
    {
        const auto output =
            renderReceiverOf({{monoForm, kicksOfFirst.samples()}, {monoForm, kicksOfSecond.samples()}},
                             monoForm, 48000, options);
        const auto found = openings(noise, output);
        return {openingPerBurst(found, kicksOfFirst), openingPerBurst(found, kicksOfSecond)};
    }
};

class SideChainReturn : public ThreeTracks, public testing::WithParamInterface<PauseCase>
{
protected:
    std::vector<std::vector<size_t>> openingsPerSender(const std::string& options)
    {
        return ThreeTracks::openingsPerSender("--blocks " + std::to_string(block) + " " + options);
    }
};

TEST_P(SideChainReturn, EveryKickOfBothSendersIsHeardFromTheFirstBlockBack)
{
    const auto& pause = GetParam();
    const auto reference = openingsPerSender(pause.runOptions);
    expectOneBlockLate(reference[0], kicksOfFirst, block);
    expectOneBlockLate(reference[1], kicksOfSecond, block);

    const auto found = openingsPerSender(pause.runOptions + " --pause" + std::to_string(pause.paused) + " " +
                                         std::to_string(pauseFrom) + ":" + std::to_string(pause.blocks) +
                                         (pause.reactivated ? " --reactivate" : ""));
    const auto back = comeBackAt(pause);
    const SenderSignal* kicks[] = {&kicksOfFirst, &kicksOfSecond};
    for (size_t sender = 0; sender < 2; ++sender)
    {
        // What the receiver hears of a sender that runs on is never lost; what it hears of the one left out
        // counts from its first block back.
        const bool senderRanThrough = pause.paused != static_cast<int>(sender) + 1;
        const size_t from = senderRanThrough && pause.paused != 3 ? 0 : back;
        std::vector<size_t> heard, expected;
        for (size_t i = 0; i < kicks[sender]->burstStarts.size(); ++i)
            if (kicks[sender]->burstStarts[i] >= from)
            {
                heard.push_back(found[sender][i]);
                expected.push_back(reference[sender][i]);
            }
        ASSERT_GE(heard.size(), 10u);
        EXPECT_EQ(describe(heard), describe(expected))
            << "the kicks of sender " << sender + 1 << " from sample " << from << " on";
    }
}

INSTANTIATE_TEST_SUITE_P(Lv2, SideChainReturn, testing::ValuesIn(pauseCases), caseName<PauseCase>);

//======================================================================================================================
// The same tracks, stopped, while the host also changes its block length during the pause or runs blocks of
// changing lengths throughout: from a little after the left-out instance is back, both senders are heard on
// every kick where they are heard when nothing is left out.

namespace
{
struct ChangedPauseCase
{
    std::string name;
    std::string runOptions; // blocks, transport and order
    std::string pause;      // which instance, from where, how many of its blocks
    size_t checkedFrom;     // a little after it is back
};

void PrintTo(const ChangedPauseCase& pause, std::ostream* out) { *out << pause.name; }

const ChangedPauseCase changedPauseCases[] = {
    {"SenderOutWhileBlocksShorten", "--blocks 1024 --blocks-from 106000:256", "--pause2 103000:10", 112000},
    {"SenderOutAmongIrregularBlocks", "--blocks 256,1024,768,2048", "--pause2 103000:30", 140000},
    {"SenderOutAmongIrregularBlocksReceiverFirst", "--blocks 256,1024,768,2048 --order 3,1,2",
     "--pause2 103000:40", 150000},
    {"SenderOutWhileBlocksLengthen", "--blocks 512 --blocks-from 106000:1024", "--pause2 103000:10", 112000},
    {"SenderOutWhileBlocksLengthenReceiverFirst", "--blocks 512 --blocks-from 106000:1024 --order 3,1,2",
     "--pause2 103000:10", 112000},
    {"ReceiverOutWhileBlocksLengthen", "--blocks 512 --blocks-from 106000:1024", "--pause3 103000:10",
     112000},
    {"ReceiverOutAmongIrregularBlocks", "--blocks 256,1024,768,2048", "--pause3 103000:30", 140000},
};
} // namespace

class SideChainReturnWithChanges : public ThreeTracks, public testing::WithParamInterface<ChangedPauseCase>
{
};

TEST_P(SideChainReturnWithChanges, EveryKickOfBothSendersIsHeardAsWithoutThePause)
{
    const auto& pause = GetParam();
    const auto options = "--transport stopped " + pause.runOptions;
    const auto reference = openingsPerSender(options);
    const auto found = openingsPerSender(options + " " + pause.pause);
    const SenderSignal* kicks[] = {&kicksOfFirst, &kicksOfSecond};
    for (size_t sender = 0; sender < 2; ++sender)
    {
        std::vector<size_t> heard, expected;
        for (size_t i = 0; i < kicks[sender]->burstStarts.size(); ++i)
            if (kicks[sender]->burstStarts[i] >= pause.checkedFrom)
            {
                heard.push_back(found[sender][i]);
                expected.push_back(reference[sender][i]);
            }
        ASSERT_GE(heard.size(), 10u);
        EXPECT_EQ(std::count(expected.begin(), expected.end(), missing), 0) << "the reference misses kicks";
        EXPECT_EQ(describe(heard), describe(expected)) << "the kicks of sender " << sender + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Lv2, SideChainReturnWithChanges, testing::ValuesIn(changedPauseCases),
                         caseName<ChangedPauseCase>);

//======================================================================================================================
// One sender and the receiver, each on a host thread of its own, so that which of them runs first changes
// from cycle to cycle at random, stopped (or playing, where a row says so): from its second kick after the
// left-out one is back, every kick opens the receiver where it opens it when nothing is left out, run after
// run.

namespace
{
struct ThreadedPauseCase
{
    std::string name;
    std::string pause;
    size_t checkedFrom;
};

void PrintTo(const ThreadedPauseCase& pause, std::ostream* out) { *out << pause.name; }

const ThreadedPauseCase threadedPauseCases[] = {
    {"ReceiverOutTwoBlocks", "--pause2 103000:2", 150000},
    {"SenderOutTwoBlocks", "--pause1 103000:2", 150000},
    // Playing, the host's positions tell where a sender left out for a single block lies.
    {"SenderOutOneBlockPlaying", "--transport playing --pause1 103000:1", 150000},
    {"SenderOutOneBlockPlayingPositionsOnChange",
     "--transport playing --positions on-change --pause1 103000:1", 150000},
    {"ReceiverOutOneBlockPlaying", "--transport playing --pause2 103000:1", 150000},
    {"SenderOutTwentyBlocks", "--pause1 103000:20", 150000},
};
constexpr int runsOnThreads = 4;
} // namespace

class SideChainReturnOnTwoThreads : public SideChainPair,
                                    public testing::WithParamInterface<ThreadedPauseCase>
{
protected:
    std::vector<size_t> openingsOfKicks(const std::string& options)
    {
        const auto output = renderReceiverOf({{monoForm, kicksOfFirst.samples()}}, monoForm, 48000,
                                             "--blocks 512 --threads 2 --transport stopped " + options);
        return openingPerBurst(openings(noise, output), kicksOfFirst);
    }
};

TEST_P(SideChainReturnOnTwoThreads, EveryKickIsHeardAsWithoutThePauseInEveryRun)
{
    const auto& pause = GetParam();
    const auto reference = openingsOfKicks("");
    std::vector<size_t> expected;
    for (size_t i = 0; i < kicksOfFirst.burstStarts.size(); ++i)
        if (kicksOfFirst.burstStarts[i] >= pause.checkedFrom)
            expected.push_back(reference[i]);
    ASSERT_GE(expected.size(), 10u);
    EXPECT_EQ(std::count(expected.begin(), expected.end(), missing), 0) << "the reference misses kicks";
    for (int run = 0; run < runsOnThreads; ++run)
    {
        const auto found = openingsOfKicks(pause.pause);
        std::vector<size_t> heard;
        for (size_t i = 0; i < kicksOfFirst.burstStarts.size(); ++i)
            if (kicksOfFirst.burstStarts[i] >= pause.checkedFrom)
                heard.push_back(found[i]);
        EXPECT_EQ(describe(heard), describe(expected)) << "run " << run + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Lv2, SideChainReturnOnTwoThreads, testing::ValuesIn(threadedPauseCases),
                         caseName<ThreadedPauseCase>);

//======================================================================================================================
// One sender and the receiver on host threads of their own, in real time as a host paced by its audio
// interface runs them, each keeping its turn in the cycle, stopped: the one left out for a single block hears
// or is heard one block late from its first block back, as the others heard it before, whichever runs first.

namespace
{
constexpr int realTimeBlock = 2048;
constexpr size_t realTimeTotal = 4 * second;
constexpr size_t realTimePauseFrom = second + 5000;
const SenderSignal kicksInRealTime = evenBursts(realTimeTotal, 3000, second / 4 + 11);

struct RealTimePauseCase
{
    std::string name;
    std::string runOptions; // order and pause
};

void PrintTo(const RealTimePauseCase& pause, std::ostream* out) { *out << pause.name; }

const RealTimePauseCase realTimePauseCases[] = {
    {"SenderOutOneBlockRunFirst", "--order 1,2 --pause1"},
    {"SenderOutOneBlockRunLast", "--order 2,1 --pause1"},
    {"ReceiverOutOneBlockRunFirst", "--order 2,1 --pause2"},
    {"ReceiverOutOneBlockRunLast", "--order 1,2 --pause2"},
    {"SenderOutOneBlockReactivatedRunFirst", "--order 1,2 --reactivate --pause1"},
    {"ReceiverOutOneBlockReactivatedRunFirst", "--order 2,1 --reactivate --pause2"},
};
} // namespace

class SideChainReturnInRealTime : public SideChainPair, public testing::WithParamInterface<RealTimePauseCase>
{
};

TEST_P(SideChainReturnInRealTime, EveryKickIsHeardOneBlockLateFromTheFirstBlockBack)
{
    const auto& pause = GetParam();
    const auto output = renderReceiverOf(
        {{monoForm, kicksInRealTime.samples()}}, monoForm, 48000,
        "--blocks " + std::to_string(realTimeBlock) + " --threads 2 --real-time --transport stopped " +
            pause.runOptions + " " + std::to_string(realTimePauseFrom) + ":1");
    const size_t pauseStart = firstBlockFrom(realTimePauseFrom, realTimeBlock);
    SenderSignal heardThrough = kicksInRealTime;
    heardThrough.burstStarts.clear();
    // Each kick whose block or the block after it falls in the pause is left aside.
    for (const auto start : kicksInRealTime.burstStarts)
        if (start + realTimeBlock < pauseStart || start >= pauseStart + realTimeBlock)
            heardThrough.burstStarts.push_back(start);
    ASSERT_GE(heardThrough.burstStarts.size(), 10u);
    expectOneBlockLate(openings(noise, output), heardThrough, realTimeBlock);
}

INSTANTIATE_TEST_SUITE_P(Lv2, SideChainReturnInRealTime, testing::ValuesIn(realTimePauseCases),
                         caseName<RealTimePauseCase>);
