#pragma once

#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace marlquent::test
{

using Signal = std::vector<float>;
using Channels = std::vector<Signal>;

inline Signal constant(float level, int length) { return Signal(static_cast<size_t>(length), level); }

inline Signal impulseAt(int position, int length, float height = 1.0f)
{
    Signal signal(static_cast<size_t>(length), 0.0f);
    signal[static_cast<size_t>(position)] = height;
    return signal;
}

inline Signal sineAt(double frequency, float amplitude, int length, double rate = 48000.0)
{
    Signal signal(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        signal[static_cast<size_t>(i)] =
            amplitude *
            static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * frequency * i / rate));
    return signal;
}

// Gaussian noise whose RMS is `rmsDb` dBFS.
inline Signal noise(float rmsDb, int length, unsigned seed = 1)
{
    std::mt19937 generator(seed);
    std::normal_distribution<float> distribution(0.0f, std::pow(10.0f, rmsDb / 20.0f));
    Signal signal(static_cast<size_t>(length));
    for (auto& sample : signal)
        sample = distribution(generator);
    return signal;
}

// Loud noise bursts between quiet noise: `period` samples each, the first `burst` of them loud.
inline Signal noiseBursts(int length, int period, int burst, float loudDb = -10.0f, float quietDb = -60.0f)
{
    const auto loud = noise(loudDb, length, 7);
    const auto quiet = noise(quietDb, length, 11);
    Signal signal(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        signal[static_cast<size_t>(i)] =
            (i % period) < burst ? loud[static_cast<size_t>(i)] : quiet[static_cast<size_t>(i)];
    return signal;
}

inline Signal concat(std::initializer_list<Signal> parts)
{
    Signal joined;
    for (const auto& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

inline float toDb(float linear) { return 20.0f * std::log10(std::abs(linear)); }

// A processor with `mainChannels` in and out and `sideChannels` side-chain inputs, prepared at a known rate
// and block size, and a way to run whole signals through it block by block.
class GateHarness
{
public:
    explicit GateHarness(int mainChannels = 2, int sideChannels = 0, int blockSize = 256,
                         double rate = 48000.0)
        : main(mainChannels), side(sideChannels), block(blockSize),
          processor(std::make_unique<MarlquentAudioProcessor>())
    {
        auto layout = processor->getBusesLayout();
        layout.getChannelSet(true, 0) = channelSet(mainChannels);
        layout.getChannelSet(false, 0) = channelSet(mainChannels);
        layout.getChannelSet(true, 1) = channelSet(sideChannels);
        processor->setBusesLayout(layout);
        processor->prepareToPlay(rate, blockSize);
    }

    MarlquentAudioProcessor& operator*() { return *processor; }
    MarlquentAudioProcessor* operator->() { return processor.get(); }

    // Runs main and side-chain channels (main first) through the processor; returns the main outputs.
    Channels run(const Channels& input, bool bypassed = false, int blockLength = 0)
    {
        return run(input, std::vector<int>{blockLength > 0 ? blockLength : block}, bypassed);
    }

    // The same in blocks whose lengths follow `pattern`, repeated as often as needed; the last block is
    // whatever remains.
    Channels run(const Channels& input, const std::vector<int>& pattern, bool bypassed = false)
    {
        const int length = static_cast<int>(input.front().size());
        Channels output(static_cast<size_t>(main), Signal(static_cast<size_t>(length)));
        juce::AudioBuffer<float> buffer(juce::jmax(main + side, 1),
                                        *std::max_element(pattern.begin(), pattern.end()));
        juce::MidiBuffer midi;
        size_t next = 0;
        for (int start = 0, step = 0; start < length; start += step)
        {
            step = pattern[next++ % pattern.size()];
            const int frames = juce::jmin(step, length - start);
            buffer.setSize(buffer.getNumChannels(), frames, false, false, true);
            buffer.clear();
            for (size_t c = 0; c < input.size() && static_cast<int>(c) < buffer.getNumChannels(); ++c)
                buffer.copyFrom(static_cast<int>(c), 0, input[c].data() + start, frames);
            if (bypassed)
                processor->processBlockBypassed(buffer, midi);
            else
                processor->processBlock(buffer, midi);
            afterBlock(*processor);
            for (int c = 0; c < main; ++c)
                std::copy(buffer.getReadPointer(c), buffer.getReadPointer(c) + frames,
                          output[static_cast<size_t>(c)].begin() + start);
        }
        return output;
    }

    // The same signal on every main channel, nothing on the side-chain.
    Signal runMono(const Signal& input, bool bypassed = false)
    {
        Channels channels(static_cast<size_t>(main + side), Signal(input.size(), 0.0f));
        for (int c = 0; c < main; ++c)
            channels[static_cast<size_t>(c)] = input;
        return run(channels, bypassed).front();
    }

    // Called after every block, e.g. to watch the meter.
    std::function<void(MarlquentAudioProcessor&)> afterBlock = [](MarlquentAudioProcessor&) {};

    const int main, side, block;

private:
    static juce::AudioChannelSet channelSet(int count)
    {
        return count == 0 ? juce::AudioChannelSet::disabled()
                          : juce::AudioChannelSet::discreteChannels(count);
    }

    std::unique_ptr<MarlquentAudioProcessor> processor;
};

} // namespace marlquent::test
