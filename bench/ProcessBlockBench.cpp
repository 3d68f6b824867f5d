// Cost of processBlock per sample and main channel for every gate mode at 2, 8 and 24 channels (see
// BenchSetups.h for the signal and the settings).
//
//   build/marlquent_bench            (the figure is the "per_sample_channel" counter, in seconds)
//
// The instruction counts per sample and channel, which do not depend on the machine's load, come from
// scripts/instructions.sh (callgrind over marlquent_instructions).

#include "bench/BenchSetups.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace marlquent::bench;

namespace
{
void processBlocks(benchmark::State& state, const benchMode_t& mode, int mainChannels)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchRig rig(mode, mainChannels);
    for (auto _ : state)
    {
        state.PauseTiming();
        rig.prepareBlock();
        state.ResumeTiming();
        rig.processBlock();
        benchmark::DoNotOptimize(rig.output());
    }
    state.counters["per_sample_channel"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * blockLength * rig.mainChannels,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// "side receive" as side_receive, so the names stay one word in the report.
std::string benchName(std::string name)
{
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

const int registered = []
{
    // The LV2 forms at the widths they are built in (mono and stereo), the modes at 2, 8 and 24.
    for (const auto& mode : benchModes)
        for (const int channels : mode.asLv2Form ? std::vector<int>{1, 2} : std::vector<int>{2, 8, 24})
            benchmark::RegisterBenchmark((benchName(mode.name) + "/" + std::to_string(channels)).c_str(),
                                         [&mode, channels](benchmark::State& state)
                                         { processBlocks(state, mode, channels); });
    return 0;
}();
} // namespace

BENCHMARK_MAIN();
