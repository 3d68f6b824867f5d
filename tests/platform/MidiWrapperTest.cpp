/*
 * Tests `midi_wrapper`'s input side: `myMidiInReadProc` walks a packet list and hands each message
 * to the installed callback as status (high nibble), channel (low nibble) and two data bytes, with
 * zeros for missing data. Real-time bytes are handed on by themselves, running status is not
 * continued, and a message never spans packets. Raw lists with wrong counts or lengths are read
 * only within their bytes. Further tests cover client creation, connecting sources that have
 * display names, reconnection on notifications, and refreshing destinations. Each wrapper is
 * created on the heap.
 */
#include "platform/midi_wrapper.h"
#include "support/MidiTestSupport.h"
#include "support/ProcessorFixture.h"

#include <mutex>

using namespace marlquent;
using namespace marlquent::test;
using MIDI_WRAPPER::midi_wrapper;

namespace
{
// A wrapper with an input port, as its owner sets it up, recording every message it hands on. Wrappers
// live on the heap in these tests: ThreadSanitizer forgets a mutex when its memory is freed, not when a
// stack frame ends, and would pair a wrapper's lock with another test's lock at the same address.
struct RecordingWrapper
{
    RecordingWrapper()
    {
        // The input port gets `myMidiInReadProc` with the wrapper as its context, the same setup
        // the wrapper's owner uses, so played sources reach the parser.
        sysmidi::createInputPort(wrapper.midiClient, wrapper.clientName + "In Port",
                                 MIDI_WRAPPER::myMidiInReadProc, &wrapper, wrapper.inPort);
        // The callback locks because played sources are delivered apart from the test's own calls,
        // while `received` may read at the same time.
        wrapper.installInputCallback(this,
                                     [](void* context, int status, int channel, int data1, int data2)
                                     {
                                         auto* self = static_cast<RecordingWrapper*>(context);
                                         const std::lock_guard<std::mutex> guard(self->lock);
                                         self->calls.push_back({status, channel, data1, data2});
                                     });
    }

    std::vector<MidiCall> received()
    {
        const std::lock_guard<std::mutex> guard(lock);
        return calls;
    }

    void readDirectly(const sysmidi::PacketList& packets)
    {
        // Calls the read procedure synchronously with a null source context, so parsing can be
        // tested without any port or delivery.
        MIDI_WRAPPER::myMidiInReadProc(&packets, &wrapper, nullptr);
    }

    midi_wrapper wrapper{"Test"};
    std::mutex lock;
    std::vector<MidiCall> calls;
};

// Lays out a packet list by hand in native byte order and with no padding: a 32-bit packet count,
// then for each packet a zero 64-bit timestamp, a 16-bit declared length and the bytes. The count
// and the lengths may disagree with the bytes that follow.
Bytes rawList(uint32_t declaredPackets, const std::vector<std::pair<uint16_t, Bytes>>& packets)
{
    Bytes raw(reinterpret_cast<const uint8_t*>(&declaredPackets),
              reinterpret_cast<const uint8_t*>(&declaredPackets) + sizeof(declaredPackets));
    for (const auto& [declaredLength, bytes] : packets)
    {
        const uint64_t timeStamp = 0;
        raw.insert(raw.end(), reinterpret_cast<const uint8_t*>(&timeStamp),
                   reinterpret_cast<const uint8_t*>(&timeStamp) + sizeof(timeStamp));
        raw.insert(raw.end(), reinterpret_cast<const uint8_t*>(&declaredLength),
                   reinterpret_cast<const uint8_t*>(&declaredLength) + sizeof(declaredLength));
        raw.insert(raw.end(), bytes.begin(), bytes.end());
    }
    return raw;
}
} // namespace

using MidiWrapperTest = SystemMidiFixture;

TEST_F(MidiWrapperTest, ParsesPacketsIntoChannelMessages)
{
    // Example traced through a case: 0x90 0x3C 0x64 gives (0x90, 0, 0x3C, 0x64); 0x81 0x3C 0x00
    // gives (0x80, 1, 0x3C, 0); 0xBF 0x07 0x7F gives (0xB0, 15, 0x07, 0x7F). System bytes keep
    // 0xF0 as the status and put their low nibble in the channel slot, so 0xF8 becomes (0xF0, 8,
    // 0, 0). A status byte found where data is expected is taken as data, as the "status bytes
    // only" case shows.
    struct Case
    {
        const char* what;
        std::vector<Bytes> packets;
        std::vector<MidiCall> expected;
    } cases[] = {
        {"note on, then data bytes without a status",
         {{0x90, 0x3C, 0x64, 0x3E, 0x40}},
         {{0x90, 0, 0x3C, 0x64}}},
        {"several messages in one packet",
         {{0x90, 0x3C, 0x64, 0x81, 0x3C, 0x00, 0xBF, 0x07, 0x7F}},
         {{0x90, 0, 0x3C, 0x64}, {0x80, 1, 0x3C, 0}, {0xB0, 15, 0x07, 0x7F}}},
        {"running status is not continued", {{0x93, 0x3C, 0x64, 0x3E, 0x40, 0x3F}}, {{0x90, 3, 0x3C, 0x64}}},
        {"program change takes one data byte", {{0xC5, 0x07, 0x40}}, {{0xC0, 5, 7, 0}}},
        {"channel pressure takes one data byte",
         {{0xD3, 0x40, 0x90, 0x01, 0x02}},
         {{0xD0, 3, 0x40, 0}, {0x90, 0, 1, 2}}},
        {"three-byte status cut short", {{0x92, 0x3C}}, {{0x90, 2, 0x3C, 0}}},
        {"status byte alone", {{0x80}}, {{0x80, 0, 0, 0}}},
        {"stray data before a status", {{0x3C, 0x40, 0x91, 0x3C, 0x64}}, {{0x90, 1, 0x3C, 0x64}}},
        {"system exclusive",
         {{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}},
         {{0xF0, 0, 0x7E, 0x7F}, {0xF0, 7, 0, 0}}},
        {"timing clock", {{0xF8}}, {{0xF0, 8, 0, 0}}},
        {"real-time byte inside a message stands on its own",
         {{0x90, 0xF8, 0x3C, 0x64}},
         {{0xF0, 8, 0, 0}, {0x90, 0, 0x3C, 0x64}}},
        {"real-time bytes between every byte of a message",
         {{0xF8, 0x93, 0xFE, 0x3C, 0xFA, 0x64, 0xFF}},
         {{0xF0, 8, 0, 0}, {0xF0, 0xE, 0, 0}, {0xF0, 0xA, 0, 0}, {0x90, 3, 0x3C, 0x64}, {0xF0, 0xF, 0, 0}}},
        {"real-time byte inside a one-data-byte message",
         {{0xC2, 0xF8, 0x05}},
         {{0xF0, 8, 0, 0}, {0xC0, 2, 5, 0}}},
        {"a message cut short around a real-time byte is not guessed at",
         {{0x92, 0x3C, 0xF8}, {0x93, 0xF8, 0x3C}, {0xC1, 0xF8}},
         {{0xF0, 8, 0, 0}, {0xF0, 8, 0, 0}, {0xF0, 8, 0, 0}}},
        {"a real-time status takes no data bytes",
         {{0xF8, 0x3C, 0x64, 0x90, 0x3C, 0x64}},
         {{0xF0, 8, 0, 0}, {0x90, 0, 0x3C, 0x64}}},
        {"status bytes only", {{0x90, 0x80, 0xB0}}, {{0x90, 0, 0x80, 0xB0}}},
        {"a message never spans packets",
         {{0x90, 0x3C}, {0x64}, {0x80, 0x3C, 0x00}},
         {{0x90, 0, 0x3C, 0}, {0x80, 0, 0x3C, 0}}},
        {"empty packet between others", {{}, {0xE1, 0x00, 0x40}, {}}, {{0xE0, 1, 0, 0x40}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh recorder for each case, so received calls do not pile up across cases.
        auto recorder = std::make_unique<RecordingWrapper>();
        recorder->readDirectly(packetListOf(c.packets));
        EXPECT_EQ(recorder->received(), c.expected);
    }
}

TEST_F(MidiWrapperTest, MalformedPacketListsAreReadOnlyWithinTheirBytes)
{
    // Cases where the declared length runs past the buffer deliver only the bytes actually
    // present, and once that happens no later packet is read. A header or count that is cut short,
    // an empty buffer, or a huge count with no packets behind it delivers nothing.
    struct Case
    {
        const char* what;
        Bytes raw;
        std::vector<MidiCall> expected;
    } cases[] = {
        {"more packets declared than present",
         rawList(3, {{3, {0x90, 0x3C, 0x64}}}),
         {{0x90, 0, 0x3C, 0x64}}},
        {"length running past the end",
         rawList(1, {{200, {0x90, 0x3C, 0x64, 0x80}}}),
         {{0x90, 0, 0x3C, 0x64}, {0x80, 0, 0, 0}}},
        {"length past the end stops the walk",
         rawList(2, {{9, {0xC1, 0x05}}, {1, {0xF8}}}),
         {{0xC0, 1, 5, 0}}},
        {"zero length", rawList(2, {{0, {}}, {2, {0xC2, 0x09}}}), {{0xC0, 2, 9, 0}}},
        {"packet header cut short", Bytes{1, 0, 0, 0, 0, 0, 0}, {}},
        {"count cut short", Bytes{1, 0}, {}},
        {"huge count with nothing behind it", rawList(0xFFFFFFFFu, {}), {}},
        {"empty buffer", Bytes{}, {}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto recorder = std::make_unique<RecordingWrapper>();
        recorder->readDirectly(sysmidi::PacketList::fromRawBytes(c.raw));
        EXPECT_EQ(recorder->received(), c.expected);
    }
}

TEST_F(MidiWrapperTest, NothingIsHandedOnBeforeTheCallbackIsInstalled)
{
    auto wrapper = std::make_unique<midi_wrapper>("Test");
    int calls = 0;
    // Assigning the callback member directly, unlike `installInputCallback`, does not enable
    // delivery; the wrapper here also has no input port.
    wrapper->midiInCallback = [&calls](void*, int, int, int, int) { ++calls; };
    const auto packets = packetListOf({{0x90, 0x3C, 0x64}});
    MIDI_WRAPPER::myMidiInReadProc(&packets, wrapper.get(), nullptr);
    EXPECT_EQ(calls, 0);
}

TEST_F(MidiWrapperTest, CreatesItsClientUnderItsNameWithTheMaker)
{
    const auto owned = std::make_unique<midi_wrapper>("Marlquent");
    auto& wrapper = *owned;
    ASSERT_NE(wrapper.midiClient, 0u);
    // The client name is the wrapper's name with "client" appended; ports and the virtual source
    // stay 0 until something creates them.
    EXPECT_EQ(nameOf(wrapper.midiClient), "Marlquentclient");
    EXPECT_EQ(manufacturerOf(wrapper.midiClient), "Quorvin");
    EXPECT_EQ(wrapper.inPort, 0u);
    EXPECT_EQ(wrapper.outPort, 0u);
    EXPECT_EQ(wrapper.virtualSource, 0u);
}

TEST_F(MidiWrapperTest, ConnectsSourcesWithDisplayNamesAndSkipsTheRest)
{
    const auto keys = sysmidi::testing::addExternalSource("Keys", "Keys");
    const auto nameless = sysmidi::testing::addExternalSource("Hidden", std::nullopt);
    // `DiagnosticCapture` collects printed lines, so the log line for each connected source can be
    // counted.
    DiagnosticCapture diagnostics;

    auto recorder = std::make_unique<RecordingWrapper>();
    recorder->wrapper.connect_source_endpoints();

    EXPECT_TRUE(sysmidi::testing::isConnected(recorder->wrapper.inPort, keys));
    EXPECT_FALSE(sysmidi::testing::isConnected(recorder->wrapper.inPort, nameless));
    // A source without a display name is neither connected nor logged.
    EXPECT_EQ(diagnostics.count(DiagnosticChannel::printed, "midi source : Keys\n"), 1);
    EXPECT_EQ(diagnostics.count(DiagnosticChannel::printed, "Hidden"), 0);

    sysmidi::testing::playFromSource(keys, packetListOf({{0x91, 0x30, 0x20}}));
    sysmidi::testing::playFromSource(nameless, packetListOf({{0x92, 0x30, 0x20}}));
    sysmidi::testing::waitForDeliveries();
    // Only the named source's message arrives; 0x91 becomes channel 1.
    EXPECT_EQ(recorder->received(), (std::vector<MidiCall>{{0x90, 1, 0x30, 0x20}}));
}

TEST_F(MidiWrapperTest, ASourceAddedLaterIsConnectedByTheNotification)
{
    auto recorder = std::make_unique<RecordingWrapper>();
    recorder->wrapper.connect_source_endpoints();

    const auto pads = sysmidi::testing::addExternalSource("Pads", "Pads");
    EXPECT_FALSE(sysmidi::testing::isConnected(recorder->wrapper.inPort, pads));
    // A source added later is connected only once the pending notifications are delivered.
    deliverNotifications();
    EXPECT_TRUE(sysmidi::testing::isConnected(recorder->wrapper.inPort, pads));

    sysmidi::testing::playFromSource(pads, packetListOf({{0xB2, 0x40, 0x7F}}));
    sysmidi::testing::waitForDeliveries();
    EXPECT_EQ(recorder->received(), (std::vector<MidiCall>{{0xB0, 2, 0x40, 0x7F}}));
}

TEST_F(MidiWrapperTest, OnlyAnAddedObjectReconnectsSources)
{
    const auto keys = sysmidi::testing::addExternalSource("Keys", "Keys");
    const auto other = sysmidi::testing::addExternalSource("Other", "Other");
    auto recorder = std::make_unique<RecordingWrapper>();
    auto& wrapper = recorder->wrapper;
    wrapper.connect_source_endpoints();
    deliverNotifications();

    // The owner disconnecting everything, as it does when MIDI comes from the host instead.
    for (const auto source : wrapper.connectedSources)
        sysmidi::disconnectSource(wrapper.inPort, source);
    wrapper.connectedSources.clear();

    // Neither a removal nor a name change may reconnect the sources that the owner disconnected.
    sysmidi::testing::removeExternalObject(other);
    sysmidi::setStringProperty(keys, sysmidi::Property::name, "Keys 2");
    deliverNotifications();
    EXPECT_FALSE(sysmidi::testing::isConnected(wrapper.inPort, keys));

    // Adding an object, even a destination, connects the existing sources again.
    sysmidi::testing::addExternalDestination("Synth", "Synth");
    deliverNotifications();
    EXPECT_TRUE(sysmidi::testing::isConnected(wrapper.inPort, keys));
}

TEST_F(MidiWrapperTest, EveryNotificationRefreshesTheDestinationsOnceThereIsAnOutputPort)
{
    const auto owned = std::make_unique<midi_wrapper>("Test");
    auto& wrapper = *owned;
    const auto first = sysmidi::testing::addExternalDestination("Synth", "Synth");
    deliverNotifications();
    // Destinations are not gathered while the wrapper has no output port.
    EXPECT_TRUE(wrapper.destEndpoints.empty()) << "no output port yet";

    sysmidi::createOutputPort(wrapper.midiClient, "Test Out", wrapper.outPort);
    wrapper.get_dest_endpoints();
    EXPECT_EQ(wrapper.destEndpoints, std::vector<sysmidi::Ref>{first});

    const auto nameless = sysmidi::testing::addExternalDestination("Box", std::nullopt);
    deliverNotifications();
    // Unlike sources, a destination without a display name is listed, and it is appended after the
    // ones already known.
    EXPECT_EQ(wrapper.destEndpoints, (std::vector<sysmidi::Ref>{first, nameless}));

    sysmidi::testing::removeExternalObject(first);
    deliverNotifications();
    // A removed destination drops out on the next notification.
    EXPECT_EQ(wrapper.destEndpoints, std::vector<sysmidi::Ref>{nameless});
}
