#pragma once

#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The advanced settings (lookahead, detector filter, MIDI). The main panel keeps it hidden and shows it on
// ADVANCED; for now an empty 700 x 440 panel.
class AdvancedPanel1 : public juce::Component
{
public:
    explicit AdvancedPanel1(MarlquentAudioProcessor&);
    ~AdvancedPanel1() override;

    void update_UI();
    void update_dependant_UI();

private:
    MarlquentAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AdvancedPanel1)
};
