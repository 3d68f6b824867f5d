#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

namespace marlquent::test
{

// A host transport that a test moves by hand.
struct TestPlayHead : juce::AudioPlayHead
{
    int64_t time = 0;
    bool playing = false;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setTimeInSamples(time);
        info.setIsPlaying(playing);
        return info;
    }
};

} // namespace marlquent::test
