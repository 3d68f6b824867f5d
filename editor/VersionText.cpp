#include "editor/VersionText.h"

namespace marlquent
{
juce::String versionText(const juce::String& version, const juce::String& buildDate,
                         const juce::String& buildTime)
{
    return "version " + version + " - " + buildDate + " - " + buildTime;
}

// The compiler's date and time macros have exactly the form the text needs. They date the compilation of
// this file, which a clean build (every release) always redoes.
juce::String versionText() { return versionText(JucePlugin_VersionString, __DATE__, __TIME__); }
} // namespace marlquent
