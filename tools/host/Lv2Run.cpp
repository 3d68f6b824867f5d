/*
 * Renders a raw float file through an LV2 plug-in, using lilv and the host's own buffers, and
 * reports the heap allocations made inside each run() call. Options are parsed first, then the
 * lilv world loads the bundle. The plug-in is instantiated with features built from the URID map,
 * the announced maximum block and the atom sequence size, and its ports are connected. The main
 * loop cycles through the listed block lengths: it copies interleaved input into the per-port
 * buffers, refills the atom input with the block's MIDI, runs the plug-in under an allocation
 * counter and copies the port outputs back into the interleaved result.
 */
#include "Lv2Run.h"

#include "AllocationCounter.h"
#include "CommandIo.h"
#include "Lv2Hosting.h"

#include <lv2/midi/midi.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace marlquent::host
{
namespace
{
[[noreturn]] void failRun(const juce::String& message) { failCommand("lv2run", message); }

struct RunOptions : AudioCommandOptions
{
    std::vector<int> blocks{256};
    // Zero here is replaced by the longest block in announcedMaxBlock, so the buffers and the
    // announced maximum agree unless a larger value is given.
    int maxBlock = 0; // announced; 0: the longest of the blocks
};

RunOptions parseRunOptions(const juce::StringArray& args)
{
    RunOptions options;
    // Only the shared base part is assigned from the generic parser, which calls the lambda for
    // each option it does not know itself. A false return from the lambda leaves that option
    // unrecognised.
    static_cast<AudioCommandOptions&>(options) = parseAudioCommand(
        "lv2run", "<bundle.lv2> --in F --out F [--blocks A,B,...] [--max-block N] [--midi-per-block N]", args,
        [&](const juce::String& name, const juce::String& value)
        {
            if (name == "--block" || name == "--blocks")
                options.blocks = parseBlockLengths("lv2run", name, value);
            else if (name == "--max-block")
                options.maxBlock = value.getIntValue();
            else
                return false;
            return true;
        });
    // The rate is passed to lilv_plugin_instantiate, so zero or negative rates are refused before
    // any plug-in is loaded.
    if (options.rate <= 0.0)
        failRun("--rate needs a positive value");
    return options;
}

// A MIDI event of the atom input: its header, then the three bytes, padded to 64 bits as in a sequence.
struct MidiAtomEvent
{
    LV2_Atom_Event header;
    // Three MIDI bytes plus five bytes of padding keep each event at a 64-bit boundary, so events
    // can be written one after another.
    uint8_t bytes[8];
};

// The size an atom port's buffer needs for this many MIDI events in one block.
size_t sequenceBytesFor(int midiEvents)
{
    // The buffer holds the sequence header plus one fixed-size MidiAtomEvent per message. With 0
    // events, only the header is counted.
    return sizeof(LV2_Atom_Sequence) + static_cast<size_t>(midiEvents) * sizeof(MidiAtomEvent);
}

// Before every run: the block's MIDI messages in the input sequence.
void prepareAtoms(ConnectedPorts& ports, UridMap& urids, int midiMessages, int frames)
{
    // Clearing the atoms first stops events from the previous block from being delivered again.
    ports.clearAtoms();
    for (int index = 0; index < midiMessages; ++index)
    {
        const auto message = hostMidiMessage(index, midiMessages, frames);
        MidiAtomEvent event{};
        event.header.time.frames = message.frame;
        event.header.body.type = urids.map(LV2_MIDI__MidiEvent);
        event.header.body.size = sizeof(message.bytes);
        std::copy(std::begin(message.bytes), std::end(message.bytes), event.bytes);
        // The append fails once the atom buffer, sized from midiPerBlock, is full. The run then
        // stops instead of silently dropping messages.
        if (!ports.appendInputEvent(event.header))
            failRun("the atom input buffer cannot hold the block's MIDI messages");
    }
}

} // namespace

int runLv2RunCommand(const juce::StringArray& args)
{
    const auto options = parseRunOptions(args);
    // The longest block is used both to size the port buffers and as the default announced
    // maximum, so no block ever overruns a buffer.
    const int longestBlock = *std::max_element(options.blocks.begin(), options.blocks.end());
    const int maxBlock = announcedMaxBlock("lv2run", options.maxBlock, longestBlock);

    Lv2World world("lv2run");
    const auto* plugin = world.loadPluginOf(options.bundle);

    UridMap urids;
    // This is the sequence size announced to the plug-in and used for the atom buffers. It is at
    // least large enough for midiPerBlock events.
    const auto sequenceSize = sequenceSizeFor(world, plugin, sequenceBytesFor(options.midiPerBlock));
    const HostFeatures features(urids, maxBlock, sequenceSize);
    auto* instance = lilv_plugin_instantiate(plugin, options.rate, features.list());
    if (instance == nullptr)
        failRun("the plug-in could not be instantiated");

    ConnectedPorts ports;
    // Audio port buffers hold longestBlock frames, which is the most the loop below ever passes to
    // run().
    connectPorts(world, plugin, instance, urids, ports, longestBlock, sequenceSize);
    const int inChannels = static_cast<int>(ports.audioIn.size());
    const int outChannels = static_cast<int>(ports.audioOut.size());
    const auto input = readRawFloats("lv2run", options.input);
    // The frame count comes from the input file and the number of audio inputs: 1000 floats with 2
    // inputs gives 500 frames. A plug-in with no audio inputs gets 0 frames, so run() is never
    // called.
    const int frames = inChannels > 0 ? static_cast<int>(input.size()) / inChannels : 0;
    std::vector<float> output(static_cast<size_t>(frames * outChannels));

    lilv_instance_activate(instance);
    int64_t firstBlockAllocations = 0, laterAllocations = 0;
    int calls = 0, allocatingCalls = 0;
    // Block lengths repeat in turn, and the last block is cut to the frames left. With blocks
    // 512,400 and 1000 frames, the calls are 512, 400 and 88.
    for (int start = 0; start < frames; ++calls)
    {
        const int n =
            std::min(options.blocks[static_cast<size_t>(calls) % options.blocks.size()], frames - start);
        for (int c = 0; c < inChannels; ++c)
            for (int t = 0; t < n; ++t)
                ports.audioIn[static_cast<size_t>(c)][static_cast<size_t>(t)] =
                    input[static_cast<size_t>((start + t) * inChannels + c)];
        prepareAtoms(ports, urids, options.midiPerBlock, n);
        {
            // Only allocations made on this thread during run() are counted, so the host's own
            // copying and atom setup are left out.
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
    // Latency is read from the ports before lilv_instance_free, while the instance still exists.
    const int latency = ports.latency();
    lilv_instance_free(instance);

    writeRawFloats("lv2run", options.output, output);
    std::printf("rendered: %d frames, %d in, %d out, latency %d\n", frames, inChannels, outChannels, latency);
    std::printf("allocations in run: first block %lld, later blocks %lld; %d of %d calls allocated\n",
                static_cast<long long>(firstBlockAllocations), static_cast<long long>(laterAllocations),
                allocatingCalls, calls);
    printPeakMemory();
    return 0;
}

} // namespace marlquent::host
