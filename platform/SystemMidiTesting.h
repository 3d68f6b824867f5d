#pragma once

#include "platform/SystemMidi.h"

#include <optional>
#include <vector>

// Control of the in-process MIDI system for tests: devices that come and go, packets that arrive from them,
// what the plug-in sent, and calls made to fail.
namespace marlquent::sysmidi::testing
{

// A device endpoint outside the plug-in. Without a display name, reading that property fails.
Ref addExternalSource(const std::string& name, std::optional<std::string> displayName);
Ref addExternalDestination(const std::string& name, std::optional<std::string> displayName);
void removeExternalObject(Ref endpoint);

// Packets played by an external source, delivered on the receive thread to every port connected to it.
void playFromSource(Ref source, const PacketList& packets);

// Blocks until the receive thread has delivered everything queued so far.
void waitForDeliveries();

enum class Route
{
    sentToDestination,
    emittedBySource
};

struct CapturedPacket
{
    Ref endpoint;
    Route route;
    uint64_t timeStamp;
    std::vector<uint8_t> bytes;
};

// Every packet sent to a destination or emitted by a virtual source, in order.
std::vector<CapturedPacket> capturedPackets();

enum class Call
{
    createClient,
    createInputPort,
    createOutputPort,
    createVirtualSource,
    send,
    emitFromSource
};

// The next call of this kind fails with the given result and changes nothing.
void failNext(Call call, Result result = resultRefused);

// Objects of a kind whose name property equals name, across all clients.
std::vector<Ref> objectsNamed(ObjectKind kind, const std::string& name);
ObjectKind kindOf(Ref object);
bool isConnected(Ref inputPort, Ref source);

// Removes external endpoints, captured packets and pending failures; clients stay as they are.
void reset();

} // namespace marlquent::sysmidi::testing
