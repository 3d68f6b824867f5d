#include "editor/WeightPanel.h"
#include "editor/PanelLabel.h"

#include "editor/ProportionalLayout.h"

#include <cmath>

namespace
{
struct LabelPlacement
{
    const char* text;
    int x, y;
};

// Some numbers end in a line feed and labels 5, 6, 13 and 14 sit differently in the two rows; the layout
// is kept as the panel has always looked.
constexpr LabelPlacement channelLabels[WeightPanel::numWeightKnobs] = {
    {"1\n", 40, 168},   {"2", 120, 168},    {"3", 208, 168},    {"4", 296, 168},
    {"5", 376, 168},    {"6", 464, 168},    {"7", 552, 168},    {"8", 640, 168},
    {"9", 40, 320},     {"10\n", 120, 320}, {"11\n", 208, 320}, {"12\n", 296, 320},
    {"13\n", 384, 320}, {"14\n", 472, 320}, {"15\n", 552, 320}, {"16\n", 640, 320}};

constexpr int knobColumns[] = {14, 100, 186, 272, 358, 444, 530, 616};
constexpr int knobRows[] = {64, 208};
constexpr int knobWidth = 72;
constexpr int knobHeight = 84;

constexpr double silentWeight = 6.4e-8;
} // namespace

namespace marlquent
{
float weightToDb(float weight)
{
    return static_cast<double>(weight) > silentWeight ? 20.0f * std::log10(weight) : WeightPanel::floorDb;
}

float dbToWeight(float db) { return db <= WeightPanel::floorDb ? 0.0f : std::pow(10.0f, db / 20.0f); }
} // namespace marlquent

WeightPanel::WeightPanel(MarlquentAudioProcessor& processor) : audioProcessor(processor)
{
    for (int k = 0; k < numWeightKnobs; ++k)
    {
        ownedSliders[static_cast<size_t>(k)] = makeWeightSlider(knobColumns[k % 8], knobRows[k / 8]);
        weightSliders[static_cast<size_t>(k)] = ownedSliders[static_cast<size_t>(k)].get();
    }
    sumWeightsLabel = makeLabel("Sum Channel Weights", {280, 16, 152, 24}, juce::Justification::centredLeft);
    for (int k = 0; k < numWeightKnobs; ++k)
    {
        const auto& label = channelLabels[k];
        channelNumberLabels[static_cast<size_t>(k)] =
            makeLabel(label.text, {label.x, label.y, 32, 16}, juce::Justification::centred);
    }

    setSize(700, 360);
    update_UI();
}

// Children go in the order they were made.
WeightPanel::~WeightPanel()
{
    for (auto& slider : ownedSliders)
        slider.reset();
    sumWeightsLabel.reset();
    for (auto& label : channelNumberLabels)
        label.reset();
}

std::unique_ptr<juce::Slider> WeightPanel::makeWeightSlider(int x, int y)
{
    auto slider = std::make_unique<juce::Slider>("lookahead slider");
    addAndMakeVisible(*slider);
    slider->setExplicitFocusOrder(1);
    slider->setRange(floorDb, 0.0, 0.1);
    slider->setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    slider->setTextBoxStyle(juce::Slider::TextBoxBelow, false, 50, 14);
    // Most of the travel lies near 0 dB, where weights are set; the floor only needs to be reachable.
    slider->setSkewFactor(4.0, false);
    slider->addListener(this);
    slider->setBounds(x, y, knobWidth, knobHeight);
    return slider;
}

std::unique_ptr<juce::Label> WeightPanel::makeLabel(const char* text, juce::Rectangle<int> bounds,
                                                    juce::Justification justification)
{
    auto label = marlquent::makePanelLabel(*this, text, 16.0f, justification);
    label->setBounds(bounds);
    return label;
}

void WeightPanel::update_UI()
{
    const int inputChannels = audioProcessor.getMainBusNumInputChannels();
    for (int i = 0; i < numWeightKnobs; ++i)
    {
        auto* slider = weightSliders[static_cast<size_t>(i)];
        slider->setValue(marlquent::weightToDb(audioProcessor.channel_weights[i]),
                         juce::dontSendNotification);
        slider->setEnabled(i < inputChannels);
    }
}

// Weights are no parameters: the host is not told and the preset does not count as modified.
void WeightPanel::sliderValueChanged(juce::Slider* slider)
{
    const auto db = static_cast<float>(slider->getValue());
    for (int i = 0; i < numWeightKnobs; ++i)
        if (weightSliders[static_cast<size_t>(i)] == slider)
            audioProcessor.channel_weights[i] = marlquent::dbToWeight(db);
}

void WeightPanel::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff2c2c30));
    g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x1a)));
    // Rules to the left and right of the title.
    g.drawLine(20.0f, 28.0f, 260.0f, 28.0f, 2.0f);
    g.drawLine(450.0f, 28.0f, 680.0f, 28.0f, 2.0f);
}

bool WeightPanel::keyPressed(const juce::KeyPress&) { return false; }

void WeightPanel::modifierKeysChanged(const juce::ModifierKeys&) {}

void WeightPanel::resized() {}
