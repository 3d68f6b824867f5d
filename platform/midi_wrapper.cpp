/*
 * Wraps one sysmidi client for the plug-in. The notify procedure keeps the connected sources and
 * the destination list current as the setup changes. The read procedure turns incoming packets
 * into one callback call per message. lock, which is either the owner's or the wrapper's own,
 * guards what notifications touch; destLock guards the destination list.
 */
#include "platform/midi_wrapper.h"

#include "platform/Diagnostics.h"

#include <cstdlib>
#include <ctime>

namespace MIDI_WRAPPER
{
namespace sysmidi = marlquent::sysmidi;

namespace
{
// Names are shown through a fixed 255-byte buffer; longer ones are cut.
constexpr int maxShownNameLength = 254;

bool readDisplayName(Ref endpoint, std::string& name)
{
    return sysmidi::getStringProperty(endpoint, sysmidi::Property::displayName, name) == sysmidi::resultOk;
}
} // namespace

// Delegates with ownLock, so a wrapper built without an owner's lock uses its own.
midi_wrapper::midi_wrapper(std::string name) : midi_wrapper(std::move(name), ownLock) {}

midi_wrapper::midi_wrapper(std::string name, Lock& ownersLock) : lock(ownersLock), clientName(std::move(name))
{
    // Reseeds std::rand from the current time and takes its next value as uniqueId.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    uniqueId = std::rand();

    // this is the notify context handed to myMIDINotifyProc; the client's name is the wrapper's
    // name with "client" appended.
    sysmidi::createClient(clientName + "client", myMIDINotifyProc, this, midiClient);
    sysmidi::setStringProperty(midiClient, sysmidi::Property::manufacturer, "Quorvin");
}

midi_wrapper::~midi_wrapper()
{
    {
        const std::lock_guard<Lock> guard(lock);
        for (const Ref source : connectedSources)
            sysmidi::disconnectSource(inPort, source);
        connectedSources.clear();
    }

    // A notification may reconnect sources until the client is gone; its ports take every connection
    // with them.
    if (midiClient != 0)
    {
        // disposeClient waits for a running notify procedure, and myMIDINotifyProc takes lock, so
        // lock must not be held here.
        sysmidi::disposeClient(midiClient);
        midiClient = 0;
    }
}

void midi_wrapper::connect_source_endpoints()
{
    for (const Ref source : connectedSources)
        sysmidi::disconnectSource(inPort, source);
    connectedSources.clear();

    const int count = sysmidi::numberOfSources();
    // A negative count is treated as 0. Every source gets a slot, even one whose display name
    // cannot be read; such a source is recorded but not connected.
    connectedSources.resize(static_cast<size_t>(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i)
    {
        const Ref source = sysmidi::sourceAt(i);
        connectedSources[static_cast<size_t>(i)] = source;

        int32_t id = 0;
        sysmidi::getIntegerProperty(source, sysmidi::Property::uniqueId, id);

        std::string name;
        if (!readDisplayName(source, name))
            continue;
        // The precision maxShownNameLength prints at most 254 bytes of the name.
        marlquent::printLine("midi source : %.*s\n", maxShownNameLength, name.c_str());

        // Our own virtual source would feed our sends straight back into our input.
        if (id != virtualSourceId)
            sysmidi::connectSource(inPort, source, nullptr);
    }
}

void midi_wrapper::get_dest_endpoints()
{
    // destLock, not lock, guards this list. A slot is filled even when the destination's display
    // name cannot be read.
    const std::lock_guard<std::mutex> guard(destLock);
    const int count = sysmidi::numberOfDestinations();
    destEndpoints.resize(static_cast<size_t>(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i)
    {
        const Ref destination = sysmidi::destinationAt(i);
        destEndpoints[static_cast<size_t>(i)] = destination;
        std::string name;
        if (readDisplayName(destination, name))
            marlquent::printLine("midi destination : %.*s\n", maxShownNameLength, name.c_str());
    }
}

void midi_wrapper::installInputCallback(void* context, InCallback callback)
{
    // Only the first installation counts. The release store publishes the context and callback to
    // the receive thread, which checks hasInputCallback before calling.
    if (inputCallbackReady.load(std::memory_order_acquire))
        return;
    midiInContext = context;
    midiInCallback = std::move(callback);
    inputCallbackReady.store(true, std::memory_order_release);
}

void myMidiInReadProc(const sysmidi::PacketList* packets, void* readProcRef, void*)
{
    // readProcRef is the input port's context, expected to be the wrapper.
    auto* wrapper = static_cast<midi_wrapper*>(readProcRef);
    if (wrapper == nullptr || packets == nullptr)
        return;

    // The receive thread runs at real-time priority and every message is logged: nothing here may block.
    const marlquent::AudioThreadScope realTime;
    // parsePacketBytes splits each packet into messages of status, channel and two data values.
    // Empty packets, and packets that arrive before a callback is installed, are dropped.
    packets->forEachPacket(
        [wrapper](uint64_t, const uint8_t* bytes, size_t length)
        {
            if (!wrapper->hasInputCallback() || length == 0)
                return;
            parsePacketBytes(
                bytes, length,
                [wrapper](int status, int channel, int data1, int data2)
                { wrapper->midiInCallback(wrapper->midiInContext, status, channel, data1, data2); });
        });
}

void myMIDINotifyProc(const sysmidi::Notification* notification, void* refCon)
{
    auto* wrapper = static_cast<midi_wrapper*>(refCon);
    if (wrapper == nullptr || notification == nullptr)
        return;

    // Holding lock keeps this from overlapping the destructor's disconnect loop. Sources are
    // rebuilt only on objectAdded with an input port; destinations are refreshed on every
    // notification once an output port exists.
    const std::lock_guard<midi_wrapper::Lock> guard(wrapper->lock);
    if (notification->kind == sysmidi::NotificationKind::objectAdded && wrapper->inPort != 0)
        wrapper->connect_source_endpoints();
    if (wrapper->outPort != 0)
        wrapper->get_dest_endpoints();
}

} // namespace MIDI_WRAPPER
