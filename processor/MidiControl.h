#pragma once

#include <juce_core/juce_core.h>

#include <set>

namespace marlquent
{

// The user preset that a program change selects: by position in the set's order when mode is 1, else
// the first name whose number after ".midi" equals the program. Empty when none is selected.
juce::String presetForProgramChange(const std::set<juce::String>& presetNames, int mode, int program);

// The integer at the start of text the way the C library's atoi reads it (leading white space, optional
// sign, decimal digits up to the first other character, 0 without digits), saturated instead of
// overflowing.
int leadingInteger(const juce::String& text);

// "DAW MIDI" of a new instance, and of a state that does not say: on where the system's MIDI reaches no
// device, so that notes played on the plug-in's track reach it.
int dawMidiByDefault();

} // namespace marlquent
