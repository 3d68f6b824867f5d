#pragma once

#include <juce_core/juce_core.h>

namespace marlquent
{
// "version 1.0.0 - Mar 21 2025 - 08:37:53": the version hosts see (the build's one version number) and the
// moment this plug-in was built.
juce::String versionText();

// The same text from its parts; date as "Mmm dd yyyy" (day padded with a blank), time as "hh:mm:ss".
juce::String versionText(const juce::String& version, const juce::String& buildDate,
                         const juce::String& buildTime);
} // namespace marlquent
