#pragma once

#include "UridMap.h"

#include <juce_core/juce_core.h>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace marlquent::host
{

// What the tool's own LV2 hosting (lv2run, lv2pair) shares: it drives a plug-in through lilv and the
// plug-in's own LV2 interface, as jalv and Ardour do, rather than through JUCE's hosting.

// A node of the world that is freed when it goes.
struct Node
{
    LilvNode* node;
    explicit Node(LilvNode* made) : node(made) {}
    ~Node() { lilv_node_free(node); }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
};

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
    LV2_URID sequenceType = 0, chunkType = 0;

    // Before every run, as the atom extension asks: an empty input sequence and the whole output buffer
    // offered to the plug-in.
    void clearAtoms();
    // Adds an event at the end of the input sequence; false when the buffer cannot hold it.
    bool appendInputEvent(const LV2_Atom_Event& event);
    int latency() const;
};

class Lv2World
{
public:
    // command: the tool's command, named in its messages.
    explicit Lv2World(juce::String command);
    ~Lv2World();
    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    // Only the given bundles are loaded, so no other plug-in installed on the machine can be taken for
    // theirs.
    const LilvPlugin* loadPluginOf(const juce::File& bundle);

    LilvWorld* get() const { return world; }
    bool portIs(const LilvPlugin* plugin, const LilvPort* port, const char* classUri) const;
    bool portHas(const LilvPlugin* plugin, const LilvPort* port, const char* propertyUri) const;
    size_t minimumSize(const LilvPlugin* plugin, const LilvPort* port) const;

private:
    LilvWorld* world;
    juce::String command;
    juce::StringArray loadedBundles;
};

// The size of the host's atom buffers, as jalv sizes them: at least leastBytes and 8 kB, and what any atom
// port of the plug-in asks for.
size_t sequenceSizeFor(Lv2World& world, const LilvPlugin* plugin, size_t leastBytes);

// Connects every port: audio to buffers of maxBlock samples, atoms to buffers of sequenceSize bytes, controls
// to their defaults.
void connectPorts(Lv2World& world, const LilvPlugin* plugin, LilvInstance* instance, UridMap& urids,
                  ConnectedPorts& ports, int maxBlock, size_t sequenceSize);

// The features such a host gives at instantiation: URID map, options with the maximum block length and the
// sequence size, bounded block length.
class HostFeatures
{
public:
    HostFeatures(UridMap& urids, int maxBlock, size_t sequenceSize);
    HostFeatures(const HostFeatures&) = delete;
    HostFeatures& operator=(const HostFeatures&) = delete;

    const LV2_Feature* const* list() const { return features; }

private:
    int32_t maxBlockLength, announcedSequenceSize;
    LV2_Options_Option options[3];
    LV2_Feature mapFeature, optionsFeature, boundedFeature;
    const LV2_Feature* features[4];
};

} // namespace marlquent::host
