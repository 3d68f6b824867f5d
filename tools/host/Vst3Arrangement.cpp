/*
 * Renders a raw float file through a VST3 plug-in by calling its VST3 interfaces directly. The
 * options are parsed and the module loaded. Buses are activated and a speaker arrangement is
 * requested, and what the plug-in then holds is printed. The input is then fed block by block into
 * host-owned bus buffers, and the main output is collected and written. HostBus owns each bus's
 * sample storage and the pointer array that its AudioBusBuffers refers to, so the ProcessData
 * built once before the loop stays valid for every block. Heap allocations inside each process
 * call are counted, with the first block reported apart from the later ones.
 */
#include "Vst3Arrangement.h"

#include "AllocationCounter.h"
#include "CommandIo.h"
#include "Vst3Module.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstevents.h>

#include <cstdio>
#include <vector>

using namespace Steinberg;

namespace marlquent::host
{
namespace
{
// Marks every message with the command name "arrange"; it does not return.
[[noreturn]] void failArrange(const juce::String& message) { failCommand("arrange", message); }

// mainChannels and sideChannels stay 0 until --arrangement sets them, so leaving that option out
// fails the range check in parseArrangeOptions.
struct ArrangeOptions : AudioCommandOptions
{
    int block = 256;
    int mainChannels = 0;
    int sideChannels = 0;
    bool declaredHostChannels = true;
    bool standardSpeakers = false;
};

ArrangeOptions parseArrangeOptions(const juce::StringArray& args)
{
    ArrangeOptions options;
    // The lambda writes the derived fields while parseAudioCommand runs, and it returns false for
    // names it does not know. Only the base part is then assigned, so the fields the lambda set
    // survive.
    static_cast<AudioCommandOptions&>(options) = parseAudioCommand(
        "arrange", "<bundle.vst3> --in F --out F --arrangement M:S [--midi-per-block N]", args,
        [&](const juce::String& name, const juce::String& value)
        {
            if (name == "--block")
                options.block = value.getIntValue();
            else if (name == "--arrangement")
            {
                // "2:1" gives 2 main and 1 side channel. "2" with no colon gives 2 main and 0
                // side, because fromFirstOccurrenceOf returns an empty string when the colon is
                // missing.
                options.mainChannels = value.upToFirstOccurrenceOf(":", false, false).getIntValue();
                options.sideChannels = value.fromFirstOccurrenceOf(":", false, false).getIntValue();
            }
            else if (name == "--host-channels")
                options.declaredHostChannels = value != "arranged";
            else if (name == "--speakers")
                options.standardSpeakers = value == "standard";
            else
                return false;
            return true;
        });
    // fileChannels is always at least 1 after this check, which the frame division in
    // runArrangeCommand relies on.
    if (options.mainChannels < 1 || options.mainChannels > 24 || options.sideChannels < 0 ||
        options.sideChannels > 24 || options.block < 1 || options.rate <= 0.0)
        failArrange("--arrangement M:S needs 1..24 main and 0..24 side-chain channels, and a positive rate "
                    "and block");
    return options;
}

// A speaker arrangement of n channels the way Ardour builds it: one bit per channel, from the first speaker
// on. Most other hosts set mono as the M speaker instead ("standard").
Vst::SpeakerArrangement speakersFor(int channels, bool standard)
{
    // Only mono differs between the two styles; for two or more channels both use the low bits.
    if (standard && channels == 1)
        return Vst::SpeakerArr::kMono;
    if (channels <= 0)
        return 0;
    // 3 channels give (1 << 3) - 1 = 0b111. At 64 or more every bit is set, because shifting a
    // 64-bit value by 64 is undefined.
    return channels >= 64 ? ~Vst::SpeakerArrangement(0) : (Vst::SpeakerArrangement(1) << channels) - 1;
}

// One bus's buffers as the host hands them over: `channels` pointers into owned storage.
struct HostBus
{
    // One vector of `block` samples per channel; `pointers` holds the data() of each one.
    std::vector<std::vector<float>> storage;
    std::vector<float*> pointers;

    void allocate(int channels, int block)
    {
        // assign replaces the channel vectors, so the pointers are rebuilt afterwards rather than
        // kept, since the old ones would dangle.
        storage.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(block)));
        pointers.clear();
        for (auto& channel : storage)
            pointers.push_back(channel.data());
    }

    Vst::AudioBusBuffers buffers()
    {
        Vst::AudioBusBuffers bus{};
        bus.numChannels = static_cast<int32>(pointers.size());
        // A bus with no channels passes nullptr and 0 channels rather than the data() of an empty
        // vector.
        bus.channelBuffers32 = pointers.empty() ? nullptr : pointers.data();
        return bus;
    }
};

// The host's event list of one block, filled before the plug-in processes it. The host owns it (on the
// stack), so it counts no references.
class HostEventList : public Vst::IEventList
{
public:
    // Reserving room for `capacity` events means push_back in fill does not reallocate as long as
    // a block holds no more messages than that.
    explicit HostEventList(int capacity) { events.reserve(static_cast<size_t>(capacity)); }

    // The block's MIDI messages as note events on the first event bus.
    void fill(int messages, int frames)
    {
        events.clear();
        for (int index = 0; index < messages; ++index)
        {
            // A status byte whose high nibble is 0x90 becomes a note-on, and any other status
            // becomes a note-off. A velocity byte of 127 maps to 1.0.
            const auto message = hostMidiMessage(index, messages, frames);
            Vst::Event event{};
            event.sampleOffset = message.frame;
            const auto channel = static_cast<int16>(message.bytes[0] & 0x0f);
            const auto pitch = static_cast<int16>(message.bytes[1]);
            const auto velocity = static_cast<float>(message.bytes[2]) / 127.0f;
            if ((message.bytes[0] & 0xf0) == 0x90)
            {
                event.type = Vst::Event::kNoteOnEvent;
                // Fields in order are channel, pitch, tuning, velocity, length and noteId; a
                // noteId of -1 marks the note as having no id.
                event.noteOn = {channel, pitch, 0.0f, velocity, 0, -1};
            }
            else
            {
                event.type = Vst::Event::kNoteOffEvent;
                // Fields in order are channel, pitch, velocity, noteId and tuning.
                event.noteOff = {channel, pitch, velocity, -1, 0.0f};
            }
            events.push_back(event);
        }
    }

    int32 PLUGIN_API getEventCount() override { return static_cast<int32>(events.size()); }

    tresult PLUGIN_API getEvent(int32 index, Vst::Event& event) override
    {
        // Out-of-range indices are refused without touching `event`.
        if (index < 0 || index >= getEventCount())
            return kInvalidArgument;
        event = events[static_cast<size_t>(index)];
        return kResultOk;
    }

    // The list only carries the host's input, so the plug-in cannot add to it.
    tresult PLUGIN_API addEvent(Vst::Event&) override { return kResultFalse; }

    // Only IEventList and FUnknown are offered; for any other id, *object is cleared.
    tresult PLUGIN_API queryInterface(const TUID iid, void** object) override
    {
        if (FUnknownPrivate::iidEqual(iid, Vst::IEventList::iid) ||
            FUnknownPrivate::iidEqual(iid, FUnknown::iid))
        {
            *object = this;
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
    // The count is fixed at 1 because the list lives on runArrangeCommand's stack and outlives
    // every process call.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    std::vector<Vst::Event> events;
};

int32 declaredChannels(Vst::IComponent& component, Vst::BusDirection direction, int32 bus)
{
    Vst::BusInfo info{};
    // A bus whose info cannot be read counts as 0 channels.
    return component.getBusInfo(Vst::kAudio, direction, bus, info) == kResultOk ? info.channelCount : 0;
}

void printArrangement(Vst::IAudioProcessor& processor, int32 inputs, int32 outputs)
{
    for (const auto direction : {Vst::kInput, Vst::kOutput})
        for (int32 bus = 0; bus < (direction == Vst::kInput ? inputs : outputs); ++bus)
        {
            Vst::SpeakerArrangement arrangement = 0;
            // This prints what the plug-in holds after setBusArrangements, whether or not it
            // accepted the request. If this call fails, the arrangement stays 0 and the row shows
            // 0 channels.
            processor.getBusArrangement(direction, bus, arrangement);
            std::printf("bus %s %d: %d channels\n", direction == Vst::kInput ? "in" : "out", bus,
                        Vst::SpeakerArr::getChannelCount(arrangement));
        }
}
} // namespace

int runArrangeCommand(const juce::StringArray& args)
{
    const auto options = parseArrangeOptions(args);
    const auto input = readRawFloats("arrange", options.input);
    const int fileChannels = options.mainChannels + options.sideChannels;
    // With 1000 floats and 2 file channels this gives 500 frames; a trailing partial frame is
    // dropped.
    const int frames = static_cast<int>(input.size()) / fileChannels;

    LoadedModule module(options.bundle, "arrange");
    Released<Vst::IComponent> component{module.createComponent()};
    // The component is initialised with no host context.
    if (component->initialize(nullptr) != kResultOk)
        failArrange("the component did not initialise");
    Released<Vst::IAudioProcessor> processor;
    // The processor interface is written straight into the Released wrapper, so it is released
    // when the function returns.
    if (component->queryInterface(Vst::IAudioProcessor::iid, reinterpret_cast<void**>(&processor.pointer)) !=
        kResultOk)
        failArrange("the component is no audio processor");

    const int32 inputBuses = component->getBusCount(Vst::kAudio, Vst::kInput);
    const int32 outputBuses = component->getBusCount(Vst::kAudio, Vst::kOutput);
    if (inputBuses < 1 || outputBuses < 1)
        failArrange("the plug-in has no main buses");
    // A second input bus is taken to be the side chain; any further input buses get arrangement 0
    // and no channels.
    const bool hasSideBus = inputBuses > 1;
    std::vector<int32> declaredIn, declaredOut;
    for (int32 bus = 0; bus < inputBuses; ++bus)
        declaredIn.push_back(declaredChannels(*component.pointer, Vst::kInput, bus));
    for (int32 bus = 0; bus < outputBuses; ++bus)
        declaredOut.push_back(declaredChannels(*component.pointer, Vst::kOutput, bus));

    // Ardour's order: buses first, then the arrangement.
    component->activateBus(Vst::kAudio, Vst::kInput, 0, true);
    // The side-chain bus is activated only when S > 0.
    if (hasSideBus)
        component->activateBus(Vst::kAudio, Vst::kInput, 1, options.sideChannels > 0);
    component->activateBus(Vst::kAudio, Vst::kOutput, 0, true);
    // The event bus is switched on only when MIDI is sent.
    if (options.midiPerBlock > 0)
        component->activateBus(Vst::kEvent, Vst::kInput, 0, true);
    std::vector<Vst::SpeakerArrangement> inArrangement(static_cast<size_t>(inputBuses), 0);
    std::vector<Vst::SpeakerArrangement> outArrangement(static_cast<size_t>(outputBuses), 0);
    inArrangement[0] = speakersFor(options.mainChannels, options.standardSpeakers);
    if (hasSideBus)
        inArrangement[1] = speakersFor(options.sideChannels, options.standardSpeakers);
    outArrangement[0] = speakersFor(options.mainChannels, options.standardSpeakers);
    // A refusal is only reported; processing goes ahead with whatever arrangement the plug-in
    // kept.
    const auto accepted =
        processor->setBusArrangements(inArrangement.data(), inputBuses, outArrangement.data(), outputBuses);
    std::printf("arrangement %d:%d %s\n", options.mainChannels, options.sideChannels,
                accepted == kResultOk ? "accepted" : "refused");
    printArrangement(*processor.pointer, inputBuses, outputBuses);

    // The block size given here is the largest numSamples that any process call gets.
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, options.block, options.rate};
    processor->setupProcessing(setup);
    // Setup comes first, then activation, then processing, and teardown undoes them in reverse
    // order.
    component->setActive(true);
    processor->setProcessing(true);

    // Per bus: the channel count the host passes, and how many of them carry the file's channels.
    const auto hostCount = [&](int32 declared, int arranged)
    { return options.declaredHostChannels ? declared : arranged; };
    std::vector<HostBus> ins(static_cast<size_t>(inputBuses)), outs(static_cast<size_t>(outputBuses));
    // If the plug-in declared 2 inputs and the arrangement is 1:0, declared mode passes 2 channel
    // pointers, while arranged mode passes 1.
    ins[0].allocate(hostCount(declaredIn[0], options.mainChannels), options.block);
    // Ardour passes the side-chain bus with its declared channels (silent) even while it is off.
    if (hasSideBus)
        ins[1].allocate(options.declaredHostChannels ? declaredIn[1] : options.sideChannels, options.block);
    outs[0].allocate(hostCount(declaredOut[0], options.mainChannels), options.block);
    // The AudioBusBuffers are made only after every allocate call, because allocate rebuilds the
    // pointer arrays they refer to.
    std::vector<Vst::AudioBusBuffers> inBuffers, outBuffers;
    for (auto& bus : ins)
        inBuffers.push_back(bus.buffers());
    for (auto& bus : outs)
        outBuffers.push_back(bus.buffers());

    // Only numSamples and the events change per block. The buffer pointers stay valid because ins
    // and outs are never resized after this point.
    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numInputs = inputBuses;
    data.numOutputs = outputBuses;
    data.inputs = inBuffers.data();
    data.outputs = outBuffers.data();
    HostEventList hostEvents(options.midiPerBlock);
    if (options.midiPerBlock > 0)
        data.inputEvents = &hostEvents;

    std::vector<float> output(static_cast<size_t>(frames * options.mainChannels));
    int64_t firstBlockAllocations = 0, laterAllocations = 0;
    // With 1000 frames and blocks of 256, the blocks hold 256, 256, 256 and then 232 frames.
    for (int start = 0; start < frames; start += options.block)
    {
        const int n = std::min(options.block, frames - start);
        // Every input channel is zeroed each block. Extra declared channels and an inactive
        // side-chain bus therefore pass silence, and a short last block leaves no stale tail.
        for (auto& bus : ins)
            for (auto& channel : bus.storage)
                std::fill(channel.begin(), channel.end(), 0.0f);
        // The file is interleaved, so channel c of frame f lies at f * fileChannels + c. Channels
        // below M go to the main bus and the rest go to side-chain channel c - M. File channels
        // beyond what a bus holds are skipped.
        for (int c = 0; c < fileChannels; ++c)
        {
            auto& bus = ins[c < options.mainChannels ? 0 : 1];
            const auto channel = static_cast<size_t>(c < options.mainChannels ? c : c - options.mainChannels);
            if (channel < bus.storage.size())
                for (int t = 0; t < n; ++t)
                    bus.storage[channel][static_cast<size_t>(t)] =
                        input[static_cast<size_t>((start + t) * fileChannels + c)];
        }
        data.numSamples = n;
        // The event offsets are spread over the n frames of this block.
        hostEvents.fill(options.midiPerBlock, n);
        {
            // Only the process call itself is counted. The first block's count is kept apart from
            // the sum over all later blocks.
            const CountAllocationsOnThisThread counter;
            processor->process(data);
            (start == 0 ? firstBlockAllocations : laterAllocations) += counter.count();
        }
        // Only the first M output channels are copied, and only as many as the output bus holds;
        // any others stay zero in the file.
        for (int c = 0; c < options.mainChannels && static_cast<size_t>(c) < outs[0].storage.size(); ++c)
            for (int t = 0; t < n; ++t)
                output[static_cast<size_t>((start + t) * options.mainChannels + c)] =
                    outs[0].storage[static_cast<size_t>(c)][static_cast<size_t>(t)];
    }

    processor->setProcessing(false);
    component->setActive(false);
    component->terminate();

    writeRawFloats("arrange", options.output, output);
    std::printf("rendered: %d frames, host channels %s\n", frames,
                options.declaredHostChannels ? "declared" : "arranged");
    std::printf("allocations in process: first block %lld, later blocks %lld\n",
                static_cast<long long>(firstBlockAllocations), static_cast<long long>(laterAllocations));
    return 0;
}

} // namespace marlquent::host
