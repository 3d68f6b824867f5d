/*
 * Loads one LV2 plug-in from its bundle into a lilv world, answers questions about its ports,
 * sizes the atom buffers and connects every port to buffers that ConnectedPorts owns. loadPluginOf
 * yields the plug-in; sequenceSizeFor and connectPorts then read its ports through the world's
 * portIs, portHas and minimumSize. The instance keeps raw pointers into ConnectedPorts' vectors,
 * so those vectors must not reallocate while it is connected. clearAtoms resets both atom buffers,
 * and appendInputEvent then fills the input sequence.
 */
#include "Lv2Hosting.h"

#include "CommandIo.h"
#include "Lv2Manifest.h"

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/resize-port/resize-port.h>

#include <algorithm>
#include <cmath>

namespace marlquent::host
{

void ConnectedPorts::clearAtoms()
{
    auto* in = atomIn.sequence();
    // The input sequence becomes empty: its size covers only the sequence body header, so it holds
    // no events.
    in->atom.type = sequenceType;
    in->atom.size = sizeof(LV2_Atom_Sequence_Body);
    in->body.unit = 0;
    in->body.pad = 0;
    auto* out = atomOut.sequence();
    // The output is offered as a Chunk spanning the whole buffer after the atom header, for
    // example 8184 bytes of an 8192-byte buffer, which the plug-in may fill.
    out->atom.type = chunkType;
    out->atom.size = atomOut.capacity() - static_cast<uint32_t>(sizeof(LV2_Atom));
}

bool ConnectedPorts::appendInputEvent(const LV2_Atom_Event& event)
{
    // The capacity given is the room after the atom header. The library returns null when the
    // event would not fit, and that null becomes false.
    return lv2_atom_sequence_append_event(atomIn.sequence(),
                                          atomIn.capacity() - static_cast<uint32_t>(sizeof(LV2_Atom)),
                                          &event) != nullptr;
}

int ConnectedPorts::latency() const
{
    // The plug-in writes the latency as a float into its control slot; it is truncated to int
    // here, and it is 0 when no port reports latency.
    return latencyPort >= 0 ? static_cast<int>(controls[static_cast<size_t>(latencyPort)]) : 0;
}

//======================================================================================================================
Lv2World::Lv2World(juce::String commandName) : world(lilv_world_new()), command(std::move(commandName)) {}

Lv2World::~Lv2World() { lilv_world_free(world); }

const LilvPlugin* Lv2World::loadPluginOf(const juce::File& bundle)
{
    // Only the first URI the manifest declares is used.
    const auto uris = lv2PluginUrisOfBundle(bundle);
    if (uris.isEmpty())
        failCommand(command, "the bundle " + bundle.getFullPathName() +
                                 " declares no LV2 plug-in in its manifest.ttl");
    // A file URI with a trailing slash, the directory form that lilv's bundle URIs take; it is
    // both loaded and compared with the plug-in's own bundle URI below.
    const Node bundleUri(lilv_new_file_uri(world, nullptr, (bundle.getFullPathName() + "/").toRawUTF8()));
    // A bundle read twice into one world would declare its plug-in twice.
    if (!loadedBundles.contains(bundle.getFullPathName()))
    {
        // Bundles are remembered by full path, so loading the same directory again is skipped.
        lilv_world_load_bundle(world, bundleUri.node);
        loadedBundles.add(bundle.getFullPathName());
    }
    const Node pluginUri(lilv_new_uri(world, uris[0].toRawUTF8()));
    // The lookup runs over every plug-in of the world, not just those of this bundle.
    const auto* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), pluginUri.node);
    if (plugin == nullptr)
        failCommand(command, "lilv finds no plug-in " + uris[0] + " in " + bundle.getFullPathName());
    // Two bundles declaring one URI: lilv keeps only one of them.
    if (!lilv_node_equals(lilv_plugin_get_bundle_uri(plugin), bundleUri.node))
        failCommand(command, "the plug-in " + uris[0] + " of " + bundle.getFullPathName() +
                                 " is declared by another bundle loaded too");
    return plugin;
}

bool Lv2World::portIs(const LilvPlugin* plugin, const LilvPort* port, const char* classUri) const
{
    const Node portClass(lilv_new_uri(world, classUri));
    return lilv_port_is_a(plugin, port, portClass.node);
}

bool Lv2World::portHas(const LilvPlugin* plugin, const LilvPort* port, const char* propertyUri) const
{
    const Node property(lilv_new_uri(world, propertyUri));
    return lilv_port_has_property(plugin, port, property.node);
}

size_t Lv2World::minimumSize(const LilvPlugin* plugin, const LilvPort* port) const
{
    const Node property(lilv_new_uri(world, LV2_RESIZE_PORT__minimumSize));
    const Node value(lilv_port_get(plugin, port, property.node));
    // A missing or non-integer minimumSize gives 0, and a negative one is clamped to 0, so neither
    // ever raises sequenceSizeFor.
    return value.node != nullptr && lilv_node_is_int(value.node)
               ? static_cast<size_t>(std::max(0, lilv_node_as_int(value.node)))
               : 0;
}

//======================================================================================================================
size_t sequenceSizeFor(Lv2World& world, const LilvPlugin* plugin, size_t leastBytes)
{
    // For example, leastBytes 4096 with an atom port asking for 16384 gives 16384; leastBytes 0
    // with no such request gives 8192.
    auto bytes = std::max<size_t>(leastBytes, 8192);
    for (uint32_t index = 0; index < lilv_plugin_get_num_ports(plugin); ++index)
    {
        const auto* port = lilv_plugin_get_port_by_index(plugin, index);
        if (world.portIs(plugin, port, LV2_ATOM__AtomPort))
            bytes = std::max(bytes, world.minimumSize(plugin, port));
    }
    return bytes;
}

void connectPorts(Lv2World& world, const LilvPlugin* plugin, LilvInstance* instance, UridMap& urids,
                  ConnectedPorts& ports, int maxBlock, size_t sequenceSize)
{
    const auto numPorts = lilv_plugin_get_num_ports(plugin);
    std::vector<float> defaults(numPorts);
    // Ports without a default come back as NaN and are replaced by 0 below.
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
    ports.controls.assign(numPorts, 0.0f);
    ports.sequenceType = urids.map(LV2_ATOM__Sequence);
    ports.chunkType = urids.map(LV2_ATOM__Chunk);
    // No channel may move once connected.
    ports.audioIn.reserve(numPorts);
    // numPorts bounds either list, so emplace_back below never reallocates the outer vectors.
    ports.audioOut.reserve(numPorts);

    for (uint32_t index = 0; index < numPorts; ++index)
    {
        const auto* port = lilv_plugin_get_port_by_index(plugin, index);
        const bool input = world.portIs(plugin, port, LV2_CORE__InputPort);
        if (world.portIs(plugin, port, LV2_CORE__AudioPort))
        {
            // Each channel is maxBlock zeroed floats, connected through its data pointer.
            auto& channel =
                (input ? ports.audioIn : ports.audioOut).emplace_back(static_cast<size_t>(maxBlock));
            lilv_instance_connect_port(instance, index, channel.data());
        }
        else if (world.portIs(plugin, port, LV2_ATOM__AtomPort))
        {
            auto& buffer = input ? ports.atomIn : ports.atomOut;
            // The buffer is sized in whole 64-bit words, rounded up from sequenceSize.
            buffer.allocate(sequenceSize);
            lilv_instance_connect_port(instance, index, buffer.words.data());
        }
        else
        {
            // controls was sized once before the loop and is never resized, so the address taken
            // next stays valid.
            ports.controls[index] = std::isnan(defaults[index]) ? 0.0f : defaults[index];
            lilv_instance_connect_port(instance, index, &ports.controls[index]);
            // Only output controls with reportsLatency count; when several have it, the last one
            // wins.
            if (!input && world.portHas(plugin, port, LV2_CORE__reportsLatency))
                ports.latencyPort = static_cast<int>(index);
        }
    }
}

//======================================================================================================================
HostFeatures::HostFeatures(UridMap& urids, int maxBlock, size_t sequenceSize)
    : maxBlockLength(maxBlock), announcedSequenceSize(static_cast<int32_t>(sequenceSize)),
      options{{LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
               urids.map(LV2_ATOM__Int), &maxBlockLength},
              {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__sequenceSize), sizeof(int32_t),
               urids.map(LV2_ATOM__Int), &announcedSequenceSize},
              {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}},
      mapFeature{LV2_URID__map, &urids.feature}, optionsFeature{LV2_OPTIONS__options, options},
      boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr}, features{&mapFeature, &optionsFeature,
                                                                          &boundedFeature, nullptr}
{
}

} // namespace marlquent::host
