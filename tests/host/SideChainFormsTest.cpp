#include "SideChainPairRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

// A "side send" and a "side receive" instance in one process, driven the way LV2 hosts drive them (lv2pair):
// of different forms, inserted at different times, on stopped, absent, offset, started and looped
// transports, run in either order and on two threads. The sender plays 1 kHz bursts, the receiver gates
// steady noise on them; where it opens is compared with a reference run: the same bundles on a transport
// playing from 0, inserted together, with equal blocks, where the receiver hears each burst exactly one
// block late.

using namespace marlquent::test;

//======================================================================================================================
// Each LV2 form is a binary of its own; a receiver hears a sender of any form in the same process, on the
// same samples as a sender of its own form.

class ReceiverForms : public SideChainPair, public testing::WithParamInterface<Lv2Form>
{
};

TEST_P(ReceiverForms, OpenOnEveryBurstOfASenderOfAnotherForm)
{
    const auto& receiver = GetParam();
    const auto signal = tenBursts(48000);
    const auto reference = receiverOpenings(receiver, receiver, signal, "--blocks 256");
    expectOneBlockLate(reference, signal, 256);
    ASSERT_EQ(reference.size(), signal.burstStarts.size()) << describe(reference);

    for (const auto& sender : lv2Forms)
    {
        if (sender.bundle == receiver.bundle)
            continue;
        SCOPED_TRACE(std::string(sender.name) + " sender");
        const auto found = receiverOpenings(sender, receiver, signal, "--blocks 256");
        EXPECT_EQ(found, reference) << describe(found) << " against " << describe(reference);
    }
}

INSTANTIATE_TEST_SUITE_P(Lv2, ReceiverForms, testing::ValuesIn(lv2Forms), caseName<Lv2Form>);

//======================================================================================================================
// Instances whose clocks differ: inserted at different times with the transport stopped, absent, or starting
// while both run, or given positions that differ by a constant (as a host that compensates latency may give
// two tracks). The receiver hears the sender with at most one block of lag.

namespace
{
struct ClockCase
{
    const char* name;
    int rate;
    std::string options;
    size_t bothRunFrom; // the later insertion
    int longestBlock;   // of either instance
};

void PrintTo(const ClockCase& clocks, std::ostream* out) { *out << clocks.name; }

const ClockCase clockCases[] = {
    {"ReceiverOneSecondLaterStopped", 48000, "--transport stopped --insert2 48000", 48000, 256},
    {"ReceiverOneSecondLaterNoTransport", 48000, "--transport none --insert2 48000", 48000, 256},
    {"SenderHalfASecondLaterStopped", 48000, "--transport stopped --insert1 24000", 24000, 256},
    {"SenderHalfASecondLaterNoTransport", 48000, "--transport none --insert1 24000", 24000, 256},
    {"Receiver4096LaterStopped", 48000, "--transport stopped --insert2 4096", 4096, 256},
    {"Receiver4096LaterNoTransport", 48000, "--transport none --insert2 4096", 4096, 256},
    {"Receiver4096LaterStoppedOtherBlocks", 48000,
     "--transport stopped --insert2 4096 --blocks 512,256,100 --blocks2 480,32", 4096, 512},
    // The sender's pattern of 512 samples reaches 24000 at 24064.
    {"SenderHalfASecondLaterNoTransportOtherBlocks", 48000,
     "--transport none --insert1 24000 --blocks 100,412 --blocks2 256", 24064, 412},
    // Stopped, then playing from 61440, between two bursts.
    {"Receiver4096LaterThenTransportStarts", 48000, "--insert2 4096 --start-at 61440", 4096, 256},
    {"Receiver8000AheadAt48k", 48000, "--offset2 8000", 0, 256},
    {"Sender16000AheadAt48k", 48000, "--offset2 -16000", 0, 256},
    {"Receiver100msAheadAt192k", 192000, "--offset2 19200", 0, 256},
    {"Sender100msAheadAt192k", 192000, "--offset2 -19200", 0, 256},
};
} // namespace

class ClocksApart : public SideChainPair, public testing::WithParamInterface<ClockCase>
{
};

TEST_P(ClocksApart, ReceiverHearsTheSenderAtMostOneBlockLate)
{
    const auto& clocks = GetParam();
    const auto signal = tenBursts(clocks.rate);
    const auto reference = referenceOpenings(monoForm, monoForm, signal, clocks.longestBlock);
    const auto found = openingPerBurst(receiverOpenings(monoForm, monoForm, signal, clocks.options), signal);
    SCOPED_TRACE(describe(found) + " against the reference " + describe(reference));
    expectAtMostOneBlockOfLag(found, reference, signal, clocks.bothRunFrom + clocks.longestBlock,
                              clocks.longestBlock);
}

INSTANTIATE_TEST_SUITE_P(Lv2, ClocksApart, testing::ValuesIn(clockCases), caseName<ClockCase>);

//======================================================================================================================
// At a transport start and a loop jump the receiver's output is the same whichever instance the host runs
// first, and on two threads; nothing the sender sent before the event is heard after it.

namespace
{
struct EventCase
{
    const char* name;
    int block;
    std::string options;
    SenderSignal signal;
    // Where the receiver stays closed: it would be open there if it heard the unheard spans.
    std::vector<std::pair<size_t, size_t>> closedSpans;
};

void PrintTo(const EventCase& event, std::ostream* out) { *out << event.name; }

constexpr size_t startAt = 32768;
constexpr size_t loopStart = 16384;
constexpr size_t loopEnd = 65536;
constexpr size_t secondJump = loopEnd + (loopEnd - loopStart);

// The first burst after an event starts in the sender's first block after it, which a sender's block lost
// to the event would cut.
size_t intoFirstBlock(int block) { return static_cast<size_t>(block) * 5 / 8; }

// Bursts from the start's first block on; with loudBeforeStart also loud in the last block before it, while
// stopped.
EventCase transportStart(const char* name, int block, bool loudBeforeStart,
                         std::vector<std::pair<size_t, size_t>> closedSpans)
{
    EventCase event{name,
                    block,
                    "--blocks " + std::to_string(block) + " --start-at " + std::to_string(startAt),
                    {},
                    std::move(closedSpans)};
    event.signal.total = startAt + 14 * 4096;
    for (size_t k = 0; k < 5; ++k)
        event.signal.burstStarts.push_back(startAt + intoFirstBlock(block) + k * 12007);
    if (loudBeforeStart)
        event.signal.unheardSpans = {{startAt - static_cast<size_t>(block), startAt}};
    return event;
}

// Loud in the block before each jump back and in the block before the loop's start on the first pass; a
// burst in the first block after each jump, and one in each pass.
EventCase loop(const char* name, int block)
{
    const auto length = static_cast<size_t>(block);
    EventCase event{name,
                    block,
                    "--blocks " + std::to_string(block) + " --loop " + std::to_string(loopStart) + ":" +
                        std::to_string(loopEnd),
                    {},
                    {{loopEnd, loopEnd + length}, {secondJump, secondJump + length}}};
    event.signal.total = secondJump + 8192;
    event.signal.burstStarts = {30000, loopEnd + intoFirstBlock(block), 85000,
                                secondJump + intoFirstBlock(block)};
    event.signal.unheardSpans = {
        {loopStart - length, loopStart}, {loopEnd - length, loopEnd}, {secondJump - length, secondJump}};
    return event;
}

const EventCase eventCases[] = {
    // Had the receiver heard the stopped block in the start's first block, it would be open to its end. With
    // short blocks a release from a burst heard while stopped would end alike, so there the signal is
    // silent before the start.
    transportStart("StartBlocksOf4096", 4096, true, {{startAt + 2048, startAt + 4096}}),
    transportStart("StartBlocksOf256", 256, false, {}),
    loop("LoopBlocksOf4096", 4096),
    loop("LoopBlocksOf256", 256),
    // Events inside a block: the host cuts the block there.
    transportStart("StartInsideBlocksOf3000", 3000, false, {}),
    loop("LoopInsideBlocksOf3000", 3000),
};

size_t firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    const auto [left, right] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return static_cast<size_t>(left - a.begin());
}
} // namespace

class TransportEvents : public SideChainPair, public testing::WithParamInterface<EventCase>
{
protected:
    void expectSameOutput(const std::vector<float>& output, const std::vector<float>& expected,
                          const char* what)
    {
        EXPECT_TRUE(output == expected)
            << what << " differs from the sender first from sample " << firstDifference(output, expected)
            << ": openings " << describe(openings(noise, output)) << " against "
            << describe(openings(noise, expected));
    }
};

TEST_P(TransportEvents, ReceiverIsTheSameWhicheverInstanceRunsFirst)
{
    const auto& event = GetParam();
    const auto senderFirst = renderReceiver(monoForm, monoForm, event.signal, event.options);
    const auto receiverFirst =
        renderReceiver(monoForm, monoForm, event.signal, event.options + " --second-first");
    expectSameOutput(receiverFirst, senderFirst, "the receiver first");
    // Hosts that run one track's whole cycle before the other's, cut at the event.
    expectSameOutput(renderReceiver(monoForm, monoForm, event.signal, event.options + " --whole-cycles"),
                     senderFirst, "in whole cycles the receiver");
    expectSameOutput(
        renderReceiver(monoForm, monoForm, event.signal, event.options + " --whole-cycles --second-first"),
        senderFirst, "in whole cycles, the receiver's first, the receiver");
    for (int run = 0; run < 3; ++run)
    {
        SCOPED_TRACE("two threads, run " + std::to_string(run + 1));
        expectSameOutput(renderReceiver(monoForm, monoForm, event.signal, event.options + " --threads 2"),
                         senderFirst, "on two threads the receiver");
    }

    // The same bursts alone, without the spans that must not be heard.
    auto bursts = event.signal;
    bursts.unheardSpans.clear();
    const auto reference = referenceOpenings(monoForm, monoForm, bursts, event.block);
    for (const auto* output : {&senderFirst, &receiverFirst})
    {
        SCOPED_TRACE(output == &senderFirst ? "sender first" : "receiver first");
        EXPECT_EQ(describe(openingPerBurst(openings(noise, *output), event.signal)), describe(reference));
        for (const auto& [from, to] : event.closedSpans)
            EXPECT_LT(gainDb(noise, *output, from, to), -60.0f)
                << "open over " << from << ".." << to
                << ": the receiver heard what was sent before the event";
    }
}

INSTANTIATE_TEST_SUITE_P(Lv2, TransportEvents, testing::ValuesIn(eventCases), caseName<EventCase>);

//======================================================================================================================
// Varispeed, shuttle, a pull-down: the play head moves by the speed times the block, and time:speed says so.
// The receiver opens on the same samples as at speed 1.

namespace
{
struct SpeedCase
{
    const char* name;
    std::string speed;
};

void PrintTo(const SpeedCase& speed, std::ostream* out) { *out << speed.name; }

const SpeedCase speedCases[] = {
    {"Half", "0.5"}, {"PullDown", "0.999"}, {"Slower", "0.98"}, {"Faster", "1.1"}, {"Double", "2"},
};
} // namespace

class TransportSpeeds : public SideChainPair, public testing::WithParamInterface<SpeedCase>
{
};

TEST_P(TransportSpeeds, ReceiverOpensAsAtSpeedOne)
{
    constexpr int block = 512;
    const auto signal = tenBursts(48000);
    const auto reference = referenceOpenings(monoForm, monoForm, signal, block);
    const auto found = openingPerBurst(
        receiverOpenings(monoForm, monoForm, signal,
                         "--blocks " + std::to_string(block) + " --speed " + GetParam().speed),
        signal);
    EXPECT_EQ(describe(found), describe(reference));
}

INSTANTIATE_TEST_SUITE_P(Lv2, TransportSpeeds, testing::ValuesIn(speedCases), caseName<SpeedCase>);

// The same with odd block lengths on both instances, the stereo form receiving, the receiver's cycle first
// and each instance's whole block before the other's: at most one block later than at speed 1.
namespace
{
struct OddSpeedCase
{
    const char* name;
    std::string speed;
    const Lv2Form& receiver;
    std::string options;
    int longestBlock; // of either instance
};

void PrintTo(const OddSpeedCase& speed, std::ostream* out) { *out << speed.name; }

const OddSpeedCase oddSpeedCases[] = {
    {"DoubleWholeCyclesReceiverFirst", "2", monoForm, "--blocks 480,100 --whole-cycles --second-first", 480},
    {"HalfStereoReceiverFirst", "0.5", lv2Forms[1], "--blocks 333 --blocks2 480,100 --second-first", 480},
    {"PullDownStereoWholeCycles", "0.999", lv2Forms[1], "--blocks 100,412,333 --whole-cycles", 412},
    {"FasterOddBlocks", "1.1", monoForm, "--blocks 257 --blocks2 100,412", 412},
};
} // namespace

class TransportSpeedsOddBlocks : public SideChainPair, public testing::WithParamInterface<OddSpeedCase>
{
};

TEST_P(TransportSpeedsOddBlocks, ReceiverOpensAtMostOneBlockLaterThanAtSpeedOne)
{
    const auto& speed = GetParam();
    const auto signal = tenBursts(48000);
    const auto reference = referenceOpenings(monoForm, speed.receiver, signal, speed.longestBlock);
    const auto found = openingPerBurst(
        receiverOpenings(monoForm, speed.receiver, signal, speed.options + " --speed " + speed.speed),
        signal);
    SCOPED_TRACE(describe(found) + " against the reference " + describe(reference));
    expectAtMostOneBlockOfLag(found, reference, signal, 0, speed.longestBlock);
}

INSTANTIATE_TEST_SUITE_P(Lv2, TransportSpeedsOddBlocks, testing::ValuesIn(oddSpeedCases),
                         caseName<OddSpeedCase>);

//======================================================================================================================
// Through JUCE's hosting too: a VST3 sender and an LV2 receiver in one process.

TEST_F(SideChainPair, Vst3SenderReachesAnLv2Receiver)
{
    const auto signal = tenBursts(48000);
    noise = uniformNoise(signal.total, 11);
    writeFloats("sender.f32", signal.samples());
    writeFloats("receiver.f32", noise);
    writeText("sender.json", stateText(6, 2, 3, sharpGate));
    writeText("receiver.json", stateText(7, 7, 3, sharpGate));
    // One channel in each file: the VST3 laid out as mono without a side-chain, the mono LV2's side-chain
    // left silent.
    const auto run =
        runCommand(hostTool() + " pair " + quoted(MARLQUENT_VST3_BUNDLE) + " --bundle2 " +
                   quoted(MARLQUENT_LV2_MONO_BUNDLE) + " --layout 1:0 --block 256 --in " +
                   quoted(path("sender.f32")) + " --out " + quoted(path("sender-out.f32")) + " --state " +
                   quoted(path("sender.json")) + " --in2 " + quoted(path("receiver.f32")) + " --out2 " +
                   quoted(path("receiver-out.f32")) + " --state2 " + quoted(path("receiver.json")));
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const auto found = openings(noise, readFloats("receiver-out.f32"));
    expectOneBlockLate(found, signal, 256);
    EXPECT_EQ(found.size(), signal.burstStarts.size()) << describe(found);
}
