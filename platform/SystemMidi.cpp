/*
 * Implements the sysmidi calls on the one in-process MidiSystem, which every caller reaches
 * through MidiSystem::get(). Each call reads or changes objects under the system's mutex. Waits
 * and setup-change notifications happen only after that mutex is released. Calls that
 * testing::failNext can target first consume a failure queued for their kind. A lookup with
 * ObjectKind::none accepts an object of any kind, which lets send tell an unknown reference from
 * one of the wrong kind.
 */
#include "platform/InProcessMidiSystem.h"

namespace marlquent::sysmidi
{
using detail::MidiSystem;
using detail::Object;

namespace
{
// Shared body of the port and virtual-source constructors. created is cleared first, so a caller
// sees no object on any failure. The new object gets the kind, the client as owner and the name,
// on top of fields the caller preset (a read procedure, isVirtual, a display name). disposeClient
// uses the owner link to find and remove it.
Result createOwnedObject(testing::Call call, Ref client, ObjectKind kind, const std::string& name,
                         Ref& created, Object object = {})
{
    created = 0;
    auto& system = MidiSystem::get();
    // A failure queued for this call is returned before the lock is taken and before anything is
    // added.
    if (const Result failure = system.takeFailure(call); failure != resultOk)
        return failure;

    const std::lock_guard<std::mutex> guard(system.lock);
    // The Ref must name an existing client: a port's Ref or a disposed client gives
    // resultInvalidClient.
    if (system.find(client, ObjectKind::client) == nullptr)
        return resultInvalidClient;
    object.kind = kind;
    object.owner = client;
    object.strings[Property::name] = name;
    created = system.addObject(std::move(object));
    return resultOk;
}

} // namespace

Result createClient(const std::string& name, NotifyProc notify, void* context, Ref& client)
{
    client = 0;
    auto& system = MidiSystem::get();
    if (const Result failure = system.takeFailure(testing::Call::createClient); failure != resultOk)
        return failure;

    Object object;
    object.kind = ObjectKind::client;
    object.strings[Property::name] = name;
    object.notify = notify;
    object.context = context;
    const std::lock_guard<std::mutex> guard(system.lock);
    client = system.addObject(std::move(object));
    return resultOk;
}

// The Refs the client owns are collected before any is removed, so the object map is not changed
// while it is walked. Owned sources are remembered so that other clients can be told they are
// gone.
Result disposeClient(Ref client)
{
    auto& system = MidiSystem::get();
    std::vector<Ref> removedSources;
    {
        const std::lock_guard<std::mutex> guard(system.lock);
        if (system.find(client, ObjectKind::client) == nullptr)
            return resultInvalidClient;
        std::vector<Ref> owned;
        for (const auto& [ref, object] : system.objects)
            if (object.owner == client)
                owned.push_back(ref);
        for (const Ref ref : owned)
        {
            if (system.find(ref, ObjectKind::source) != nullptr)
                removedSources.push_back(ref);
            system.removeObject(ref);
        }
        system.removeObject(client);
    }
    // These waits and the notifications run after the lock is released, because notify procedures
    // such as myMIDINotifyProc call functions here, like connectSource, that take the same mutex.
    system.waitForRunningDelivery();
    system.waitForRunningNotification();
    // Only the owned sources are announced; removing ports or the client itself sends no
    // notification.
    for (const Ref source : removedSources)
        system.notifySetupChange(NotificationKind::objectRemoved, source, ObjectKind::source);
    return resultOk;
}

Result createInputPort(Ref client, const std::string& name, ReadProc read, void* context, Ref& port)
{
    Object object;
    object.read = read;
    object.context = context;
    return createOwnedObject(testing::Call::createInputPort, client, ObjectKind::inputPort, name, port,
                             std::move(object));
}

Result createOutputPort(Ref client, const std::string& name, Ref& port)
{
    return createOwnedObject(testing::Call::createOutputPort, client, ObjectKind::outputPort, name, port);
}

Result createVirtualSource(Ref client, const std::string& name, Ref& source)
{
    Object object;
    // Marked virtual so that emitFromSource accepts it. The name is also stored as the display
    // name, so clients that list sources by display name see it.
    object.isVirtual = true;
    object.strings[Property::displayName] = name;
    const Result result = createOwnedObject(testing::Call::createVirtualSource, client, ObjectKind::source,
                                            name, source, std::move(object));
    // The objectAdded notification goes out only on success, after createOwnedObject has released
    // the lock.
    if (result == resultOk)
        MidiSystem::get().notifySetupChange(NotificationKind::objectAdded, source, ObjectKind::source);
    return result;
}

int numberOfSources() { return MidiSystem::get().countOf(&MidiSystem::sources); }
Ref sourceAt(int index) { return MidiSystem::get().entryOf(&MidiSystem::sources, index); }
int numberOfDestinations() { return MidiSystem::get().countOf(&MidiSystem::destinations); }
Ref destinationAt(int index) { return MidiSystem::get().entryOf(&MidiSystem::destinations, index); }

Result connectSource(Ref inputPort, Ref source, void* connectionContext)
{
    auto& system = MidiSystem::get();
    const std::lock_guard<std::mutex> guard(system.lock);
    auto* port = system.find(inputPort, ObjectKind::inputPort);
    if (port == nullptr)
        return resultInvalidPort;
    if (system.find(source, ObjectKind::source) == nullptr)
        return resultUnknownEndpoint;
    // Connections are a map keyed by source, so connecting the same source twice keeps one entry
    // and replaces its context.
    port->connections[source] = connectionContext;
    return resultOk;
}

Result disconnectSource(Ref inputPort, Ref source)
{
    auto& system = MidiSystem::get();
    {
        const std::lock_guard<std::mutex> guard(system.lock);
        auto* port = system.find(inputPort, ObjectKind::inputPort);
        if (port == nullptr)
            return resultInvalidPort;
        // erase returns 0 when this port had no connection to source, which is reported as
        // resultUnknownEndpoint.
        if (port->connections.erase(source) == 0)
            return resultUnknownEndpoint;
    }
    system.waitForRunningDelivery();
    return resultOk;
}

Result setStringProperty(Ref ref, Property property, const std::string& value)
{
    // uniqueId is stored in the object's integer field, not among its strings, so only
    // setIntegerProperty can change it.
    if (property == Property::uniqueId)
        return resultNoSuchProperty;
    return MidiSystem::get().changeProperty(ref,
                                            [&](Object& object)
                                            {
                                                object.strings[property] = value;
                                                return resultOk;
                                            });
}

Result getStringProperty(Ref ref, Property property, std::string& value)
{
    auto& system = MidiSystem::get();
    const std::lock_guard<std::mutex> guard(system.lock);
    // Any kind of object answers. A property never set, such as the display name of a device added
    // without one, gives resultNoSuchProperty.
    const auto* object = system.find(ref, ObjectKind::none);
    if (object == nullptr)
        return resultUnknownEndpoint;
    const auto found = object->strings.find(property);
    if (found == object->strings.end())
        return resultNoSuchProperty;
    value = found->second;
    return resultOk;
}

Result setIntegerProperty(Ref ref, Property property, int32_t value)
{
    if (property != Property::uniqueId)
        return resultNoSuchProperty;
    auto& system = MidiSystem::get();
    return system.changeProperty(ref,
                                 [&](Object& object)
                                 {
                                     // 0 is refused just like an id that isUniqueIdTaken reports.
                                     // For example, setting 0 returns resultIdNotUnique and leaves
                                     // the id unchanged.
                                     if (value == 0 || system.isUniqueIdTaken(value, ref))
                                         return resultIdNotUnique;
                                     object.uniqueId = value;
                                     return resultOk;
                                 });
}

Result getIntegerProperty(Ref ref, Property property, int32_t& value)
{
    if (property != Property::uniqueId)
        return resultNoSuchProperty;
    auto& system = MidiSystem::get();
    const std::lock_guard<std::mutex> guard(system.lock);
    const auto* object = system.find(ref, ObjectKind::none);
    if (object == nullptr)
        return resultUnknownEndpoint;
    value = object->uniqueId;
    return resultOk;
}

Result send(Ref outputPort, Ref destination, const PacketList& packets)
{
    auto& system = MidiSystem::get();
    if (const Result failure = system.takeFailure(testing::Call::send); failure != resultOk)
        return failure;

    // The checks run in a fixed order: output port, then whether destination exists at all, then
    // its kind. For example, a source's Ref gives resultWrongEndpointType, while a removed Ref
    // gives resultUnknownEndpoint.
    const std::lock_guard<std::mutex> guard(system.lock);
    if (system.find(outputPort, ObjectKind::outputPort) == nullptr)
        return resultInvalidPort;
    if (system.find(destination, ObjectKind::none) == nullptr)
        return resultUnknownEndpoint;
    if (system.find(destination, ObjectKind::destination) == nullptr)
        return resultWrongEndpointType;
    // The packets are only recorded, tagged as sent to this destination, for
    // testing::capturedPackets.
    system.capture(destination, testing::Route::sentToDestination, packets);
    return resultOk;
}

Result emitFromSource(Ref virtualSource, const PacketList& packets)
{
    auto& system = MidiSystem::get();
    if (const Result failure = system.takeFailure(testing::Call::emitFromSource); failure != resultOk)
        return failure;
    {
        const std::lock_guard<std::mutex> guard(system.lock);
        const auto* source = system.find(virtualSource, ObjectKind::source);
        if (source == nullptr)
            return resultUnknownEndpoint;
        // Sources added as external devices are not virtual and are refused here.
        if (!source->isVirtual)
            return resultWrongEndpointType;
        system.capture(virtualSource, testing::Route::emittedBySource, packets);
    }
    // The packets are queued for the connected input ports after the lock is released; read
    // procedures then run on the receive thread.
    system.enqueueForConnectedPorts(virtualSource, packets);
    return resultOk;
}

uint64_t hostTime()
{
    // steady_clock's epoch is unspecified, so only the difference between two hostTime values has
    // meaning.
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceStart).count());
}

// The in-process system: instances of the plug-in reach each other, nothing outside this process.
bool reachesDevices() noexcept { return false; }

} // namespace marlquent::sysmidi
