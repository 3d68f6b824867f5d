#include "processor/PluginProcessor.h"

// Steps whose behaviour arrives with the MIDI, preset and cloud code; until then they do nothing.

void MarlquentAudioProcessor::scanPresetFolders()
{
    userPresetNames.clear();
}
void MarlquentAudioProcessor::startCloudContainerLookup() {}
void MarlquentAudioProcessor::applyDefaultPresetFile() {}
void MarlquentAudioProcessor::removeCloudScanner() {}
int MarlquentAudioProcessor::loadUserPreset(juce::String)
{
    return -1;
}

int MarlquentAudioProcessor::getUserPresetIndx(const juce::String& name) const
{
    const auto found = userPresetNames.find(name);
    if (found == userPresetNames.end())
        return -1;
    return static_cast<int>(std::distance(userPresetNames.begin(), found));
}

void MarlquentAudioProcessor::getStateInformation(juce::MemoryBlock&) {}
void MarlquentAudioProcessor::setStateInformation(const void*, int) {}

