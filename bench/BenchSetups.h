#pragma once

// The gate setups that the benchmark and the instruction-count driver measure: each mode at a channel
// count, 48 kHz, 512-sample blocks, 10 ms lookahead, both detector filters on (the LV2 forms with their
// defaults aside), over noise bursts that open and close the gate.

#include "processor/PluginProcessor.h"

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace marlquent::bench
{

constexpr int blockLength = 512;
constexpr int burstPeriod = 24000; // a burst of 6000 samples every half second
constexpr int burstLength = 6000;
constexpr int signalBlocks = 188; // two seconds

struct benchMode_t
{
    const char* name;
    int openMode, closeMode;
    int sideChannels;       // a side-chain bus with this many channels
    bool asLv2Form = false; // the processor of an LV2 form as a host gets it: its buses and every default
};

// "ADSR close" opens per channel, so it costs what a per-channel gate costs. "form defaults" is what a user
// puts on a mono or stereo track: the LV2 form of that width (with its side-chain bus of the same width,
// left silent) and nothing changed.
inline const benchMode_t benchModes[] = {
    {"multi-mono", gateModeMultiMono, gateModeMultiMono, 0},
    {"sum", gateModeSum, gateModeSum, 0},
    {"side", gateModeSide, gateModeSide, 1},
    {"midi", gateModeMidi, gateModeMidi, 0},
    {"ADSR close", gateModeMultiMono, gateModeADSR, 0},
    {"side receive", gateModeSideReceive, gateModeSideReceive, 0},
    {"form defaults", gateModeSum, gateModeSum, 0, true},
};

inline const benchMode_t* findBenchMode(const std::string& name)
{
    for (const auto& mode : benchModes)
        if (name == mode.name)
            return &mode;
    return nullptr;
}

// Loud noise bursts (-10 dBFS) between quiet noise (-60 dBFS), the same for every channel but shifted,
// so per-channel gates do not all move on the same sample.
inline std::vector<float> burstsAndQuiet()
{
    std::mt19937 generator(3);
    std::normal_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> signal(static_cast<size_t>(blockLength * signalBlocks));
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = unit(generator) * ((i % burstPeriod) < burstLength ? 0.3f : 0.001f);
    return signal;
}

inline juce::AudioChannelSet channelSet(int count)
{
    return count == 0 ? juce::AudioChannelSet::disabled() : juce::AudioChannelSet::discreteChannels(count);
}

// The processor an LV2 form of `channels` channels creates, prepared as a host prepares it.
inline std::unique_ptr<MarlquentAudioProcessor> makeLv2FormProcessor(int channels)
{
    auto processor = std::make_unique<MarlquentAudioProcessor>(channels);
    processor->prepareToPlay(48000.0, blockLength);
    return processor;
}

inline std::unique_ptr<MarlquentAudioProcessor> makeProcessor(int mainChannels, int sideChannels,
                                                              int openMode, int closeMode)
{
    auto processor = std::make_unique<MarlquentAudioProcessor>();
    auto layout = processor->getBusesLayout();
    layout.getChannelSet(true, 0) = channelSet(mainChannels);
    layout.getChannelSet(false, 0) = channelSet(mainChannels);
    layout.getChannelSet(true, 1) = channelSet(sideChannels);
    processor->setBusesLayout(layout);
    processor->prepareToPlay(48000.0, blockLength);
    processor->setParameter(0, 1.0f - 40.0f / 60.0f); // threshold -40 dB: the band-passed bursts open
    processor->setParameter(8, 0.5f);                 // 10 ms lookahead
    processor->setParameter(9, 1.0f);                 // open filter on
    processor->setParameter(14, 1.0f);                // close filter on
    processor->gateOpenMode = openMode;
    processor->gateCloseMode = closeMode;
    processor->side_chan_open = 0;
    processor->side_chan_close = 0;
    return processor;
}

// One gate under measure, with what its mode needs around it: a sending instance for "side receive", MIDI
// requests at the edges of the bursts for "midi".
class benchRig
{
public:
    // With a side-chain bus the main channels give way to it: 24 inputs in all at most.
    // An LV2 form's side-chain bus is as wide as its main bus.
    benchRig(const benchMode_t& mode, int wantedMainChannels)
        : benchMode(mode),
          mainChannels(mode.asLv2Form ? std::min(wantedMainChannels, MAX_CHANNELS / 2)
                                      : std::min(wantedMainChannels, MAX_CHANNELS - mode.sideChannels)),
          channels(mode.asLv2Form ? 2 * mainChannels : mainChannels + mode.sideChannels),
          signal(burstsAndQuiet()), buffer(channels, blockLength)
    {
        gate = mode.asLv2Form ? makeLv2FormProcessor(mainChannels)
                              : makeProcessor(mainChannels, mode.sideChannels, mode.openMode, mode.closeMode);
        buffer.clear();
        if (mode.openMode == gateModeSideReceive)
        {
            sender = makeProcessor(1, 0, gateModeSideSend, gateModeSideSend);
            senderBuffer.setSize(1, blockLength);
        }
    }

    // Fills the next block of input; not part of what is measured.
    void prepareBlock()
    {
        const int fedChannels = benchMode.asLv2Form ? mainChannels : channels;
        for (int c = 0; c < fedChannels; ++c)
            buffer.copyFrom(c, 0, signal.data() + offsetOf(c), blockLength);
        if (sender != nullptr)
            senderBuffer.copyFrom(0, 0, signal.data() + offsetOf(0), blockLength);
        if (benchMode.openMode == gateModeMidi)
            raiseMidiRequests();
        block = (block + 1) % signalBlocks;
    }

    void processBlock()
    {
        if (sender != nullptr)
            sender->processBlock(senderBuffer, midi);
        gate->processBlock(buffer, midi);
    }

    const float* output() const { return buffer.getReadPointer(0); }

private:
    size_t offsetOf(int channel) const
    {
        const int shifted = block * blockLength + (channel * 997) % (burstPeriod / 2);
        return static_cast<size_t>(shifted % ((signalBlocks - 1) * blockLength));
    }

    void raiseMidiRequests()
    {
        const int start = (block * blockLength) % burstPeriod;
        if (start < blockLength)
            gate->midiOpenCount = 1;
        else if (start >= burstLength && start < burstLength + blockLength)
            gate->midiCloseCount = 1;
    }

    const benchMode_t& benchMode;

public:
    const int mainChannels;

private:
    const int channels;
    const std::vector<float> signal;
    juce::AudioBuffer<float> buffer;
    juce::AudioBuffer<float> senderBuffer;
    juce::MidiBuffer midi;
    std::unique_ptr<MarlquentAudioProcessor> gate;
    std::unique_ptr<MarlquentAudioProcessor> sender;
    int block = 0;
};

} // namespace marlquent::bench
