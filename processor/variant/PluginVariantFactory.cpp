#include "processor/PluginProcessor.h"

// The entry of one LV2 form of the plug-in: the same processor with main and side-chain buses of
// MARLQUENT_BUS_CHANNELS channels, since an LV2 host cannot change an LV2's port count.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new MarlquentAudioProcessor(MARLQUENT_BUS_CHANNELS); }
