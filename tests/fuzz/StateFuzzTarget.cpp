// libFuzzer entry: every input is handed to the state reader of one long-lived processor, in both the host
// chunk's way and the preset file's way, and the processor must then still write a readable state.
#include "processor/PluginProcessor.h"
#include "processor/StateText.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <memory>

namespace
{
MarlquentAudioProcessor* processor = nullptr;
juce::File presetFile;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Never the user's own folders.
    const auto home = juce::File::createTempFile("marlquent-fuzz-home");
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv("XDG_CONFIG_HOME", home.getChildFile(".config").getFullPathName().toRawUTF8(), 1);

    juce::MessageManager::getInstance();
    processor = new MarlquentAudioProcessor();
    processor->writeUserPreset("Fuzzed");
    presetFile = juce::File(processor->getFullPathOfPreset("Fuzzed"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int length = static_cast<int>(std::min<size_t>(size, 1 << 20));
    processor->setStateInformation(data, length);
    presetFile.replaceWithData(data, static_cast<size_t>(length));
    processor->loadUserPreset("Fuzzed");

    juce::MemoryBlock state;
    processor->getStateInformation(state);
    // What the writer emits, the reader must take.
    if (marlquent::StateText::parse(state.getData(), static_cast<int>(state.getSize())).kind !=
        marlquent::StateText::Kind::object)
        std::abort();
    return 0;
}
