#include "SideChainPairRun.h"

#include <gtest/gtest.h>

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
};

// The block boundary where the left-out instance runs again.
size_t comeBackAt(const PauseCase& pause)
{
    const size_t pauseStart = (pauseFrom + block - 1) / block * block;
    return pauseStart + static_cast<size_t>(pause.blocks) * block;
}
} // namespace

class SideChainReturn : public SideChainPair, public testing::WithParamInterface<PauseCase>
{
protected:
    // Per sender, the opening of each of its kicks.
    std::vector<std::vector<size_t>> openingsPerSender(const std::string& options)
    {
        const auto output =
            renderReceiverOf({{monoForm, kicksOfFirst.samples()}, {monoForm, kicksOfSecond.samples()}},
                             monoForm, 48000, "--blocks " + std::to_string(block) + " " + options);
        const auto found = openings(noise, output);
        return {openingPerBurst(found, kicksOfFirst), openingPerBurst(found, kicksOfSecond)};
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
