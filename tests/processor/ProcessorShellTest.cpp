/*
 * Tests for the processor shell: its fixed identity and buses, the defaults it is constructed
 * with, which bus layouts it accepts, how prepareToPlay treats invalid or oversized settings, and
 * how its timer, destructor and editor refresh behave. Most tests construct a plain
 * MarlquentAudioProcessor and read its public fields directly. The destruction test pairs a
 * message thread that pumps timers with a second thread that deletes the processor, sharing a
 * TickRecord that outlives it. The storage test measures heap growth through glibc's mallinfo2 and
 * then runs one very long block through a prepared instance.
 */
#include "editor/PluginEditor.h"
#include "support/ProcessorFixture.h"

#include <atomic>
#include <malloc.h>
#include <thread>

using namespace marlquent;
using namespace marlquent::test;

namespace
{
// A count of zero gives a disabled set, so a layout can switch a bus off rather than ask for a bus
// with zero discrete channels.
juce::AudioChannelSet channels(int count)
{
    return count == 0 ? juce::AudioChannelSet::disabled() : juce::AudioChannelSet::discreteChannels(count);
}

// Input buses are added main first and side-chain second, the same order in which the processor
// names them Input and Sidechain.
juce::AudioProcessor::BusesLayout layoutOf(int mainIn, int mainOut, int side)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(channels(mainIn));
    layout.inputBuses.add(channels(side));
    layout.outputBuses.add(channels(mainOut));
    return layout;
}

// What a processor's timer tick saw, kept outside the processor, which may be gone when the tick ends.
struct TickRecord
{
    // Counts the ticks that began; the destruction test expects exactly one.
    std::atomic<int> ticks{0};
    std::atomic<bool> destroyed{false};
    // Set at the end of a tick if the host thread had already finished deleting the processor by
    // then.
    std::atomic<bool> destroyedDuringTick{false};
    // Signalled as a tick begins, which releases the host thread to delete the processor.
    juce::WaitableEvent entered;
};

// A tick that takes long: long enough for another thread to destroy the processor meanwhile.
class ProcessorWithSlowTick : public MarlquentAudioProcessor
{
public:
    explicit ProcessorWithSlowTick(TickRecord& tickRecord) : record(tickRecord) {}

    void timerCallback() override
    {
        // The reference is copied into a local so the rest of the tick never reads a member of a
        // processor that may already be deleted.
        auto& seen = record;
        ++seen.ticks;
        seen.entered.signal();
        // 300 ms leaves the host thread ample time to finish its delete inside the tick unless the
        // destructor waits for the tick to end.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        seen.destroyedDuringTick = seen.destroyed.load();
    }

private:
    TickRecord& record;
};
} // namespace

TEST(ProcessorShell, IdentityAndCapabilities)
{
    MarlquentAudioProcessor processor;
    EXPECT_EQ(processor.getName(), "Marlquent");
    EXPECT_TRUE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_EQ(processor.getTailLengthSeconds(), 0.0);

    ASSERT_EQ(processor.getBusCount(true), 2);
    ASSERT_EQ(processor.getBusCount(false), 1);
    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(processor.getBus(true, 1)->getName(), "Sidechain");
    for (const auto* bus : {processor.getBus(true, 0), processor.getBus(false, 0), processor.getBus(true, 1)})
    {
        // All three buses default to 7.1 and are enabled.
        EXPECT_EQ(bus->getDefaultLayout(), juce::AudioChannelSet::create7point1());
        EXPECT_TRUE(bus->isEnabledByDefault());
    }
}

TEST(ProcessorShell, ConstructionLeavesTheDocumentedDefaults)
{
    MarlquentAudioProcessor processor;
    EXPECT_EQ(processor.gateOpenMode, 2);
    EXPECT_EQ(processor.gateCloseMode, 2);
    EXPECT_EQ(processor.presetModified, 0);
    // Starts at 1; creating the editor raises it to 2.
    EXPECT_EQ(processor.editorUpdateCount, 1);
    EXPECT_EQ(processor.midi_progr_change_channel, -1);
    EXPECT_EQ(processor.midi_open_gate_settings.cmd, 0x90);
    EXPECT_EQ(processor.midi_open_gate_send_settings.cmd, 1);
    EXPECT_EQ(processor.midi_close_gate_send_settings.cmd, 1);
    EXPECT_EQ(processor.midi_close_gate_send_settings.data2, 64);
    for (const auto& weight : processor.channel_weights)
        EXPECT_FLOAT_EQ(weight, 1.0f);
    EXPECT_EQ(processor.currentUserPresetIndex, -1);
    EXPECT_FLOAT_EQ(processor.sampleRate, 48000.0f);
    EXPECT_EQ(processor.blockSize, 4096);
}

// Accepted exactly when main input and output counts match; the side-chain count, even zero, does
// not matter, so 1/2 and 2/1 are rejected and 0/0 is accepted.
TEST(ProcessorShell, AcceptsLayoutsWithEqualMainChannelCounts)
{
    struct Case
    {
        int mainIn, mainOut, side;
        bool accepted;
    } cases[] = {
        {2, 2, 1, true}, {2, 2, 0, true}, {1, 2, 0, false},
        {0, 0, 0, true}, {8, 8, 8, true}, {2, 1, 1, false},
    };
    MarlquentAudioProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.mainIn << "/" << c.mainOut << "+" << c.side);
        EXPECT_EQ(processor.checkBusesLayoutSupported(layoutOf(c.mainIn, c.mainOut, c.side)), c.accepted);
    }
}

TEST(ProcessorShell, NonPositiveRateAndBlockSizeAreIgnored)
{
    MarlquentAudioProcessor processor;
    // Zero and negative values leave the constructor's 48000 Hz and 4096 samples in place.
    processor.prepareToPlay(0.0, 0);
    EXPECT_FLOAT_EQ(processor.sampleRate, 48000.0f);
    EXPECT_EQ(processor.blockSize, 4096);
    processor.prepareToPlay(-44100.0, -5);
    EXPECT_FLOAT_EQ(processor.sampleRate, 48000.0f);
    EXPECT_EQ(processor.blockSize, 4096);
    processor.prepareToPlay(44100.0, 512);
    // At 44100 Hz parameter 8 at 0.5 gives 441 lookahead samples (10 ms), which fits in one
    // 512-sample block with 512 − 441 = 71 samples of pad.
    processor.setParameter(8, 0.5f);
    EXPECT_EQ(processor.gateSettings.lookaheadSamples, 441);
    EXPECT_EQ(processor.gateSettings.lookaheadBlocks, 1);
    EXPECT_EQ(processor.gateSettings.lookaheadPad, 71);
}

TEST(ProcessorShell, MoreThan24InputChannelsAreLimitedAndLoggedOncePerPrepare)
{
    MarlquentAudioProcessor processor;
    // 22 main plus 8 side-chain gives 30 inputs in all, more than the 24 the prepare allows.
    ASSERT_TRUE(processor.setBusesLayout(layoutOf(22, 22, 8)));
    DiagnosticCapture log;
    processor.prepareToPlay(48000.0, 512);
    // The total is limited to 24 while the main count stays 22.
    EXPECT_EQ(processor.numTotalInChannels, 24);
    EXPECT_EQ(processor.numInChannels, 22);
    EXPECT_EQ(log.count(DiagnosticChannel::logNotice, "MAX_CHANNELS"), 1);
    EXPECT_EQ(log.count(DiagnosticChannel::printed,
                        "Marlquent prepareToPlay  In chan 22  Out chan 22  total In 24"),
              1);
    processor.prepareToPlay(48000.0, 512);
    // The notice is logged again on each prepare, not only the first.
    EXPECT_EQ(log.count(DiagnosticChannel::logNotice, "MAX_CHANNELS"), 2);
}

TEST(ProcessorShell, ChannelCountsFollowTheLayoutUnlimited)
{
    MarlquentAudioProcessor processor;
    DiagnosticCapture log;
    // Changing the layout alone updates the counts without the 24-channel limit, which is applied
    // only in prepareToPlay.
    ASSERT_TRUE(processor.setBusesLayout(layoutOf(26, 26, 4)));
    EXPECT_EQ(processor.numInChannels, 26);
    EXPECT_EQ(processor.numTotalInChannels, 30);
    // At least once, since the notice may be logged more than once per layout change.
    EXPECT_GE(log.count(DiagnosticChannel::logNotice,
                        "Marlquent numChannelsChanged  In chan 26  Out chan 26  total In 30"),
              1);
}

TEST(ProcessorShell, TimerClearsSideChainCodesOnlyWhenNoBlockRan)
{
    MarlquentAudioProcessor processor;
    processor.sideChainStatusOpen = 1;
    processor.sideChainStatusClose = 5;
    processor.processBlockCount += 1;
    // A block ran since the last tick, so the codes are kept.
    processor.timerCallback();
    EXPECT_EQ(processor.sideChainStatusOpen, 1);
    EXPECT_EQ(processor.sideChainStatusClose, 5);
    // No block ran since the previous tick, so both codes are cleared to 0.
    processor.timerCallback();
    EXPECT_EQ(processor.sideChainStatusOpen, 0);
    EXPECT_EQ(processor.sideChainStatusClose, 0);
}

// Hosts destroy instances on threads of their own while the message thread runs timers: the destructor waits
// for a tick under way, and no tick comes afterwards.
TEST(ProcessorShell, DestroyedOnAnotherThreadDuringATimerTickOnlyAfterTheTick)
{
    TickRecord record;
    // Allocated with new because the host thread, not this scope, deletes it.
    auto* processor = new ProcessorWithSlowTick(record);
    processor->startTimer(100);
    std::thread host(
        [&]
        {
            record.entered.wait(10000);
            delete processor;
            record.destroyed = true;
        });

    // Pumps the message loop in 10 ms slices so the timer can fire, until the host thread reports
    // the delete or 5 s pass.
    for (int waited = 0; !record.destroyed && waited < 5000; waited += 10)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    host.join();
    // A further 400 ms gives any tick that arrives after destruction a chance to raise the count
    // above 1.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(400);

    EXPECT_EQ(record.ticks, 1);
    EXPECT_FALSE(record.destroyedDuringTick);
}

TEST(ProcessorShell, EditorRefreshFollowsTheCounterRule)
{
    MarlquentAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(processor.editorUpdateCount, 2);
    auto& marlquentEditor = dynamic_cast<MarlquentAudioProcessorEditor&>(*editor);

    // Drains the message loop after the change so asynchronous refreshes are delivered before the
    // counts are compared.
    const auto refreshesAfter = [&](auto&& change)
    {
        const int before = marlquentEditor.refreshCount();
        change();
        runMessageLoop();
        return marlquentEditor.refreshCount() - before;
    };

    // Host changes refresh every time.
    EXPECT_EQ(refreshesAfter([&] { processor.setParameter(0, 0.5f); }), 1);
    EXPECT_EQ(refreshesAfter([&] { processor.setParameter(0, 0.6f); }), 1);
    // Editor changes only refresh on the first change after the modified flag was cleared.
    processor.presetModified = 0;
    EXPECT_EQ(refreshesAfter([&] { processor.setParameterValue(0, -10.0f); }), 1);
    EXPECT_EQ(processor.presetModified, 1);
    EXPECT_EQ(refreshesAfter([&] { processor.setParameterValue(0, -12.0f); }), 0);

    // The processor is told about the editor before the unique_ptr deletes it at scope end.
    processor.editorBeingDeleted(editor.get());
}

// Some hosts announce a longest block of a million samples and never send more than a few thousand: an
// instance prepared so takes the storage of an ordinary one (longer blocks run in pieces), the side-chain
// slots keep their small rings, and a block that long is still gated.
class PreparedStorage : public ProcessorFixture
{
};

TEST_F(PreparedStorage, AHugeAnnouncedBlockGetsTheStorageOfAnOrdinaryOne)
{
    // glibc's count of bytes in allocated blocks; the differences below give the growth caused by
    // each prepared instance.
    const auto heapInUse = [] { return static_cast<size_t>(mallinfo2().uordblks); };
    const auto before = heapInUse();
    // A reading of zero means the allocator does not report use, so the byte comparisons would
    // mean nothing.
    if (before == 0)
        GTEST_SKIP() << "the allocator does not tell its use (a sanitizer's)";
    const auto ordinary = makePrepared(48000.0, 4096, 2, 1);
    const auto ordinaryBytes = heapInUse() - before;
    const auto huge = makePrepared(48000.0, 1 << 20, 2, 1);
    const auto hugeBytes = heapInUse() - before - ordinaryBytes;
    EXPECT_LT(hugeBytes, 2 * ordinaryBytes) << hugeBytes << " bytes against " << ordinaryBytes;
    // 32 << 20 is 32 MiB, an absolute ceiling independent of the ordinary instance.
    EXPECT_LT(hugeBytes, size_t{32} << 20);
    for (int slot = 0; slot < NUM_SIDE_CHAIN_SLOTS; ++slot)
        EXPECT_EQ(huge->sExtSideChainData[slot].capacity(), extSideChainData().capacity()) << "slot " << slot;

    // 262144 samples, far beyond the ordinary 4096, so the block has to run in pieces.
    constexpr int length = 1 << 18;
    // Three channels: the two main channels and the one side-chain channel the instance was
    // prepared with.
    juce::AudioBuffer<float> buffer(3, length);
    buffer.clear();
    for (int k = 0; k < length; ++k)
        buffer.setSample(0, k, k >= length / 2 ? 0.5f : 0.001f);
    juce::MidiBuffer midi;
    huge->processBlock(buffer, midi);
    EXPECT_LT(std::abs(buffer.getSample(0, length / 4)), 1.0e-4f) << "quiet part gated";
    EXPECT_GT(std::abs(buffer.getSample(0, length - 1)), 0.4f) << "loud part passed";
}
