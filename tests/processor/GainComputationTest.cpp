#include "support/GateHarness.h"
#include "support/ProcessorFixture.h"
#include "support/TestPlayHead.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace marlquent;
using namespace marlquent::test;

namespace
{
// Without lookahead the output is the input times the gain, so a DC of 1.0 shows the gain itself.
GateHarness dcGate(int mainChannels = 1, int sideChannels = 0, int block = 256)
{
    GateHarness gate(mainChannels, sideChannels, block);
    gate->setParameter(0, 0.0f); // threshold -60 dB
    gate->setParameter(1, 0.0f); // no attack
    return gate;
}
} // namespace

TEST(GateThreshold, ALevelEqualToTheThresholdDoesNotOpen)
{
    // A DC of 1.0 measures exactly 0 dB; a threshold of exactly 0 dB must not open for it.
    struct Case
    {
        float thresholdParameter;
        bool opens;
    } cases[] = {{1.0f, false}, {0.9999f, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.thresholdParameter);
        auto gate = dcGate();
        gate->setParameter(0, c.thresholdParameter);
        const auto output = gate.runMono(constant(1.0f, 1024));
        EXPECT_EQ(gate->gateOpenCount > 0, c.opens);
        EXPECT_NEAR(toDb(output.back()), c.opens ? 0.0f : -100.0f, 1e-3f);
    }
}

TEST(GateThreshold, ALevelEqualToTheRelativeCloseLevelDoesNotClose)
{
    // Threshold 0 dB and hysteresis 0 dB put the relative close level at exactly 0 dB.
    for (const float settled : {1.0f, 0.999f})
    {
        SCOPED_TRACE(settled);
        auto gate = dcGate();
        gate->setParameter(0, 1.0f);
        gate->setParameter(7, 1.0f);
        gate.runMono(concat({constant(100.0f, 600), constant(settled, 2000)}));
        EXPECT_EQ(gate->gateOpenCount, 1);
        EXPECT_EQ(gate->gateCloseCount, settled == 1.0f ? 0 : 1);
    }
}

TEST(GateClose, AbsoluteCloseLevelAndTheCloseAboveFlag)
{
    // "sum" opening and "side" closing: the hysteresis (0 dB here) is a level on the side-chain.
    struct Case
    {
        float sideLevel;
        int closesAbove;
        bool closes;
    } cases[] = {
        {1.0f, 0, false}, {1.0f, 1, false}, // exactly at the close level: neither direction closes
        {0.5f, 0, true},  {2.0f, 1, true},  {2.0f, 0, false}, {0.5f, 1, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.sideLevel << " above " << c.closesAbove);
        auto gate = dcGate(1, 1);
        gate->setParameter(7, 1.0f);
        gate->gateCloseMode = gateModeSide;
        gate->gateClosesAboveThreshold = c.closesAbove;
        gate.run({constant(0.5f, 2048), constant(c.sideLevel, 2048)});
        EXPECT_GE(gate->gateOpenCount, 1);
        EXPECT_EQ(gate->gateCloseCount > 0, c.closes);
    }
}

TEST(GateClose, TheCloseTestIsRelativeOnlyOnTheSameDetector)
{
    // The threshold sits far below silence (-180 dB), so the gate opens on -144 dB. A relative close
    // level (-183 dB) keeps it open; the hysteresis as an absolute level (-3 dB) closes it at once.
    struct Case
    {
        int openMode, closeMode, slotOpen, slotClose, closesAbove;
        bool closes;
    } cases[] = {
        {gateModeSum, gateModeSum, 0, 0, 1, false}, // the flag plays no part in a relative test
        {gateModeSideReceive, gateModeSideReceive, 2, 2, 0, false},
        {gateModeSideReceive, gateModeSideReceive, 2, 5, 0, true},
        {gateModeSum, gateModeSide, 0, 0, 0, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.openMode << "/" << c.closeMode << " slots " << c.slotOpen << "/" << c.slotClose);
        auto gate = dcGate(1, 1);
        // Below what any parameter value gives (-60 dB at the least); the block takes it as it is.
        gate->gateSettings.thresholdDb = -180.0f;
        gate->gateOpenMode = c.openMode;
        gate->gateCloseMode = c.closeMode;
        gate->side_chan_open = c.slotOpen;
        gate->side_chan_close = c.slotClose;
        gate->gateClosesAboveThreshold = c.closesAbove;
        gate.run({constant(0.0f, 1024), constant(0.0f, 1024)});
        EXPECT_GE(gate->gateOpenCount, 1);
        EXPECT_EQ(gate->gateCloseCount > 0, c.closes);
    }
}

TEST(GateClose, OneDetectorAveragesOver500SamplesTwoOver50)
{
    struct Case
    {
        int mainChannels, sideChannels, openMode, closeMode;
        float threshold, hysteresis;
        int expectedDelay; // samples of silence until the close level falls below the close level
    } cases[] = {
        // (500 - s) / 500 below -23 dB: s = 498
        {1, 0, gateModeMultiMono, gateModeMultiMono, 1.0f - 20.0f / 60.0f, 0.95f, 498},
        // (50 - s) / 50 below -3 dB (absolute): s = 25
        {1, 1, gateModeSum, gateModeSide, 0.0f, 0.95f, 25},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.openMode);
        auto gate = dcGate(c.mainChannels, c.sideChannels, 1);
        gate->setParameter(0, c.threshold);
        gate->setParameter(7, c.hysteresis);
        gate->gateOpenMode = c.openMode;
        gate->gateCloseMode = c.closeMode;
        int closedAt = -1;
        int sample = 0;
        gate.afterBlock = [&](MarlquentAudioProcessor& p)
        {
            if (closedAt < 0 && p.gateCloseCount > 0)
                closedAt = sample;
            ++sample;
        };
        const auto signal = concat({constant(1.0f, 1024), constant(0.0f, 1024)});
        gate.run(Channels(static_cast<size_t>(c.mainChannels + c.sideChannels), signal));
        EXPECT_NEAR(closedAt - 1024, c.expectedDelay, 1);
    }
}

TEST(GateEnvelope, AttackRisesFromTheClosedLevelAfterOneSample)
{
    auto gate = dcGate();
    gate->setParameter(1, 0.0015f); // 6 ms: 288 samples over the 100 dB range
    const auto output = gate.runMono(concat({constant(0.0f, 256), constant(1.0f, 768)}));
    EXPECT_NEAR(toDb(output[256]), -100.0f, 1e-3f); // the opening sample keeps the old level
    for (int j = 0; j < 287; j += 31)
        EXPECT_NEAR(toDb(output[static_cast<size_t>(257 + j)]), -100.0f + (j + 1) * (100.0f / 288.0f), 2e-3f);
    EXPECT_EQ(output[256 + 290], 1.0f);

    auto instant = dcGate();
    const auto opened = instant.runMono(concat({constant(0.0f, 256), constant(1.0f, 256)}));
    EXPECT_EQ(opened[256], 1.0f); // no attack: open in the very sample that triggers
}

TEST(GateEnvelope, HoldThenReleaseFromTheClosingSample)
{
    // MIDI requests open the gate at sample 0 and close it at sample 256 exactly.
    struct Case
    {
        float holdMs, releaseMs;
        int firstReleaseSample;
    } cases[] = {{10.0f, 0.0f, 737}, {0.0f, 0.0f, 257}, {0.0f, 120.0f, 257}, {10.0f, 120.0f, 737}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "hold " << c.holdMs << " release " << c.releaseMs);
        auto gate = dcGate();
        gate->gateOpenMode = gateModeMidi;
        gate->gateCloseMode = gateModeMidi;
        gate->gateSettings.sustainMs = c.holdMs;
        gate->gateSettings.releaseMs = c.releaseMs;
        gate->midiOpenCount = 1;
        gate.afterBlock = [](MarlquentAudioProcessor& p)
        {
            if (p.gateCloseCount == 0)
                p.midiCloseCount = 1;
        };
        const auto output = gate.runMono(constant(1.0f, 2048));
        const int release = c.firstReleaseSample;
        EXPECT_EQ(output[static_cast<size_t>(release - 1)], 1.0f);
        const float expectedDb = c.releaseMs == 0.0f ? -100.0f : -100.0f / (c.releaseMs * 48.0f);
        EXPECT_NEAR(toDb(output[static_cast<size_t>(release)]), expectedDb, 1e-3f);
    }
}

TEST(GateEnvelope, ChangingAStepTimeContinuesTheRunningSegmentAtTheNewRate)
{
    // A DC of 1.0 and no lookahead make the output the gain itself. MIDI requests open and close the gate
    // on known samples; the time moves in the middle of its segment.
    struct Case
    {
        const char* segment;
        int index;
        float before, after; // normalised times
        int closeMode;
        bool closes;   // a MIDI close request after the first block starts the release
        float rangeDb; // the dB the segment covers
    } cases[] = {
        {"attack", 1, 0.25f, 0.3f, gateModeMidi, false, 100.0f},
        {"release", 5, 500.0f / 4000.0f, 501.0f / 4000.0f, gateModeMidi, true, 100.0f},
        {"decay", 2, 0.25f, 0.5f, gateModeADSR, false, 20.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.segment);
        auto gate = dcGate();
        gate->setParameter(1, c.index == 1 ? c.before : 0.0f);
        gate->setParameter(c.index, c.before);
        gate->setParameter(4, 0.0f); // no hold
        gate->setParameter(3, 0.5f); // sustain level -20 dB (ADSR)
        gate->gateOpenMode = gateModeMidi;
        gate->gateCloseMode = c.closeMode;
        gate.runMono(constant(1.0f, 256)); // the untouched envelope comes to rest at the closed level
        gate->midiOpenCount = 1;
        if (c.closes)
            gate.afterBlock = [&](MarlquentAudioProcessor& p)
            {
                if (p.gateCloseCount == 0)
                    p.midiCloseCount = 1;
            };
        const auto before = gate.runMono(constant(1.0f, 2048));
        gate.afterBlock = [](MarlquentAudioProcessor&) {};

        DiagnosticCapture diagnostics;
        gate->setParameter(c.index, c.after);
        const auto after = gate.runMono(constant(1.0f, 256));

        const float msAfter = c.after * 4000.0f;
        const float newStep = c.rangeDb / (msAfter * 48.0f);
        const float lastDb = toDb(before.back());
        ASSERT_GT(lastDb, -99.0f); // still inside the segment
        ASSERT_LT(lastDb, c.index == 2 ? -0.01f : -1.0f);
        const float direction = c.index == 1 ? 1.0f : -1.0f;
        EXPECT_NEAR(toDb(after[0]) - lastDb, direction * newStep, 2e-4f);
        EXPECT_NEAR(toDb(after[200]) - toDb(after[100]), direction * 100.0f * newStep, 2e-3f);
        EXPECT_EQ(diagnostics.count(DiagnosticChannel::printed, "attackAm = 0"), 0);
    }
}

TEST(GateTransport, AClosedGateSitsAtItsOffLevelAfterTransportStart)
{
    auto gate = dcGate();
    gate->setParameter(0, 0.5f); // threshold -30 dB, above the quiet input
    gate->setParameter(6, 0.8f); // off level -20 dB
    TestPlayHead playHead;
    gate->setPlayHead(&playHead);
    gate.runMono(constant(0.001f, 512)); // closed while stopped
    playHead.playing = true;
    const auto output = gate.runMono(constant(0.001f, 256));
    EXPECT_NEAR(toDb(output[0] / 0.001f), -20.0f, 1e-3f);
    EXPECT_NEAR(toDb(output[255] / 0.001f), -20.0f, 1e-3f);
    EXPECT_NEAR(gate->gainReductionDb.load(), 20.0f, 1e-3f);
    gate->setPlayHead(nullptr);
}

TEST(GateEnvelope, MidiVelocitySetsTheOpenLevel)
{
    struct Case
    {
        float level, expectedDb;
    } cases[] = {{0.5f, -6.0206f}, {0.0f, -144.0f}};
    for (const auto& c : cases)
    {
        auto gate = dcGate();
        gate->gateOpenMode = gateModeMidi;
        gate->midi_open_gate_settings.option = 1;
        gate->midiTriggerLevel = c.level;
        gate->midiOpenCount = 1;
        const auto output = gate.runMono(constant(1.0f, 256));
        EXPECT_NEAR(toDb(output[10]), c.expectedDb, 1e-3f);
    }
}

TEST(AdsrEnvelope, DecayHoldReleaseThenRestartOnlyFromRest)
{
    // Attack 0, decay 10 ms to -20 dB, hold 10 ms, release 10 ms to -100 dB; the level stays above the
    // threshold throughout. Sample 0 drops the untouched envelope to rest, sample 1 starts the shot,
    // sample 2 ends the attack.
    auto gate = dcGate();
    gate->gateCloseMode = gateModeADSR;
    gate->gateSettings.decayMs = 10.0f;
    gate->gateSettings.sustainLevelDb = -20.0f;
    gate->gateSettings.sustainMs = 10.0f;
    gate->gateSettings.releaseMs = 10.0f;
    std::vector<int> opensPerBlock;
    gate.afterBlock = [&](MarlquentAudioProcessor& p) { opensPerBlock.push_back(p.gateOpenCount); };
    const auto output = gate.runMono(constant(1.0f, 2048));

    EXPECT_EQ(output[1], 1.0f);
    EXPECT_NEAR(toDb(output[2 + 240]), -10.0f, 0.01f);
    EXPECT_NEAR(toDb(output[600]), -20.0f, 0.01f);
    EXPECT_NEAR(toDb(output[962 + 240]), -60.0f, 0.2f);
    EXPECT_EQ(opensPerBlock[4], 1); // no restart during decay, hold or release
    EXPECT_EQ(opensPerBlock.back(), 2);
}

TEST(AdsrEnvelope, SustainTargetWithoutDecayAndBelowTheClosedLevel)
{
    struct Case
    {
        float decayMs, sustainDb, offDb, holdLevelDb;
    } cases[] = {
        {0.0f, -20.0f, -100.0f, 0.0f},  // no decay: the hold starts at the top
        {10.0f, -20.0f, -10.0f, -9.9f}, // closed level above the sustain level
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.decayMs);
        auto gate = dcGate();
        gate->gateCloseMode = gateModeADSR;
        gate->gateSettings.decayMs = c.decayMs;
        gate->gateSettings.sustainLevelDb = c.sustainDb;
        gate->gateSettings.offLevelDb = c.offDb;
        gate->gateSettings.sustainMs = 20.0f;
        const auto output = gate.runMono(constant(1.0f, 1024));
        EXPECT_NEAR(toDb(output[700]), c.holdLevelDb, 1e-3f);
    }
}

TEST(GateEvents, AtMostTwoSendsPendPerDirection)
{
    auto gate = dcGate();
    gate->setParameter(0, 1.0f - 20.0f / 60.0f);
    gate->setParameter(5, 0.0f);
    gate->midi_open_gate_send_settings.cmd = 0x90;
    // Loud enough that the silence still in the close window cannot close the gate as it opens.
    const auto burst = concat({constant(10.0f, 100), constant(0.0f, 1100)});
    gate.runMono(concat({burst, burst, burst}));
    EXPECT_EQ(gate->gateOpenCount, 3);
    EXPECT_EQ(gate->pendingOpenSends.load(), 2);
    EXPECT_EQ(gate->pendingCloseSends.load(), 0); // closing sends nothing while its command is 1

    runMessageLoop();
    EXPECT_EQ(gate->pendingOpenSends.load(), 0);
    gate.runMono(burst);
    EXPECT_EQ(gate->pendingOpenSends.load(), 1);
    runMessageLoop();
}

TEST(GateEvents, APostedSendOutlivingItsProcessorDoesNothing)
{
    {
        auto gate = dcGate();
        gate->midi_open_gate_send_settings.cmd = 0x90;
        gate->midi_close_gate_send_settings.cmd = 0xB0;
        gate.runMono(concat({constant(1.0f, 100), constant(0.0f, 1100)}));
        ASSERT_EQ(gate->pendingOpenSends.load() + gate->pendingCloseSends.load(), 2);
    }
    // The jobs run after the processor is gone; they must not touch it (sanitiser builds catch any access).
    runMessageLoop();
    SUCCEED();
}

// Whatever a host sends, the gate neither crashes nor amplifies nor gives NaN: every parameter at values far
// outside 0..1, in the level gate and in the one-shot ADSR, up to 384 kHz, where the longest hold (4 s) is
// 1.5 million samples.
TEST(GateHostValues, OutOfRangeValuesNeverCrashAmplifyOrGiveNaN)
{
    const float values[] = {2.8f, 10.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()};
    const struct
    {
        const char* name;
        int closeMode;
    } modes[] = {{"level gate", gateModeSum}, {"ADSR", gateModeADSR}};
    const double rates[] = {48000.0, 384000.0};
    // The bursts open the gate and the quiet between them closes it, so every hold and release is set.
    const auto input = noiseBursts(16384, 8192, 2048);
    float inputPeak = 0.0f;
    for (const float sample : input)
        inputPeak = std::max(inputPeak, std::abs(sample));

    // A playing transport: its start sets every gate to its closed level, as in a host.
    TestPlayHead playing;
    playing.playing = true;

    for (const double rate : rates)
        for (const auto& mode : modes)
            for (int index = 0; index < NUM_PARAMS; ++index)
                for (const float value : values)
                {
                    SCOPED_TRACE(testing::Message() << rate << " Hz, " << mode.name << ", parameter " << index
                                                    << " = " << value);
                    GateHarness gate(1, 0, 512, rate);
                    gate->setPlayHead(&playing);
                    gate->gateCloseMode = mode.closeMode;
                    gate->setParameter(index, value);
                    const auto output = gate.runMono(input);
                    for (const float sample : output)
                    {
                        ASSERT_TRUE(std::isfinite(sample));
                        ASSERT_LE(std::abs(sample), inputPeak);
                    }
                }
}

// The hold takes whatever length the settings hold, up to the largest number of samples an int counts (the
// editor writes a time before the held parameter value follows it): the stretch it spans ends within the
// block, never before it or past it.
TEST(GateHostValues, AHoldOfAnyLengthEndsWithinTheBlock)
{
    const auto input = noiseBursts(16384, 8192, 2048);
    for (const double rate : {48000.0, 384000.0})
        for (const int closeMode : {gateModeSum, gateModeADSR})
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, close mode " << closeMode);
            GateHarness gate(1, 0, 512, rate);
            gate->gateCloseMode = closeMode;
            gate->gateSettings.sustainMs = 1e12f;
            const auto output = gate.runMono(input);
            EXPECT_GT(gate->gateOpenCount, 0);
            EXPECT_TRUE(std::all_of(output.begin(), output.end(), [](float s) { return std::isfinite(s); }));
        }
}
