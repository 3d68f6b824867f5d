#include "editor/PresetNameRules.h"

namespace marlquent::presets
{
namespace
{
const juce::String defaultPresetName = "MarlquentDefault";

// A local preset listed with ".local" is written to the same file name without it. File systems that
// ignore case (the macOS default) would also take "marlquentdefault" for the default file.
bool namesDefaultFile(const juce::String& name)
{
    const auto fileName = name.endsWith(".local") ? name.dropLastCharacters(6) : name;
    return fileName.equalsIgnoreCase(defaultPresetName);
}
} // namespace

juce::String presetNameProblem(const juce::String& name)
{
    if (name.isEmpty())
        return juce::translate("Type a name for the preset.");
    if (name.containsAnyOf("/\\"))
        return juce::translate("A preset name cannot hold \"/\" or \"\\\".");
    if (namesDefaultFile(name))
        return juce::translate("\"MarlquentDefault\" holds the default settings: use Save as Default.");
    return {};
}

} // namespace marlquent::presets
