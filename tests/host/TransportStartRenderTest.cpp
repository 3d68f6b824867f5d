#include "FormatRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

using namespace marlquent::test;

namespace
{
constexpr int rate = 48000;
constexpr int length = 48000;
constexpr int steadyStart = 94 * 256;            // a block boundary of 256-sample blocks
constexpr int oddStart = 27 * (257 + 131 + 509); // and of blocks of 257, 131 and 509 samples

// A steady loud sine (-9 dB RMS, above the default -14 dB threshold) that crosses zero where the transport
// starts.
std::vector<float> steadySineThroughZeroAt(int start)
{
    std::vector<float> signal(length);
    for (int t = 0; t < length; ++t)
        signal[static_cast<size_t>(t)] =
            0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * (t - start) / rate));
    return signal;
}

using TransportStartRender = FormatRender;
} // namespace

// A live input monitored while the transport is stopped, then recorded: the gate is open when the transport
// starts and stays open, so the output is the input one latency later across the start, without a drop.
TEST_P(TransportStartRender, AnOpenGateStaysOpenAcrossTheStart)
{
    const auto multiMonoState = folder + "/multi-mono.json";
    std::ofstream(multiMonoState) << R"({"gateOpenMode": 1, "gateCloseMode": 1})";
    struct Case
    {
        const char* name;
        int start;
        std::string options;
    } cases[] = {
        {"sum", steadyStart, ""},
        {"sum with lookahead", steadyStart, "--set 8=0.5"},
        {"sum, odd blocks", oddStart, "--blocks 257,131,509"},
        {"multi-mono, odd blocks with lookahead", oddStart,
         "--blocks 257,131,509 --set 8=0.5 --state " + quoted(multiMonoState)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto input = steadySineThroughZeroAt(c.start);
        std::string log;
        const auto output = render(input, c.options + " --start-at " + std::to_string(c.start), log);
        std::smatch found;
        ASSERT_TRUE(std::regex_search(log, found, std::regex("latency (\\d+)"))) << log;
        const int latency = std::stoi(found[1]);

        // The gate opened on the first samples, long before the start.
        for (int t = c.start - 4000; t < length; ++t)
            ASSERT_NEAR(output[static_cast<size_t>(t)], input[static_cast<size_t>(t - latency)], 1e-6f)
                << "sample " << t - c.start << " after the start";
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, TransportStartRender,
                         testing::Values(Format{"VST3", MARLQUENT_VST3_BUNDLE, 2, 1, 2, "--layout 2:1"},
                                         Format{"LV2", MARLQUENT_LV2_BUNDLE, 8, 8, 8, ""},
                                         Format{"LV2mono", MARLQUENT_LV2_MONO_BUNDLE, 1, 1, 1, ""},
                                         Format{"LV2stereo", MARLQUENT_LV2_STEREO_BUNDLE, 2, 2, 2, ""}),
                         formatName);
