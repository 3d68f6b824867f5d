#include "processor/PluginProcessor.h"

// Steps whose behaviour arrives with the MIDI, preset and cloud code; until then they do nothing.

void MarlquentAudioProcessor::postStandaloneMidiStartupJob() {}
void MarlquentAudioProcessor::enableMidiReceive() {}
void MarlquentAudioProcessor::disconnectMidiSources() {}

void MarlquentAudioProcessor::calc_filter_coeffs()
{
    gateSettings.openFilterChanged += 1;
}
void MarlquentAudioProcessor::calc_filter_coeffs_close_chan()
{
    gateSettings.closeFilterChanged += 1;
}
