#include "Lv2Run.h"

#include "AllocationCounter.h"
#include "CommandIo.h"
#include "Lv2Manifest.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace marlquent::host
{
namespace
{
[[noreturn]] void failRun(const juce::String& message) { failCommand("lv2run", message); }

struct RunOptions : AudioCommandOptions
{
    std::vector<int> blocks{256};
};

RunOptions parseRunOptions(const juce::StringArray& args)
{
    RunOptions options;
    static_cast<AudioCommandOptions&>(options) = parseAudioCommand(
        "lv2run", "<bundle.lv2> --in F --out F [--blocks A,B,...] [--midi-per-block N]", args,
        [&](const juce::String& name, const juce::String& value)
        {
            if (name != "--block" && name != "--blocks")
                return false;
            options.blocks.clear();
            for (const auto& length : juce::StringArray::fromTokens(value, ",", ""))
                options.blocks.push_back(length.getIntValue());
            return true;
        });
    if (options.rate <= 0.0 || options.blocks.empty() ||
        std::any_of(options.blocks.begin(), options.blocks.end(), [](int length) { return length <= 0; }))
        failRun("--rate and --blocks need positive values");
    return options;
}

// The host's URID map: every URI gets the next number, from 1 on.
class UridMap
{
public:
    LV2_URID map(const char* uri)
    {
        const auto found = std::find(uris.begin(), uris.end(), uri);
        if (found != uris.end())
            return static_cast<LV2_URID>(found - uris.begin() + 1);
        uris.emplace_back(uri);
        return static_cast<LV2_URID>(uris.size());
    }

    LV2_URID_Map feature{this, [](LV2_URID_Map_Handle self, const char* uri)
                         { return static_cast<UridMap*>(self)->map(uri); }};

private:
    std::vector<std::string> uris;
};

// A node of the world that is freed when it goes.
struct Node
{
    LilvNode* node;
    explicit Node(LilvNode* made) : node(made) {}
    ~Node() { lilv_node_free(node); }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
};

// A MIDI event of the atom input: its header, then the three bytes, padded to 64 bits as in a sequence.
struct MidiAtomEvent
{
    LV2_Atom_Event header;
    uint8_t bytes[8];
};

// The size an atom port's buffer needs for this many MIDI events in one block.
size_t sequenceBytesFor(int midiEvents)
{
    return sizeof(LV2_Atom_Sequence) + static_cast<size_t>(midiEvents) * sizeof(MidiAtomEvent);
}

// An atom port's buffer, 64-bit aligned as atoms must be.
struct AtomBuffer
{
    std::vector<uint64_t> words;

    void allocate(size_t bytes) { words.assign((bytes + sizeof(uint64_t) - 1) / sizeof(uint64_t), 0); }
    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*>(words.data()); }
    uint32_t capacity() const { return static_cast<uint32_t>(words.size() * sizeof(uint64_t)); }
};

// The plug-in's ports, each connected to a buffer of this host.
struct ConnectedPorts
{
    std::vector<std::vector<float>> audioIn, audioOut;
    std::vector<float> controls;
    AtomBuffer atomIn, atomOut;
    int latencyPort = -1;

    // Before every run, as the atom extension asks: the input sequence with the block's MIDI messages and the
    // whole output buffer offered to the plug-in.
    void prepareAtoms(UridMap& urids, int midiMessages, int frames)
    {
        auto* in = atomIn.sequence();
        in->atom.type = urids.map(LV2_ATOM__Sequence);
        in->atom.size = sizeof(LV2_Atom_Sequence_Body);
        in->body.unit = 0;
        in->body.pad = 0;
        for (int index = 0; index < midiMessages; ++index)
        {
            const auto message = hostMidiMessage(index, midiMessages, frames);
            MidiAtomEvent event{};
            event.header.time.frames = message.frame;
            event.header.body.type = urids.map(LV2_MIDI__MidiEvent);
            event.header.body.size = sizeof(message.bytes);
            std::copy(std::begin(message.bytes), std::end(message.bytes), event.bytes);
            if (lv2_atom_sequence_append_event(in,
                                               atomIn.capacity() - static_cast<uint32_t>(sizeof(LV2_Atom)),
                                               &event.header) == nullptr)
                failRun("the atom input buffer cannot hold the block's MIDI messages");
        }
        auto* out = atomOut.sequence();
        out->atom.type = urids.map(LV2_ATOM__Chunk);
        out->atom.size = atomOut.capacity() - static_cast<uint32_t>(sizeof(LV2_Atom));
    }
};

class Lv2World
{
public:
    Lv2World() : world(lilv_world_new()) {}
    ~Lv2World() { lilv_world_free(world); }
    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    // Only this bundle is loaded, so no other plug-in installed on the machine can be taken for it.
    const LilvPlugin* loadPluginOf(const juce::File& bundle)
    {
        const auto uris = lv2PluginUrisOfBundle(bundle);
        if (uris.isEmpty())
            failRun("the bundle " + bundle.getFullPathName() +
                    " declares no LV2 plug-in in its manifest.ttl");
        const Node bundleUri(lilv_new_file_uri(world, nullptr, (bundle.getFullPathName() + "/").toRawUTF8()));
        lilv_world_load_bundle(world, bundleUri.node);
        const Node pluginUri(lilv_new_uri(world, uris[0].toRawUTF8()));
        const auto* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), pluginUri.node);
        if (plugin == nullptr)
            failRun("lilv finds no plug-in " + uris[0] + " in " + bundle.getFullPathName());
        return plugin;
    }

    bool portIs(const LilvPlugin* plugin, const LilvPort* port, const char* classUri) const
    {
        const Node portClass(lilv_new_uri(world, classUri));
        return lilv_port_is_a(plugin, port, portClass.node);
    }

    bool portHas(const LilvPlugin* plugin, const LilvPort* port, const char* propertyUri) const
    {
        const Node property(lilv_new_uri(world, propertyUri));
        return lilv_port_has_property(plugin, port, property.node);
    }

    size_t minimumSize(const LilvPlugin* plugin, const LilvPort* port) const
    {
        const Node property(lilv_new_uri(world, LV2_RESIZE_PORT__minimumSize));
        const Node value(lilv_port_get(plugin, port, property.node));
        return value.node != nullptr && lilv_node_is_int(value.node)
                   ? static_cast<size_t>(std::max(0, lilv_node_as_int(value.node)))
                   : 0;
    }

private:
    LilvWorld* world;
};

// The size of the host's atom buffers, as jalv sizes them: room for the block's MIDI messages, at least what
// any atom port of the plug-in asks for.
size_t sequenceSizeFor(Lv2World& world, const LilvPlugin* plugin, int midiPerBlock)
{
    auto bytes = std::max<size_t>(sequenceBytesFor(midiPerBlock), 8192);
    for (uint32_t index = 0; index < lilv_plugin_get_num_ports(plugin); ++index)
    {
        const auto* port = lilv_plugin_get_port_by_index(plugin, index);
        if (world.portIs(plugin, port, LV2_ATOM__AtomPort))
            bytes = std::max(bytes, world.minimumSize(plugin, port));
    }
    return bytes;
}

void connectPorts(Lv2World& world, const LilvPlugin* plugin, LilvInstance* instance, ConnectedPorts& ports,
                  int maxBlock, size_t sequenceSize)
{
    const auto numPorts = lilv_plugin_get_num_ports(plugin);
    std::vector<float> defaults(numPorts);
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
    ports.controls.assign(numPorts, 0.0f);
    // No channel may move once connected.
    ports.audioIn.reserve(numPorts);
    ports.audioOut.reserve(numPorts);

    for (uint32_t index = 0; index < numPorts; ++index)
    {
        const auto* port = lilv_plugin_get_port_by_index(plugin, index);
        const bool input = world.portIs(plugin, port, LV2_CORE__InputPort);
        if (world.portIs(plugin, port, LV2_CORE__AudioPort))
        {
            auto& channel =
                (input ? ports.audioIn : ports.audioOut).emplace_back(static_cast<size_t>(maxBlock));
            lilv_instance_connect_port(instance, index, channel.data());
        }
        else if (world.portIs(plugin, port, LV2_ATOM__AtomPort))
        {
            auto& buffer = input ? ports.atomIn : ports.atomOut;
            buffer.allocate(sequenceSize);
            lilv_instance_connect_port(instance, index, buffer.words.data());
        }
        else
        {
            ports.controls[index] = std::isnan(defaults[index]) ? 0.0f : defaults[index];
            lilv_instance_connect_port(instance, index, &ports.controls[index]);
            if (!input && world.portHas(plugin, port, LV2_CORE__reportsLatency))
                ports.latencyPort = static_cast<int>(index);
        }
    }
}

} // namespace

int runLv2RunCommand(const juce::StringArray& args)
{
    const auto options = parseRunOptions(args);
    const int maxBlock = *std::max_element(options.blocks.begin(), options.blocks.end());

    Lv2World world;
    const auto* plugin = world.loadPluginOf(options.bundle);

    UridMap urids;
    const int32_t maxBlockLength = maxBlock;
    const auto sequenceSize = sequenceSizeFor(world, plugin, options.midiPerBlock);
    const auto announcedSequenceSize = static_cast<int32_t>(sequenceSize);
    const LV2_Options_Option hostOptions[] = {
        {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
         urids.map(LV2_ATOM__Int), &maxBlockLength},
        {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__sequenceSize), sizeof(int32_t),
         urids.map(LV2_ATOM__Int), &announcedSequenceSize},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    const LV2_Feature mapFeature{LV2_URID__map, &urids.feature};
    const LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(hostOptions)};
    const LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature* features[] = {&mapFeature, &optionsFeature, &boundedFeature, nullptr};

    auto* instance = lilv_plugin_instantiate(plugin, options.rate, features);
    if (instance == nullptr)
        failRun("the plug-in could not be instantiated");

    ConnectedPorts ports;
    connectPorts(world, plugin, instance, ports, maxBlock, sequenceSize);
    const int inChannels = static_cast<int>(ports.audioIn.size());
    const int outChannels = static_cast<int>(ports.audioOut.size());
    const auto input = readRawFloats("lv2run", options.input);
    const int frames = inChannels > 0 ? static_cast<int>(input.size()) / inChannels : 0;
    std::vector<float> output(static_cast<size_t>(frames * outChannels));

    lilv_instance_activate(instance);
    int64_t firstBlockAllocations = 0, laterAllocations = 0;
    int calls = 0, allocatingCalls = 0;
    for (int start = 0; start < frames; ++calls)
    {
        const int n =
            std::min(options.blocks[static_cast<size_t>(calls) % options.blocks.size()], frames - start);
        for (int c = 0; c < inChannels; ++c)
            for (int t = 0; t < n; ++t)
                ports.audioIn[static_cast<size_t>(c)][static_cast<size_t>(t)] =
                    input[static_cast<size_t>((start + t) * inChannels + c)];
        ports.prepareAtoms(urids, options.midiPerBlock, n);
        {
            const CountAllocationsOnThisThread counter;
            lilv_instance_run(instance, static_cast<uint32_t>(n));
            (start == 0 ? firstBlockAllocations : laterAllocations) += counter.count();
            allocatingCalls += counter.count() > 0 ? 1 : 0;
        }
        for (int c = 0; c < outChannels; ++c)
            for (int t = 0; t < n; ++t)
                output[static_cast<size_t>((start + t) * outChannels + c)] =
                    ports.audioOut[static_cast<size_t>(c)][static_cast<size_t>(t)];
        start += n;
    }
    lilv_instance_deactivate(instance);
    const int latency =
        ports.latencyPort >= 0 ? static_cast<int>(ports.controls[static_cast<size_t>(ports.latencyPort)]) : 0;
    lilv_instance_free(instance);

    writeRawFloats("lv2run", options.output, output);
    std::printf("rendered: %d frames, %d in, %d out, latency %d\n", frames, inChannels, outChannels, latency);
    std::printf("allocations in run: first block %lld, later blocks %lld; %d of %d calls allocated\n",
                static_cast<long long>(firstBlockAllocations), static_cast<long long>(laterAllocations),
                allocatingCalls, calls);
    return 0;
}

} // namespace marlquent::host
