#pragma once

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

// The in-process MIDI system behind SystemMidi.h on systems without a MIDI service of the platform's
// kind: one registry of clients, ports and endpoints per process, and one receive thread.
namespace marlquent::sysmidi::detail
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
    // Never destroyed: a host that exits with audio running leaves the plug-in's jobs to run on the message
    // thread while the exit destroys this binary's statics, and a gate-event job must not send through a
    // destroyed system. Only the receive thread ends there (or when the binary is unloaded), so that no
    // thread runs on in code that goes away; packets sent afterwards reach no input port.
    static MidiSystem& get()
    {
        static MidiSystem* const system = new MidiSystem();
        static const ReceiverStop stopAtExit{*system};
        return *system;
    }

    std::mutex lock;
    std::map<Ref, Object> objects;
    std::vector<Ref> sources;
    std::vector<Ref> destinations;
    std::map<testing::Call, std::deque<Result>> failures;
    std::deque<testing::CapturedPacket> captured;

    using EndpointList = std::vector<Ref> MidiSystem::*;

    int countOf(EndpointList list)
    {
        const std::lock_guard<std::mutex> guard(lock);
        return static_cast<int>((this->*list).size());
    }

    Ref entryOf(EndpointList list, int index)
    {
        const std::lock_guard<std::mutex> guard(lock);
        const auto& endpoints = this->*list;
        return index >= 0 && index < static_cast<int>(endpoints.size())
                   ? endpoints[static_cast<size_t>(index)]
                   : 0;
    }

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

    // Applies change to an object under the lock; endpoints tell every client about it afterwards.
    template<typename Change> Result changeProperty(Ref ref, Change&& change)
    {
        ObjectKind kind = ObjectKind::none;
        {
            const std::lock_guard<std::mutex> guard(lock);
            auto* object = find(ref, ObjectKind::none);
            if (object == nullptr)
                return resultUnknownEndpoint;
            if (const Result result = change(*object); result != resultOk)
                return result;
            kind = object->kind;
        }
        if (kind == ObjectKind::source || kind == ObjectKind::destination)
            notifyClients(NotificationKind::propertyChanged, ref, kind);
        return resultOk;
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
            if (stopping)
                return;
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

    // After a port lost its connection or its client, its read procedure must not be running or run
    // again: the receive thread holds deliveryLock for the whole of each call.
    void waitForRunningDelivery()
    {
        {
            const std::lock_guard<std::mutex> guard(queueLock);
            if (std::this_thread::get_id() == receiver.get_id())
                return;
        }
        const std::lock_guard<std::mutex> guard(deliveryLock);
    }

    // After a client is gone, its notify procedure must not be running or run again: hosts remove plug-ins
    // on threads of their own while the message thread tells every client of a change, and a client's
    // context goes with it. Notifications hold notificationLock for the whole of each call, so this waits
    // for the one running; it never waits on a receive or audio thread.
    void waitForRunningNotification()
    {
        if (insideNotification())
            return;
        const std::lock_guard<std::mutex> guard(notificationLock);
    }

private:
    MidiSystem() : idGenerator(static_cast<std::minstd_rand::result_type>(hostTime())) {}

    struct ReceiverStop
    {
        MidiSystem& system;
        ~ReceiverStop() { system.stopReceiving(); }
    };

    void stopReceiving()
    {
        {
            const std::lock_guard<std::mutex> guard(queueLock);
            stopping = true;
        }
        queueChanged.notify_all();
        if (receiver.joinable())
            receiver.join();
    }

    static bool& insideNotification()
    {
        static thread_local bool inside = false;
        return inside;
    }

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
        const std::lock_guard<std::mutex> running(notificationLock);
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
        if (notify == nullptr)
            return;
        insideNotification() = true;
        notify(&notification, context);
        insideNotification() = false;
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
    std::mutex notificationLock;
};

} // namespace marlquent::sysmidi::detail
