/*
 * Tests the MIDI messages a processor sends when its gate opens or closes, against the
 * `sysmidi::testing` layer, which records each packet with its route, target and time stamp.
 * `sendGateTriggeredMidi(1)` sends the open record and `sendGateTriggeredMidi(0)` sends the close
 * record. Each record's command, channel and data bytes are packed into one message. That message
 * goes to every destination and out through the processor's own virtual source, both of which are
 * created on the first send. Failures show up as printed diagnostics. Other instances reach the
 * source only after notifications are delivered. Openings on the audio thread become jobs that the
 * message loop sends later.
 */
#include "support/GateHarness.h"
#include "support/MidiTestSupport.h"
#include "support/ProcessorFixture.h"

using namespace marlquent;
using namespace marlquent::test;
using sysmidi::testing::Route;

namespace
{
// Fills all four fields of a send record; the processor combines `cmd` and `chan` into the status
// byte, as the cases below show.
void setSend(midiGateSettings_t& record, int cmd, int data1, int data2, int chan)
{
    record.cmd = cmd;
    record.data1 = data1;
    record.data2 = data2;
    record.chan = chan;
}

// Keeps only the bytes, in capture order, so comparisons ignore route and time stamp.
std::vector<Bytes> bytesOf(const std::vector<sysmidi::testing::CapturedPacket>& packets)
{
    std::vector<Bytes> found;
    for (const auto& packet : packets)
        found.push_back(packet.bytes);
    return found;
}

// Returns 0 both when no source has that name and when several do, so a later `capturedFor` or
// `ASSERT_NE` against 0 catches either case.
sysmidi::Ref onlyOurSource()
{
    const auto sources = sysmidi::testing::objectsNamed(sysmidi::ObjectKind::source, "MarlquentSource");
    return sources.size() == 1 ? sources.front() : 0;
}
} // namespace

// A processor that sends Note On 60 velocity 100 on the first channel when its gate opens.
class GateEventMidiTest : public SystemMidiFixture
{
protected:
    // The base fixture is set up before the processor exists, and `TearDown` undoes this in
    // reverse: the processor goes before the fixture's own teardown runs.
    void SetUp() override
    {
        SystemMidiFixture::SetUp();
        sender = std::make_unique<MarlquentAudioProcessor>();
        setSend(sender->midi_open_gate_send_settings, 0x90, 60, 100, 0);
    }
    void TearDown() override
    {
        sender.reset();
        SystemMidiFixture::TearDown();
    }

    std::unique_ptr<MarlquentAudioProcessor> sender;
};

TEST_F(GateEventMidiTest, SendsTheRecordToEveryDestinationAndThroughItsOwnSource)
{
    // The expected bytes show the packing rules. The status is `cmd | chan` cut to eight bits,
    // with `chan` cut to four bits. For example, 0x95 with channel 0x0A gives 0x9F, and -0x70
    // gives 0x90. Data bytes are held to 0..127, so 300 becomes 0x7F and -1 becomes 0x00. Program
    // change and channel pressure send only one data byte.
    struct Case
    {
        const char* what;
        int cmd, data1, data2, chan;
        Bytes expected;
    } cases[] = {
        {"note on", 0x90, 60, 100, 0, {0x90, 0x3C, 0x64}},
        {"default channel is the second", 0x90, 12, 64, 1, {0x91, 0x0C, 0x40}},
        {"channel pressure has one data byte", 0xD0, 50, 99, 4, {0xD4, 0x32}},
        {"program change has one data byte", 0xC0, 5, 99, 2, {0xC2, 0x05}},
        {"controller on the last channel", 0xB0, 7, 127, 15, {0xBF, 0x07, 0x7F}},
        {"channel keeps four bits, data bytes stay below 0x80", 0x90, 300, -1, 17, {0x91, 0x7F, 0x00}},
        {"data bytes of 128 and 255 are held to 127", 0xB0, 128, 255, 0, {0xB0, 0x7F, 0x7F}},
        {"restored command 0 sends the channel as status", 0, 1, 2, 3, {0x03, 0x01, 0x02}},
        {"restored negative channel keeps its low four bits", 0x80, 1, 2, -3, {0x8D, 0x01, 0x02}},
        {"restored negative command keeps its low eight bits", -0x70, 1, 2, 0, {0x90, 0x01, 0x02}},
        {"command with channel bits of its own", 0x95, 1, 2, 0x0A, {0x9F, 0x01, 0x02}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Clears the captures and destinations for each case, so every case counts from zero and
        // re-adds its own two destinations.
        sysmidi::testing::reset();
        const auto synth = sysmidi::testing::addExternalDestination("Synth", "Synth");
        // A destination without a name still receives the message.
        const auto nameless = sysmidi::testing::addExternalDestination("Box", std::nullopt);
        MarlquentAudioProcessor processor;
        setSend(processor.midi_open_gate_send_settings, c.cmd, c.data1, c.data2, c.chan);

        // Bracketing the send with host times checks that the source's packet is stamped with the
        // current time, while destinations get a stamp of 0.
        const auto before = sysmidi::hostTime();
        processor.sendGateTriggeredMidi(1);
        const auto after = sysmidi::hostTime();

        for (const auto destination : {synth, nameless})
        {
            const auto sent = capturedFor(destination);
            EXPECT_EQ(bytesOf(sent), std::vector<Bytes>{c.expected});
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].route, Route::sentToDestination);
            EXPECT_EQ(sent[0].timeStamp, 0u) << "destinations are sent to at once";
        }
        const auto emitted = capturedFor(onlyOurSource());
        EXPECT_EQ(bytesOf(emitted), std::vector<Bytes>{c.expected});
        ASSERT_EQ(emitted.size(), 1u);
        EXPECT_EQ(emitted[0].route, Route::emittedBySource);
        EXPECT_GE(emitted[0].timeStamp, before);
        EXPECT_LE(emitted[0].timeStamp, after);
    }
}

// Opening and closing read separate records, so the second message is the note off from the close
// record, not a repeat of the open one.
TEST_F(GateEventMidiTest, OpeningAndClosingSendTheirOwnRecord)
{
    auto& processor = *sender;
    setSend(processor.midi_close_gate_send_settings, 0x80, 60, 0, 0);

    processor.sendGateTriggeredMidi(1);
    processor.sendGateTriggeredMidi(0);

    EXPECT_EQ(bytesOf(capturedFor(onlyOurSource())),
              (std::vector<Bytes>{{0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x00}}));
}

// A fresh processor's open command is 1, which disables sending: neither the wrapper nor any
// packet appears.
TEST_F(GateEventMidiTest, CommandOneSendsNothingAndCreatesNothing)
{
    sysmidi::testing::addExternalDestination("Synth", "Synth");
    MarlquentAudioProcessor processor;
    ASSERT_EQ(processor.midi_open_gate_send_settings.cmd, 1);

    processor.sendGateTriggeredMidi(1);
    processor.sendGateTriggeredMidi(0);

    EXPECT_EQ(processor.midiWrapper, nullptr);
    EXPECT_TRUE(sysmidi::testing::capturedPackets().empty());
}

// Two sends create the port and source only once; the destination list is printed once, yet the
// destination receives both messages.
TEST_F(GateEventMidiTest, CreatesTheOutputSideOnceWithItsNames)
{
    auto& processor = *sender;
    DiagnosticCapture diagnostics;
    const auto synth = sysmidi::testing::addExternalDestination("Synth", "Synth");

    processor.sendGateTriggeredMidi(1);
    processor.sendGateTriggeredMidi(1);

    ASSERT_NE(processor.midiWrapper, nullptr);
    const auto& wrapper = *processor.midiWrapper;
    EXPECT_EQ(nameOf(wrapper.outPort), "MarlquentOut Port");
    EXPECT_EQ(manufacturerOf(wrapper.outPort), "Quorvin");
    const auto source = onlyOurSource();
    ASSERT_NE(source, 0u);
    EXPECT_EQ(wrapper.virtualSource, source);
    EXPECT_EQ(manufacturerOf(source), "Quorvin");
    int32_t id = 0;
    // The unique id the system reports for the source must be the one the wrapper stored, and
    // nonzero.
    sysmidi::getIntegerProperty(source, sysmidi::Property::uniqueId, id);
    EXPECT_EQ(wrapper.virtualSourceId, id);
    EXPECT_NE(id, 0);
    EXPECT_EQ(diagnostics.count(DiagnosticChannel::printed, "midi destination : Synth\n"), 1);
    EXPECT_EQ(capturedFor(synth).size(), 2u);
}

// With no destinations, the only capture is the source's own emission, carrying the close record
// (controller 7, value 127 on channel 16).
TEST_F(GateEventMidiTest, WithoutDestinationsTheMessageStillLeavesThroughTheSource)
{
    MarlquentAudioProcessor processor;
    setSend(processor.midi_close_gate_send_settings, 0xB0, 7, 127, 15);
    processor.sendGateTriggeredMidi(0);
    EXPECT_EQ(bytesOf(sysmidi::testing::capturedPackets()), (std::vector<Bytes>{{0xBF, 0x07, 0x7F}}));
}

// The first send builds the destination list without `Synth`. Only after the notification does the
// second send reach it, hence exactly one packet.
TEST_F(GateEventMidiTest, ADestinationAddedLaterIsReachedAfterTheNotification)
{
    auto& processor = *sender;
    processor.sendGateTriggeredMidi(1);

    const auto synth = sysmidi::testing::addExternalDestination("Synth", "Synth");
    deliverNotifications();
    processor.sendGateTriggeredMidi(1);

    EXPECT_EQ(capturedFor(synth).size(), 1u);
}

// Source creation fails once. The failure is printed a single time and the second send does not
// retry it, but each send still prints a source-send error (two in all). The id stays 0, and
// destinations still get both messages.
TEST_F(GateEventMidiTest, AFailedSourceIsReportedAndNotRetried)
{
    const auto synth = sysmidi::testing::addExternalDestination("Synth", "Synth");
    auto& processor = *sender;
    sysmidi::testing::failNext(sysmidi::testing::Call::createVirtualSource);
    DiagnosticCapture diagnostics;

    processor.sendGateTriggeredMidi(1);
    processor.sendGateTriggeredMidi(1);

    EXPECT_EQ(diagnostics.count(DiagnosticChannel::printed, "\nCould not create MarlquentSource"), 1);
    EXPECT_EQ(diagnostics.count(DiagnosticChannel::printed, "\nMIDIReceived (Source send !) error "), 2);
    EXPECT_EQ(sysmidi::testing::objectsNamed(sysmidi::ObjectKind::source, "MarlquentSource").size(), 0u);
    EXPECT_EQ(processor.midiWrapper->virtualSourceId, 0);
    EXPECT_EQ(capturedFor(synth).size(), 2u) << "destinations are still served";
}

TEST_F(GateEventMidiTest, ASendErrorIsPrintedAndTheOtherDestinationsStillReceive)
{
    const auto first = sysmidi::testing::addExternalDestination("One", "One");
    const auto second = sysmidi::testing::addExternalDestination("Two", "Two");
    auto& processor = *sender;
    // The first send call fails with -42, which hits destination index 0; the loop carries on, so
    // the second destination still receives.
    sysmidi::testing::failNext(sysmidi::testing::Call::send, -42);
    sysmidi::testing::failNext(sysmidi::testing::Call::emitFromSource, -43);
    DiagnosticCapture diagnostics;

    processor.sendGateTriggeredMidi(1);

    EXPECT_EQ(diagnostics.count(DiagnosticChannel::printed, "\nMIDISend error -42  (to dest indx 0)\n"), 1);
    EXPECT_EQ(diagnostics.count(DiagnosticChannel::printed, "\nMIDIReceived (Source send !) error -43  \n"),
              1);
    EXPECT_TRUE(capturedFor(first).empty());
    EXPECT_EQ(capturedFor(second).size(), 1u);
}

// Without an output port, the first send reaches no destination, though the source still emits.
// The second send creates the port, reuses the existing source, and reaches `Synth`, so the counts
// are 1 for `Synth` and 2 for the source.
TEST_F(GateEventMidiTest, AFailedOutputPortIsRetriedWithoutASecondSource)
{
    const auto synth = sysmidi::testing::addExternalDestination("Synth", "Synth");
    auto& processor = *sender;
    sysmidi::testing::failNext(sysmidi::testing::Call::createOutputPort);
    DiagnosticCapture diagnostics;

    processor.sendGateTriggeredMidi(1);
    EXPECT_EQ(processor.midiWrapper->outPort, 0u);
    EXPECT_EQ(diagnostics.count(DiagnosticChannel::printed, "\nMIDISend error "), 1);

    processor.sendGateTriggeredMidi(1);
    EXPECT_NE(processor.midiWrapper->outPort, 0u);
    EXPECT_EQ(sysmidi::testing::objectsNamed(sysmidi::ObjectKind::source, "MarlquentSource").size(), 1u);
    EXPECT_EQ(capturedFor(synth).size(), 1u);
    EXPECT_EQ(capturedFor(onlyOurSource()).size(), 2u);
}

TEST_F(GateEventMidiTest, TwoInstancesHearEachOtherButNotThemselves)
{
    // Both instances open their gates on MIDI and send note 60 when they open. They receive
    // through the system's MIDI, not from the host.
    std::unique_ptr<MarlquentAudioProcessor> instances[2];
    for (auto& instance : instances)
    {
        instance = std::make_unique<MarlquentAudioProcessor>();
        instance->gateOpenMode = gateModeMidi;
        instance->midi_close_gate_settings.cmd = 0;
        instance->midi_open_gate_settings.data1 = 60;
        setSend(instance->midi_open_gate_send_settings, 0x90, 60, 100, 0);
        instance->midi_receive_from_DAW = 0; // they listen to each other through the system's MIDI
        instance->enableMidiReceive();
    }
    auto& first = *instances[0];
    auto& second = *instances[1];

    // Each one's first send creates its source, which the other connects when the notification arrives.
    first.sendGateTriggeredMidi(1);
    second.sendGateTriggeredMidi(1);
    deliverNotifications();
    // Waits for deliveries from the setup sends before zeroing the counters, so only the sends
    // below are counted.
    sysmidi::testing::waitForDeliveries();
    first.midiOpenCount = 0;
    second.midiOpenCount = 0;

    // Distinct source ids are what let each instance tell its own messages from the other's.
    EXPECT_NE(first.midiWrapper->virtualSourceId, second.midiWrapper->virtualSourceId);
    EXPECT_EQ(sysmidi::testing::objectsNamed(sysmidi::ObjectKind::source, "MarlquentSource").size(), 2u);

    first.sendGateTriggeredMidi(1);
    sysmidi::testing::waitForDeliveries();
    // The receiver counts the message, but the sender ignores its own source.
    EXPECT_EQ(second.midiOpenCount.load(), 1);
    EXPECT_EQ(first.midiOpenCount.load(), 0);

    second.sendGateTriggeredMidi(1);
    second.sendGateTriggeredMidi(1);
    sysmidi::testing::waitForDeliveries();
    // Each of the two sends from `second` reaches `first` separately, so nothing is merged.
    EXPECT_EQ(first.midiOpenCount.load(), 2);
    EXPECT_EQ(second.midiOpenCount.load(), 1);
}

// The listener connects to the sender's source once the notification arrives. Destroying the
// sender must dispose of that source, leaving zero.
TEST_F(GateEventMidiTest, ADestroyedInstanceTakesItsSourceAlong)
{
    auto listener = std::make_unique<MarlquentAudioProcessor>();
    listener->gateOpenMode = gateModeMidi;
    listener->midi_receive_from_DAW = 0;
    listener->enableMidiReceive();
    {
        MarlquentAudioProcessor sender;
        setSend(sender.midi_open_gate_send_settings, 0x90, 60, 100, 0);
        sender.sendGateTriggeredMidi(1);
        deliverNotifications();
        EXPECT_EQ(listener->midiWrapper->connectedSources.size(), 1u);
    }
    EXPECT_EQ(sysmidi::numberOfSources(), 0);
    // Lets the listener handle the source's removal while it is still alive.
    deliverNotifications();
}

TEST_F(GateEventMidiTest, GateOpeningsWhileTheMessageThreadIsBusySendAtMostTwoMessages)
{
    const auto synth = sysmidi::testing::addExternalDestination("Synth", "Synth");
    GateHarness gate(1, 0, 256);
    // Threshold -20 dB, attack 0 and parameter 5 at 0, so each burst opens the gate on its first
    // loud sample.
    gate->setParameter(0, 1.0f - 20.0f / 60.0f); // threshold -20 dB
    gate->setParameter(1, 0.0f);
    gate->setParameter(5, 0.0f);
    setSend(gate->midi_open_gate_send_settings, 0x90, 60, 100, 0);
    // Loud enough that the silence still in the close window cannot close the gate as it opens.
    const auto burst = concat({constant(10.0f, 100), constant(0.0f, 1100)});

    // No message loop runs between the blocks, as when the message thread is blocked.
    gate.runMono(concat({burst, burst, burst}));
    // Three openings happen with no message loop run in between.
    ASSERT_EQ(gate->gateOpenCount, 3);
    EXPECT_TRUE(capturedFor(synth).empty()) << "nothing is sent from the audio thread";

    deliverNotifications();
    // Only two of the three openings produce a message, since at most two sends pend per
    // direction. Delivering notifications here also runs the queued jobs.
    EXPECT_EQ(bytesOf(capturedFor(synth)), (std::vector<Bytes>{{0x90, 0x3C, 0x64}, {0x90, 0x3C, 0x64}}));

    // Once the jobs have run, the next opening sends again.
    gate.runMono(burst);
    deliverNotifications();
    // Once the pending jobs have run, the counter is free again and a new opening sends a third
    // message.
    EXPECT_EQ(capturedFor(synth).size(), 3u);
}
