#include "processor/PluginProcessor.h"

void MarlquentAudioProcessor::processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    processBlockCount += 1;
}

void MarlquentAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    processBlockCount += 1;
}
