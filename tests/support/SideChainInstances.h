#pragma once

#include "support/ProcessorFixture.h"
#include "support/TestPlayHead.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace marlquent::test
{
constexpr double rate = 48000.0;
constexpr float loudAmplitude = 0.5f; // a sine at -9 dB RMS, above the default -14 dB threshold

// A mono instance of the plug-in with its own transport, fed block by block.
struct Instance
{
    TestPlayHead playHead; // declared first: the processor points at it until it is gone
    std::unique_ptr<MarlquentAudioProcessor> processor;
    int blockSize;
    bool bypassed = false;

    Instance(std::unique_ptr<MarlquentAudioProcessor> made, int block)
        : processor(std::move(made)), blockSize(block)
    {
        playHead.playing = true;
        processor->setPlayHead(&playHead);
    }

    // Runs one block taken from input at `from`, at host position `position`, and writes the output back.
    void process(std::vector<float>& signal, size_t from, int64_t position)
    {
        process(signal, from, position, blockSize);
    }

    void process(std::vector<float>& signal, size_t from, int64_t position, int length)
    {
        juce::AudioBuffer<float> buffer(1, length);
        std::copy_n(signal.begin() + static_cast<std::ptrdiff_t>(from), length, buffer.getWritePointer(0));
        juce::MidiBuffer midi;
        playHead.time = position;
        if (bypassed)
            processor->processBlockBypassed(buffer, midi);
        else
            processor->processBlock(buffer, midi);
        std::copy_n(buffer.getReadPointer(0), length, signal.begin() + static_cast<std::ptrdiff_t>(from));
    }

    int openStatus() const { return processor->sideChainStatusOpen; }
    int closeStatus() const { return processor->sideChainStatusClose; }
};

// A sine at `amplitude` over [begin, end) of a signal of `length` samples, silence elsewhere.
inline std::vector<float> burst(size_t length, size_t begin, size_t end, float amplitude = loudAmplitude)
{
    std::vector<float> signal(length, 0.0f);
    for (size_t k = begin; k < std::min(end, length); ++k)
        signal[k] = amplitude * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 1000.0 *
                                                            static_cast<double>(k) / rate));
    return signal;
}

inline std::vector<float> steadyNoise(size_t length)
{
    juce::Random random(1234);
    std::vector<float> signal(length);
    for (auto& x : signal)
        x = random.nextFloat() - 0.5f;
    return signal;
}

// The first sample at or after `from` where the output carries its input at more than half its level:
// the gate has opened.
inline std::optional<size_t> firstOpenSample(const std::vector<float>& input,
                                             const std::vector<float>& output, size_t from = 0)
{
    for (size_t k = from; k < input.size(); ++k)
        if (std::abs(input[k]) > 0.05f && std::abs(output[k]) > 0.5f * std::abs(input[k]))
            return k;
    return std::nullopt;
}

//======================================================================================================================
// A "side send" and "side receive" instances of the plug-in, as a host runs them.
class SideChainBetweenInstances : public ProcessorFixture
{
protected:
    void SetUp() override { MarlquentAudioProcessor::resetAllSideChainSlots(); }
    void TearDown() override { MarlquentAudioProcessor::resetAllSideChainSlots(); }

    static std::unique_ptr<Instance> makeSender(int blockSize, int slot)
    {
        auto instance = std::make_unique<Instance>(makePrepared(rate, blockSize, 1, 0), blockSize);
        instance->processor->gateOpenMode = gateModeSideSend;
        instance->processor->gateCloseMode = gateModeSum;
        instance->processor->side_chan_open = slot;
        return instance;
    }

    // A receiver that opens at once and closes a few milliseconds after its detector falls silent.
    static std::unique_ptr<Instance> makeReceiver(int blockSize, int openSlot, int closeSlot)
    {
        auto instance = std::make_unique<Instance>(makePrepared(rate, blockSize, 1, 0), blockSize);
        auto& processor = *instance->processor;
        processor.gateOpenMode = gateModeSideReceive;
        processor.gateCloseMode = gateModeSideReceive;
        processor.side_chan_open = openSlot;
        processor.side_chan_close = closeSlot;
        processor.setParameterValue(1, 0.0f); // attack ms
        processor.setParameterValue(4, 5.0f); // hold ms
        processor.setParameterValue(5, 5.0f); // release ms
        return instance;
    }
};

} // namespace marlquent::test
