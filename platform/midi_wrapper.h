#pragma once

#include "platform/SystemMidi.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace MIDI_WRAPPER
{

using marlquent::sysmidi::Ref;

// One plug-in instance's connection to the system's MIDI service. The wrapper makes the client; its owner
// makes the ports and the virtual source on that client and stores them here.
class midi_wrapper
{
public:
    using InCallback = std::function<void(void*, int, int, int, int)>;

    explicit midi_wrapper(std::string name);
    ~midi_wrapper();

    // Disconnects every source of the last scan and connects inPort to every current source that has a
    // display name, except this wrapper's own virtual source. Needs inPort.
    void connect_source_endpoints();

    // Rebuilds destEndpoints under destLock.
    void get_dest_endpoints();

    // Sets midiInContext and midiInCallback, in that order, the first time only: the receive thread reads
    // them without a lock, and every later install would be the same pair anyway.
    void installInputCallback(void* context, InCallback callback);
    bool hasInputCallback() const noexcept { return inputCallbackReady.load(std::memory_order_acquire); }

    std::string clientName;
    Ref midiClient = 0;
    int32_t uniqueId = 0;
    Ref inPort = 0;
    std::vector<Ref> connectedSources;
    InCallback midiInCallback;
    void* midiInContext = nullptr;
    Ref outPort = 0;
    std::vector<Ref> destEndpoints;
    std::mutex destLock;
    Ref virtualSource = 0;
    int32_t virtualSourceId = 0;

private:
    std::atomic<bool> inputCallbackReady{false};
};

// The read procedure given to the input port, with the wrapper as the port's context: parses every packet
// into messages and hands each to midiInCallback on the receive thread. Allocates nothing, takes no lock.
void myMidiInReadProc(const marlquent::sysmidi::PacketList* packets, void* readProcRef, void* srcConnRef);

// The notify procedure given to the client, with the wrapper as the client's context.
void myMIDINotifyProc(const marlquent::sysmidi::Notification* notification, void* refCon);

// Splits one packet's bytes into (status & 0xF0, status & 0x0F, data1, data2) messages.
template<typename Emit> void parsePacketBytes(const uint8_t* bytes, size_t length, Emit&& emit)
{
    size_t cursor = 0;
    while (cursor < length)
    {
        const int status = bytes[cursor];
        if (status < 0x80)
        {
            // Packets carry complete messages, so a data byte without its status in this packet is noise.
            ++cursor;
            continue;
        }
        int data1 = 0;
        int data2 = 0;
        size_t consumed = 1;
        if (cursor + 1 < length)
        {
            data1 = bytes[cursor + 1];
            consumed = 2;
            const bool hasOneDataByte = (status & 0xE0) == 0xC0;
            if (!hasOneDataByte && cursor + 2 < length)
            {
                data2 = bytes[cursor + 2];
                consumed = 3;
            }
        }
        emit(status & 0xF0, status & 0x0F, data1, data2);
        cursor += consumed;
    }
}

} // namespace MIDI_WRAPPER
