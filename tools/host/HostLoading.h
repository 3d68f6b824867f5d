#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace marlquent::host
{

// A fresh instance of the plug-in in a VST3 or LV2 bundle (for LV2, the plug-in its manifest names), made at
// the given sample rate and block size; ends the tool with a message when there is none.
std::unique_ptr<juce::AudioPluginInstance> loadBundle(juce::AudioPluginFormatManager& formats,
                                                      const juce::String& bundle, double rate, int block);

} // namespace marlquent::host
