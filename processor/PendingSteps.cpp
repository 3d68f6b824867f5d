#include "processor/PluginProcessor.h"

// Steps whose behaviour arrives with the MIDI, preset and cloud code; until then they do nothing.

void MarlquentAudioProcessor::postStandaloneMidiStartupJob() {}
void MarlquentAudioProcessor::enableMidiReceive() {}
void MarlquentAudioProcessor::scanPresetFolders()
{
    userPresetNames.clear();
}
void MarlquentAudioProcessor::startCloudContainerLookup() {}
void MarlquentAudioProcessor::applyDefaultPresetFile() {}
void MarlquentAudioProcessor::removeCloudScanner() {}

int MarlquentAudioProcessor::getUserPresetIndx(const juce::String& name) const
{
    const auto found = userPresetNames.find(name);
    if (found == userPresetNames.end())
        return -1;
    return static_cast<int>(std::distance(userPresetNames.begin(), found));
}

void MarlquentAudioProcessor::getStateInformation(juce::MemoryBlock&) {}
void MarlquentAudioProcessor::setStateInformation(const void*, int) {}

// Side-chain exchange between instances: nothing is published or received yet, so a receiving gate sees
// silence and a sending one passes its audio through.
void MarlquentAudioProcessor::sendSideChainBlock(const float*, int, int64_t, int) {}
void MarlquentAudioProcessor::getReceivingSideChainData(int64_t, int, int, int) {}
void MarlquentAudioProcessor::resetAllSideChainSlots() {}

// MIDI from the host and MIDI sent on gate events.
void MarlquentAudioProcessor::midiReceiveCallback(int, int, int, int) {}
void MarlquentAudioProcessor::sendGateTriggeredMidi(int) {}
