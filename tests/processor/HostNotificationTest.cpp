#include "support/ProcessorFixture.h"
#include "support/StateHelpers.h"

#include <map>
#include <thread>
#include <vector>

using namespace marlquent;
using namespace marlquent::test;

namespace
{
// The last value the host was told for each parameter.
std::map<int, float> lastValuesTold(const HostListener& host)
{
    std::map<int, float> told;
    for (const auto& change : host.parameterChanges)
        told[change.index] = change.value;
    return told;
}

void restore(MarlquentAudioProcessor& processor, const std::string& text)
{
    processor.setStateInformation(text.data(), static_cast<int>(text.size()));
}
} // namespace

using HostNotification = ProcessorFixture;

TEST_F(HostNotification, ARestoreTellsTheHostEveryRestoredValue)
{
    auto source = makePrepared(48000.0, 512);
    for (int i = 0; i < NUM_PARAMS; ++i)
        source->setParameter(i, 0.05f * static_cast<float>(i + 1));
    const auto text = stateTextOf(*source);

    HostListener host;
    processor->addListener(&host);
    restore(*processor, text);
    processor->removeListener(&host);

    const auto told = lastValuesTold(host);
    ASSERT_EQ(told.size(), static_cast<size_t>(NUM_PARAMS));
    for (int i = 0; i < NUM_PARAMS; ++i)
        EXPECT_FLOAT_EQ(told.at(i), 0.05f * static_cast<float>(i + 1)) << i;
}

// The host may never have been told a fresh instance's values, so equal values are sent too.
TEST_F(HostNotification, ARestoreOfTheDefaultsIsToldAsWell)
{
    const auto defaults = stateTextOf(*makePrepared(48000.0, 512));
    HostListener host;
    processor->addListener(&host);
    restore(*processor, defaults);
    processor->removeListener(&host);

    const auto told = lastValuesTold(host);
    ASSERT_EQ(told.size(), static_cast<size_t>(NUM_PARAMS));
    for (int i = 0; i < NUM_PARAMS; ++i)
        EXPECT_FLOAT_EQ(told.at(i), processor->getParameterDefaultValue(i)) << i;
}

TEST_F(HostNotification, TheCurrentProgramAfterARestoreIsTheOneWhoseValuesAreInEffect)
{
    auto snare = makePrepared(48000.0, 512);
    snare->setCurrentProgram(1);
    const auto snareState = stateTextOf(*snare);
    auto edited = makePrepared(48000.0, 512);
    edited->setParameter(0, 0.57f);
    const auto editedState = stateTextOf(*edited);

    processor->setCurrentProgram(1);
    restore(*processor, editedState);
    EXPECT_FLOAT_EQ(processor->getParameter(0), 0.57f);
    EXPECT_EQ(processor->getCurrentProgram(), 0) << "no factory program holds these values";

    processor->setCurrentProgram(0);
    restore(*processor, snareState);
    EXPECT_EQ(processor->getCurrentProgram(), 1);
    EXPECT_FLOAT_EQ(processor->getParameter(0), 0.75f);
}

// A program changes every value inside the plug-in; the host's copy must follow, as after a restore.
TEST_F(HostNotification, AProgramTellsTheHostEveryValueOfTheProgram)
{
    for (const int program : {1, 0})
    {
        SCOPED_TRACE(program);
        HostListener host;
        processor->addListener(&host);
        processor->setCurrentProgram(program);
        processor->removeListener(&host);

        float programValues[NUM_PARAMS];
        processor->factoryProgramValues(program, programValues);
        const auto told = lastValuesTold(host);
        ASSERT_EQ(told.size(), static_cast<size_t>(NUM_PARAMS));
        for (int i = 0; i < NUM_PARAMS; ++i)
            EXPECT_FLOAT_EQ(told.at(i), programValues[i]) << i;
    }
}

namespace
{
// Remembers the threads the notifications came on.
struct ThreadWatchingListener : HostListener
{
    std::vector<std::thread::id> threads;

    void audioProcessorParameterChanged(juce::AudioProcessor* processor, int index, float value) override
    {
        threads.push_back(std::this_thread::get_id());
        HostListener::audioProcessorParameterChanged(processor, index, value);
    }
};
} // namespace

// A host may pick a program on a thread other than the plug-in's message thread: a VST3 host's UI thread
// while the plug-in runs a message thread of its own, or an audio thread. The wrappers are told at once, on
// that thread, before the pick returns: a VST3 host that saves or compares values right after must already
// hold the program's, and only the wrapper knows whether that thread may tell the host at once or must hold
// it.
TEST_F(HostNotification, AProgramPickedOnAnotherThreadIsToldThereBeforeThePickReturns)
{
    ThreadWatchingListener host;
    processor->addListener(&host);
    std::thread::id picker;
    std::thread(
        [&]
        {
            picker = std::this_thread::get_id();
            processor->setCurrentProgram(1);
        })
        .join();
    processor->removeListener(&host);

    float snare[NUM_PARAMS];
    processor->factoryProgramValues(1, snare);
    const auto told = lastValuesTold(host);
    ASSERT_EQ(told.size(), static_cast<size_t>(NUM_PARAMS));
    for (int i = 0; i < NUM_PARAMS; ++i)
        EXPECT_FLOAT_EQ(told.at(i), snare[i]) << i;
    for (const auto thread : host.threads)
        EXPECT_EQ(thread, picker);
}

// An LV2 host learns values only from what the plug-in sends; the other wrappers read them themselves.
TEST(HostNotificationAtStart, OnlyAnLv2IsToldEveryValueWhenPrepared)
{
    for (const auto type : {juce::AudioProcessor::wrapperType_LV2, juce::AudioProcessor::wrapperType_VST3})
    {
        auto made = makeProcessorAs(type);
        HostListener host;
        made->addListener(&host);
        made->prepareToPlay(48000.0, 512);
        made->removeListener(&host);
        const auto told = lastValuesTold(host);
        if (type == juce::AudioProcessor::wrapperType_LV2)
        {
            ASSERT_EQ(told.size(), static_cast<size_t>(NUM_PARAMS));
            EXPECT_FLOAT_EQ(told.at(0), made->getParameterDefaultValue(0));
        }
        else
        {
            EXPECT_TRUE(told.empty());
        }
    }
}
