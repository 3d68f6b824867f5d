#pragma once

#include "editor/ControlPanel.h"
#include "processor/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The plug-in window: holds the main panel at an aspect ratio between 4/3 and 1.6, centred, remembers its
// size in the processor, and reloads the panel when the processor asks through the async updater.
class MarlquentAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::AsyncUpdater
{
public:
    explicit MarlquentAudioProcessorEditor(MarlquentAudioProcessor&);
    ~MarlquentAudioProcessorEditor() override;

    void paint(juce::Graphics&) override;
    void resized() override;
    void handleAsyncUpdate() override;

    static constexpr int minimumWidth = 40;
    static constexpr int minimumHeight = 40;
    static constexpr int maximumWidth = 1600;
    // A stored size is restored only from this size up to the design size.
    static constexpr int smallestRestoredSize = 41;

    ControlPanel& getControlPanel() noexcept { return *controlPanel; }
    // Refreshes run so far; lets tests see that a request arrived.
    int refreshCount() const noexcept { return refreshes; }

    // The panel's bounds for a window of the given size.
    static juce::Rectangle<int> panelBoundsFor(int windowWidth, int windowHeight);

private:
    MarlquentAudioProcessor& audioProcessor;
    std::unique_ptr<ControlPanel> controlPanel;
    int32_t panelDesignHeight = 0;
    int32_t panelDesignWidth = 0;
    int refreshes = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MarlquentAudioProcessorEditor)
};
