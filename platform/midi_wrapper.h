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
//
// The ports, the source list, the destination list and the virtual source are changed by the owner on
// whichever thread a host calls it (a restore) and by the notify procedure on the message thread: both do it
// holding `lock`, which an owner that creates the wrapper on demand shares with it (the one that guards its
// pointer to the wrapper), so that the creation and every connection have one lock. The read procedure
// takes no lock.
class midi_wrapper
{
public:
    using InCallback = std::function<void(void*, int, int, int, int)>;
    using Lock = std::recursive_mutex;

    explicit midi_wrapper(std::string name);
    midi_wrapper(std::string name, Lock& ownersLock);
    // Not with `lock` held: it waits for a running notification, which takes it.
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

private:
    Lock ownLock;

public:
    Lock& lock;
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

// Real-time bytes (clock, start, stop, active sensing...) may stand between any two bytes of another
// message: each is a message of its own and leaves the message around it whole.
inline bool isRealTimeByte(int byte) { return byte >= 0xF8; }

// Splits one packet's bytes into (status & 0xF0, status & 0x0F, data1, data2) messages. A real-time byte is
// handed on where it stands, before the message it interrupts. A message cut short by the end of the packet
// is handed on with 0 for its missing data bytes, unless a real-time byte stood inside it: hosts cut an
// event to the length its status asks for, so its last bytes were lost on the way, and a guess (a velocity
// of 0 turns a note on into a note off) would change the message.
template<typename Emit> void parsePacketBytes(const uint8_t* bytes, size_t length, Emit&& emit)
{
    size_t cursor = 0;
    while (cursor < length)
    {
        const int status = bytes[cursor++];
        // Packets carry complete messages, so a data byte without its status in this packet is noise.
        if (status < 0x80)
            continue;
        if (isRealTimeByte(status))
        {
            emit(0xF0, status & 0x0F, 0, 0);
            continue;
        }

        const bool hasOneDataByte = (status & 0xE0) == 0xC0;
        const int wanted = hasOneDataByte ? 1 : 2;
        int data[2] = {0, 0};
        int taken = 0;
        bool interrupted = false;
        while (taken < wanted && cursor < length)
        {
            const int byte = bytes[cursor++];
            if (isRealTimeByte(byte))
            {
                emit(0xF0, byte & 0x0F, 0, 0);
                interrupted = true;
            }
            else
            {
                data[taken++] = byte;
            }
        }
        if (taken == wanted || !interrupted)
            emit(status & 0xF0, status & 0x0F, data[0], data[1]);
    }
}

} // namespace MIDI_WRAPPER
