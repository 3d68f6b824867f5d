#pragma once

#include "processor/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in window. The processor asks it to reload its controls through the async updater.
class MarlquentAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::AsyncUpdater
{
public:
    explicit MarlquentAudioProcessorEditor(MarlquentAudioProcessor&);
    ~MarlquentAudioProcessorEditor() override;

    void paint(juce::Graphics&) override;
    void resized() override;
    void handleAsyncUpdate() override;

    int refreshCount() const noexcept { return refreshes; }

private:
    MarlquentAudioProcessor& processor;
    int refreshes = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MarlquentAudioProcessorEditor)
};
