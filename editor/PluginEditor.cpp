#include "editor/PluginEditor.h"

MarlquentAudioProcessorEditor::MarlquentAudioProcessorEditor(MarlquentAudioProcessor& owner)
    : juce::AudioProcessorEditor(owner), processor(owner)
{
    setSize(800, 600);
}

MarlquentAudioProcessorEditor::~MarlquentAudioProcessorEditor() { cancelPendingUpdate(); }

void MarlquentAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff202428));
    g.setColour(juce::Colours::white.withAlpha(0.8f));
    g.setFont(28.0f);
    g.drawText(processor.getName(), getLocalBounds(), juce::Justification::centred);
}

void MarlquentAudioProcessorEditor::resized()
{
    processor.pluginResizedW = getWidth();
    processor.pluginResizedH = getHeight();
}

void MarlquentAudioProcessorEditor::handleAsyncUpdate()
{
    ++refreshes;
    repaint();
}
