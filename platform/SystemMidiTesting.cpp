/*
 * Gives tests direct control of the shared MidiSystem behind the sysmidi calls. Tests can add and
 * remove device endpoints that no client owns, push packets to connected ports, and read back
 * captured packets, objects and connections. Reads and changes happen under the system's mutex,
 * and setup-change notifications are sent only after it is released.
 */
#include "platform/InProcessMidiSystem.h"

namespace marlquent::sysmidi::testing
{
using detail::MidiSystem;
using detail::Object;

namespace
{
// A device gets no owner, which is how removeExternalObject and reset tell it from client-owned
// objects. The display name is stored only when given.
Ref addDevice(ObjectKind kind, const std::string& name, std::optional<std::string> displayName)
{
    auto& system = MidiSystem::get();
    Object object;
    object.kind = kind;
    object.strings[Property::name] = name;
    if (displayName)
        object.strings[Property::displayName] = *displayName;
    Ref ref = 0;
    {
        const std::lock_guard<std::mutex> guard(system.lock);
        ref = system.addObject(std::move(object));
    }
    system.notifySetupChange(NotificationKind::objectAdded, ref, kind);
    return ref;
}
} // namespace

Ref addExternalSource(const std::string& name, std::optional<std::string> displayName)
{
    return addDevice(ObjectKind::source, name, std::move(displayName));
}

Ref addExternalDestination(const std::string& name, std::optional<std::string> displayName)
{
    return addDevice(ObjectKind::destination, name, std::move(displayName));
}

void removeExternalObject(Ref endpoint)
{
    auto& system = MidiSystem::get();
    ObjectKind kind = ObjectKind::none;
    {
        const std::lock_guard<std::mutex> guard(system.lock);
        const auto* object = system.find(endpoint, ObjectKind::none);
        // Unknown Refs and objects owned by a client are ignored, so a client's ports and virtual
        // sources cannot be removed this way.
        if (object == nullptr || object->owner != 0)
            return;
        // The kind is copied out because the object no longer exists when the notification is
        // sent.
        kind = object->kind;
        system.removeObject(endpoint);
    }
    system.notifySetupChange(NotificationKind::objectRemoved, endpoint, kind);
}

void playFromSource(Ref source, const PacketList& packets)
{
    // Unlike emitFromSource, this captures nothing and does not require a virtual source.
    MidiSystem::get().enqueueForConnectedPorts(source, packets);
}

void waitForDeliveries() { MidiSystem::get().waitForDeliveries(); }

std::vector<CapturedPacket> capturedPackets()
{
    auto& system = MidiSystem::get();
    const std::lock_guard<std::mutex> guard(system.lock);
    // Returns a copy taken under the lock, so later captures do not change it.
    return {system.captured.begin(), system.captured.end()};
}

void failNext(Call call, Result result)
{
    auto& system = MidiSystem::get();
    const std::lock_guard<std::mutex> guard(system.lock);
    // Appends, so several failures can be queued for the same call.
    system.failures[call].push_back(result);
}

std::vector<Ref> objectsNamed(ObjectKind kind, const std::string& name)
{
    auto& system = MidiSystem::get();
    const std::lock_guard<std::mutex> guard(system.lock);
    std::vector<Ref> found;
    for (const auto& [ref, object] : system.objects)
    {
        const auto objectName = object.strings.find(Property::name);
        if (object.kind == kind && objectName != object.strings.end() && objectName->second == name)
            found.push_back(ref);
    }
    return found;
}

ObjectKind kindOf(Ref object)
{
    auto& system = MidiSystem::get();
    const std::lock_guard<std::mutex> guard(system.lock);
    const auto* found = system.find(object, ObjectKind::none);
    return found != nullptr ? found->kind : ObjectKind::none;
}

bool isConnected(Ref inputPort, Ref source)
{
    auto& system = MidiSystem::get();
    const std::lock_guard<std::mutex> guard(system.lock);
    const auto* port = system.find(inputPort, ObjectKind::inputPort);
    return port != nullptr && port->connections.count(source) != 0;
}

void reset()
{
    auto& system = MidiSystem::get();
    std::vector<std::pair<Ref, ObjectKind>> devices;
    {
        const std::lock_guard<std::mutex> guard(system.lock);
        for (const auto& [ref, object] : system.objects)
            if (object.owner == 0 && object.kind != ObjectKind::client)
                devices.emplace_back(ref, object.kind);
        system.captured.clear();
        system.failures.clear();
    }
    // removeExternalObject takes the same non-recursive mutex, so it is called only after the lock
    // is released; each removal then sends its own notification.
    for (const auto& [ref, kind] : devices)
        removeExternalObject(ref);
}

} // namespace marlquent::sysmidi::testing
