#pragma once

#include "platform/MidiPacketList.h"

#include <cstdint>
#include <string>

// The system MIDI service as the plug-in uses it: clients, ports, sources, destinations, their properties,
// sending and setup-change notifications. A macOS build maps these calls one to one onto the platform's
// MIDI services; on other systems SystemMidi.cpp provides an in-process MIDI system that every client in
// the process shares, so plug-in instances reach each other but no hardware.
namespace marlquent::sysmidi
{

// Every object is named by a reference; 0 is no object.
using Ref = uint32_t;

// 0 is success; anything else is an error code, printed as a number by the callers.
using Result = int32_t;
enum : Result
{
    resultOk = 0,
    resultInvalidClient = -1,
    resultInvalidPort = -2,
    resultWrongEndpointType = -3,
    resultUnknownEndpoint = -4,
    resultNoSuchProperty = -5,
    resultRefused = -6,
    resultIdNotUnique = -7,
};

enum class Property
{
    name,
    displayName,
    manufacturer,
    uniqueId
};

enum class ObjectKind
{
    none,
    client,
    inputPort,
    outputPort,
    source,
    destination
};

// What a client's notify procedure is told after the MIDI setup has changed. One change is reported as
// several notifications: the specific one first, then a general setupChanged.
enum class NotificationKind
{
    setupChanged = 1,
    objectAdded = 2,
    objectRemoved = 3,
    propertyChanged = 4
};

struct Notification
{
    NotificationKind kind;
    Ref object;
    ObjectKind objectKind;
};

// Incoming packets, on the system's receive thread. portContext is the input port's, connectionContext
// the one given when the source was connected.
using ReadProc = void (*)(const PacketList* packets, void* portContext, void* connectionContext);

// Setup changes, on the message thread.
using NotifyProc = void (*)(const Notification* notification, void* clientContext);

Result createClient(const std::string& name, NotifyProc notify, void* context, Ref& client);
// Once it returns, no read or notify procedure of the client runs: one that is running is waited for.
// Call it without holding a lock that such a procedure takes.
Result disposeClient(Ref client);

Result createInputPort(Ref client, const std::string& name, ReadProc read, void* context, Ref& port);
Result createOutputPort(Ref client, const std::string& name, Ref& port);

// A source that this client feeds with emitFromSource and that every client sees among the sources.
Result createVirtualSource(Ref client, const std::string& name, Ref& source);

int numberOfSources();
Ref sourceAt(int index);
int numberOfDestinations();
Ref destinationAt(int index);

Result connectSource(Ref inputPort, Ref source, void* connectionContext);
Result disconnectSource(Ref inputPort, Ref source);

Result setStringProperty(Ref object, Property property, const std::string& value);
Result getStringProperty(Ref object, Property property, std::string& value);
Result setIntegerProperty(Ref object, Property property, int32_t value);
Result getIntegerProperty(Ref object, Property property, int32_t& value);

// Sends the packets through an output port to one destination. A time stamp of 0 means now.
Result send(Ref outputPort, Ref destination, const PacketList& packets);

// Makes the packets leave a virtual source of this process, as if a device had played them.
Result emitFromSource(Ref virtualSource, const PacketList& packets);

// The system's clock for packet time stamps: monotonic, in nanoseconds.
uint64_t hostTime();

// Whether this MIDI system reaches the machine's MIDI devices and other programs, or only other clients in
// this process. The plug-in listens to the host's MIDI by default where it reaches no device.
bool reachesDevices() noexcept;

} // namespace marlquent::sysmidi
