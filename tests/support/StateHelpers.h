#pragma once

#include "platform/CloudAccount.h"
#include "platform/CocoaStuff.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace marlquent::test
{

// A processor made as the given plug-in format makes it (the standalone application, a plug-in host...).
inline std::unique_ptr<MarlquentAudioProcessor> makeProcessorAs(juce::AudioProcessor::WrapperType type)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin(type);
    auto made = std::make_unique<MarlquentAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    return made;
}

inline std::string stateTextOf(MarlquentAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block.toString().toStdString();
}

inline void applyStateText(MarlquentAudioProcessor& processor, const std::string& text)
{
    processor.setStateInformation(text.data(), static_cast<int>(text.size()));
}

inline juce::File localPresetFolder()
{
    return userLibraryFolder()
        .getChildFile("Application Support")
        .getChildFile("Marlquent")
        .getChildFile("userPresets");
}

inline juce::File cloudPresetFolder() { return ubiquityContainerDocuments(); }

inline void writeFile(const juce::File& file, const std::string& content)
{
    ASSERT_TRUE(file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(file.replaceWithData(content.data(), content.size()));
}

// Runs the message loop until the condition holds or the time is up; returns the condition.
template<typename Condition> bool runMessageLoopUntil(Condition condition, int timeoutMs = 2000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }
    return true;
}

// Every test starts without preset folders and without a cloud drive, and leaves none behind.
class PresetFolderTest : public ::testing::Test
{
protected:
    void SetUp() override { removeFolders(); }
    void TearDown() override { removeFolders(); }

    static void removeFolders()
    {
        userLibraryFolder().getChildFile("Application Support").deleteRecursively();
        cloudDriveRoot().deleteRecursively();
    }

    static void signInToCloud() { ASSERT_TRUE(cloudDriveRoot().createDirectory().wasOk()); }
};

} // namespace marlquent::test
