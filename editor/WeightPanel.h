#pragma once

#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

// The channel weights of the "sum" detector: the first 16 main input channels as knobs in dB, from -144
// (channel left out of the sum) to 0 (full weight). A fixed layout that never scales; the main panel keeps it
// hidden and shows it on W.
class WeightPanel : public juce::Component, public juce::Slider::Listener
{
public:
    explicit WeightPanel(MarlquentAudioProcessor&);
    ~WeightPanel() override;

    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void modifierKeysChanged(const juce::ModifierKeys&) override;
    void resized() override;
    void sliderValueChanged(juce::Slider*) override;

    // Shows every weight in dB and enables the knobs of the channels the main input has.
    void update_UI();

    static constexpr int numWeightKnobs = 16;
    static constexpr float floorDb = -144.0f;

private:
    MarlquentAudioProcessor& audioProcessor;

public:
    // Knob i edits channel_weights[i]; public so that tests drive the knobs as a user would.
    std::array<juce::Slider*, numWeightKnobs> weightSliders{};

private:
    std::array<std::unique_ptr<juce::Slider>, numWeightKnobs> ownedSliders;
    std::unique_ptr<juce::Label> sumWeightsLabel;
    std::array<std::unique_ptr<juce::Label>, numWeightKnobs> channelNumberLabels;

    std::unique_ptr<juce::Slider> makeWeightSlider(int x, int y);
    std::unique_ptr<juce::Label> makeLabel(const char* text, juce::Rectangle<int> bounds,
                                           juce::Justification);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WeightPanel)
};

namespace marlquent
{
// The knob position of a linear weight: 20 log10 of it, or the floor at and below 6.4e-8.
float weightToDb(float weight);
// The linear weight of a knob position: exactly 0 at and below the floor.
float dbToWeight(float db);
} // namespace marlquent
