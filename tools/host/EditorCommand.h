#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// marlquent-host editor: opens the plug-in's editor in a real window, presses the buttons named by --click,
// captures the window into a PNG and closes the editor again. Returns the process exit code.
int runEditorCommand(juce::AudioPluginInstance& plugin, const juce::File& bundle,
                     const std::vector<juce::String>& clicks, const juce::File& picture);

// Deletes a hosted editor through the message queue, after every message already queued. JUCE 7.0.5's X
// embedding, which holds the plug-in's window, queues a message holding a plain pointer to itself on every
// ConfigureNotify of that window; one still queued when the editor is deleted directly runs on freed memory
// (seen on a loaded machine as a crash a few milliseconds after the editor closed).
void deleteEditorAfterQueuedMessages(std::unique_ptr<juce::AudioProcessorEditor>& editor);
