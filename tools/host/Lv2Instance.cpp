/*
 * Loads an LV2 bundle's binary, finds its atom and audio port indices by regex over its Turtle
 * files, and drives instances through the bare C descriptor. One Lv2Binary is shared read-only by
 * the instances, which also borrow a Lv2HostFeatures for its URID map and feature list. The
 * constructor instantiates and activates an instance, and cleanup ends it; restore, saved, run and
 * cleanup return early without a handle. Instantiation and clean-up share one process-wide mutex.
 */
#include "Lv2Instance.h"

#include "Lv2Manifest.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>

#include <dlfcn.h>

#include <regex>

namespace marlquent::host
{
namespace
{
// The index of the port with this symbol, from the bundle's Turtle files.
int portIndexOf(const juce::File& bundle, const std::string& symbol)
{
    // Matches an index written just before its symbol, e.g. lv2:index 4 ; lv2:symbol "in" gives 4;
    // the first match over the bundle's top-level .ttl files wins, and -1 means none matched.
    const std::regex port(R"(lv2:index\s+(\d+)\s*;\s*lv2:symbol\s+")" + symbol + "\"");
    for (const auto& file : bundle.findChildFiles(juce::File::findFiles, false, "*.ttl"))
    {
        const auto text = file.loadFileAsString().toStdString();
        std::smatch found;
        if (std::regex_search(text, found, port))
            return std::stoi(found[1].str());
    }
    return -1;
}

constexpr size_t atomBufferBytes = 1 << 16;

// The key under which JUCE's LV2 wrapper keeps the processor's state, as the text of its bytes in base64.
juce::String stateKeyOf(const LV2_Descriptor& descriptor)
{
    return juce::String(descriptor.URI) + ":StateString";
}

// Carries the state text and its URIDs through the void handle that the state callbacks receive.
struct StateText
{
    juce::String text;
    LV2_URID key, stringType;
};
} // namespace

Lv2Binary::Lv2Binary(const juce::File& bundleToLoad) : bundle(bundleToLoad)
{
    const auto binary = lv2PluginBinaryOfBundle(bundle);
    // RTLD_NOW resolves every symbol at load and RTLD_LOCAL keeps the plug-in's symbols from other
    // libraries.
    handle = dlopen(binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    using Entry = const LV2_Descriptor* (*)(uint32_t);
    auto* entry = handle != nullptr ? reinterpret_cast<Entry>(dlsym(handle, "lv2_descriptor")) : nullptr;
    // Only the descriptor at index 0 is used.
    descriptor = entry != nullptr ? entry(0) : nullptr;
    atomInputPort = portIndexOf(bundle, "in");
    firstAudioOutputPort = portIndexOf(bundle, "audio_out_1");
    // No dl call runs between a failed dlopen and here, so dlerror still holds its message.
    if (handle == nullptr)
        failure = dlerror();
    else if (descriptor == nullptr)
        failure = "no LV2 descriptor in " + binary.getFullPathName();
    else if (atomInputPort < 0 || firstAudioOutputPort < 0)
        failure = "no atom input or audio output port in the Turtle files of " + bundle.getFullPathName();
}

Lv2Binary::~Lv2Binary()
{
    if (handle != nullptr)
        dlclose(handle);
}

Lv2HostFeatures::Lv2HostFeatures()
{
    // The zero-initialized options[1] ends the options list.
    options[0] = {LV2_OPTIONS_INSTANCE,
                  0,
                  urids.map(LV2_BUF_SIZE__maxBlockLength),
                  sizeof(int32_t),
                  urids.map(LV2_ATOM__Int),
                  &maxBlockLength};
}

std::mutex& lv2LifecycleLock()
{
    static std::mutex lock;
    return lock;
}

Lv2Instance::Lv2Instance(const Lv2Binary& binaryToUse, Lv2HostFeatures& featuresToUse)
    : binary(binaryToUse), features(featuresToUse)
{
    if (binary.descriptor == nullptr)
        return;
    const auto path = binary.bundle.getFullPathName() + "/";
    {
        const std::lock_guard<std::mutex> guard(lv2LifecycleLock());
        // The sample rate is fixed at 48 kHz; the bundle path is passed with a trailing slash.
        handle = binary.descriptor->instantiate(binary.descriptor, 48000.0, path.toRawUTF8(), features.list);
    }
    if (handle == nullptr)
        return;

    // Ports below the atom input are audio, one 512-sample buffer each; with the atom input at 4,
    // ports 0 to 3 get buffers.
    audio.assign(static_cast<size_t>(binary.atomInputPort),
                 std::vector<float>(Lv2HostFeatures::maxBlockLength));
    // uint64_t storage keeps the sequences 8-byte aligned, as atoms need.
    atomIn.assign(atomBufferBytes / sizeof(uint64_t), 0);
    atomOut.assign(atomBufferBytes / sizeof(uint64_t), 0);
    for (size_t port = 0; port < audio.size(); ++port)
        binary.descriptor->connect_port(handle, static_cast<uint32_t>(port), audio[port].data());
    const auto first = static_cast<uint32_t>(binary.atomInputPort);
    // The remaining ports sit at fixed offsets after the atom input: atom output, latency,
    // free-wheeling, enabled, e.g. 5 to 8 when it is 4.
    binary.descriptor->connect_port(handle, first, atomIn.data());
    binary.descriptor->connect_port(handle, first + 1, atomOut.data());
    binary.descriptor->connect_port(handle, first + 2, &latency);
    binary.descriptor->connect_port(handle, first + 3, &freeWheeling);
    binary.descriptor->connect_port(handle, first + 4, &enabled);
    if (binary.descriptor->activate != nullptr)
        binary.descriptor->activate(handle);
}

Lv2Instance::~Lv2Instance() { cleanup(); }

void Lv2Instance::cleanup()
{
    if (handle == nullptr)
        return;
    // Deactivation runs outside the lock; only the plug-in's cleanup is serialized with
    // instantiation.
    if (binary.descriptor->deactivate != nullptr)
        binary.descriptor->deactivate(handle);
    const std::lock_guard<std::mutex> guard(lv2LifecycleLock());
    binary.descriptor->cleanup(handle);
    handle = nullptr;
}

bool Lv2Instance::restore(const juce::String& json)
{
    const auto* state =
        static_cast<const LV2_State_Interface*>(binary.descriptor->extension_data(LV2_STATE__interface));
    if (handle == nullptr || state == nullptr)
        return false;

    // The JSON's UTF-8 bytes go in as base64 under the wrapper's key, typed as an atom string.
    StateText text{juce::MemoryBlock(json.toRawUTF8(), json.getNumBytesAsUTF8()).toBase64Encoding(),
                   features.urids.map(stateKeyOf(*binary.descriptor).toRawUTF8()),
                   features.urids.map(LV2_ATOM__String)};
    const auto retrieve = [](LV2_State_Handle textHandle, uint32_t key, size_t* size, uint32_t* type,
                             uint32_t* flags) -> const void*
    {
        const auto& found = *static_cast<const StateText*>(textHandle);
        // Any other key is reported as absent; the size counts the terminating null.
        if (key != found.key)
            return nullptr;
        *size = found.text.getNumBytesAsUTF8() + 1;
        *type = found.stringType;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return found.text.toRawUTF8();
    };
    return state->restore(handle, retrieve, &text, 0, features.list) == LV2_STATE_SUCCESS;
}

juce::String Lv2Instance::saved()
{
    const auto* state =
        static_cast<const LV2_State_Interface*>(binary.descriptor->extension_data(LV2_STATE__interface));
    if (handle == nullptr || state == nullptr)
        return {};

    StateText text{{}, features.urids.map(stateKeyOf(*binary.descriptor).toRawUTF8()), 0};
    const auto store = [](LV2_State_Handle textHandle, uint32_t key, const void* value, size_t size, uint32_t,
                          uint32_t) -> LV2_State_Status
    {
        auto& found = *static_cast<StateText*>(textHandle);
        if (key == found.key)
            found.text = juce::String::fromUTF8(static_cast<const char*>(value), static_cast<int>(size));
        return LV2_STATE_SUCCESS;
    };
    state->save(handle, store, &text, 0, features.list);
    juce::MemoryBlock bytes;
    // The stored size may include the terminating null, so trailing nulls are trimmed before
    // decoding; a key never stored leaves the result empty.
    bytes.fromBase64Encoding(text.text.trimCharactersAtEnd(juce::String::charToString(0)));
    return bytes.toString();
}

void Lv2Instance::run(bool burst, const std::vector<MidiMessage>& midi)
{
    if (handle == nullptr)
        return;
    // Every audio buffer, outputs too, gets blockLength samples of noise in [-0.5, 0.5) or
    // silence; the plug-in overwrites its outputs.
    for (auto& buffer : audio)
        for (int i = 0; i < blockLength; ++i)
            buffer[static_cast<size_t>(i)] = burst ? noise.nextFloat() - 0.5f : 0.0f;

    auto* in = reinterpret_cast<LV2_Atom_Sequence*>(atomIn.data());
    in->atom.type = features.urids.map(LV2_ATOM__Sequence);
    in->atom.size = sizeof(LV2_Atom_Sequence_Body);
    in->body.unit = 0;
    in->body.pad = 0;
    const auto midiType = features.urids.map(LV2_MIDI__MidiEvent);
    for (const auto& message : midi)
    {
        struct
        {
            LV2_Atom_Event event;
            uint8_t bytes[8];
        } event{};
        event.event.time.frames = 0;
        event.event.body.type = midiType;
        // Program change (0xC0) and channel pressure (0xD0) carry one data byte, so they count 2
        // bytes though 3 are copied.
        event.event.body.size = (message[0] & 0xF0) == 0xC0 || (message[0] & 0xF0) == 0xD0 ? 2 : 3;
        std::copy(message.begin(), message.end(), event.bytes);
        // The capacity is the body's room; an event that no longer fits is not appended.
        lv2_atom_sequence_append_event(in, static_cast<uint32_t>(atomBufferBytes - sizeof(LV2_Atom)),
                                       &event.event);
    }

    auto* out = reinterpret_cast<LV2_Atom_Sequence*>(atomOut.data());
    // The output port is offered as an empty chunk whose size is its capacity, reset each block
    // since the plug-in rewrites it.
    out->atom.type = features.urids.map(LV2_ATOM__Chunk);
    out->atom.size = static_cast<uint32_t>(atomBufferBytes - sizeof(LV2_Atom));

    binary.descriptor->run(handle, blockLength);
}

float Lv2Instance::outputPeak() const
{
    float peak = 0.0f;
    // Scans only ports from the first output up to the atom input, skipping the inputs, over each
    // whole buffer.
    for (auto port = static_cast<size_t>(binary.firstAudioOutputPort); port < audio.size(); ++port)
        for (const float sample : audio[port])
            peak = std::max(peak, std::abs(sample));
    return peak;
}

juce::String gateStateJson(const juce::String& extraKeys)
{
    // Threshold -14 dB, attack 6 ms, no hold, release 4 ms; the rest as a fresh instance has them.
    return "{\"plugin_params\": [0.7666667, 0.0015, 0, 1, 0, 0.001, 0, 0.95, 0, 0, 0.05, 0, 0, 0.2, 0, 0.05, "
           "0]" +
           (extraKeys.isEmpty() ? juce::String() : ", " + extraKeys) + "}";
}

} // namespace marlquent::host
