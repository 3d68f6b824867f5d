/*
 * Checks the processor's parameter surface as a host and its editor meet it: names, defaults,
 * display texts and automatability, then how stored values turn into real-unit gate settings and
 * latency. A table of expected rows drives the host-view checks, with two rows that probe indices
 * outside the parameter range. The remaining tests write through either setParameter (normalised
 * 0..1) or setParameterValue (display units). They then read back paramValues, the derived
 * gateSettings, getLatencySamples and what a HostListener recorded, covering sample-rate
 * dependence, lookahead block splitting, locale-independent text, and clamping of out-of-range and
 * non-finite input.
 */
#include "support/ProcessorFixture.h"

#include <cmath>
#include <limits>

using namespace marlquent::test;

namespace
{
// One expected host-facing row: defaultText is what getParameterText returns while the parameter
// sits at defaultValue.
struct ParameterRow
{
    int index;
    const char* name;
    float defaultValue;
    bool automatable;
    const char* defaultText;
};

// What the host sees of every parameter on a fresh instance.
const ParameterRow hostView[] = {
    {0, "Threshold", 0.7666667f, true, "0.766667"},
    {1, "Attack", 0.0015f, true, "0.0015"},
    {2, "DecayTime", 0.0f, true, "0"},
    {3, "SustainLevel", 1.0f, true, "1"},
    {4, "Sustain", 0.05f, true, "0.05"},
    {5, "Release", 0.03f, true, "0.03"},
    {6, "OffLevel", 0.0f, true, "0"},
    {7, "Hysteresis", 0.95f, true, "0.95"},
    {8, "Lookahead", 0.0f, false, "0"},
    {9, "BPFilterOn", 0.0f, true, "0"},
    {10, "BPFilterFreq", 0.05f, true, "0.05"},
    {11, "BPFilterListen", 0.0f, false, "0"},
    {12, "BPFilterType", 0.0f, false, "0"},
    {13, "BPFilterQ", 0.2f, true, "0.2"},
    {14, "BPFilterGateCloseOn", 0.0f, true, "0"},
    {15, "BPFilterGateCloseFreq", 0.05f, true, "0.05"},
    {16, "BPFilterGateCloseListen", 0.0f, false, "0"},
    // Indices outside the table: empty texts, 0 and automatable.
    {17, "", 0.0f, true, ""},
    {-1, "", 0.0f, true, ""},
};
} // namespace

using ParametersTest = ProcessorFixture;

TEST_F(ParametersTest, HostSeesNamesDefaultsAndTexts)
{
    // Seventeen parameters means valid indices 0..16, so the table rows for 17 and -1 fall
    // outside.
    EXPECT_EQ(processor->getNumParameters(), 17);
    for (const auto& row : hostView)
    {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(processor->getParameterName(row.index), juce::String(row.name));
        EXPECT_FLOAT_EQ(processor->getParameterDefaultValue(row.index), row.defaultValue);
        // Comparing the live value with the default shows a fresh instance starts at its defaults.
        EXPECT_FLOAT_EQ(processor->getParameter(row.index), row.defaultValue);
        EXPECT_EQ(processor->isParameterAutomatable(row.index), row.automatable);
        EXPECT_EQ(processor->getParameterText(row.index), juce::String(row.defaultText));
    }
}

TEST_F(ParametersTest, DefaultsDeriveTheRealUnitSettings)
{
    const auto& s = processor->gateSettings;
    // Threshold maps linearly from -60 to 0 dB: 0.7666667 * 60 - 60 = -14.
    EXPECT_FLOAT_EQ(s.thresholdDb, -14.0f);
    // Attack 0.0015 comes to 6 ms, so 288 samples at 48 kHz.
    EXPECT_EQ(s.attackSamples, 288);
    EXPECT_FLOAT_EQ(s.decayMs, 0.0f);
    EXPECT_FLOAT_EQ(s.sustainLevelDb, 0.0f);
    EXPECT_FLOAT_EQ(s.sustainMs, 200.0f);
    EXPECT_FLOAT_EQ(s.releaseMs, 120.0f);
    EXPECT_FLOAT_EQ(s.offLevelDb, -100.0f);
    EXPECT_EQ(s.lookaheadSamples, 0);
    EXPECT_EQ(processor->getLatencySamples(), 0);
}

TEST_F(ParametersTest, TextUsesTheClassicLocaleWhateverTheHostSet)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    // Without a comma-decimal locale the test falls back to "C" and still runs, though it then
    // cannot catch a locale leak.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        std::setlocale(LC_NUMERIC, "C");
    processor->setParameter(0, 0.123456789f);
    // Six significant digits, as %g gives: 0.123456789 rounds to 0.123457 and 0.00001 prints as
    // 1e-05.
    EXPECT_EQ(processor->getParameterText(0), "0.123457");
    processor->setParameter(0, 0.00001f);
    EXPECT_EQ(processor->getParameterText(0), "1e-05");
    // Restore the caller's locale so later tests are unaffected.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(ParameterAttack, AttackSamplesFollowTheSampleRate)
{
    struct Case
    {
        double rate;
        int samples;
    } cases[] = {{48000.0, 288}, {44100.0, 264}, {96000.0, 576}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        MarlquentAudioProcessor processor;
        processor.prepareToPlay(c.rate, 512);
        processor.setParameter(1, 0.0015f);
        EXPECT_EQ(processor.gateSettings.attackSamples, c.samples);
    }
}

TEST(ParameterLookahead, SplitsIntoBlocksAndPadAndReportsLatencyOnce)
{
    struct Case
    {
        double rate;
        int block;
        int samples;
        int blocks;
        int pad;
    } cases[] = {
        {48000.0, 512, 480, 1, 32},
        {48000.0, 480, 480, 1, 0},
        {48000.0, 256, 480, 2, 32},
        {44100.0, 512, 441, 1, 71},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.block);
        MarlquentAudioProcessor processor;
        processor.prepareToPlay(c.rate, c.block);
        HostListener host;
        processor.addListener(&host);
        processor.setParameter(8, 0.5f);
        // Setting the same value twice checks that a repeat does not report latency to the host a
        // second time.
        processor.setParameter(8, 0.5f);
        processor.removeListener(&host);

        EXPECT_FLOAT_EQ(processor.lookaheadMs, 10.0f);
        EXPECT_EQ(processor.gateSettings.lookaheadSamples, c.samples);
        EXPECT_EQ(processor.gateSettings.lookaheadBlocks, c.blocks);
        EXPECT_EQ(processor.gateSettings.lookaheadPad, c.pad);
        EXPECT_EQ(processor.getLatencySamples(), c.samples);
        EXPECT_EQ(host.latencyChanges, 1);
    }
}

TEST_F(ParametersTest, ANewSampleRateMovesTheLatency)
{
    processor->setParameter(8, 0.5f);
    ASSERT_EQ(processor->getLatencySamples(), 480);
    // The lookahead is kept in milliseconds, so a new rate re-derives it: 10 ms at 96 kHz is 960
    // samples.
    processor->prepareToPlay(96000.0, 512);
    EXPECT_EQ(processor->gateSettings.lookaheadSamples, 960);
    EXPECT_EQ(processor->getLatencySamples(), 960);
}

TEST_F(ParametersTest, SetParameterValueConvertsStoresAndNotifiesTheHost)
{
    HostListener host;
    processor->addListener(&host);
    processor->setParameterValue(0, -20.0f);
    processor->removeListener(&host);

    // -20 dB gives (−20 + 60) / 60 = 0.6666666, and the float round trip brings back -20.000002
    // dB.
    EXPECT_FLOAT_EQ(processor->paramValues[0], 0.6666666f);
    EXPECT_FLOAT_EQ(processor->gateSettings.thresholdDb, -20.000002f);
    ASSERT_EQ(host.parameterChanges.size(), 1u);
    EXPECT_EQ(host.parameterChanges[0].index, 0);
    EXPECT_FLOAT_EQ(host.parameterChanges[0].value, 0.6666666f);
    // Changing a parameter leaves the current program at 0.
    EXPECT_EQ(processor->getCurrentProgram(), 0);
}

TEST_F(ParametersTest, DisplayUnitsConvertToNormalisedValues)
{
    struct Case
    {
        int index;
        float display;
        float normalised;
    } cases[] = {
        {1, 10.0f, 0.0025f},  {3, -20.0f, 0.5f}, {6, -50.0f, 0.5f}, {7, -3.0f, 0.95f},    {8, 10.0f, 0.5f},
        {10, 1000.0f, 0.05f}, {12, 2.0f, 0.2f},  {13, 5.0f, 0.5f},  {15, 20000.0f, 1.0f}, {9, 1.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.index);
        processor->setParameterValue(c.index, c.display);
        EXPECT_FLOAT_EQ(processor->paramValues[c.index], c.normalised);
    }
}

TEST_F(ParametersTest, OutOfRangeIndicesChangeNothing)
{
    HostListener host;
    processor->addListener(&host);
    // INT_MIN is included to catch index arithmetic that could wrap.
    for (int index : {-1, 17, 1000, std::numeric_limits<int>::min()})
    {
        processor->setParameter(index, 0.3f);
        processor->setParameterValue(index, 0.3f);
    }
    processor->removeListener(&host);
    // Nothing is stored for a rejected index, so the host hears no change.
    EXPECT_TRUE(host.parameterChanges.empty());
    for (const auto& row : hostView)
    {
        if (row.index >= 0 && row.index < 17)
        {
            EXPECT_FLOAT_EQ(processor->paramValues[row.index], row.defaultValue);
        }
    }
    EXPECT_EQ(processor->getCurrentProgram(), 0);
}

// Hosts, automation lanes and control surfaces send values outside 0..1; each is held to the range where it
// enters, and a value that is not a number leaves the parameter as it was.
TEST_F(ParametersTest, HostValuesOutsideZeroToOneAreHeldToIt)
{
    // NaN keeps the parameter as it was: index 3 stays at its default 1.0 and index 5 at 0.03.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        int index;
        float sent, held;
    } cases[] = {
        {0, 1.5f, 1.0f},   {4, 2.8f, 1.0f},
        {6, 2.0f, 1.0f},   {6, 10.0f, 1.0f},
        {6, -3.0f, 0.0f},  {8, 1e30f, 1.0f},
        {1, -1e30f, 0.0f}, {13, std::numeric_limits<float>::infinity(), 1.0f},
        {3, nan, 1.0f},    {5, nan, 0.03f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "parameter " << c.index << " set to " << c.sent);
        // Each case uses its own instance so that an earlier clamp cannot become a later case's
        // starting value.
        MarlquentAudioProcessor fresh;
        fresh.setParameter(c.index, c.sent);
        EXPECT_EQ(fresh.getParameter(c.index), c.held);
    }

    // A value held at 1.0 gives each scale's top: 0 dB threshold, 4000 ms sustain and 0 dB off
    // level.
    processor->setParameter(0, 1.5f);
    EXPECT_FLOAT_EQ(processor->gateSettings.thresholdDb, 0.0f);
    processor->setParameter(4, 2.8f);
    EXPECT_FLOAT_EQ(processor->gateSettings.sustainMs, 4000.0f);
    processor->setParameter(6, 10.0f);
    EXPECT_FLOAT_EQ(processor->gateSettings.offLevelDb, 0.0f);
}

// The editor's own entry: a display value beyond the scale is held too, and the host is told the value the
// parameter really takes.
TEST_F(ParametersTest, DisplayValuesBeyondTheScaleAreHeldAndTheHostToldSo)
{
    HostListener host;
    processor->addListener(&host);
    // +100 dB lies above OffLevel's 0 dB top and -50 ms below Sustain's 0 ms floor, so both are
    // held at the ends of their ranges.
    processor->setParameterValue(6, 100.0f); // OffLevel +100 dB
    processor->setParameterValue(4, -50.0f); // Sustain -50 ms
    processor->removeListener(&host);

    EXPECT_EQ(processor->paramValues[6], 1.0f);
    EXPECT_FLOAT_EQ(processor->gateSettings.offLevelDb, 0.0f);
    EXPECT_EQ(processor->paramValues[4], 0.0f);
    EXPECT_FLOAT_EQ(processor->gateSettings.sustainMs, 0.0f);
    ASSERT_EQ(host.parameterChanges.size(), 2u);
    // The host receives the held values, not the normalised form of the display values that were
    // sent.
    EXPECT_EQ(host.parameterChanges[0].value, 1.0f);
    EXPECT_EQ(host.parameterChanges[1].value, 0.0f);
}

TEST_F(ParametersTest, NonFiniteValuesNeverCrash)
{
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 1e30f, -1e30f};
    for (float value : odd)
        for (int index = 0; index < 17; ++index)
        {
            processor->setParameter(index, value);
            (void)processor->getParameterText(index);
        }
    // The loop's last write to index 8 was -1e30, held to 0, and NaN keeps that 0, so the latency
    // stays 0.
    processor->setParameter(8, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(processor->getLatencySamples(), 0);
    processor->setParameter(8, 0.25f);
    // 0.25 is half of 0.5's 10 ms, so 5 ms at the fixture's 48 kHz gives 240 samples.
    EXPECT_EQ(processor->getLatencySamples(), 240);
}
