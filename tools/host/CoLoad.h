#pragma once

#include <juce_core/juce_core.h>

namespace marlquent::host
{

// marlquent-host coload <bundle> <bundle> [<bundle>...]
//
// Loads an instance from each bundle into this one process, as a host does for tracks that use different
// forms of the plug-in (a VST3 through JUCE's hosting; an LV2 through lilv, from the bundle named and no
// other, and the binary it loaded printed), prepares each and runs a few silent blocks through it, then
// prints every copy of the plug-in's process-wide library (libmarlquent-shared.so.1) that the
// process has mapped, one line each ("mapped: <path>"). The forms meet through one copy: the first bundle's.
int runCoLoadCommand(const juce::StringArray& args);

} // namespace marlquent::host
