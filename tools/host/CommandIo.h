#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace marlquent::host
{

// What the tool's commands share: how they stop on bad input, their options and their raw audio files
// (interleaved 32-bit floats).

// Prints "marlquent-host <command>: <message>" and ends the tool with exit code 2.
[[noreturn]] void failCommand(const juce::String& command, const juce::String& message);

// The bundle (args[1]) and the options every audio command takes.
struct AudioCommandOptions
{
    juce::File bundle, input, output; // --in, --out
    double rate = 48000.0;            // --rate
};

// Reads the bundle and the "--name value" options that follow it: --in, --out and --rate itself, every other
// one through other(name, value), which returns false for a name it does not know. A missing bundle, a name
// without a value and an unknown name end the tool with a message (usage for the first).
AudioCommandOptions
parseAudioCommand(const juce::String& command, const juce::String& usage, const juce::StringArray& args,
                  const std::function<bool(const juce::String& name, const juce::String& value)>& other);

std::vector<float> readRawFloats(const juce::String& command, const juce::File& file);
void writeRawFloats(const juce::String& command, const juce::File& file, const std::vector<float>& samples);

} // namespace marlquent::host
