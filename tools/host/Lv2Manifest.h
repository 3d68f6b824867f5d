#pragma once

#include <juce_core/juce_core.h>

namespace marlquent::host
{

// The URIs of the plug-ins that an LV2 bundle declares in its manifest.ttl ("<uri> a lv2:Plugin"), in the
// order they appear; empty when the bundle has no manifest or declares no plug-in.
juce::StringArray lv2PluginUrisOfBundle(const juce::File& bundle);

} // namespace marlquent::host
