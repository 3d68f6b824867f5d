// Cost of processBlock per sample and channel at 48 kHz with 512-sample blocks, 10 ms lookahead and both
// detector filters on, over a signal of noise bursts and near-silence.
//
//   build/marlquent_bench            (the figure is the "per_sample_channel" counter, in seconds)

#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int blockLength = 512;
constexpr int signalBlocks = 188; // two seconds

struct Setup
{
    int mainChannels, sideChannels, openMode, closeMode;
};

std::vector<float> burstsAndSilence()
{
    std::mt19937 generator(3);
    std::normal_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> signal(static_cast<size_t>(blockLength * signalBlocks));
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = unit(generator) * ((i % 24000) < 6000 ? 0.3f : 0.001f);
    return signal;
}

std::unique_ptr<MarlquentAudioProcessor> makeProcessor(const Setup& setup)
{
    auto processor = std::make_unique<MarlquentAudioProcessor>();
    auto layout = processor->getBusesLayout();
    const auto channels = [](int count) {
        return count == 0 ? juce::AudioChannelSet::disabled()
                          : juce::AudioChannelSet::discreteChannels(count);
    };
    layout.getChannelSet(true, 0) = channels(setup.mainChannels);
    layout.getChannelSet(false, 0) = channels(setup.mainChannels);
    layout.getChannelSet(true, 1) = channels(setup.sideChannels);
    processor->setBusesLayout(layout);
    processor->prepareToPlay(48000.0, blockLength);
    processor->setParameter(8, 0.5f);  // 10 ms lookahead
    processor->setParameter(9, 1.0f);  // open filter on
    processor->setParameter(14, 1.0f); // close filter on
    processor->gateOpenMode = setup.openMode;
    processor->gateCloseMode = setup.closeMode;
    return processor;
}

void processBlocks(benchmark::State& state, Setup setup)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = makeProcessor(setup);
    const auto signal = burstsAndSilence();
    const int channels = setup.mainChannels + setup.sideChannels;
    juce::AudioBuffer<float> buffer(channels, blockLength);
    juce::MidiBuffer midi;

    int block = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom(c, 0, signal.data() + block * blockLength, blockLength);
        block = (block + 1) % signalBlocks;
        state.ResumeTiming();
        processor->processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    state.counters["per_sample_channel"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * blockLength * setup.mainChannels,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK_CAPTURE(processBlocks, stereo_sum, Setup{2, 0, gateModeSum, gateModeSum});
BENCHMARK_CAPTURE(processBlocks, stereo_side, Setup{2, 1, gateModeSide, gateModeSide});
BENCHMARK_CAPTURE(processBlocks, multi_mono_8, Setup{8, 0, gateModeMultiMono, gateModeMultiMono});
BENCHMARK_CAPTURE(processBlocks, multi_mono_24, Setup{24, 0, gateModeMultiMono, gateModeMultiMono});

BENCHMARK_MAIN();
