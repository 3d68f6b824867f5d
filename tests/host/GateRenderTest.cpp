#include "FormatRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

using namespace marlquent::test;

namespace
{
constexpr int rate = 48000;
constexpr int period = 24000; // one burst every half second
constexpr int burst = 6000;   // 125 ms at -10 dBFS, then -60 dBFS noise
constexpr int length = 4 * period;

std::vector<float> burstsBetweenQuietNoise()
{
    std::mt19937 generator(5);
    std::normal_distribution<float> unit(0.0f, 1.0f);
    const float loud = std::pow(10.0f, -10.0f / 20.0f);
    const float quiet = std::pow(10.0f, -60.0f / 20.0f);
    std::vector<float> signal(length);
    for (int i = 0; i < length; ++i)
        signal[static_cast<size_t>(i)] = unit(generator) * ((i % period) < burst ? loud : quiet);
    return signal;
}

using GatedRender = FormatRender;

// Inside each burst the output is the input, sample for sample, one latency later; once hold and release
// are over, the -60 dBFS floor is pushed down by the closed level (-100 dB), up to where the gate opens
// ahead of the next burst.
void expectBurstsDelayedAndFloorGated(const std::vector<float>& input, const std::vector<float>& output,
                                      const std::string& log)
{
    std::smatch found;
    ASSERT_TRUE(std::regex_search(log, found, std::regex("latency (\\d+)"))) << log;
    const int latency = std::stoi(found[1]);
    ASSERT_EQ(latency, 480);

    for (int start = 0; start + period <= length; start += period)
    {
        SCOPED_TRACE(start);
        for (int t = start; t < start + burst; ++t)
            ASSERT_NEAR(output[static_cast<size_t>(t + latency)], input[static_cast<size_t>(t)], 1e-6f) << t;
        EXPECT_LT(rmsDb(output, start + period - 2000, start + period), -140.0f);
    }
}
} // namespace

TEST_P(GatedRender, BurstsPassDelayedByTheLatencyAndTheFloorIsGated)
{
    const auto input = burstsBetweenQuietNoise();
    std::string log;
    const auto output = render(input, "--set 8=0.5", log);
    expectBurstsDelayedAndFloorGated(input, output, log);
}

// Hosts change the block length from call to call; the delay and the gate do not follow it.
TEST_P(GatedRender, MixedBlockLengthsKeepTheDelayAndTheGate)
{
    const auto input = burstsBetweenQuietNoise();
    std::string log;
    const auto steady = render(input, "--set 8=0.5", log);
    const auto mixed = render(input, "--set 8=0.5 --blocks 512,256,100,1,480,32", log);
    expectBurstsDelayedAndFloorGated(input, mixed, log);
    EXPECT_EQ(mixed, steady);
}

INSTANTIATE_TEST_SUITE_P(Formats, GatedRender,
                         testing::Values(Format{"VST3", MARLQUENT_VST3_BUNDLE, 2, 1, 2, "--layout 2:1"},
                                         Format{"VST3mono", MARLQUENT_VST3_BUNDLE, 1, 0, 1, "--layout 1:0"},
                                         Format{"LV2", MARLQUENT_LV2_BUNDLE, 8, 8, 8, ""},
                                         Format{"LV2mono", MARLQUENT_LV2_MONO_BUNDLE, 1, 1, 1, ""},
                                         Format{"LV2stereo", MARLQUENT_LV2_STEREO_BUNDLE, 2, 2, 2, ""}),
                         formatName);
