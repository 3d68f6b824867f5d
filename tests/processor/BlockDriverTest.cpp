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
    const auto size = static_cast<int>(processor.ringBuffer.size());
    const int written = (processor.ringWriteIndex - 1 + size) % size;
    return processor.ringBuffer[static_cast<size_t>(written)].row(row, numSamples);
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

TEST(LookaheadRing, GrowsWithTheLookaheadAndNeverShrinks)
{
    GateHarness gate(1, 0, 256);
    openWide(*gate);
    gate->setParameter(8, 0.5f); // 480 samples: 2 blocks and a pad of 32
    const auto input = rampAboveFloor(256);
    gate.run({input});
    EXPECT_EQ(gate->ringBuffer.size(), 3u);
    EXPECT_EQ(gate->ringWriteIndex, 0); // the first block wrote the last of the three entries

    gate->setParameter(8, 1.0f); // 960 samples: 4 blocks
    gate.run({input});
    EXPECT_EQ(gate->ringBuffer.size(), 5u);
    gate->setParameter(8, 0.5f);
    gate.run({input});
    EXPECT_EQ(gate->ringBuffer.size(), 5u);

    // Once the shorter span has been written again, the delay is the shorter one.
    const auto signal = rampAboveFloor(8192);
    const auto output = gate.run({signal}).front();
    for (size_t t = 1024; t < signal.size(); ++t)
        ASSERT_EQ(output[t], signal[t - 480]) << "at " << t;
}

TEST(LookaheadRing, OutOfRangeLookaheadFromAStateStaysBounded)
{
    struct Case
    {
        float lookahead;
        int latency;
    } cases[] = {{-5.0f, 0}, {1.0e9f, 48000}, {std::numeric_limits<float>::infinity(), 48000}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.lookahead);
        GateHarness gate(1, 0, 512);
        openWide(*gate);
        gate->setParameter(8, c.lookahead);
        EXPECT_EQ(gate->getLatencySamples(), c.latency);
        auto input = constant(0.01f, 98 * 512);
        input[100] = 1.0f;
        const auto output = gate.run({input}).front();
        EXPECT_EQ(output[static_cast<size_t>(100 + c.latency)], 1.0f);
        EXPECT_LE(gate->ringBuffer.size(), static_cast<size_t>(48000 / 512 + 2));
    }
}

TEST(BlockDriver, SideSendPassesTheAudioUndelayedAndUngated)
{
    GateHarness gate(2, 0, 256);
    gate->setParameter(8, 0.5f);
    gate->gateOpenMode = gateModeSideSend;
    gate->side_chan_open = 3;
    const auto input = noiseBursts(4096, 1024, 200, -10.0f, -80.0f);
    const auto output = gate.run({input, input});
    EXPECT_EQ(output[0], input);
    EXPECT_EQ(output[1], input);
    EXPECT_TRUE(gate->ringBuffer.empty());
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
    EXPECT_TRUE(gate->ringBuffer.empty());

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
    for (const auto& state : gate->channelStates)
        EXPECT_FLOAT_EQ(state.envDb, -100.0f); // the closed level (OffLevel), not silence
    gate->setPlayHead(nullptr);
}
