#pragma once

#include <juce_core/juce_core.h>

namespace marlquent::presets
{

// Why a name typed into the preset-name dialog cannot become a preset, as a message for the user; empty
// when it can. A name becomes a file name in the preset folder, so it must not be empty, must not hold a
// path separator, and must not be the default preset's own name (which every new instance applies).
juce::String presetNameProblem(const juce::String& name);

} // namespace marlquent::presets
