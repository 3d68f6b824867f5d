#include "platform/SystemMidiTesting.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace marlquent::sysmidi
{
namespace
{

struct Object
{
    ObjectKind kind = ObjectKind::none;
    Ref owner = 0; // the client of a port or a virtual source; 0 for a device endpoint
    bool isVirtual = false;
    std::map<Property, std::string> strings;
    int32_t uniqueId = 0;
    NotifyProc notify = nullptr;
    ReadProc read = nullptr;
    void* context = nullptr;
    std::map<Ref, void*> connections; // of an input port: source -> connection context
};

struct Delivery
{
    Ref port;
    Ref source;
    PacketList packets;
};

// Enough history for any test; a long-running process must not keep every message it ever sent.
constexpr size_t maxCapturedPackets = 1024;

class MidiSystem
{
public:
    static MidiSystem& get()
    {
        static MidiSystem system;
        return system;
    }

    ~MidiSystem()
    {
        {
            const std::lock_guard<std::mutex> guard(queueLock);
            stopping = true;
        }
        queueChanged.notify_all();
        if (receiver.joinable())
            receiver.join();
    }

    std::mutex lock;
    std::map<Ref, Object> objects;
    std::vector<Ref> sources;
    std::vector<Ref> destinations;
    std::map<testing::Call, std::deque<Result>> failures;
    std::deque<testing::CapturedPacket> captured;

    Object* find(Ref ref, ObjectKind kind)
    {
        const auto found = objects.find(ref);
        if (found == objects.end() || (kind != ObjectKind::none && found->second.kind != kind))
            return nullptr;
        return &found->second;
    }

    Result takeFailure(testing::Call call)
    {
        const std::lock_guard<std::mutex> guard(lock);
        auto& pending = failures[call];
        if (pending.empty())
            return resultOk;
        const Result result = pending.front();
        pending.pop_front();
        return result;
    }

    // Caller holds the lock.
    Ref addObject(Object object)
    {
        const Ref ref = nextRef++;
        object.uniqueId = freshUniqueId();
        if (object.kind == ObjectKind::source)
            sources.push_back(ref);
        if (object.kind == ObjectKind::destination)
            destinations.push_back(ref);
        objects.emplace(ref, std::move(object));
        return ref;
    }

    // Caller holds the lock.
    void removeObject(Ref ref)
    {
        sources.erase(std::remove(sources.begin(), sources.end(), ref), sources.end());
        destinations.erase(std::remove(destinations.begin(), destinations.end(), ref), destinations.end());
        for (auto& [unused, object] : objects)
            object.connections.erase(ref);
        objects.erase(ref);
    }

    bool isUniqueIdTaken(int32_t id, Ref except) const
    {
        for (const auto& [ref, object] : objects)
            if (ref != except && object.uniqueId == id)
                return true;
        return false;
    }

    // Caller holds the lock.
    void capture(Ref endpoint, testing::Route route, const PacketList& packets)
    {
        packets.forEachPacket(
            [&](uint64_t timeStamp, const uint8_t* bytes, size_t length)
            {
                captured.push_back({endpoint, route, timeStamp, std::vector<uint8_t>(bytes, bytes + length)});
                if (captured.size() > maxCapturedPackets)
                    captured.pop_front();
            });
    }

    // Notifications reach the clients that exist now, later, on the message thread, like the platform's
    // run-loop delivery; a client disposed of meanwhile is skipped.
    void notifyClients(NotificationKind kind, Ref object, ObjectKind objectKind)
    {
        std::vector<Ref> clients;
        {
            const std::lock_guard<std::mutex> guard(lock);
            for (const auto& [ref, candidate] : objects)
                if (candidate.kind == ObjectKind::client)
                    clients.push_back(ref);
        }
        const Notification notification{kind, object, objectKind};
        for (const Ref client : clients)
            juce::MessageManager::callAsync([client, notification]
                                            { get().deliverNotification(client, notification); });
    }

    void notifySetupChange(NotificationKind kind, Ref object, ObjectKind objectKind)
    {
        notifyClients(kind, object, objectKind);
        notifyClients(NotificationKind::setupChanged, 0, ObjectKind::none);
    }

    void enqueueForConnectedPorts(Ref source, const PacketList& packets)
    {
        std::vector<Ref> ports;
        {
            const std::lock_guard<std::mutex> guard(lock);
            for (const auto& [ref, object] : objects)
                if (object.kind == ObjectKind::inputPort && object.connections.count(source) != 0)
                    ports.push_back(ref);
        }
        if (ports.empty())
            return;

        {
            const std::lock_guard<std::mutex> guard(queueLock);
            if (!receiver.joinable())
                receiver = std::thread([this] { receiveLoop(); });
            for (const Ref port : ports)
                queue.push_back({port, source, packets});
        }
        queueChanged.notify_all();
    }

    void waitForDeliveries()
    {
        std::unique_lock<std::mutex> guard(queueLock);
        queueChanged.wait(guard, [this] { return queue.empty() && !delivering; });
    }

    // After a port lost its connection or its client, its read procedure must not be running or run again:
    // the receive thread holds deliveryLock for the whole of each call.
    void waitForRunningDelivery()
    {
        {
            const std::lock_guard<std::mutex> guard(queueLock);
            if (std::this_thread::get_id() == receiver.get_id())
                return;
        }
        const std::lock_guard<std::mutex> guard(deliveryLock);
    }

private:
    MidiSystem() : idGenerator(static_cast<std::minstd_rand::result_type>(hostTime())) {}

    int32_t freshUniqueId()
    {
        for (;;)
        {
            const auto id = static_cast<int32_t>(idGenerator());
            if (id != 0 && !isUniqueIdTaken(id, 0))
                return id;
        }
    }

    void deliverNotification(Ref client, const Notification& notification)
    {
        NotifyProc notify = nullptr;
        void* context = nullptr;
        {
            const std::lock_guard<std::mutex> guard(lock);
            if (auto* found = find(client, ObjectKind::client))
            {
                notify = found->notify;
                context = found->context;
            }
        }
        if (notify != nullptr)
            notify(&notification, context);
    }

    void receiveLoop()
    {
        for (;;)
        {
            Delivery delivery;
            {
                std::unique_lock<std::mutex> guard(queueLock);
                queueChanged.wait(guard, [this] { return stopping || !queue.empty(); });
                if (queue.empty())
                    return;
                delivery = std::move(queue.front());
                queue.pop_front();
                delivering = true;
            }
            deliver(delivery);
            {
                const std::lock_guard<std::mutex> guard(queueLock);
                delivering = false;
            }
            queueChanged.notify_all();
        }
    }

    void deliver(const Delivery& delivery)
    {
        const std::lock_guard<std::mutex> running(deliveryLock);
        ReadProc read = nullptr;
        void* portContext = nullptr;
        void* connectionContext = nullptr;
        {
            const std::lock_guard<std::mutex> guard(lock);
            auto* port = find(delivery.port, ObjectKind::inputPort);
            if (port == nullptr)
                return;
            const auto connection = port->connections.find(delivery.source);
            if (connection == port->connections.end())
                return;
            read = port->read;
            portContext = port->context;
            connectionContext = connection->second;
        }
        if (read != nullptr)
            read(&delivery.packets, portContext, connectionContext);
    }

    Ref nextRef = 0x100;
    std::minstd_rand idGenerator;

    std::mutex queueLock;
    std::condition_variable queueChanged;
    std::deque<Delivery> queue;
    bool delivering = false;
    bool stopping = false;
    std::thread receiver;
    std::mutex deliveryLock;
};

Result createOwnedObject(testing::Call call, Ref client, ObjectKind kind, const std::string& name,
                         Ref& created, Object object = {})
{
    created = 0;
    auto& system = MidiSystem::get();
    if (const Result failure = system.takeFailure(call); failure != resultOk)
        return failure;

    const std::lock_guard<std::mutex> guard(system.lock);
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
    system.waitForRunningDelivery();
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
    object.isVirtual = true;
    object.strings[Property::displayName] = name;
    const Result result = createOwnedObject(testing::Call::createVirtualSource, client, ObjectKind::source,
                                            name, source, std::move(object));
    if (result == resultOk)
        MidiSystem::get().notifySetupChange(NotificationKind::objectAdded, source, ObjectKind::source);
    return result;
}

int numberOfSources()
{
    auto& system = MidiSystem::get();
    const std::lock_guard<std::mutex> guard(system.lock);
    return static_cast<int>(system.sources.size());
}

Ref sourceAt(int index)
{
    auto& system = MidiSystem::get();
    const std::lock_guard<std::mutex> guard(system.lock);
    return index >= 0 && index < static_cast<int>(system.sources.size()) ? system.sources[(size_t)index] : 0;
}

int numberOfDestinations()
{
    auto& system = MidiSystem::get();
    const std::lock_guard<std::mutex> guard(system.lock);
    return static_cast<int>(system.destinations.size());
}

Ref destinationAt(int index)
{
    auto& system = MidiSystem::get();
    const std::lock_guard<std::mutex> guard(system.lock);
    return index >= 0 && index < static_cast<int>(system.destinations.size())
               ? system.destinations[(size_t)index]
               : 0;
}

Result connectSource(Ref inputPort, Ref source, void* connectionContext)
{
    auto& system = MidiSystem::get();
    const std::lock_guard<std::mutex> guard(system.lock);
    auto* port = system.find(inputPort, ObjectKind::inputPort);
    if (port == nullptr)
        return resultInvalidPort;
    if (system.find(source, ObjectKind::source) == nullptr)
        return resultUnknownEndpoint;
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
        if (port->connections.erase(source) == 0)
            return resultUnknownEndpoint;
    }
    system.waitForRunningDelivery();
    return resultOk;
}

Result setStringProperty(Ref ref, Property property, const std::string& value)
{
    if (property == Property::uniqueId)
        return resultNoSuchProperty;
    auto& system = MidiSystem::get();
    ObjectKind kind = ObjectKind::none;
    {
        const std::lock_guard<std::mutex> guard(system.lock);
        auto* object = system.find(ref, ObjectKind::none);
        if (object == nullptr)
            return resultUnknownEndpoint;
        object->strings[property] = value;
        kind = object->kind;
    }
    if (kind == ObjectKind::source || kind == ObjectKind::destination)
        system.notifyClients(NotificationKind::propertyChanged, ref, kind);
    return resultOk;
}

Result getStringProperty(Ref ref, Property property, std::string& value)
{
    auto& system = MidiSystem::get();
    const std::lock_guard<std::mutex> guard(system.lock);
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
    ObjectKind kind = ObjectKind::none;
    {
        const std::lock_guard<std::mutex> guard(system.lock);
        auto* object = system.find(ref, ObjectKind::none);
        if (object == nullptr)
            return resultUnknownEndpoint;
        if (value == 0 || system.isUniqueIdTaken(value, ref))
            return resultIdNotUnique;
        object->uniqueId = value;
        kind = object->kind;
    }
    if (kind == ObjectKind::source || kind == ObjectKind::destination)
        system.notifyClients(NotificationKind::propertyChanged, ref, kind);
    return resultOk;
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

    const std::lock_guard<std::mutex> guard(system.lock);
    if (system.find(outputPort, ObjectKind::outputPort) == nullptr)
        return resultInvalidPort;
    if (system.find(destination, ObjectKind::none) == nullptr)
        return resultUnknownEndpoint;
    if (system.find(destination, ObjectKind::destination) == nullptr)
        return resultWrongEndpointType;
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
        if (!source->isVirtual)
            return resultWrongEndpointType;
        system.capture(virtualSource, testing::Route::emittedBySource, packets);
    }
    system.enqueueForConnectedPorts(virtualSource, packets);
    return resultOk;
}

uint64_t hostTime()
{
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceStart).count());
}

//======================================================================================================
namespace testing
{
namespace
{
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
        if (object == nullptr || object->owner != 0)
            return;
        kind = object->kind;
        system.removeObject(endpoint);
    }
    system.notifySetupChange(NotificationKind::objectRemoved, endpoint, kind);
}

void playFromSource(Ref source, const PacketList& packets)
{
    MidiSystem::get().enqueueForConnectedPorts(source, packets);
}

void waitForDeliveries() { MidiSystem::get().waitForDeliveries(); }

std::vector<CapturedPacket> capturedPackets()
{
    auto& system = MidiSystem::get();
    const std::lock_guard<std::mutex> guard(system.lock);
    return {system.captured.begin(), system.captured.end()};
}

void failNext(Call call, Result result)
{
    auto& system = MidiSystem::get();
    const std::lock_guard<std::mutex> guard(system.lock);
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
    for (const auto& [ref, kind] : devices)
        removeExternalObject(ref);
}

} // namespace testing
} // namespace marlquent::sysmidi
