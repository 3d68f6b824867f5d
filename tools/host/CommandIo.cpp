/*
 * Shared helpers for the host tool's commands: parsing arguments, making synthetic host MIDI,
 * checking block lengths, reporting peak memory, and reading and writing raw float files. Every
 * check that fails goes through failCommand, which prints a message and exits with code 2 without
 * returning. Callers can therefore use each helper's result without testing it again.
 */
#include "CommandIo.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>

namespace marlquent::host
{

void failCommand(const juce::String& command, const juce::String& message)
{
    std::fprintf(stderr, "marlquent-host %s: %s\n", command.toRawUTF8(), message.toRawUTF8());
    std::exit(2);
}

AudioCommandOptions
parseAudioCommand(const juce::String& command, const juce::String& usage, const juce::StringArray& args,
                  const std::function<bool(const juce::String& name, const juce::String& value)>& other)
{
    if (args.size() < 2)
        failCommand(command, "usage: marlquent-host " + command + " " + usage);
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    AudioCommandOptions options;
    options.bundle = cwd.getChildFile(args[1]);
    // Options come in pairs after the bundle, so i steps by two from args[2].
    for (int i = 2; i < args.size(); i += 2)
    {
        const auto& name = args[i];
        // A name at the end of args has no value after it.
        if (i + 1 >= args.size())
            failCommand(command, name + " needs a value");
        const auto& value = args[i + 1];
        if (name == "--in")
            options.input = cwd.getChildFile(value);
        else if (name == "--out")
            options.output = cwd.getChildFile(value);
        else if (name == "--rate")
            options.rate = value.getDoubleValue();
        else if (name == "--midi-per-block")
            options.midiPerBlock = value.getIntValue();
        else if (!other(name, value))
            failCommand(command, "unknown option " + name);
    }
    if (options.midiPerBlock < 0)
        failCommand(command, "--midi-per-block needs a count of 0 or more");
    return options;
}

HostMidiMessage hostMidiMessage(int index, int messagesInBlock, int frames)
{
    // The product is computed in 64 bits so that a large index times frames cannot overflow. For
    // example, index 3 of 4 messages in 256 frames lands at 3 * 256 / 4 = 192. Each index below
    // messagesInBlock gives a frame below frames.
    const auto frame = static_cast<int>(static_cast<int64_t>(index) * frames / messagesInBlock);
    // Even indices are note on (0x90, velocity 100) and odd ones note off (0x80, velocity 0). Two
    // messages per block therefore give one on and one off of key 60.
    const bool on = index % 2 == 0;
    return {frame, {static_cast<uint8_t>(on ? 0x90 : 0x80), 60, static_cast<uint8_t>(on ? 100 : 0)}};
}

std::vector<int> parseBlockLengths(const juce::String& command, const juce::String& option,
                                   const juce::String& list)
{
    std::vector<int> lengths;
    for (const auto& length : juce::StringArray::fromTokens(list, ",", ""))
        lengths.push_back(length.getIntValue());
    // Tokens that are not numbers parse as 0, so they are rejected here along with empty lists and
    // negative lengths.
    if (lengths.empty() ||
        std::any_of(lengths.begin(), lengths.end(), [](int length) { return length <= 0; }))
        failCommand(command, option + " needs positive lengths");
    return lengths;
}

int announcedMaxBlock(const juce::String& command, int announced, int longestRun)
{
    // Zero means --max-block was not given.
    if (announced == 0)
        return longestRun;
    if (announced < longestRun)
        failCommand(command, "--max-block needs at least the longest block run, " + juce::String(longestRun));
    return announced;
}

void printPeakMemory()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux, getrusage reports ru_maxrss in kilobytes.
    std::printf("peak memory: %ld kB\n", usage.ru_maxrss);
}

std::vector<float> readRawFloats(const juce::String& command, const juce::File& file)
{
    juce::MemoryBlock data;
    if (!file.loadFileAsData(data))
        failCommand(command, "cannot read " + file.getFullPathName());
    // Trailing bytes that do not make a whole float are dropped; for example, 10 bytes give 2
    // samples.
    std::vector<float> samples(data.getSize() / sizeof(float));
    std::memcpy(samples.data(), data.getData(), samples.size() * sizeof(float));
    return samples;
}

void writeRawFloats(const juce::String& command, const juce::File& file, const std::vector<float>& samples)
{
    juce::FileOutputStream stream(file);
    if (!stream.openedOk())
        failCommand(command, "cannot write " + file.getFullPathName());
    // A JUCE FileOutputStream on an existing file starts at its end. Rewinding and truncating
    // replaces the old contents rather than appending to them.
    stream.setPosition(0);
    stream.truncate();
    stream.write(samples.data(), samples.size() * sizeof(float));
}

} // namespace marlquent::host
