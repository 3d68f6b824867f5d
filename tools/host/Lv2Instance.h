#pragma once

#include "UridMap.h"

#include <juce_core/juce_core.h>

#include <lv2/core/lv2.h>
#include <lv2/options/options.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace marlquent::host
{

// The light LV2 hosting of the threads checks: the plug-in's binary loaded with dlopen and driven through its
// C interface alone (instantiate, connect_port, run, the state interface, cleanup), as hosts do, with nothing
// of JUCE's hosting, so that the plug-in and this host can be built together under ThreadSanitizer.

// A bundle's binary, loaded once for all its instances, as hosts do.
struct Lv2Binary
{
    explicit Lv2Binary(const juce::File& bundle);
    ~Lv2Binary();
    Lv2Binary(const Lv2Binary&) = delete;
    Lv2Binary& operator=(const Lv2Binary&) = delete;

    juce::File bundle;
    void* handle = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    // The port that takes atoms (MIDI, patch:Set) in; the audio ports come before it, the inputs first.
    int atomInputPort = -1;
    int firstAudioOutputPort = -1;
    juce::String failure;
};

// What JUCE's LV2 wrapper needs to instantiate: the URID map, bounded block lengths and the longest block.
struct Lv2HostFeatures
{
    static constexpr int32_t maxBlockLength = 512;

    UridMap urids;
    LV2_Options_Option options[2]{};
    LV2_Feature mapFeature{LV2_URID__map, &urids.feature};
    LV2_Feature boundedFeature{"http://lv2plug.in/ns/ext/buf-size#boundedBlockLength", nullptr};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
    const LV2_Feature* list[4]{&mapFeature, &boundedFeature, &optionsFeature, nullptr};

    Lv2HostFeatures();
    Lv2HostFeatures(const Lv2HostFeatures&) = delete;
    Lv2HostFeatures& operator=(const Lv2HostFeatures&) = delete;
};

// JUCE counts its users in a plain int: hosts make and remove one instance at a time. Every instantiation
// and clean-up of the checks goes through here.
std::mutex& lv2LifecycleLock();

// One instance with every port connected to a buffer of its own, activated while it lives.
class Lv2Instance
{
public:
    static constexpr int blockLength = 256;
    using MidiMessage = std::array<uint8_t, 3>;

    Lv2Instance(const Lv2Binary& binary, Lv2HostFeatures& features);
    ~Lv2Instance();
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    bool made() const noexcept { return handle != nullptr; }

    // The plug-in's JSON state, restored and saved through its state interface.
    bool restore(const juce::String& json);
    juce::String saved();

    // One block of noise (a burst) or silence on every input, with the MIDI messages at its start.
    void run(bool burst, const std::vector<MidiMessage>& midi = {});

    // The largest magnitude on the audio outputs in the last block.
    float outputPeak() const;

    // The host's clean-up; the destructor does it for an instance not yet cleaned up.
    void cleanup();

private:
    const Lv2Binary& binary;
    Lv2HostFeatures& features;
    LV2_Handle handle = nullptr;
    std::vector<std::vector<float>> audio;
    std::vector<uint64_t> atomIn, atomOut;
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    juce::Random noise;
};

// A JSON state in which every gate opens on a burst and closes within a few milliseconds after it: no hold,
// a short release. `extraKeys` are further members ("\"key\": value, ...").
juce::String gateStateJson(const juce::String& extraKeys);

} // namespace marlquent::host
