/*
 * Test helpers for processor tests. HostListener records the parameter changes and latency changes
 * a processor reports to its listeners. DiagnosticCapture keeps every diagnostic line written
 * while it exists, and count() finds lines by channel and text fragment. ProcessorFixture gives
 * each test a processor prepared at 48000 Hz with 512-sample blocks. makePrepared() sets the bus
 * layout before it calls prepareToPlay().
 */
#pragma once

#include "platform/Diagnostics.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace marlquent::test
{

// Records what a processor tells its listeners (the host side of the legacy parameter interface).
struct HostListener : juce::AudioProcessorListener
{
    struct ParameterChange
    {
        int index;
        float value;
    };
    std::vector<ParameterChange> parameterChanges;
    int latencyChanges = 0;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        parameterChanges.push_back({index, value});
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // Only latency changes are counted; any other change the details report is ignored.
        if (details.latencyChanged)
            ++latencyChanges;
    }
};

// Collects diagnostic lines while alive.
class DiagnosticCapture
{
public:
    DiagnosticCapture()
    {
        setDiagnosticObserver(
            [this](DiagnosticChannel channel, const std::string& line)
            {
                // The lock keeps the observer's appends apart from count() reading the same
                // vector.
                const std::lock_guard<std::mutex> guard(lock);
                lines.push_back({channel, line});
            });
    }
    ~DiagnosticCapture()
    {
        // Queued lines are flushed while the observer still points here. Clearing the observer
        // afterwards stops it calling into this object once it is destroyed.
        flushDiagnostics();
        setDiagnosticObserver({});
    }

    // Lines from audio threads that are still queued are written out first.
    int count(DiagnosticChannel channel, const std::string& fragment) const
    {
        flushDiagnostics();
        const std::lock_guard<std::mutex> guard(lock);
        int found = 0;
        for (const auto& [where, text] : lines)
            if (where == channel && text.find(fragment) != std::string::npos)
                ++found;
        return found;
    }

private:
    // The lock is mutable so that the const count() can take it.
    mutable std::mutex lock;
    std::vector<std::pair<DiagnosticChannel, std::string>> lines;
};

inline void runMessageLoop(int milliseconds = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// A processor with a stereo main bus and a mono side-chain, prepared at a known rate and block size.
class ProcessorFixture : public ::testing::Test
{
protected:
    void SetUp() override { processor = makePrepared(48000.0, 512); }

    // The main input and output get the same channel count, and a side-chain count of 0 disables
    // input bus 1. For example, makePrepared(48000.0, 256, 1, 0) gives mono in and out with no
    // side-chain.
    static std::unique_ptr<MarlquentAudioProcessor> makePrepared(double rate, int block, int mainChannels = 2,
                                                                 int sideChannels = 1)
    {
        auto made = std::make_unique<MarlquentAudioProcessor>();
        auto layout = made->getBusesLayout();
        layout.getChannelSet(true, 0) = juce::AudioChannelSet::canonicalChannelSet(mainChannels);
        layout.getChannelSet(false, 0) = juce::AudioChannelSet::canonicalChannelSet(mainChannels);
        layout.getChannelSet(true, 1) = sideChannels > 0
                                            ? juce::AudioChannelSet::canonicalChannelSet(sideChannels)
                                            : juce::AudioChannelSet::disabled();
        // EXPECT rather than ASSERT, so a rejected layout is recorded but the processor is still
        // prepared and returned.
        EXPECT_TRUE(made->setBusesLayout(layout));
        made->prepareToPlay(rate, block);
        return made;
    }

    std::unique_ptr<MarlquentAudioProcessor> processor;
};

} // namespace marlquent::test
