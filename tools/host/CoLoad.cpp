#include "CoLoad.h"

#include "CommandIo.h"
#include "HostLoading.h"
#include "platform/processwide/ProcessWideEntry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace marlquent::host
{
namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

// The files named libmarlquent-shared.so.1 in this process's memory map, each once, in map order.
std::vector<std::string> mappedLibraryCopies()
{
    std::vector<std::string> copies;
    std::ifstream maps("/proc/self/maps");
    const std::string suffix = std::string("/") + processWideLibraryName;
    for (std::string line; std::getline(maps, line);)
    {
        const auto start = line.find('/');
        if (start == std::string::npos)
            continue;
        const auto path = line.substr(start);
        const bool isCopy = path.size() > suffix.size() &&
                            path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
        if (isCopy && std::find(copies.begin(), copies.end(), path) == copies.end())
            copies.push_back(path);
    }
    return copies;
}

void runSilentBlocks(juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> buffer(
        juce::jmax(1, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), block);
    juce::MidiBuffer midi;
    for (int i = 0; i < 4; ++i)
    {
        buffer.clear();
        plugin.processBlock(buffer, midi);
    }
}
} // namespace

int runCoLoadCommand(const juce::StringArray& args)
{
    if (args.size() < 3)
        failCommand("coload", "usage: marlquent-host coload <bundle> <bundle> [<bundle>...]");

    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    for (int i = 1; i < args.size(); ++i)
    {
        const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile(args[i]).getFullPathName();
        auto plugin = loadBundle(formats, bundle, rate, block);
        plugin->prepareToPlay(rate, block);
        runSilentBlocks(*plugin);
        std::printf("loaded: %s (%s)\n", bundle.toRawUTF8(), plugin->getName().toRawUTF8());
        instances.push_back(std::move(plugin));
    }
    for (const auto& copy : mappedLibraryCopies())
        std::printf("mapped: %s\n", copy.c_str());

    for (auto& plugin : instances)
        plugin->releaseResources();
    return 0;
}

} // namespace marlquent::host
