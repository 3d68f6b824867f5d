#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// marlquent-host editor: opens the plug-in's editor in a real window, presses the buttons named by --click,
// captures the window into a PNG and closes the editor again. Returns the process exit code.
int runEditorCommand(juce::AudioPluginInstance& plugin, const juce::File& bundle,
                     const std::vector<juce::String>& clicks, const juce::File& picture);
