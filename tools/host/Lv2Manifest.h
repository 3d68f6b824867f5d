#pragma once

#include <juce_core/juce_core.h>

namespace marlquent::host
{

// The URIs of the plug-ins that an LV2 bundle declares in its manifest.ttl ("<uri> a lv2:Plugin"), in the
// order they appear; empty when the bundle has no manifest or declares no plug-in.
juce::StringArray lv2PluginUrisOfBundle(const juce::File& bundle);

// The binary of the bundle's first plug-in, as its manifest.ttl names it right after the plug-in's type
// (JUCE's LV2 wrapper writes it so); a file that does not exist when the manifest names none.
juce::File lv2PluginBinaryOfBundle(const juce::File& bundle);

} // namespace marlquent::host
