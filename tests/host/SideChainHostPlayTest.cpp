#include "SideChainPairRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// A kick track sending and a gate receiving it through the built LV2 bundles, played as users play them: a
// loop with an instance inserted just where it jumps back, reverse play and shuttle after steady play, a host
// that goes over to shorter blocks, and a host that announces a huge maximum block.

using namespace marlquent::test;

namespace
{
// The bursts from `from` on that open the receiver where they open it in the reference or up to a block
// earlier; the others are listed by their start.
struct BurstsHeard
{
    int heard = 0;
    int there = 0;
    std::string missed;
};

BurstsHeard burstsHeardAsInReference(const std::vector<size_t>& found, const std::vector<size_t>& reference,
                                     const SenderSignal& signal, size_t from, int block)
{
    BurstsHeard result;
    for (size_t i = 0; i < signal.burstStarts.size(); ++i)
    {
        if (signal.burstStarts[i] < from)
            continue;
        ++result.there;
        if (found[i] != missing && found[i] <= reference[i] &&
            found[i] + static_cast<size_t>(block) + quietNoise >= reference[i])
            ++result.heard;
        else
            result.missed += " " + std::to_string(signal.burstStarts[i]);
    }
    return result;
}

std::string joined(const std::vector<std::string>& options)
{
    std::string text;
    for (const auto& option : options)
        text += " " + option;
    return text;
}
} // namespace

//======================================================================================================================
// A loop of an odd length, so that the host cuts its cycle at every jump back, with a kick on every beat of
// the host's positions, one of them in the first block after each jump. The sender, or the receiver, is
// inserted so that its first block is the one where the loop jumps back: the receiver opens on every kick
// after that but at most one, as it does when the same instance is inserted a few blocks earlier.

namespace
{
constexpr int loopBlock = 1024;
constexpr size_t beat = 6000;
constexpr size_t loopStart = 24000;
constexpr size_t loopLength = 29 * loopBlock + 333; // the jumps back fall inside host cycles
constexpr size_t loopEnd = loopStart + loopLength;
constexpr size_t jumpBack(int pass) { return loopEnd + static_cast<size_t>(pass) * loopLength; }
constexpr size_t insertedEarlier = 7000;

// Where the play head stands at timeline sample t: it plays from 0 into the loop.
size_t loopPosition(size_t t) { return t < loopEnd ? t : loopStart + (t - loopEnd) % loopLength; }

// A kick 500 samples after every beat of the play head, the last of a pass ending before the loop's end; the
// first after each jump back starts in the jump's block.
SenderSignal kicksOnTheBeat(size_t total)
{
    SenderSignal signal;
    signal.total = total;
    for (size_t t = 0; t < total; ++t)
    {
        const auto position = loopPosition(t);
        if (position % beat == 500 && position + signal.burstLength() <= loopEnd)
            signal.burstStarts.push_back(t);
    }
    return signal;
}

struct InsertionCase
{
    std::string name;
    std::string insertOption; // which instance comes late
    std::string orderOptions;
};

void PrintTo(const InsertionCase& insertion, std::ostream* out) { *out << insertion.name; }

std::vector<InsertionCase> insertionCases()
{
    struct Named
    {
        const char* name;
        const char* options;
    };
    const Named late[] = {{"Sender", "--insert1"}, {"Receiver", "--insert2"}};
    const Named orders[] = {{"LockstepSenderFirst", ""},
                            {"LockstepReceiverFirst", "--second-first"},
                            {"WholeCyclesSenderFirst", "--whole-cycles"},
                            {"WholeCyclesReceiverFirst", "--whole-cycles --second-first"}};
    std::vector<InsertionCase> cases;
    for (const auto& instance : late)
        for (const auto& order : orders)
            cases.push_back({std::string(instance.name) + "InsertedAtTheJumpBack" + order.name,
                             instance.options, order.options});
    return cases;
}
} // namespace

class LoopInsertion : public SideChainPair, public testing::WithParamInterface<InsertionCase>
{
};

TEST_P(LoopInsertion, ReceiverHearsEveryKickAfterTheInsertionButAtMostOne)
{
    const auto& insertion = GetParam();
    const auto signal = kicksOnTheBeat(jumpBack(6));
    const auto loop = "--blocks " + std::to_string(loopBlock) + " --loop " + std::to_string(loopStart) + ":" +
                      std::to_string(loopEnd);
    // Both instances from the start: each kick one block late, the one after each jump back too.
    const auto reference =
        expectOneBlockLate(receiverOpenings(monoForm, monoForm, signal, loop), signal, loopBlock);
    for (const size_t insertAt : {jumpBack(1), jumpBack(1) - insertedEarlier})
    {
        SCOPED_TRACE(insertAt == jumpBack(1) ? "inserted at the jump back" : "inserted 7000 samples earlier");
        const auto found =
            openingPerBurst(receiverOpenings(monoForm, monoForm, signal,
                                             joined({loop, insertion.orderOptions, insertion.insertOption,
                                                     std::to_string(insertAt)})),
                            signal);
        const auto heard = burstsHeardAsInReference(found, reference, signal, insertAt, loopBlock);
        EXPECT_GE(heard.heard, heard.there - 1)
            << "heard " << heard.heard << " of " << heard.there << " kicks; missed" << heard.missed << ": "
            << describe(found) << " against " << describe(reference);
        EXPECT_GE(heard.there, 20);
    }
}

INSTANTIATE_TEST_SUITE_P(Lv2, LoopInsertion, testing::ValuesIn(insertionCases()), caseName<InsertionCase>);

//======================================================================================================================
// After some steady play the user plays backwards or shuttles faster than any varispeed: JUCE's LV2 wrapper
// reports every speed other than 0 as playing, with the play head where the host says. The receiver opens
// on the sender's bursts after the change as at speed 1 throughout, at most a block later, and closes
// between them.

namespace
{
struct ShuttleCase
{
    const char* name;
    double speed;
    std::string orderOptions;
};

void PrintTo(const ShuttleCase& shuttle, std::ostream* out) { *out << shuttle.name; }

constexpr int shuttleBlock = 512;
constexpr size_t shuttleFrom = 96 * shuttleBlock; // a second of steady play
// Far enough on that the fastest shuttle back stays on the host's timeline.
constexpr int64_t shuttleOrigin = 4000000;

const ShuttleCase shuttleCases[] = {
    {"ReversePlay", -1.0, ""},
    {"ReversePlayReceiverFirst", -1.0, "--second-first"},
    {"ReversePlayWholeCycles", -1.0, "--whole-cycles --second-first"},
    {"ShuttleAt3", 3.0, ""},
    {"ShuttleAt8WholeCycles", 8.0, "--whole-cycles"},
    {"ShuttleBackAt8ReceiverFirst", -8.0, "--second-first"},
    {"ShuttleBackAt16", -16.0, ""},
};
} // namespace

class ReverseAndShuttle : public SideChainPair, public testing::WithParamInterface<ShuttleCase>
{
};

TEST_P(ReverseAndShuttle, ReceiverOpensOnTheSendersBurstsAsAtSpeedOne)
{
    const auto& shuttle = GetParam();
    const auto signal = tenBursts(48000);
    const auto reference = referenceOpenings(monoForm, monoForm, signal, shuttleBlock);
    const auto output = renderReceiver(
        monoForm, monoForm, signal,
        joined({"--blocks", std::to_string(shuttleBlock), "--origin", std::to_string(shuttleOrigin),
                "--speed-from", std::to_string(shuttleFrom) + ":" + std::to_string(shuttle.speed),
                shuttle.orderOptions}));
    const auto found = openingPerBurst(openings(noise, output), signal);
    SCOPED_TRACE(describe(found) + " against the reference " + describe(reference));
    expectAtMostOneBlockOfLag(found, reference, signal, shuttleFrom + shuttleBlock, shuttleBlock);
    for (size_t i = 0; i + 1 < signal.burstStarts.size(); ++i)
    {
        // A block after the burst's end, with the 5 ms of hold and release.
        const auto quietFrom = signal.burstStarts[i] + signal.burstLength() + 2 * shuttleBlock + 500;
        if (signal.burstStarts[i] >= shuttleFrom)
            EXPECT_LT(gainDb(noise, output, quietFrom, signal.burstStarts[i + 1]), -60.0f)
                << "open between the bursts at " << signal.burstStarts[i] << " and "
                << signal.burstStarts[i + 1];
    }
}

INSTANTIATE_TEST_SUITE_P(Lv2, ReverseAndShuttle, testing::ValuesIn(shuttleCases), caseName<ShuttleCase>);

//======================================================================================================================
// A user who mixed with long blocks records with short ones: the host goes over to them at a block
// boundary. From a second after the change on, the receiver opens where it opens with the new blocks
// throughout (the same maximum block announced), also one inserted at the change.

namespace
{
struct BlockChangeCase
{
    const char* name;
    int before;
    int after;
    bool receiverInsertedAtTheChange;
};

void PrintTo(const BlockChangeCase& change, std::ostream* out) { *out << change.name; }

constexpr size_t blocksChangeAt = 24 * 4096; // a block boundary of every length tried

const BlockChangeCase blockChangeCases[] = {
    {"From2048To256", 2048, 256, false},
    {"From4096To128", 4096, 128, false},
    {"From2048To256ReceiverInsertedThen", 2048, 256, true},
    {"From256To2048", 256, 2048, false},
};

SenderSignal burstsAroundTheChange() { return evenBursts(blocksChangeAt + 48000 + 72000, 6000, 12007); }
} // namespace

class HostBlockChange : public SideChainPair, public testing::WithParamInterface<BlockChangeCase>
{
};

TEST_P(HostBlockChange, WithinASecondTheReceiverOpensAsWithTheNewBlocksThroughout)
{
    const auto& change = GetParam();
    const auto signal = burstsAroundTheChange();
    const auto maxBlock = " --max-block " + std::to_string(std::max(change.before, change.after));
    const auto reference = expectOneBlockLate(
        receiverOpenings(monoForm, monoForm, signal, "--blocks " + std::to_string(change.after) + maxBlock),
        signal, change.after);
    const auto found = openingPerBurst(
        receiverOpenings(monoForm, monoForm, signal,
                         "--blocks " + std::to_string(change.before) + " --blocks-from " +
                             std::to_string(blocksChangeAt) + ":" + std::to_string(change.after) + maxBlock +
                             (change.receiverInsertedAtTheChange
                                  ? " --insert2 " + std::to_string(blocksChangeAt)
                                  : std::string())),
        signal);
    std::vector<size_t> foundLater, referenceLater;
    for (size_t i = 0; i < signal.burstStarts.size(); ++i)
        if (signal.burstStarts[i] >= blocksChangeAt + 48000)
        {
            foundLater.push_back(found[i]);
            referenceLater.push_back(reference[i]);
        }
    ASSERT_GE(foundLater.size(), 5u);
    EXPECT_EQ(describe(foundLater), describe(referenceLater));
}

INSTANTIATE_TEST_SUITE_P(Lv2, HostBlockChange, testing::ValuesIn(blockChangeCases),
                         caseName<BlockChangeCase>);

//======================================================================================================================
// A host that announces a maximum block of a million samples and runs blocks of 512, with a sender and a
// receiver exchanging: the slots hold what the blocks run need, not what was announced. The process's peak
// memory is no more than with 512 announced, but for each instance's wrapper buffers of the announced length
// and a few MB, and the receiver opens where it does then.

TEST_F(SideChainPair, AHugeAnnouncedMaximumBlockTakesNoMemoryBeyondTheWrappersBuffers)
{
    constexpr int block = 512;
    constexpr int hugeBlock = 1 << 20;
    const auto signal = tenBursts(48000);
    const auto announcedAsRun = referenceOpenings(monoForm, monoForm, signal, block);
    const auto asRunKb = peakMemoryKb(lastLog);
    const auto announcedHuge = openingPerBurst(
        receiverOpenings(monoForm, monoForm, signal,
                         "--blocks " + std::to_string(block) + " --max-block " + std::to_string(hugeBlock)),
        signal);
    const auto hugeKb = peakMemoryKb(lastLog);
    ASSERT_GT(asRunKb, 0) << lastLog;
    ASSERT_GT(hugeKb, 0) << lastLog;
    EXPECT_EQ(describe(announcedHuge), describe(announcedAsRun));
    // Two instances of the mono form, each with a main and a side-chain input.
    EXPECT_LE(hugeKb - asRunKb, 2 * announcedBlockAllowanceKb(2, block, hugeBlock))
        << "peak memory " << hugeKb << " kB with " << hugeBlock << " announced against " << asRunKb
        << " kB with " << block;
}

//======================================================================================================================
// An offline render in long host blocks, as fast as the machine goes, the longest block announced as run:
// from the first kick on, the receiver opens one block after each, whichever instance the host runs first.
// Nothing waits for a timer of the wall clock, which a render faster than real time outruns.

namespace
{
struct LongBlockCase
{
    const char* name;
    int block;
    std::string orderOptions;
};

void PrintTo(const LongBlockCase& longBlocks, std::ostream* out) { *out << longBlocks.name; }

const LongBlockCase longBlockCases[] = {
    {"Blocks16384SenderFirst", 16384, ""},
    {"Blocks16384ReceiverFirst", 16384, "--second-first"},
    {"Blocks32768SenderFirst", 32768, ""},
    {"Blocks32768ReceiverFirstWholeCycles", 32768, "--whole-cycles --second-first"},
    {"Blocks131072SenderFirst", 131072, ""},
};

// Kicks every 0.7 s over 30 s, or two blocks apart with blocks longer than that.
SenderSignal kicksThroughARender(int block)
{
    const auto blockLength = static_cast<size_t>(block);
    return evenBursts(30 * 48000, 33600, std::max<size_t>(33600, 2 * blockLength), blockLength);
}
} // namespace

class LongOfflineBlocks : public SideChainPair, public testing::WithParamInterface<LongBlockCase>
{
};

TEST_P(LongOfflineBlocks, ReceiverHearsEveryKickOneBlockLateFromTheFirst)
{
    const auto& longBlocks = GetParam();
    const auto signal = kicksThroughARender(longBlocks.block);
    const auto found =
        receiverOpenings(monoForm, monoForm, signal,
                         joined({"--blocks", std::to_string(longBlocks.block), longBlocks.orderOptions}));
    SCOPED_TRACE(describe(openingPerBurst(found, signal)));
    ASSERT_GE(signal.burstStarts.size(), 5u);
    expectOneBlockLate(found, signal, longBlocks.block);
}

INSTANTIATE_TEST_SUITE_P(Lv2, LongOfflineBlocks, testing::ValuesIn(longBlockCases), caseName<LongBlockCase>);

//======================================================================================================================
// LV2 hosts (Ardour, jalv) send a time:Position only where the transport changes, while a VST3 instance in
// the same host is given its position in every block: with either instance or both given positions only on
// change, playing, the receiver opens one block after each kick, whichever runs first and on two threads.

namespace
{
struct PositionsCase
{
    const char* name;
    std::string options;
};

void PrintTo(const PositionsCase& positions, std::ostream* out) { *out << positions.name; }

const PositionsCase positionsCases[] = {
    {"SenderOnChangeSenderFirst", "--positions1 on-change"},
    {"SenderOnChangeReceiverFirst", "--positions1 on-change --second-first"},
    {"ReceiverOnChangeSenderFirst", "--positions2 on-change"},
    {"ReceiverOnChangeReceiverFirst", "--positions2 on-change --second-first"},
    {"BothOnChangeSenderFirst", "--positions on-change"},
    {"BothOnChangeReceiverFirst", "--positions on-change --second-first"},
    {"SenderOnChangeTwoThreads", "--positions1 on-change --threads 2"},
    {"BothOnChangeTwoThreads", "--positions on-change --threads 2"},
    // Carried on to the loop's end, then from the position sent at the jump back.
    {"SenderOnChangeThroughALoop", "--positions1 on-change --loop 0:60000"},
    {"ReceiverOnChangeThroughALoop", "--positions2 on-change --loop 0:60000"},
};
} // namespace

class PositionsOnChange : public SideChainPair, public testing::WithParamInterface<PositionsCase>
{
};

TEST_P(PositionsOnChange, ReceiverHearsEveryKickOneBlockLate)
{
    const auto& positions = GetParam();
    const auto signal = tenBursts(48000);
    const auto found = receiverOpenings(monoForm, monoForm, signal, "--blocks 1024 " + positions.options);
    SCOPED_TRACE(describe(openingPerBurst(found, signal)));
    expectOneBlockLate(found, signal, 1024);
}

INSTANTIATE_TEST_SUITE_P(Lv2, PositionsOnChange, testing::ValuesIn(positionsCases), caseName<PositionsCase>);
