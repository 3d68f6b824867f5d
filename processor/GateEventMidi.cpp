#include "platform/Diagnostics.h"
#include "processor/PluginProcessor.h"

using namespace marlquent;
namespace sysmidi = marlquent::sysmidi;

namespace
{
struct GateEventMessage
{
    uint8_t bytes[3];
    size_t length;
};

// A restored state can hold any 32-bit value; negative ones are taken by their two's complement bits.
uint8_t lowByte(uint32_t value) { return static_cast<uint8_t>(value & 0xFFu); }

// A data byte of 0x80 or more would be read by every receiver as the start of another message.
uint8_t dataByte(int32_t value)
{
    return static_cast<uint8_t>(juce::jlimit(0, 127, static_cast<int>(value)));
}

GateEventMessage messageOf(const midiGateSettings_t& settings)
{
    const auto cmd = static_cast<uint32_t>(settings.cmd.load());
    const auto chan = static_cast<uint32_t>(settings.chan.load());
    const auto status = lowByte(cmd | (chan & 0x0Fu));
    const bool hasOneDataByte = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0;
    return {{status, dataByte(settings.data1.load()), dataByte(settings.data2.load())},
            hasOneDataByte ? size_t{2} : size_t{3}};
}

} // namespace

void MarlquentAudioProcessor::sendGateTriggeredMidi(int isOpen)
{
    sendGateEventMidi(isOpen != 0 ? midi_open_gate_send_settings : midi_close_gate_send_settings);
}

void MarlquentAudioProcessor::sendGateEventMidi(const midiGateSettings_t& settings)
{
    if (settings.cmd == 1)
        return;
    const std::lock_guard<MIDI_WRAPPER::midi_wrapper::Lock> guard(midiWrapperLock);
    auto& wrapper = wrapperMadeIfNeeded();
    if (wrapper.outPort == 0)
        createMidiOutputSide();

    const auto message = messageOf(settings);

    sysmidi::PacketList sendNow;
    sendNow.add(0, message.bytes, message.length);
    for (size_t i = 0; i < wrapper.destEndpoints.size(); ++i)
    {
        const auto destination = wrapper.destEndpoints[i];
        if (destination == 0)
            continue;
        if (const auto result = sysmidi::send(wrapper.outPort, destination, sendNow);
            result != sysmidi::resultOk)
            printLine("\nMIDISend error %d  (to dest indx %d)\n", static_cast<int>(result),
                      static_cast<int>(i));
    }

    sysmidi::PacketList fromOurSource;
    fromOurSource.add(sysmidi::hostTime(), message.bytes, message.length);
    if (const auto result = sysmidi::emitFromSource(wrapper.virtualSource, fromOurSource);
        result != sysmidi::resultOk)
        printLine("\nMIDIReceived (Source send !) error %d  \n", static_cast<int>(result));
}

void MarlquentAudioProcessor::createMidiOutputSide()
{
    auto& wrapper = *midiWrapper;
    sysmidi::createOutputPort(wrapper.midiClient, wrapper.clientName + "Out Port", wrapper.outPort);
    if (wrapper.outPort != 0)
        sysmidi::setStringProperty(wrapper.outPort, sysmidi::Property::manufacturer, "Quorvin");
    wrapper.get_dest_endpoints();

    // After a failed port creation this runs again on the next send; a second source of ours would not be
    // recognised as our own and would feed our sends back into our input.
    if (wrapper.virtualSource != 0)
        return;

    const auto sourceName = wrapper.clientName + "Source";
    if (sysmidi::createVirtualSource(wrapper.midiClient, sourceName, wrapper.virtualSource) !=
            sysmidi::resultOk ||
        wrapper.virtualSource == 0)
    {
        wrapper.virtualSource = 0;
        printLine("\nCould not create %s", sourceName.c_str());
        return;
    }
    sysmidi::setStringProperty(wrapper.virtualSource, sysmidi::Property::manufacturer, "Quorvin");
    if (wrapper.uniqueId != 0)
        sysmidi::setIntegerProperty(wrapper.virtualSource, sysmidi::Property::uniqueId, wrapper.uniqueId);
    sysmidi::getIntegerProperty(wrapper.virtualSource, sysmidi::Property::uniqueId, wrapper.virtualSourceId);
}
