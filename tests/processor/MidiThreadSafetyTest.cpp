#include "support/MidiTestSupport.h"
#include "support/ProcessorFixture.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace marlquent;
using namespace marlquent::test;

using MidiThreadSafety = SystemMidiFixture;

// MIDI from a device on the receive thread, blocks with host MIDI on an audio thread, and on the message
// thread the jobs (controllers, gate-event sends), rescans and settings changes, all at once, with the gate
// in "midi" mode taking the requests.
TEST_F(MidiThreadSafety, DeviceHostAndMessageThreadsShareTheProcessor)
{
    const auto keys = sysmidi::testing::addExternalSource("Keys", "Keys");
    const auto synth = sysmidi::testing::addExternalDestination("Synth", "Synth");
    auto processor = std::make_unique<MarlquentAudioProcessor>();
    processor->prepareToPlay(48000.0, 256);
    processor->setParameter(1, 0.0f);
    processor->gateOpenMode = gateModeMidi;
    processor->gateCloseMode = gateModeMidi;
    processor->midi_CC_receive_mode = 1;
    processor->midi_open_gate_settings.data1 = 60;
    processor->midi_close_gate_settings.cmd = 0x80;
    processor->midi_close_gate_settings.data1 = 60;
    processor->midi_open_gate_send_settings.cmd = 0x90;
    processor->midi_close_gate_send_settings.cmd = 0x80;
    processor->midi_receive_from_DAW = 0;
    processor->enableMidiReceive();

    MarlquentAudioProcessor neighbour;
    neighbour.midi_open_gate_send_settings.cmd = 0x90;
    neighbour.midi_open_gate_send_settings.data1 = 60;

    constexpr int rounds = 200;
    std::atomic<bool> audioDone{false};
    std::thread device(
        [&]
        {
            for (int i = 0; i < rounds; ++i)
            {
                const Bytes note = i % 2 == 0 ? Bytes{0x90, 60, 100} : Bytes{0x80, 60, 0};
                sysmidi::testing::playFromSource(keys, packetListOf({note, {0xB0, 102, (uint8_t)(i % 128)}}));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });

    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(3, 256);
            juce::MidiBuffer noteOn, noteOff;
            noteOn.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)90), 0);
            noteOff.addEvent(juce::MidiMessage::noteOff(1, 60, (juce::uint8)0), 128);
            for (int i = 0; i < rounds; ++i)
            {
                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.5f,
                                                      buffer.getNumSamples());
                processor->processBlock(buffer, i % 2 == 0 ? noteOn : noteOff);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            audioDone = true;
        });

    for (int i = 0; !audioDone; ++i)
    {
        processor->midi_open_gate_settings.option = i % 2;
        processor->midi_progr_change_channel = (i % 3 == 0) ? 0 : -1;
        processor->midi_open_gate_send_settings.data2 = i % 128;
        // Host MIDI and system MIDI take turns as the road in.
        processor->midi_receive_from_DAW = i % 2;
        processor->enableMidiReceive();
        neighbour.sendGateTriggeredMidi(1);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }

    device.join();
    audio.join();
    sysmidi::testing::waitForDeliveries();
    deliverNotifications();

    // The gate opened and closed on the requests, and its jobs sent within their limits.
    EXPECT_GT(processor->gateOpenCount.load(), 0);
    EXPECT_GT(processor->gateCloseCount.load(), 0);
    EXPECT_FALSE(capturedFor(synth).empty());
    EXPECT_EQ(processor->pendingOpenSends.load(), 0);
    EXPECT_EQ(processor->pendingCloseSends.load(), 0);
    EXPECT_GE(processor->paramValues[0], 0.0f);
    EXPECT_LE(processor->paramValues[0], 1.0f);
}

// A host restores states with "DAW MIDI" off and on on a thread of its own while devices come and go, so
// that the message thread reconnects the same wrapper's sources; another instance's gate-event sends make
// its wrapper on the message thread meanwhile.
TEST_F(MidiThreadSafety, RestoresOnAHostThreadWhileSourcesChange)
{
    MarlquentAudioProcessor listener;
    MarlquentAudioProcessor sender;

    const std::string listening =
        R"({"midi_receive_from_DAW": 0, "midi_progr_change_mode": 1, "midi_open_gate_send_settings_cmd": 144})";
    const std::string fromHost =
        R"({"midi_receive_from_DAW": 1, "midi_progr_change_mode": 1, "midi_open_gate_send_settings_cmd": 144})";
    std::atomic<bool> restoring{true};
    std::thread host(
        [&]
        {
            for (int i = 0; i < 300; ++i)
            {
                const auto& text = i % 3 == 2 ? fromHost : listening;
                listener.setStateInformation(text.data(), static_cast<int>(text.size()));
                sender.setStateInformation(text.data(), static_cast<int>(text.size()));
            }
            restoring = false;
        });

    for (int i = 0; restoring; ++i)
    {
        const auto device = sysmidi::testing::addExternalSource("Pad " + std::to_string(i), "Pad");
        sender.sendGateTriggeredMidi(1);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        sysmidi::testing::removeExternalObject(device);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    host.join();
    deliverNotifications();

    // The last state listens to the system's sources: the instance ends connected to a device added now.
    listener.setStateInformation(listening.data(), static_cast<int>(listening.size()));
    const auto keys = sysmidi::testing::addExternalSource("Keys", "Keys");
    deliverNotifications();
    ASSERT_NE(listener.midiWrapper, nullptr);
    EXPECT_TRUE(sysmidi::testing::isConnected(listener.midiWrapper->inPort, keys));
}
