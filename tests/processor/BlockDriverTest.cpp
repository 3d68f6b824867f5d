#include "support/GateHarness.h"
#include "support/ProcessorFixture.h"
#include "support/TestPlayHead.h"

using namespace marlquent;
using namespace marlquent::test;

namespace
{
// A signal that never repeats within a few hundred samples and never drops below -40 dBFS, so a gate with
// a -60 dB threshold and no attack stays open from the first sample and any delay error shows.
Signal rampAboveFloor(int length)
{
    Signal signal(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        signal[static_cast<size_t>(i)] = 0.01f + 0.5f * static_cast<float>(i % 997) / 997.0f;
    return signal;
}

void openWide(MarlquentAudioProcessor& processor)
{
    processor.setParameter(0, 0.0f); // threshold -60 dB
    processor.setParameter(1, 0.0f); // attack 0 ms
}

const float* lastWrittenRow(MarlquentAudioProcessor& processor, int row, int numSamples)
{
    return processor.ringBuffer.blockRow(row, numSamples);
}

} // namespace

TEST(LookaheadDelay, OutputIsTheInputDelayedByTheReportedLatency)
{
    struct Case
    {
        float lookahead;
        int preparedBlock;
        int blockLength;
        bool bypassed;
        int delay;
    } cases[] = {
        {0.5f, 256, 256, false, 480}, {0.5f, 256, 256, true, 480},  {0.5f, 512, 512, false, 480},
        {0.5f, 480, 480, false, 480}, {0.5f, 512, 256, false, 480}, {0.5f, 512, 8192, false, 480},
        {0.5f, 512, 1, false, 480},   {0.5f, 512, 1, true, 480},    {0.25f, 256, 256, false, 240},
        {0.0f, 256, 256, false, 0},   {0.0f, 256, 256, true, 0},    {0.5f, 512, 8192, true, 480},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "lookahead " << c.lookahead << " block " << c.blockLength
                                        << (c.bypassed ? " bypassed" : ""));
        GateHarness gate(2, 0, c.preparedBlock);
        openWide(*gate);
        gate->setParameter(8, c.lookahead);
        ASSERT_EQ(gate->getLatencySamples(), c.delay);

        // Whole blocks only: a shorter last block would be a block-size change of its own.
        const auto input = rampAboveFloor((20000 / c.blockLength + 1) * c.blockLength);
        const auto output = gate.run({input, input}, c.bypassed, c.blockLength);
        for (const auto& channel : output)
        {
            for (int t = 0; t < c.delay; ++t)
                ASSERT_EQ(channel[static_cast<size_t>(t)], 0.0f) << "at " << t;
            for (size_t t = static_cast<size_t>(c.delay); t < input.size(); ++t)
                ASSERT_EQ(channel[t], input[t - static_cast<size_t>(c.delay)]) << "at " << t;
        }
    }
}

TEST(LookaheadDelay, AnImpulseLeavesOneLookaheadLaterInBothPaths)
{
    for (const bool bypassed : {false, true})
    {
        GateHarness gate(1, 0, 256);
        openWide(*gate);
        gate->setParameter(8, 0.5f);
        auto input = constant(0.01f, 2048);
        input[256 * 3] = 1.0f; // sample 0 of block 3
        const auto output = gate.run({input}, bypassed).front();
        EXPECT_EQ(output[256 * 4 + 224], 1.0f) << "bypassed " << bypassed;
        EXPECT_EQ(std::max_element(output.begin(), output.end()) - output.begin(), 256 * 3 + 480);
    }
}

TEST(LookaheadRing, ALookaheadChangeWhileRunningMovesTheDelay)
{
    GateHarness gate(1, 0, 256);
    openWide(*gate);
    gate->setParameter(8, 0.5f);
    const auto signal = rampAboveFloor(8192);
    gate.run({signal});

    for (const auto& [lookahead, delay] : {std::pair{1.0f, 960}, std::pair{0.5f, 480}, std::pair{0.37f, 355}})
    {
        SCOPED_TRACE(delay);
        gate->setParameter(8, lookahead);
        const auto output = gate.run({signal}).front();
        for (size_t t = static_cast<size_t>(delay); t < signal.size(); ++t)
            ASSERT_EQ(output[t], signal[t - static_cast<size_t>(delay)]) << "at " << t;
    }
}

TEST(LookaheadRing, OutOfRangeLookaheadFromAStateStaysWithinTheParameterRange)
{
    struct Case
    {
        float lookahead;
        int latency;
    } cases[] = {{-5.0f, 0}, {1.0e9f, 960}, {std::numeric_limits<float>::infinity(), 960}, {1.0f, 960}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.lookahead);
        GateHarness gate(1, 0, 512);
        openWide(*gate);
        gate->setParameter(8, c.lookahead);
        EXPECT_EQ(gate->getLatencySamples(), c.latency);
        auto input = constant(0.01f, 8 * 512);
        input[100] = 1.0f;
        const auto output = gate.run({input}).front();
        EXPECT_EQ(output[static_cast<size_t>(100 + c.latency)], 1.0f);
        EXPECT_EQ(gate->ringBuffer.maxDelay(), 960);
    }
}

// A sending instance reports the lookahead as latency like any other mode, so its audio leaves ungated but
// delayed by exactly that latency: the host's compensation then lines its track up with the others.
TEST(BlockDriver, SideSendPassesTheAudioUngatedWithTheReportedLatency)
{
    GateHarness gate(2, 0, 256);
    gate->setParameter(8, 0.5f);
    gate->gateOpenMode = gateModeSideSend;
    gate->side_chan_open = 3;
    const auto input = noiseBursts(4096, 1024, 200, -10.0f, -80.0f);
    const auto output = gate.run({input, input});
    ASSERT_EQ(gate->getLatencySamples(), 480);
    for (size_t c = 0; c < 2; ++c)
        for (size_t t = 0; t < input.size(); ++t)
            ASSERT_EQ(output[c][t], t < 480 ? 0.0f : input[t - 480]) << "channel " << c << " at " << t;
    MarlquentAudioProcessor::resetAllSideChainSlots();
}

TEST(BlockDriver, ZeroLengthBlocksAreLoggedAndLeftAlone)
{
    GateHarness gate(2, 0, 256);
    DiagnosticCapture diagnostics;
    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi;
    gate->processBlock(empty, midi);
    gate->processBlockBypassed(empty, midi);
    EXPECT_EQ(diagnostics.count(DiagnosticChannel::logNotice,
                                "Marlquent processBlock received blocksize zero !!!!"),
              1);
    EXPECT_EQ(diagnostics.count(DiagnosticChannel::logNotice,
                                "Marlquent processBlockBypassed received blocksize zero !!!!"),
              1);
    EXPECT_EQ(gate->processBlockCount, 1);
    EXPECT_EQ(gate->ringBuffer.samplesMoved(), 0);

    openWide(*gate);
    const auto input = rampAboveFloor(512);
    EXPECT_EQ(gate.run({input, input})[0], input);
}

TEST(BlockDriver, ABlockSizeChangeIsLoggedAndAdopted)
{
    GateHarness gate(2, 0, 256);
    DiagnosticCapture diagnostics;
    gate.run({constant(0.0f, 256), constant(0.0f, 256)});
    gate.run({constant(0.0f, 512), constant(0.0f, 512)}, false, 512);
    EXPECT_EQ(diagnostics.count(
                  DiagnosticChannel::logNotice,
                  "Marlquent processBlock blocksize changed to 512  (was 256)  !!!!!!!!!!!  (mode 2)"),
              1);
    EXPECT_EQ(gate->blockSize, 512);
}

TEST(BlockDriver, TooManyInputChannelsPassUntouchedUnlessBypassed)
{
    GateHarness gate(13, 13, 256);
    gate->setParameter(8, 0.5f);
    Channels input(26, rampAboveFloor(2048));
    EXPECT_EQ(gate.run(input)[12], input[12]);

    DiagnosticCapture diagnostics;
    const auto bypassed = gate.run(input, true);
    EXPECT_GE(diagnostics.count(DiagnosticChannel::logNotice, "total In 24  >  MAX_C~HANNELS !!!!!!"), 1);
    for (size_t t = 480; t < 2048; ++t)
        ASSERT_EQ(bypassed[12][t], input[12][t - 480]) << "at " << t;
}

//======================================================================================================

TEST(DetectorRows, SumRowIsTheWeightedRmsOfTheMainChannels)
{
    struct Case
    {
        float weight0, weight1, expected;
    } cases[] = {
        {1.0f, 1.0f, 0.70710678f},                       // sqrt((0.36 + 0.64) / 2)
        {0.0f, 0.0f, 0.0f},                              // no weight at all: nothing to detect
        {1.0f, 0.0f, 0.6f},                              // the second channel left out
        {2.0f, 1.0f, std::sqrt((4 * 0.36f + 0.64f) / 5)} // weights enter squared
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.weight0 << "/" << c.weight1);
        GateHarness gate(2, 0, 64);
        gate->channel_weights[0] = c.weight0;
        gate->channel_weights[1] = c.weight1;
        gate.run({constant(0.6f, 64), constant(-0.8f, 64)});
        const float* sumRow = lastWrittenRow(*gate, 2, 64);
        for (int k = 0; k < 64; ++k)
            ASSERT_NEAR(sumRow[k], c.expected, 1e-6f);
    }
}

TEST(DetectorRows, SideChainRowIsTheRootOfTheSumOfSquares)
{
    GateHarness two(1, 2, 64);
    two.run({constant(0.1f, 64), constant(0.6f, 64), constant(-0.8f, 64)});
    EXPECT_NEAR(lastWrittenRow(*two, 1, 64)[10], 1.0f, 1e-6f);

    GateHarness one(1, 1, 64);
    one.run({constant(0.1f, 64), constant(-0.3f, 64)});
    EXPECT_EQ(lastWrittenRow(*one, 1, 64)[10], -0.3f); // a single side-chain channel is taken as it is
}

TEST(DetectorRows, SideModeWithoutASideChainDetectsOnTheSumRow)
{
    struct Case
    {
        int closeMode;
        bool opens;
    } cases[] = {{gateModeSum, true}, {gateModeMultiMono, true}, {gateModeMidi, true}, {gateModeSide, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.closeMode);
        GateHarness gate(2, 0, 256);
        gate->setParameter(1, 0.0f);
        gate->gateOpenMode = gateModeSide;
        gate->gateCloseMode = c.closeMode;
        const auto input = constant(0.5f, 2048);
        const auto output = gate.run({input, input})[0];
        EXPECT_EQ(gate->gateOpenCount > 0, c.opens);
        EXPECT_NEAR(toDb(output.back() / 0.5f), c.opens ? 0.0f : -100.0f, 0.01f);
    }
}

TEST(DetectorRows, SideSendWithoutASlotDetectsOnTheSumRow)
{
    for (int slot : {-1, 16})
    {
        SCOPED_TRACE(slot);
        GateHarness gate(2, 0, 256);
        gate->setParameter(1, 0.0f);
        gate->gateOpenMode = gateModeSideSend;
        gate->side_chan_open = slot;
        gate->gateCloseMode = gateModeMidi;
        const auto input = constant(0.5f, 2048);
        const auto output = gate.run({input, input})[0];
        EXPECT_GT(gate->gateOpenCount, 0);
        EXPECT_NEAR(toDb(output.back() / 0.5f), 0.0f, 0.01f);
    }
}

TEST(BlockDriver, TransportStartResetsTheGateAndTheStoppedClockCounts)
{
    GateHarness gate(1, 0, 256);
    TestPlayHead playHead;
    gate->setPlayHead(&playHead);
    const auto loud = constant(0.5f, 256);

    playHead.playing = true;
    gate.run({loud});
    const int channelState = 1; // "sum" gates on the state after the last input channel
    EXPECT_EQ(gate->channelStates[channelState].gateOpen, 1);

    playHead.playing = false;
    std::vector<int64_t> clock;
    gate.afterBlock = [&clock](MarlquentAudioProcessor& p) { clock.push_back(p.stoppedSampleClock); };
    gate.run({constant(0.0f, 768)});
    EXPECT_EQ(clock, (std::vector<int64_t>{0, 256, 512}));

    playHead.playing = true;
    playHead.time = 768;
    gate.afterBlock = [](MarlquentAudioProcessor&) {};
    gate.run({constant(0.0f, 256)});
    // The gate closed while stopped and holds; its windows hold only what came since the start, and its
    // hold counts from there. The states that never ran sit at the closed level (OffLevel), not silence.
    const auto& gating = gate->channelStates[channelState];
    EXPECT_EQ(gating.gateOpen, 0);
    EXPECT_EQ(gating.envDb, 0.0f);
    EXPECT_EQ(gating.holdCount, 9600 - 256);
    EXPECT_EQ(gating.closeWindow.size(), 256);
    for (const auto& state : gate->channelStates)
        if (&state != &gating)
            EXPECT_FLOAT_EQ(state.envDb, -100.0f);
    gate->setPlayHead(nullptr);
}

// While stopped, the clock on which the exchange places a sender's blocks starts each block where the one
// before ended, whatever their lengths, so consecutive blocks neither overlap nor leave a gap; a stop starts
// it again at 0.
TEST(BlockDriver, TheStoppedClockStartsEachBlockWhereThePreviousEnded)
{
    const std::vector<int> patterns[] = {{256}, {512, 256, 100}, {1, 4096, 333}, {480, 32}};
    for (const auto& pattern : patterns)
    {
        SCOPED_TRACE(::testing::PrintToString(pattern));
        GateHarness gate(1, 0, 4096);
        TestPlayHead playHead;
        gate->setPlayHead(&playHead);
        std::vector<int64_t> clock;
        gate.afterBlock = [&clock](MarlquentAudioProcessor& p) { clock.push_back(p.stoppedSampleClock); };
        for (const bool playing : {false, true, false})
        {
            playHead.playing = playing;
            gate.run({constant(0.0f, 6000)}, pattern);
        }
        gate->setPlayHead(nullptr);

        std::vector<int64_t> expected;
        for (int phase = 0; phase < 3; ++phase)
        {
            int64_t start = 0;
            for (int at = 0, next = 0; at < 6000; ++next)
            {
                const int length = std::min(pattern[static_cast<size_t>(next) % pattern.size()], 6000 - at);
                // While playing the clock stays where the stop left it.
                expected.push_back(phase == 1 ? expected.back() : start);
                start += length;
                at += length;
            }
        }
        EXPECT_EQ(clock, expected);
    }
}

//======================================================================================================
// Hosts change the block length from call to call: automation splits, loop points, the last block before a
// stop or of an export, hosts with free block sizes.

namespace
{
struct BlockPattern
{
    const char* name;
    std::vector<int> lengths; // repeated; the last block of a run is whatever remains
};

// Prepared for 512-sample blocks.
const BlockPattern blockPatterns[] = {
    {"512 then a shorter last block", {512}},
    {"512/256 alternating", {512, 256}},
    {"480/32", {480, 32}},
    {"one 100 among 512s", {512, 512, 512, 100, 512, 512}},
    {"single samples", {1}},
    {"1/511/7/300", {1, 511, 7, 300}},
    {"longer than prepared", {8192, 3, 1500}},
};

struct ModeCase
{
    const char* name;
    int openMode, closeMode;
    bool bypassed;
};

const ModeCase modeCases[] = {
    {"sum", gateModeSum, gateModeSum, false},
    {"multi-mono", gateModeMultiMono, gateModeMultiMono, false},
    {"side", gateModeSide, gateModeSide, false},
    {"midi", gateModeMidi, gateModeMidi, false},
    {"sum open, side close", gateModeSum, gateModeSide, false},
    {"bypassed", gateModeSum, gateModeSum, true},
};

// A distinct signal per channel, so that audio taken from a wrong channel shows.
Channels distinctChannels(int count, int length)
{
    Channels channels;
    for (int c = 0; c < count; ++c)
    {
        Signal signal(static_cast<size_t>(length));
        for (int i = 0; i < length; ++i)
            signal[static_cast<size_t>(i)] =
                0.01f + 0.5f * static_cast<float>((i * (c + 1)) % (997 + 10 * c)) / 1000.0f + 0.001f * c;
        channels.push_back(signal);
    }
    return channels;
}

// Stereo with a mono side-chain, prepared for 512-sample blocks, gate wide open from the first sample.
GateHarness openGate(const ModeCase& mode, float lookahead)
{
    GateHarness gate(2, 1, 512);
    openWide(*gate);
    gate->setParameter(8, lookahead);
    gate->gateOpenMode = mode.openMode;
    gate->gateCloseMode = mode.closeMode;
    gate->midiOpenCount = 1;            // "midi" opens on the first sample
    gate->gateClosesAboveThreshold = 1; // a separate close detector closes only above -3 dB
    return gate;
}
} // namespace

TEST(MixedBlockLengths, EveryChannelLeavesDelayedByTheReportedLatency)
{
    constexpr int length = 6000;
    const auto input = distinctChannels(3, length);
    for (const float lookahead : {0.0f, 0.37f, 0.5f, 1.0f})
        for (const auto& pattern : blockPatterns)
            for (const auto& mode : modeCases)
            {
                SCOPED_TRACE(testing::Message()
                             << "lookahead " << lookahead << ", " << pattern.name << ", " << mode.name);
                auto gate = openGate(mode, lookahead);
                const int delay = gate->getLatencySamples();
                ASSERT_EQ(delay, static_cast<int>(lookahead * 960.0f));

                const auto output = gate.run(input, pattern.lengths, mode.bypassed);
                for (size_t c = 0; c < output.size(); ++c)
                {
                    SCOPED_TRACE(testing::Message() << "channel " << c);
                    for (int t = 0; t < delay; ++t)
                        ASSERT_EQ(output[c][static_cast<size_t>(t)], 0.0f) << "at " << t;
                    for (int t = delay; t < length; ++t)
                        ASSERT_EQ(output[c][static_cast<size_t>(t)], input[c][static_cast<size_t>(t - delay)])
                            << "at " << t;
                }
            }
}

// The gate decides on the same samples whatever the block lengths: bursts that open and close it give the
// same output, sample for sample, as the prepared block length does.
TEST(MixedBlockLengths, GateDecisionsDoNotDependOnTheBlockLengths)
{
    const ModeCase gatingModes[] = {
        {"sum", gateModeSum, gateModeSum, false},
        {"multi-mono", gateModeMultiMono, gateModeMultiMono, false},
        {"side", gateModeSide, gateModeSide, false},
        {"ADSR", gateModeSum, gateModeADSR, false},
    };
    const auto bursts = noiseBursts(12000, 3000, 700);
    const auto quietThenLoud = noiseBursts(12000, 2000, 900, -12.0f, -70.0f);
    const Channels input{bursts, quietThenLoud, noiseBursts(12000, 2500, 300)};
    for (const auto& mode : gatingModes)
    {
        const auto runWith = [&](const std::vector<int>& lengths, int* openings)
        {
            GateHarness gate(2, 1, 512);
            gate->setParameter(0, 0.4f); // -36 dB
            gate->setParameter(8, 0.37f);
            gate->setParameter(4, 0.01f);
            gate->setParameter(5, 0.01f);
            gate->gateOpenMode = mode.openMode;
            gate->gateCloseMode = mode.closeMode;
            auto output = gate.run(input, lengths);
            *openings = gate->gateOpenCount;
            return output;
        };
        int referenceOpenings = 0;
        const auto reference = runWith({512}, &referenceOpenings);
        ASSERT_GE(referenceOpenings, 3) << mode.name;
        for (const auto& pattern : blockPatterns)
        {
            SCOPED_TRACE(testing::Message() << mode.name << ", " << pattern.name);
            int openings = 0;
            const auto output = runWith(pattern.lengths, &openings);
            EXPECT_EQ(openings, referenceOpenings);
            for (size_t c = 0; c < output.size(); ++c)
                for (size_t t = 0; t < output[c].size(); ++t)
                    ASSERT_EQ(output[c][t], reference[c][t]) << "channel " << c << " at " << t;
        }
    }
}

// A listen switch puts out the filtered detector a lookahead late, in step with the audio it gates.
TEST(MixedBlockLengths, ListenOutputIsTheDetectorDelayedByTheLatency)
{
    constexpr int length = 4000;
    constexpr int click = 1234;
    const auto listenTo = [](const std::vector<int>& lengths)
    {
        GateHarness gate(2, 1, 512);
        gate->setParameter(8, 0.5f);
        gate->setParameter(9, 1.0f);  // open filter on...
        gate->setParameter(11, 1.0f); // ...and listened to
        gate->gateOpenMode = gateModeSide;
        return gate.run({constant(0.3f, length), constant(0.3f, length), impulseAt(click, length)}, lengths);
    };
    const auto reference = listenTo({512});
    for (const auto& pattern : blockPatterns)
    {
        SCOPED_TRACE(pattern.name);
        const auto output = listenTo(pattern.lengths);
        for (const auto& channel : output)
        {
            const auto firstSound =
                std::find_if(channel.begin(), channel.end(), [](float x) { return x != 0.0f; });
            EXPECT_EQ(firstSound - channel.begin(), click + 480);
        }
        // The filter lets memories below 1e-8 settle to silence at the end of each block.
        for (size_t c = 0; c < output.size(); ++c)
            for (size_t t = 0; t < output[c].size(); ++t)
                ASSERT_NEAR(output[c][t], reference[c][t], 1e-6f) << "channel " << c << " at " << t;
    }
}

// Into and out of "side send" the audio keeps one delay, the latency: no gap, no replay of older audio,
// whether the instance gates or is bypassed afterwards.
TEST(BlockDriver, SwitchingThroughSideSendKeepsTheDelay)
{
    for (const bool bypassedAfter : {false, true})
    {
        SCOPED_TRACE(bypassedAfter ? "bypassed after" : "gating after");
        GateHarness gate(2, 0, 256);
        openWide(*gate);
        gate->setParameter(8, 0.5f);
        const auto before = distinctChannels(2, 4096);
        gate.run(before);

        gate->gateOpenMode = gateModeSideSend;
        gate->side_chan_open = 5;
        const auto sent = distinctChannels(2, 1000);
        const auto sentOutput = gate.run(sent, std::vector<int>{256, 100});

        gate->gateOpenMode = gateModeSum;
        const auto after = distinctChannels(2, 3000);
        const auto output = gate.run(after, std::vector<int>{256, 100}, bypassedAfter);
        for (size_t c = 0; c < 2; ++c)
        {
            for (size_t t = 0; t < 480; ++t)
                ASSERT_EQ(sentOutput[c][t], before[c][before[c].size() - 480 + t])
                    << "channel " << c << " at " << t;
            for (size_t t = 480; t < sent[c].size(); ++t)
                ASSERT_EQ(sentOutput[c][t], sent[c][t - 480]) << "channel " << c << " at " << t;
            for (size_t t = 0; t < 480; ++t)
                ASSERT_EQ(output[c][t], sent[c][sent[c].size() - 480 + t]) << "channel " << c << " at " << t;
            for (size_t t = 480; t < after[c].size(); ++t)
                ASSERT_EQ(output[c][t], after[c][t - 480]) << "channel " << c << " at " << t;
        }
    }
    MarlquentAudioProcessor::resetAllSideChainSlots();
}

// A one-sample block under the longest lookahead does the ring work of one sample: the work follows the
// block length and not the lookahead.
TEST(MixedBlockLengths, AShortBlockCostsTheWorkOfItsOwnLength)
{
    const auto workPerBlock = [](float lookahead, int blockLength)
    {
        GateHarness gate(2, 1, 512);
        gate->setParameter(8, lookahead);
        gate.run(distinctChannels(3, 2048));
        const auto before = gate->ringBuffer.samplesMoved();
        gate.run(distinctChannels(3, blockLength), false, blockLength);
        return gate->ringBuffer.samplesMoved() - before;
    };
    const auto oneSample = workPerBlock(1.0f, 1);
    EXPECT_GT(oneSample, 0);
    EXPECT_EQ(oneSample, workPerBlock(0.0f, 1));
    EXPECT_EQ(oneSample * 512, workPerBlock(1.0f, 512));
    EXPECT_EQ(oneSample * 512, workPerBlock(0.0f, 512));
}

// A host that sends a layout it never prepared for still gets the delayed, gated audio; the storage is made
// on that block, and the line says so.
TEST(BlockDriver, ABlockWithoutPrepareToPlayIsProcessedAndLogged)
{
    MarlquentAudioProcessor processor;
    openWide(processor);
    processor.setParameter(8, 0.5f);
    DiagnosticCapture diagnostics;
    const auto input = rampAboveFloor(2048);
    juce::AudioBuffer<float> buffer(processor.getTotalNumInputChannels(), 512);
    juce::MidiBuffer midi;
    Signal output;
    for (int start = 0; start < 2048; start += 512)
    {
        buffer.clear();
        buffer.copyFrom(0, 0, input.data() + start, 512);
        processor.processBlock(buffer, midi);
        output.insert(output.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + 512);
    }
    EXPECT_EQ(diagnostics.count(DiagnosticChannel::logNotice, "Marlquent processBlock not prepared for"), 1);
    for (size_t t = 480; t < input.size(); ++t)
        ASSERT_EQ(output[t], input[t - 480]) << "at " << t;
}
