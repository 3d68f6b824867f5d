#include "FormatRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace marlquent::test;

namespace
{
constexpr int period = 24000; // one burst every half second at 48 kHz
constexpr int burst = 6000;   // 125 ms of a -10 dBFS tone, then -60 dBFS noise
constexpr int length = 3 * period;

std::vector<float> toneBurstsOverQuietNoise()
{
    std::mt19937 generator(3);
    std::uniform_real_distribution<float> noise(-0.001f, 0.001f);
    std::vector<float> signal(length);
    for (int t = 0; t < length; ++t)
        signal[static_cast<size_t>(t)] =
            (t % period) < burst ? 0.447f * std::sin(0.0577f * static_cast<float>(t)) : noise(generator);
    return signal;
}

const std::string noAllocation = "allocations in run: first block 0, later blocks 0;";

// The LV2 run through lilv and its own LV2 interface, as a plain LV2 host runs it.
using Lv2Run = FormatRender;
} // namespace

// Hosts split their cycles at loop ends, automation points and transport changes, so run() gets blocks of
// changing length, each up to the maximum the host announced. Not one of them may allocate, from the first
// on, and the gate must not hear the difference.
TEST_P(Lv2Run, ChangingBlockLengthsAllocateNothingAndGateAsSteadyBlocks)
{
    const auto input = toneBurstsOverQuietNoise();
    std::string log;
    const auto steady = render(input, "--block 512", log, "lv2run");
    EXPECT_TRUE(contains(log, noAllocation)) << log;
    for (int start = 0; start + period <= length; start += period)
    {
        SCOPED_TRACE(start);
        EXPECT_NEAR(rmsDb(steady, start + 1000, start + burst), rmsDb(input, start + 1000, start + burst),
                    0.5f);
        EXPECT_LT(rmsDb(steady, start + period - 2000, start + period), -140.0f);
    }

    for (const char* pattern : {"512,400", "512,256,100", "480,32", "1,4096,333", "100,101,102,103"})
    {
        SCOPED_TRACE(pattern);
        const auto mixed = render(input, std::string("--blocks ") + pattern, log, "lv2run");
        EXPECT_TRUE(contains(log, noAllocation)) << log;
        EXPECT_EQ(mixed, steady);
    }
}

// A host may pack thousands of MIDI messages into one block (a controller sweep, a dense sequence). The
// wrapper copies them into its MIDI buffer, which must already be large enough at the first block; the
// messages are notes, which the gate in its default mode does not hear.
TEST_P(Lv2Run, ThousandsOfHostMidiMessagesInOneBlockAllocateNothing)
{
    const auto input = toneBurstsOverQuietNoise();
    std::string log;
    const auto plain = render(input, "--blocks 512,400", log, "lv2run");
    const auto flooded = render(input, "--blocks 512,400 --midi-per-block 2000", log, "lv2run");
    EXPECT_TRUE(contains(log, noAllocation)) << log;
    EXPECT_EQ(flooded, plain);
}

// Some hosts announce a maximum block of a million samples and run blocks of a few hundred. The plug-in takes
// no memory for blocks that never come: with 512-sample blocks, the process's peak memory with 1,048,576
// announced is no more than with 512 announced, but for the wrapper's own buffers of the announced length
// and a few MB; and the gate does the same.
TEST_P(Lv2Run, AHugeAnnouncedMaximumBlockTakesNoMemoryBeyondTheWrappersBuffers)
{
    constexpr int hugeBlock = 1 << 20;
    const auto& format = GetParam();
    const auto input = toneBurstsOverQuietNoise();
    std::string log;
    const auto announcedAsRun = render(input, "--block 512 --max-block 512", log, "lv2run");
    const auto asRunKb = peakMemoryKb(log);
    const auto announcedHuge =
        render(input, "--block 512 --max-block " + std::to_string(hugeBlock), log, "lv2run");
    const auto hugeKb = peakMemoryKb(log);
    ASSERT_GT(asRunKb, 0) << log;
    ASSERT_GT(hugeKb, 0) << log;
    EXPECT_EQ(announcedHuge, announcedAsRun);
    const auto channels = std::max(format.mainChannels + format.sideChannels, format.outputChannels);
    EXPECT_LE(hugeKb - asRunKb, announcedBlockAllowanceKb(channels, 512, hugeBlock))
        << "peak memory " << hugeKb << " kB with " << hugeBlock << " announced against " << asRunKb
        << " kB with 512";
}

INSTANTIATE_TEST_SUITE_P(Forms, Lv2Run,
                         testing::Values(Format{"Mono", MARLQUENT_LV2_MONO_BUNDLE, 1, 1, 1, ""},
                                         Format{"Stereo", MARLQUENT_LV2_STEREO_BUNDLE, 2, 2, 2, ""},
                                         Format{"EightChannels", MARLQUENT_LV2_BUNDLE, 8, 8, 8, ""}),
                         formatName);
