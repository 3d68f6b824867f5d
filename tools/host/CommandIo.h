#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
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
    int midiPerBlock = 0;             // --midi-per-block: host MIDI messages in every block
};

// The index-th of a block's host MIDI messages: note on and note off of one key in turn, spread evenly over
// the block's frames. Three bytes, the longest short message, so that the plug-in's MIDI buffer fills
// fastest.
struct HostMidiMessage
{
    int frame;
    uint8_t bytes[3];
};
HostMidiMessage hostMidiMessage(int index, int messagesInBlock, int frames);

// Reads the bundle and the "--name value" options that follow it: --in, --out, --rate and --midi-per-block
// itself, every other one through other(name, value), which returns false for a name it does not know. A
// missing bundle, a name without a value and an unknown name end the tool with a message (usage for the
// first).
AudioCommandOptions
parseAudioCommand(const juce::String& command, const juce::String& usage, const juce::StringArray& args,
                  const std::function<bool(const juce::String& name, const juce::String& value)>& other);

// The block lengths of a list "A,B,..." (--blocks), each positive; ends the tool with a message otherwise.
std::vector<int> parseBlockLengths(const juce::String& command, const juce::String& option,
                                   const juce::String& list);

// The longest block a host announces (LV2's maxBlockLength): `announced` (--max-block; 0 when not given),
// else the longest of the blocks it runs; ends the tool with a message when it is shorter than one of them.
int announcedMaxBlock(const juce::String& command, int announced, int longestRun);

// Prints "peak memory: N kB", the most the process has held in memory (its maximum resident set size).
void printPeakMemory();

std::vector<float> readRawFloats(const juce::String& command, const juce::File& file);
void writeRawFloats(const juce::String& command, const juce::File& file, const std::vector<float>& samples);

} // namespace marlquent::host
