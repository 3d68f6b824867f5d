#include "CoLoad.h"

#include "CommandIo.h"
#include "HostLoading.h"
#include "Lv2SilentInstance.h"
#include "MappedFiles.h"
#include "platform/processwide/ProcessWideEntry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace marlquent::host
{
namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr int silentBlocks = 4;

// The copies of libmarlquent-shared.so.1 in this process's memory map, in map order.
std::vector<std::string> mappedLibraryCopies()
{
    std::vector<std::string> copies;
    const std::string suffix = std::string("/") + processWideLibraryName;
    for (const auto& path : mappedFiles())
        if (path.size() > suffix.size() &&
            path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
            copies.push_back(path);
    return copies;
}

void runSilentBlocks(juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> buffer(
        juce::jmax(1, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), block);
    juce::MidiBuffer midi;
    for (int i = 0; i < silentBlocks; ++i)
    {
        buffer.clear();
        plugin.processBlock(buffer, midi);
    }
}

// JUCE's LV2 hosting reads every bundle on the LV2 path and keeps the first of each plug-in URI, so an
// installed copy of the plug-in would be loaded instead of the bundle named: LV2 bundles go through a world
// that holds only them, as a host given that bundle alone loads it.
std::unique_ptr<Lv2SilentInstance> loadLv2(const juce::File& bundle)
{
    auto plugin = std::make_unique<Lv2SilentInstance>("coload", bundle, rate, block);
    for (int i = 0; i < silentBlocks; ++i)
        plugin->run(block);
    std::printf("loaded: %s (%s) from %s\n", bundle.getFullPathName().toRawUTF8(), plugin->name().toRawUTF8(),
                plugin->binaryPath().toRawUTF8());
    return plugin;
}

std::unique_ptr<juce::AudioPluginInstance> loadThroughJuce(juce::AudioPluginFormatManager& formats,
                                                           const juce::File& bundle)
{
    auto plugin = loadBundle(formats, bundle.getFullPathName(), rate, block);
    plugin->prepareToPlay(rate, block);
    runSilentBlocks(*plugin);
    std::printf("loaded: %s (%s)\n", bundle.getFullPathName().toRawUTF8(), plugin->getName().toRawUTF8());
    return plugin;
}
} // namespace

int runCoLoadCommand(const juce::StringArray& args)
{
    if (args.size() < 3)
        failCommand("coload", "usage: marlquent-host coload <bundle> <bundle> [<bundle>...]");

    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    std::vector<std::unique_ptr<Lv2SilentInstance>> lv2Instances;
    for (int i = 1; i < args.size(); ++i)
    {
        const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile(args[i]);
        if (bundle.getFileName().endsWithIgnoreCase(".lv2"))
            lv2Instances.push_back(loadLv2(bundle));
        else
            instances.push_back(loadThroughJuce(formats, bundle));
    }
    for (const auto& copy : mappedLibraryCopies())
        std::printf("mapped: %s\n", copy.c_str());

    for (auto& plugin : instances)
        plugin->releaseResources();
    return 0;
}

} // namespace marlquent::host
