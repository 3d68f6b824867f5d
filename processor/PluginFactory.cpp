#include "processor/PluginProcessor.h"

// The plug-in's entry for the framework's wrappers. The LV2 forms of other widths link a factory of their own
// (processor/variant/), which takes the place of this one.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new MarlquentAudioProcessor(); }
