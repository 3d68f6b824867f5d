/*
 * Tests how the processor turns incoming MIDI into gate requests, parameter changes and preset
 * loads, whether the MIDI comes from the system's sources or from the host's blocks.
 * midiReceiveCallback is the single entry point that many cases drive directly. Trigger matches
 * are counted in midiOpenCount and midiCloseCount, while controller and program-change work is
 * queued for the message thread and shows only after deliverNotifications or runMessageLoop.
 * enableMidiReceive builds midiWrapper with an input port connected to the system sources; setting
 * midi_receive_from_DAW and calling disconnectMidiSources hands the job to forwardHostMidi. Later
 * sections drive a one-channel gate with a DC input so each output sample is the gain, then cover
 * preset lookup by program number and the standalone start-up.
 */
#include "processor/MidiControl.h"
#include "platform/UserDefaults.h"
#include "support/GateHarness.h"
#include "support/MidiTestSupport.h"
#include "support/ProcessorFixture.h"
#include "support/StateHelpers.h"

#include <climits>
#include <mutex>

using namespace marlquent;
using namespace marlquent::test;

namespace
{
// Fills a trigger's four fields in one call. As the matching cases below show, range 0 wants the
// exact first data byte, 1 that byte or lower, and any other value that byte or higher; a non-zero
// option lets the velocity set midiTriggerLevel.
void setTrigger(midiGateSettings_t& trigger, int cmd, int data1, int range, int option)
{
    trigger.cmd = cmd;
    trigger.data1 = data1;
    trigger.range = range;
    trigger.option = option;
}

// A processor whose MIDI functions are on through the "midi" gate modes, with triggers that match nothing.
std::unique_ptr<MarlquentAudioProcessor> midiModeProcessor()
{
    auto processor = std::make_unique<MarlquentAudioProcessor>();
    processor->midi_receive_from_DAW = 0; // the system's MIDI sources, not the host
    // With both modes on gateModeMidi the trigger matching is switched on, so each test decides
    // alone which messages raise a request.
    processor->gateOpenMode = gateModeMidi;
    processor->gateCloseMode = gateModeMidi;
    // Command 0 matches no channel message (see the case "restored command 0"), so this processor
    // reacts to nothing until a test sets a trigger.
    setTrigger(processor->midi_open_gate_settings, 0, 0, 0, 0);
    setTrigger(processor->midi_close_gate_settings, 0, 0, 0, 0);
    return processor;
}

// Places the messages at sample positions 0, 1, 2 and on, so the buffer yields them in the given
// order; the gate cases show that the position inside a block does not change when a request acts.
juce::MidiBuffer hostMidi(const std::vector<juce::MidiMessage>& messages)
{
    juce::MidiBuffer buffer;
    int position = 0;
    for (const auto& message : messages)
        buffer.addEvent(message, position++);
    return buffer;
}
} // namespace

using MidiControlTest = SystemMidiFixture;

// Each case builds a fresh processor, sets only the open trigger and feeds one message on channel
// 0, so midiCloseCount must stay 0. With option 1 and velocity 64 the level becomes 64/127, about
// 0.504, while velocity bytes 0x80 and 0xFF are held to 1.0.
TEST_F(MidiControlTest, TriggersMatchByCommandRangeAndVelocity)
{
    // A level no case's velocity maps to, so an unchanged value shows the message left the level
    // alone.
    constexpr float before = 0.25f;
    struct Case
    {
        const char* what;
        int cmd, data1, range, option;
        int status, inData1, inData2;
        int requests;
        float level;
    } cases[] = {
        {"note on velocity 0 is a note off", 0x80, 60, 0, 0, 0x90, 60, 0, 1, before},
        {"note on velocity 0 is not a note on", 0x90, 60, 0, 0, 0x90, 60, 0, 0, before},
        {"range 0 wants the same note", 0x90, 60, 0, 0, 0x90, 61, 100, 0, before},
        {"range 1 includes the bound", 0x90, 60, 1, 0, 0x90, 60, 100, 1, before},
        {"range 1 includes notes below", 0x90, 60, 1, 0, 0x90, 0, 100, 1, before},
        {"range 1 excludes notes above", 0x90, 60, 1, 0, 0x90, 61, 100, 0, before},
        {"range 2 includes the bound", 0x90, 60, 2, 0, 0x90, 60, 100, 1, before},
        {"range 2 includes notes above", 0x90, 60, 2, 0, 0x90, 127, 100, 1, before},
        {"range 2 excludes notes below", 0x90, 60, 2, 0, 0x90, 59, 100, 0, before},
        {"any other range acts as 2", 0x90, 60, 7, 0, 0x90, 59, 100, 0, before},
        {"velocity sets the level with option", 0x90, 60, 0, 1, 0x90, 60, 64, 1, 64.0f / 127.0f},
        {"velocity ignored without option", 0x90, 60, 0, 0, 0x90, 60, 64, 1, before},
        {"a note off of velocity 0 keeps the level", 0x80, 60, 0, 1, 0x90, 60, 0, 1, before},
        {"polyphonic pressure is a note command", 0xA0, 60, 1, 1, 0xA0, 10, 127, 1, 1.0f},
        {"controller matches every value", 0xB0, 64, 0, 1, 0xB0, 64, 0, 1, 1.0f},
        {"controller ignores range", 0xB0, 64, 1, 0, 0xB0, 63, 127, 0, before},
        {"pitch wheel by first data byte", 0xE0, 0, 0, 0, 0xE0, 0, 64, 1, 1.0f},
        {"command must be equal", 0xB0, 64, 0, 0, 0x90, 64, 10, 0, before},
        {"restored negative note bound", 0x90, -5, 1, 0, 0x90, 0, 10, 0, before},
        {"restored command 0 matches no channel message", 0, 0, 0, 0, 0x80, 0, 0, 0, before},
        {"data byte above 127 from a malformed packet", 0x90, 100, 2, 1, 0x90, 0xF8, 0x3C, 1, 60.0f / 127.0f},
        {"velocity byte 0x80 gives the full level, no more", 0x90, 60, 0, 1, 0x90, 60, 0x80, 1, 1.0f},
        {"velocity byte 0xFF gives the full level, no more", 0x90, 60, 0, 1, 0x90, 60, 0xFF, 1, 1.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto processor = midiModeProcessor();
        setTrigger(processor->midi_open_gate_settings, c.cmd, c.data1, c.range, c.option);
        processor->midiTriggerLevel = before;

        // Status, channel and both data bytes arrive as separate ints, so a case can pass values
        // above 127 that a well-formed message never has. In the 0xF8 case the note byte counts as
        // at or above 100, and 0x3C = 60 gives the level 60/127.
        processor->midiReceiveCallback(c.status, 0, c.inData1, c.inData2);

        EXPECT_EQ(processor->midiOpenCount.load(), c.requests);
        EXPECT_EQ(processor->midiCloseCount.load(), 0);
        EXPECT_FLOAT_EQ(processor->midiTriggerLevel, c.level);
    }
}

// Relies on the processor's default triggers. With only gateOpenMode on midi, Note On 12 at
// velocity 100 raises one open and one close request per call, so two calls give 2 and 2.
TEST_F(MidiControlTest, OneMessageCanRaiseBothRequests)
{
    auto processor = std::make_unique<MarlquentAudioProcessor>();
    processor->gateOpenMode = gateModeMidi;

    processor->midiReceiveCallback(0x90, 0, 12, 100);
    processor->midiReceiveCallback(0x90, 0, 12, 100);

    EXPECT_EQ(processor->midiOpenCount.load(), 2);
    EXPECT_EQ(processor->midiCloseCount.load(), 2);
}

// Here midi_progr_change_channel acts as the channel filter: -1 lets every channel through, 0 or
// above lets only that channel through, and -2 lets none through. Whether or not a message acts,
// the warning log and the printed channel each receive its line exactly once.
TEST_F(MidiControlTest, ChannelFilterAndMidiFunctionsDecideWhatActs)
{
    struct Case
    {
        const char* what;
        int filter;
        int channel;
        bool midiFunctionOn;
        int requests;
    } cases[] = {
        {"any channel", -1, 9, true, 1},
        {"the chosen channel", 3, 3, true, 1},
        {"another channel", 3, 4, true, 0},
        {"first channel", 0, 0, true, 1},
        {"a restored negative channel matches none", -2, 0, true, 0},
        {"no MIDI function on", -1, 0, false, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto processor = std::make_unique<MarlquentAudioProcessor>();
        // Only the close mode is set to midi, yet the open count is checked: one mode on midi is
        // enough for the open trigger to be matched.
        if (c.midiFunctionOn)
            processor->gateCloseMode = gateModeMidi;
        processor->midi_progr_change_channel = c.filter;
        DiagnosticCapture diagnostics;

        processor->midiReceiveCallback(0x90, c.channel, 12, 100);

        EXPECT_EQ(processor->midiOpenCount.load(), c.requests);
        // The status is written in lower-case hex, then the channel and both data bytes in
        // decimal, with the spacing the processor writes.
        const auto line =
            "Marlquent received Midi : 90  on chan " + std::to_string(c.channel) + "  12  100 \n";
        EXPECT_EQ(diagnostics.count(DiagnosticChannel::logWarning, line), 1);
        EXPECT_EQ(diagnostics.count(DiagnosticChannel::printed, line), 1);
    }
}

// Controllers 102 to 109 set parameters 0 to 7 when midi_CC_receive_mode is 1. The value is
// written only when the message thread's queue runs, so the first check must still see the old
// value.
TEST_F(MidiControlTest, ControllersSetTheFirstEightParametersOnTheMessageThread)
{
    for (int controller = 102; controller <= 109; ++controller)
    {
        SCOPED_TRACE(controller);
        auto processor = std::make_unique<MarlquentAudioProcessor>();
        processor->midi_CC_receive_mode = 1;
        const int index = controller - 102;
        const float untouched = processor->paramValues[index];
        // Takes the end of the range away from the current value, so the change shows whatever the
        // default is.
        const float wanted = untouched > 0.5f ? 0.0f : 1.0f;

        processor->midiReceiveCallback(0xB0, 0, controller, wanted > 0.5f ? 127 : 0);
        EXPECT_FLOAT_EQ(processor->paramValues[index], untouched) << "changed on the calling thread";

        deliverNotifications();
        EXPECT_FLOAT_EQ(processor->paramValues[index], wanted);
    }
}

TEST_F(MidiControlTest, ControllerValuesMapOntoTheNormalisedRange)
{
    struct Case
    {
        int value;
        float normalised;
    } cases[] = {{0, 0.0f}, {127, 1.0f}, {64, 64.0f / 127.0f}, {0xF8, 1.0f}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        auto processor = std::make_unique<MarlquentAudioProcessor>();
        processor->midi_CC_receive_mode = 1;
        // Controller 105 is the fourth of 102 to 109, hence paramValues[3] below.
        processor->midiReceiveCallback(0xB0, 0, 105, c.value);
        deliverNotifications();
        EXPECT_FLOAT_EQ(processor->paramValues[3], c.normalised);
    }
}

// Controllers 101 and 110 sit just outside 102 to 109, and 0 and 7 are far from it. None may
// change a parameter, and the notice line for controller 110 on channel 2 must appear once.
TEST_F(MidiControlTest, OtherControllersChangeNoParameter)
{
    auto processor = std::make_unique<MarlquentAudioProcessor>();
    processor->midi_CC_receive_mode = 1;
    std::vector<float> before(processor->paramValues, processor->paramValues + NUM_PARAMS);
    DiagnosticCapture diagnostics;

    for (const int controller : {101, 110, 0, 7})
        processor->midiReceiveCallback(0xB0, 2, controller, 99);
    deliverNotifications();

    EXPECT_EQ(std::vector<float>(processor->paramValues, processor->paramValues + NUM_PARAMS), before);
    EXPECT_EQ(diagnostics.count(DiagnosticChannel::logNotice,
                                "Marlquent received Control Change : b0  on chan 2 : 110  \n"),
              1);
}

// midiModeProcessor leaves midi_CC_receive_mode as constructed, and at that value controller 102
// leaves parameter 0 unchanged even after the queue runs.
TEST_F(MidiControlTest, ControllersAreIgnoredWhenTheirModeIsOff)
{
    auto processor = midiModeProcessor();
    const float before = processor->paramValues[0];
    processor->midiReceiveCallback(0xB0, 0, 102, 127);
    deliverNotifications();
    EXPECT_FLOAT_EQ(processor->paramValues[0], before);
}

// Both messages queue jobs for the message thread. The processor is destroyed before the queue
// runs, and the jobs must then run without logging either change.
TEST_F(MidiControlTest, AJobOutlivingItsProcessorDoesNothing)
{
    auto processor = std::make_unique<MarlquentAudioProcessor>();
    processor->midi_CC_receive_mode = 1;
    processor->midi_progr_change_mode = 1;
    processor->midiReceiveCallback(0xB0, 0, 102, 127);
    processor->midiReceiveCallback(0xC0, 0, 0, 0);
    DiagnosticCapture diagnostics;

    processor.reset();
    deliverNotifications();

    EXPECT_EQ(diagnostics.count(DiagnosticChannel::logNotice, "received Control Change"), 0);
    EXPECT_EQ(diagnostics.count(DiagnosticChannel::logNotice, "received Program Change"), 0);
}

// Mode 2 logs program changes. The line is missing right after the callback and present after
// deliverNotifications, so the logging happens on the message thread.
TEST_F(MidiControlTest, ProgramChangesAreLoggedOnTheMessageThread)
{
    auto processor = std::make_unique<MarlquentAudioProcessor>();
    processor->midi_progr_change_mode = 2;
    DiagnosticCapture diagnostics;

    processor->midiReceiveCallback(0xC0, 4, 3, 0);
    EXPECT_EQ(diagnostics.count(DiagnosticChannel::logNotice, "Program Change"), 0);
    deliverNotifications();
    EXPECT_EQ(diagnostics.count(DiagnosticChannel::logNotice,
                                "Marlquent received Program Change : c0  on chan 4 : 3  \n"),
              1);
}

// The std::set keeps the names sorted, so mode 1 gives position 0 as "Bass", not the name written
// first. Positions past the end or below zero give an empty string.
TEST(MidiProgramChange, SelectsAPresetByPosition)
{
    const std::set<juce::String> presets{"Drums", "Bass", "Keys", "Pad", "Voice"};
    struct Case
    {
        int program;
        const char* expected;
    } cases[] = {{0, "Bass"}, {4, "Voice"}, {5, ""}, {127, ""}, {-1, ""}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(presetForProgramChange(presets, 1, c.program), juce::String(c.expected));
    }
}

// Modes 2, 5 and -1 all choose by the number in the name. The cases cover a space before the
// digits, letters after them, letters instead of digits, a repeated marker, two names with the
// same number where "A.midi3" wins, upper-case "MIDI14" not answering 14, and an overflowing
// number that reads as INT_MAX.
TEST(MidiProgramChange, SelectsAPresetByTheNumberInItsName)
{
    const std::set<juce::String> presets{"Kick.midi12", "Kick.midi",          "Kick.MIDI14",   "Pad.midi 7",
                                         "Pad.midi5b",  "Snare.midix",        "X.midi3.MIDI4", "B.midi3",
                                         "A.midi3",     "Big.midi99999999999"};
    struct Case
    {
        int program;
        const char* expected;
    } cases[] = {
        {12, "Kick.midi12"},
        {14, ""},
        {7, "Pad.midi 7"},
        {5, "Pad.midi5b"},
        {0, "Snare.midix"},
        {4, "X.midi3.MIDI4"},
        {3, "A.midi3"},
        {INT_MAX, "Big.midi99999999999"},
        {1, ""},
    };

    for (const int mode : {2, 5, -1})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " program " << c.program);
            EXPECT_EQ(presetForProgramChange(presets, mode, c.program), juce::String(c.expected));
        }
}

// Reads as atoi-style parsing does: leading whitespace is skipped, one sign may come first, digits
// stop at the first non-digit, no digits give 0, and overflow clamps to INT_MAX or INT_MIN. "- 4"
// gives 0 because the sign must be followed directly by a digit.
TEST(MidiProgramChange, ReadsTheNumberTheWayTheCLibraryDoes)
{
    struct Case
    {
        const char* text;
        int value;
    } cases[] = {{"12", 12},
                 {" 7", 7},
                 {"\t\n 8", 8},
                 {"5b", 5},
                 {"x", 0},
                 {"", 0},
                 {"-3", -3},
                 {"+4", 4},
                 {"- 4", 0},
                 {"007", 7},
                 {"99999999999", INT_MAX},
                 {"-99999999999", INT_MIN}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(leadingInteger(c.text), c.value);
    }
}

// The first call creates the client and the input port and connects the existing source. The
// second call must keep the same port and leave only one port of that name, so enabling can be
// repeated.
TEST_F(MidiControlTest, EnablingReceptionCreatesTheInputSideOnce)
{
    const auto keys = sysmidi::testing::addExternalSource("Keys", "Keys");
    auto processor = midiModeProcessor();
    setTrigger(processor->midi_open_gate_settings, 0x90, 60, 0, 0);

    processor->enableMidiReceive();
    ASSERT_NE(processor->midiWrapper, nullptr);
    auto& wrapper = *processor->midiWrapper;
    // A port of 0 means no port, as the failed-creation case below shows.
    const auto port = wrapper.inPort;
    ASSERT_NE(port, 0u);
    EXPECT_EQ(nameOf(port), "MarlquentIn Port");
    EXPECT_EQ(manufacturerOf(port), "Quorvin");
    EXPECT_EQ(nameOf(wrapper.midiClient), "Marlquentclient");
    EXPECT_TRUE(sysmidi::testing::isConnected(port, keys));

    processor->enableMidiReceive();
    EXPECT_EQ(wrapper.inPort, port);
    EXPECT_EQ(sysmidi::testing::objectsNamed(sysmidi::ObjectKind::inputPort, "MarlquentIn Port").size(), 1u);

    // Only Note On 60 matches the trigger, so two notes give a single request.
    sysmidi::testing::playFromSource(keys, packetListOf({{0x90, 60, 100}, {0x90, 61, 100}}));
    sysmidi::testing::waitForDeliveries();
    EXPECT_EQ(processor->midiOpenCount.load(), 1);
}

// The wrapper learns of a new source through a notification handled on the message thread. Without
// deliverNotifications before playing, the note would reach no connected port.
TEST_F(MidiControlTest, ASourceAddedAfterEnablingIsHeard)
{
    auto processor = midiModeProcessor();
    setTrigger(processor->midi_open_gate_settings, 0x90, 60, 0, 0);
    processor->enableMidiReceive();

    const auto keys = sysmidi::testing::addExternalSource("Keys", "Keys");
    deliverNotifications();
    sysmidi::testing::playFromSource(keys, packetListOf({{0x90, 60, 100}}));
    sysmidi::testing::waitForDeliveries();

    EXPECT_EQ(processor->midiOpenCount.load(), 1);
}

// With the host as the MIDI road, enabling creates no wrapper at all.
TEST_F(MidiControlTest, EnablingDoesNothingWhenMidiComesFromTheHost)
{
    MarlquentAudioProcessor processor;
    processor.midi_receive_from_DAW = 1;
    processor.enableMidiReceive();
    EXPECT_EQ(processor.midiWrapper, nullptr);
}

// failNext makes the next input-port creation fail. The wrapper then exists with port 0, no input
// callback and no connected sources, and a later enableMidiReceive builds the port and connects
// the source.
TEST_F(MidiControlTest, AFailedInputPortLeavesReceptionOff)
{
    const auto keys = sysmidi::testing::addExternalSource("Keys", "Keys");
    auto processor = midiModeProcessor();
    sysmidi::testing::failNext(sysmidi::testing::Call::createInputPort);

    processor->enableMidiReceive();

    ASSERT_NE(processor->midiWrapper, nullptr);
    EXPECT_EQ(processor->midiWrapper->inPort, 0u);
    EXPECT_FALSE(processor->midiWrapper->hasInputCallback());
    EXPECT_TRUE(processor->midiWrapper->connectedSources.empty());

    processor->enableMidiReceive();
    EXPECT_TRUE(sysmidi::testing::isConnected(processor->midiWrapper->inPort, keys))
        << "the next call tries again";
}

// Switching road takes two steps, setting the flag and calling disconnectMidiSources. Afterwards a
// device note raises nothing, while forwardHostMidi matches the host's note on and note off and
// prints one header line that counts 2 events.
TEST_F(MidiControlTest, HostMidiTakesOverFromTheSystemSources)
{
    const auto keys = sysmidi::testing::addExternalSource("Keys", "Keys");
    auto processor = midiModeProcessor();
    setTrigger(processor->midi_open_gate_settings, 0x90, 60, 0, 0);
    setTrigger(processor->midi_close_gate_settings, 0x80, 60, 0, 0);
    processor->enableMidiReceive();

    processor->midi_receive_from_DAW = 1;
    processor->disconnectMidiSources();
    EXPECT_FALSE(sysmidi::testing::isConnected(processor->midiWrapper->inPort, keys));
    EXPECT_TRUE(processor->midiWrapper->connectedSources.empty());

    sysmidi::testing::playFromSource(keys, packetListOf({{0x90, 60, 100}}));
    sysmidi::testing::waitForDeliveries();
    EXPECT_EQ(processor->midiOpenCount.load(), 0);

    DiagnosticCapture diagnostics;
    processor->forwardHostMidi(hostMidi({juce::MidiMessage::noteOn(1, 60, (juce::uint8)100),
                                         juce::MidiMessage::noteOff(1, 60, (juce::uint8)0)}));
    EXPECT_EQ(processor->midiOpenCount.load(), 1);
    EXPECT_EQ(processor->midiCloseCount.load(), 1);
    EXPECT_EQ(
        diagnostics.count(DiagnosticChannel::printed, "\nMarlquent processBlock received 2 MIDI events : "),
        1);
}

// forwardHostMidi checks midi_receive_from_DAW itself: the same buffer is ignored while the system
// sources are the road and acts once the flag is 1.
TEST_F(MidiControlTest, HostMidiIsForwardedOnlyWhenChosen)
{
    auto processor = midiModeProcessor();
    setTrigger(processor->midi_open_gate_settings, 0x90, 60, 0, 0);
    const auto notes = hostMidi({juce::MidiMessage::noteOn(1, 60, (juce::uint8)100)});

    processor->forwardHostMidi(notes);
    EXPECT_EQ(processor->midiOpenCount.load(), 0);

    processor->midi_receive_from_DAW = 1;
    processor->forwardHostMidi(notes);
    EXPECT_EQ(processor->midiOpenCount.load(), 1);
}

//======================================================================================================
// The gate in "midi" mode, driven by MIDI from either road.
namespace
{
// Block length for every gate case; runDcBlock and the constant() comparisons assume output
// vectors of this size.
constexpr int gateBlock = 256;
constexpr float closedGain = 1.0e-5f; // the default closed level, -100 dB

// One mono channel without lookahead, attack, hold or release, so that a DC of 1.0 at the input shows the
// gain of every sample at the output. Opens on Note On 60 and closes on Note Off 60.
GateHarness midiGate()
{
    GateHarness gate(1, 0, gateBlock);
    gate->midi_receive_from_DAW = 0; // the system's MIDI sources until a test chooses the host
    gate->setParameter(1, 0.0f);
    gate->setParameter(4, 0.0f);
    gate->setParameter(5, 0.0f);
    gate->gateOpenMode = gateModeMidi;
    gate->gateCloseMode = gateModeMidi;
    setTrigger(gate->midi_open_gate_settings, 0x90, 60, 0, 0);
    setTrigger(gate->midi_close_gate_settings, 0x80, 60, 0, 0);
    return gate;
}

// Fills one block with 1.0, so each output sample equals the gain applied to it, runs the block
// with the given MIDI and returns a copy of the channel. The default empty buffer means no host
// events.
Signal runDcBlock(MarlquentAudioProcessor& processor, juce::MidiBuffer midi = {})
{
    juce::AudioBuffer<float> buffer(1, gateBlock);
    for (int i = 0; i < gateBlock; ++i)
        buffer.setSample(0, i, 1.0f);
    processor.processBlock(buffer, midi);
    return Signal(buffer.getReadPointer(0), buffer.getReadPointer(0) + gateBlock);
}

// The first sample at which the block's gain differs from the one before, or -1 when it holds one value.
int firstChangeIn(const Signal& block)
{
    // Starts at index 1 so that each sample is compared with the one before it; a result of 1
    // means only the first sample differs from the rest.
    for (size_t i = 1; i < block.size(); ++i)
        if (block[i] != block[i - 1])
            return static_cast<int>(i);
    return -1;
}
} // namespace

// Requests from the system sources wait in the counters until the next processBlock, which acts on
// them before its first sample, so an open gives a block of 1.0 throughout. On close, sample 0
// keeps 1.0 and sample 1 is already at 1e-5, because release is 0. A second open block does not
// raise gateOpenCount again.
TEST_F(MidiControlTest, SystemMidiOpensAndClosesTheGateAtTheStartOfTheNextBlock)
{
    const auto keys = sysmidi::testing::addExternalSource("Keys", "Keys");
    auto gate = midiGate();
    gate->enableMidiReceive();
    const auto play = [&](Bytes message)
    {
        sysmidi::testing::playFromSource(keys, packetListOf({message}));
        sysmidi::testing::waitForDeliveries();
    };

    const auto closed = runDcBlock(*gate);
    EXPECT_EQ(closed, constant(closedGain, gateBlock));

    play({0x90, 60, 100});
    const auto opened = runDcBlock(*gate);
    EXPECT_EQ(opened, constant(1.0f, gateBlock)) << "open from the first sample on";
    EXPECT_EQ(runDcBlock(*gate), constant(1.0f, gateBlock)) << "open until a close request";

    play({0x80, 60, 0});
    const auto closing = runDcBlock(*gate);
    EXPECT_EQ(closing[0], 1.0f) << "the closing sample keeps its level";
    EXPECT_EQ(firstChangeIn(closing), 1);
    EXPECT_FLOAT_EQ(closing[1], closedGain);
    EXPECT_FLOAT_EQ(closing.back(), closedGain);
    EXPECT_EQ(gate->gateOpenCount, 1);
    EXPECT_EQ(gate->gateCloseCount, 1);
}

TEST_F(MidiControlTest, HostMidiFromTheStateOpensAndClosesTheGateInItsOwnBlock)
{
    const auto keys = sysmidi::testing::addExternalSource("Keys", "Keys");
    auto gate = midiGate();
    gate->enableMidiReceive();
    ASSERT_TRUE(sysmidi::testing::isConnected(gate->midiWrapper->inPort, keys));

    // What a session saved with "DAW MIDI" on brings back: the system sources are let go.
    applyStateText(*gate, R"({"gateOpenMode": 3, "gateCloseMode": 3, "midi_receive_from_DAW": 1,
        "midi_open_gate_settings_cmd": 144, "midi_open_gate_settings_data1": 60,
        "midi_open_gate_settings_range": 0, "midi_close_gate_settings_cmd": 128,
        "midi_close_gate_settings_data1": 60, "midi_close_gate_settings_range": 0})");
    // Applying a state that chooses host MIDI disconnects the system source at once; 144 and 128
    // in the state are 0x90 and 0x80.
    EXPECT_FALSE(sysmidi::testing::isConnected(gate->midiWrapper->inPort, keys));

    sysmidi::testing::playFromSource(keys, packetListOf({{0x90, 60, 100}}));
    sysmidi::testing::waitForDeliveries();
    EXPECT_EQ(runDcBlock(*gate), constant(closedGain, gateBlock)) << "a device no longer opens the gate";

    // Sample positions inside a host block do not matter: the request acts from the block's first sample.
    const auto opened = runDcBlock(*gate, hostMidi({juce::MidiMessage::noteOn(1, 60, (juce::uint8)100)}));
    EXPECT_EQ(opened, constant(1.0f, gateBlock));

    juce::MidiBuffer noteOffLate;
    // Placed at the last sample, the note off still closes the gate from sample 1, the same result
    // as an event at sample 0.
    noteOffLate.addEvent(juce::MidiMessage::noteOff(1, 60, (juce::uint8)0), gateBlock - 1);
    const auto closing = runDcBlock(*gate, noteOffLate);
    EXPECT_EQ(closing[0], 1.0f);
    EXPECT_EQ(firstChangeIn(closing), 1);
    EXPECT_FLOAT_EQ(closing[1], closedGain);
    EXPECT_EQ(gate->gateOpenCount, 1);
    EXPECT_EQ(gate->gateCloseCount, 1);
}

// This checks the case where the wrapper reconnects sources after the switch to host MIDI: the new
// device's note must still raise no request, and the gate stays at 1e-5.
TEST_F(MidiControlTest, ASourceAppearingAfterHostMidiWasChosenDoesNotReachTheGate)
{
    auto gate = midiGate();
    gate->enableMidiReceive();
    gate->midi_receive_from_DAW = 1;
    gate->disconnectMidiSources();

    // The wrapper reconnects every source when one appears.
    const auto keys = sysmidi::testing::addExternalSource("Keys", "Keys");
    deliverNotifications();
    sysmidi::testing::playFromSource(keys, packetListOf({{0x90, 60, 100}}));
    sysmidi::testing::waitForDeliveries();

    EXPECT_EQ(gate->midiOpenCount.load(), 0);
    EXPECT_EQ(runDcBlock(*gate), constant(closedGain, gateBlock));
}

// A one-byte message has no data bytes, so both are passed as 0. The clock byte 0xF8 splits into
// command f0 and channel 8, which matches the trigger {0xF0, 0} and opens the gate.
TEST_F(MidiControlTest, AOneByteHostEventHasDataBytesZero)
{
    auto gate = midiGate();
    gate->midi_receive_from_DAW = 1;
    setTrigger(gate->midi_open_gate_settings, 0xF0, 0, 0, 0);
    DiagnosticCapture diagnostics;

    const auto output = runDcBlock(*gate, hostMidi({juce::MidiMessage::midiClock()}));

    EXPECT_EQ(
        diagnostics.count(DiagnosticChannel::logWarning, "Marlquent received Midi : f0  on chan 8  0  0 \n"),
        1);
    EXPECT_EQ(output, constant(1.0f, gateBlock)) << "the clock matched the trigger {0xF0, 0}";
}

// With option 1 the velocity sets the open level, which the cases expect to be held at 1.0, so the
// DC block comes out at exactly 1.0 and never louder than the input.
TEST_F(MidiControlTest, AVelocityByteAbove127NeverMakesTheGateAmplify)
{
    auto gate = midiGate();
    gate->midi_receive_from_DAW = 1;
    setTrigger(gate->midi_open_gate_settings, 0x90, 60, 0, 1);
    for (const juce::uint8 velocity : {0x80, 0xC8, 0xFF})
    {
        SCOPED_TRACE(static_cast<int>(velocity));
        const juce::uint8 noteOn[] = {0x90, 60, velocity};
        juce::MidiBuffer midi;
        midi.addEvent(noteOn, 3, 0);
        const auto output = runDcBlock(*gate, midi);
        EXPECT_EQ(output, constant(1.0f, gateBlock));
    }
}

TEST_F(MidiControlTest, ARealTimeByteInsideAHostEventIsAMessageOfItsOwn)
{
    auto gate = midiGate();
    gate->midi_receive_from_DAW = 1;
    setTrigger(gate->midi_open_gate_settings, 0x90, 100, 2, 0); // would take the clock byte for a note
    setTrigger(gate->midi_close_gate_settings, 0x80, 60, 0, 0); // would take the cut note for a note off
    DiagnosticCapture diagnostics;

    // A host keeps the three bytes a note on asks for: the velocity behind the clock byte is lost.
    const juce::uint8 noteWithClock[] = {0x90, 0xF8, 0x3C, 0x64};
    juce::MidiBuffer midi;
    midi.addEvent(noteWithClock, 4, 0);
    runDcBlock(*gate, midi);

    // The cut note 0x90 0x3C must raise no request and leave no log line; only the clock is
    // logged, as f0 on channel 8.
    EXPECT_EQ(gate->midiOpenCount.load(), 0);
    EXPECT_EQ(gate->midiCloseCount.load(), 0);
    EXPECT_EQ(
        diagnostics.count(DiagnosticChannel::logWarning, "Marlquent received Midi : f0  on chan 8  0  0 \n"),
        1);
    EXPECT_EQ(diagnostics.count(DiagnosticChannel::logWarning, "Marlquent received Midi : 90"), 0);
}

// All events of a block act in their order before its first sample, and only the last state shows
// in the output. The counters record which changes the gate made: from closed, on then off then on
// counts one opening and no closing. From open, off then on counts one closing and a second
// opening.
TEST_F(MidiControlTest, EventsInOneHostBlockActInTheirOrder)
{
    const auto on = juce::MidiMessage::noteOn(1, 60, (juce::uint8)100);
    const auto off = juce::MidiMessage::noteOff(1, 60, (juce::uint8)0);
    const auto offAsNoteOn = juce::MidiMessage::noteOn(1, 60, (juce::uint8)0);
    struct Case
    {
        const char* what;
        bool openBefore;
        std::vector<juce::MidiMessage> events;
        float gainAtTheEnd;
        int openings, closings;
    } cases[] = {
        {"a short note opens and closes", false, {on, off}, closedGain, 1, 1},
        {"a note on of velocity 0 closes too", false, {on, offAsNoteOn}, closedGain, 1, 1},
        {"a new note right after a note off reopens", true, {off, on}, 1.0f, 2, 1},
        {"the last of three decides", false, {on, off, on}, 1.0f, 1, 0},
        {"a note off before a note on of a closed gate is dropped", false, {off, on}, 1.0f, 1, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto gate = midiGate();
        gate->midi_receive_from_DAW = 1;
        // Opens the gate in a block of its own, which already counts one opening.
        if (c.openBefore)
            runDcBlock(*gate, hostMidi({on}));

        // Spread over the block, the way a host places short notes.
        juce::MidiBuffer midi;
        for (size_t k = 0; k < c.events.size(); ++k)
            midi.addEvent(c.events[k], static_cast<int>(10 + 100 * k));
        const auto output = runDcBlock(*gate, midi);

        EXPECT_FLOAT_EQ(output.back(), c.gainAtTheEnd);
        EXPECT_EQ(gate->gateOpenCount, c.openings);
        EXPECT_EQ(gate->gateCloseCount, c.closings);
        EXPECT_FLOAT_EQ(runDcBlock(*gate).back(), c.gainAtTheEnd) << "and it stays so";
    }
}

// Each event's line is expected twice, once per diagnostic channel as in the channel-filter case,
// between a header holding the count 24 and a closing "\n". No observer call may come from the
// audio thread, and flushDiagnostics delivers what processBlock queued before the lists are
// compared.
TEST_F(MidiControlTest, HostMidiLinesLeaveTheAudioThreadInTheirOrder)
{
    auto gate = midiGate();
    gate->midi_receive_from_DAW = 1;
    std::mutex lock;
    std::vector<std::string> written;
    int writtenOnTheAudioThread = 0;
    setDiagnosticObserver(
        [&](DiagnosticChannel, const std::string& text)
        {
            const std::lock_guard<std::mutex> guard(lock);
            written.push_back(text);
            writtenOnTheAudioThread += isAudioThread() ? 1 : 0;
        });

    juce::MidiBuffer controllers;
    std::vector<std::string> expected{"\nMarlquent processBlock received 24 MIDI events : "};
    for (int k = 0; k < 24; ++k)
    {
        controllers.addEvent(juce::MidiMessage::controllerEvent(1, 7, k), k);
        const auto line = "Marlquent received Midi : b0  on chan 0  7  " + std::to_string(k) + " \n";
        expected.insert(expected.end(), {line, line});
    }
    expected.push_back("\n");
    runDcBlock(*gate, controllers);
    flushDiagnostics();
    setDiagnosticObserver({});

    const std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(written, expected);
    EXPECT_EQ(writtenOnTheAudioThread, 0);
}

// The in-process MIDI system reaches no device: a new instance listens to the host, and so does one whose
// state does not say; a state that says is applied as it says.
TEST(DawMidiByDefault, OnWhereSystemMidiReachesNoDevice)
{
    // The cases below depend on the system MIDI reaching no device.
    ASSERT_FALSE(sysmidi::reachesDevices());
    struct Case
    {
        const char* state;
        int dawMidi;
    };
    const Case cases[] = {
        {nullptr, 1},
        {R"({"gateOpenMode": 3})", 1},
        {R"({"gateOpenMode": 3, "midi_receive_from_DAW": 0})", 0},
        {R"({"midi_receive_from_DAW": 1})", 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.state != nullptr ? c.state : "new instance");
        MarlquentAudioProcessor processor;
        if (c.state != nullptr)
            applyStateText(processor, c.state);
        EXPECT_EQ(processor.midi_receive_from_DAW.load(), c.dawMidi);
        // A wrapper exists only after applying a state that set midi_receive_from_DAW to 0, so
        // such a state enables reception while it is applied.
        EXPECT_EQ(processor.midiWrapper != nullptr, c.dawMidi == 0 && c.state != nullptr);
    }
}

// Neither disconnectMidiSources nor a state that chooses host MIDI may build a wrapper just to
// disconnect it.
TEST_F(MidiControlTest, DisconnectingWithoutAWrapperCreatesNothing)
{
    MarlquentAudioProcessor processor;
    processor.disconnectMidiSources();
    applyStateText(processor, R"({"midi_receive_from_DAW": 1, "gateOpenMode": 3})");
    EXPECT_EQ(processor.midiWrapper, nullptr);
}

//======================================================================================================
// Program changes load user presets from the preset folder.
namespace
{
using MidiProgramChangeLoading = PresetFolderTest;
}

TEST_F(MidiProgramChangeLoading, ByPositionAndByTheNumberInTheName)
{
    // Mode 1 counts positions in name order (Bass, Drums.midi7, Pad), so program 0 loads Bass, 2
    // loads Pad and 3 loads nothing.
    writeFile(localPresetFolder().getChildFile("Bass.json"), R"({"gateOpenMode": 5})");
    writeFile(localPresetFolder().getChildFile("Drums.midi7.json"), R"({"gateOpenMode": 7})");
    writeFile(localPresetFolder().getChildFile("Pad.json"), R"({"gateOpenMode": 1})");

    struct Case
    {
        int mode, program;
        const char* loaded; // "" when nothing is loaded
        int openMode;
    } cases[] = {
        {1, 0, "Bass", 5},        {1, 2, "Pad", 1},         {1, 3, "", gateModeMidi},
        {2, 7, "Drums.midi7", 7}, {2, 2, "", gateModeMidi},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " program " << c.program);
        MarlquentAudioProcessor processor;
        processor.gateOpenMode = gateModeMidi;
        processor.midi_progr_change_mode = c.mode;

        // The loaded name drops the ".json" extension; when nothing matches, currentUserPreset
        // stays empty and the open mode stays midi.
        processor.midiReceiveCallback(0xC0, 0, c.program, 0);
        EXPECT_EQ(processor.gateOpenMode, gateModeMidi) << "nothing loads on the calling thread";
        runMessageLoop();

        EXPECT_EQ(processor.currentUserPreset, juce::String(c.loaded));
        EXPECT_EQ(processor.gateOpenMode, c.openMode);
    }
}

//======================================================================================================
namespace
{
// Builds processors as the standalone application does while alive.
struct StandaloneBuild
{
    // Every processor constructed while this object lives is built as the standalone wrapper type.
    // The destructor restores Undefined so that later tests get ordinary processors.
    StandaloneBuild()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    }
    ~StandaloneBuild()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    }
};

// Searches the raw store text so the test can tell whether a key was written, which reading a
// value with a default cannot show.
bool storeHoldsKey(const char* key) { return UserDefaults::storeFile().loadFileAsString().contains(key); }
} // namespace

// Construction as a standalone reads the channel at once and queues a job that writes both mode
// keys back and enables reception when either mode is non-zero. The store is deleted before the
// job runs, so afterwards it holds only what the job wrote: both mode keys, the controller mode as
// 0 when it was never set, and never the channel.
TEST_F(MidiControlTest, StandaloneStartUpWritesTheModesBackAndEnablesReception)
{
    struct Case
    {
        int programMode, channel, controllerMode;
        bool receiving;
    } cases[] = {{2, 5, 0, true}, {0, 3, 1, true}, {0, 7, 0, false}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.programMode << "/" << c.channel << "/" << c.controllerMode);
        UserDefaults::storeFile().deleteFile();
        UserDefaults::setIntegerForKey("kAppPrefMidiProgChangeMode", c.programMode);
        UserDefaults::setIntegerForKey("kAppPrefMidiChannel", c.channel);
        if (c.controllerMode != 0)
            UserDefaults::setIntegerForKey("kAppPrefMidiCCReceiveMode", c.controllerMode);

        std::unique_ptr<MarlquentAudioProcessor> processor;
        {
            StandaloneBuild standalone;
            processor = std::make_unique<MarlquentAudioProcessor>();
        }
        EXPECT_EQ(processor->midi_progr_change_channel, c.channel);
        UserDefaults::storeFile().deleteFile();
        EXPECT_EQ(processor->midiWrapper, nullptr) << "the job runs later";
        // The job's road is the system's MIDI sources; here a new instance starts on the host's MIDI.
        processor->midi_receive_from_DAW = 0;

        // Runs the queued start-up job that writes the modes and may enable reception.
        deliverNotifications();

        EXPECT_EQ(UserDefaults::integerForKey("kAppPrefMidiProgChangeMode"), c.programMode);
        EXPECT_EQ(UserDefaults::integerForKey("kAppPrefMidiCCReceiveMode"), c.controllerMode);
        EXPECT_TRUE(storeHoldsKey("kAppPrefMidiCCReceiveMode"));
        EXPECT_FALSE(storeHoldsKey("kAppPrefMidiChannel"));
        EXPECT_EQ(processor->midiWrapper != nullptr && processor->midiWrapper->inPort != 0, c.receiving);
    }
}
