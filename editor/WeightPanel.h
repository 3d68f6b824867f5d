#pragma once

#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The channel weights of the sum detector. The main panel keeps it hidden and shows it on W; for now an
// empty 700 x 360 panel.
class WeightPanel : public juce::Component
{
public:
    explicit WeightPanel(MarlquentAudioProcessor&);
    ~WeightPanel() override;

    void update_UI();

private:
    MarlquentAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WeightPanel)
};
