#include "support/MidiTestSupport.h"
#include "support/ProcessorFixture.h"

#include <thread>

using namespace marlquent;
using namespace marlquent::test;

using MidiThreadSafety = SystemMidiFixture;

// MIDI from a device on the receive thread, host MIDI on an audio thread and jobs, rescans and settings
// changes on the message thread, all at once.
TEST_F(MidiThreadSafety, DeviceHostAndMessageThreadsShareTheProcessor)
{
    const auto keys = sysmidi::testing::addExternalSource("Keys", "Keys");
    auto processor = std::make_unique<MarlquentAudioProcessor>();
    processor->prepareToPlay(48000.0, 256);
    processor->gateOpenMode = gateModeMidi;
    processor->midi_CC_receive_mode = 1;
    processor->midi_open_gate_settings.data1 = 60;
    processor->midi_close_gate_settings.cmd = 0x80;
    processor->midi_close_gate_settings.data1 = 60;
    processor->enableMidiReceive();
    processor->midi_receive_from_DAW = 1;

    MarlquentAudioProcessor neighbour;
    neighbour.midi_open_gate_send_settings.cmd = 0x90;
    neighbour.midi_open_gate_send_settings.data1 = 60;

    constexpr int rounds = 200;
    std::thread device(
        [&]
        {
            for (int i = 0; i < rounds; ++i)
                sysmidi::testing::playFromSource(
                    keys, packetListOf({{0x90, 60, 100}, {0xB0, 102, (uint8_t)(i % 128)}}));
        });

    int hostNotes = 0;
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(3, 256);
            juce::MidiBuffer midi;
            midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)90), 0);
            midi.addEvent(juce::MidiMessage::noteOff(1, 60, (juce::uint8)0), 128);
            for (int i = 0; i < rounds; ++i)
            {
                buffer.clear();
                processor->forwardHostMidi(midi);
                processor->processBlock(buffer, midi);
                ++hostNotes;
            }
        });

    for (int i = 0; i < rounds / 4; ++i)
    {
        processor->midi_open_gate_settings.option = i % 2;
        processor->midi_progr_change_channel = (i % 3 == 0) ? 0 : -1;
        processor->midiWrapper->connect_source_endpoints();
        neighbour.sendGateTriggeredMidi(1);
        deliverNotifications();
    }

    device.join();
    audio.join();
    sysmidi::testing::waitForDeliveries();
    deliverNotifications();

    // The gate in "midi" mode took the requests: it opened and closed on them.
    EXPECT_EQ(hostNotes, rounds);
    EXPECT_GT(processor->gateOpenCount.load(), 0);
    EXPECT_GT(processor->gateCloseCount.load(), 0);
    EXPECT_GE(processor->paramValues[0], 0.0f);
    EXPECT_LE(processor->paramValues[0], 1.0f);
}
