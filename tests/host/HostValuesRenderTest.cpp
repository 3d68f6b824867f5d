#include "FormatRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace marlquent::test;

namespace
{
// Bursts at -10 dBFS between -60 dBFS noise, so that the gate opens and closes and sets its hold each time.
std::vector<float> bursts()
{
    std::mt19937 generator(9);
    std::normal_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> signal(48000);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = unit(generator) * std::pow(10.0f, ((i % 12000) < 3000 ? -10.0f : -60.0f) / 20.0f);
    return signal;
}

float peakOf(const std::vector<float>& signal)
{
    float peak = 0.0f;
    for (const float sample : signal)
        peak = std::max(peak, std::abs(sample));
    return peak;
}

using HostValuesRender = FormatRender;
} // namespace

// A host that sets parameters far outside 0..1, alone or over a saved state that chose the one-shot ADSR
// close mode, at the usual rate and at 384 kHz: the built plug-in neither crashes nor amplifies nor puts out
// anything that is not a number.
TEST_P(HostValuesRender, OutOfRangeValuesKeepTheOutputBoundedAndFinite)
{
    const auto adsrState = folder + "/adsr.json";
    std::ofstream(adsrState) << R"({"gateCloseMode": 4})";
    const auto adsr = " --state " + quoted(adsrState);
    const std::string cases[] = {
        "--set 4=2.8" + adsr,
        "--set 4=40" + adsr,
        "--set 4=2.8 --set 5=-3",
        "--set 6=2",
        "--set 6=10" + adsr,
        "--set 6=-7 --set 3=5 --set 2=3" + adsr,
        "--set 0=-4 --set 7=30 --set 1=-1",
        "--set 8=9 --set 13=50 --set 9=3 --set 10=-2",
        "--rate 384000 --set 4=1" + adsr,
        "--rate 384000 --set 4=2.8 --set 6=2",
    };
    const auto input = bursts();
    const float inputPeak = peakOf(input);
    for (const auto& options : cases)
    {
        SCOPED_TRACE(options);
        std::string log;
        // A playing transport: its start sets the gate to its closed level, as in a host.
        const auto output = render(input, "--play " + options, log);
        ASSERT_TRUE(std::all_of(output.begin(), output.end(), [](float s) { return std::isfinite(s); }))
            << log;
        EXPECT_LE(peakOf(output), inputPeak) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, HostValuesRender,
                         testing::Values(Format{"VST3", MARLQUENT_VST3_BUNDLE, 2, 1, 2, "--layout 2:1"},
                                         Format{"LV2stereo", MARLQUENT_LV2_STEREO_BUNDLE, 2, 2, 2, ""}),
                         formatName);
