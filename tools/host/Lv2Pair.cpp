#include "Lv2Pair.h"

#include "CommandIo.h"
#include "Lv2Hosting.h"

#include <lv2/atom/forge.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace marlquent::host
{
namespace
{
[[noreturn]] void failPair(const juce::String& message) { failCommand("lv2pair", message); }

// Beyond the fastest shuttle of hosts.
constexpr double maxSpeed = 16.0;

enum class TransportKind
{
    playing,
    stopped,
    none
};

// The host's transport over its own timeline: what a block that starts at timeline sample t reports to an
// instance whose positions run `offset` samples ahead of the timeline's.
class Timeline
{
public:
    static constexpr int64_t never = std::numeric_limits<int64_t>::max();

    TransportKind kind = TransportKind::playing;
    int64_t startAt = 0;
    int64_t origin = 0;                 // the play head's position at timeline sample 0
    int64_t loopStart = 0, loopEnd = 0; // a loop when loopEnd > loopStart
    double speed = 1.0;
    int64_t speedChangeAt = never; // from there the play head moves at speedAfter
    double speedAfter = 1.0;

    bool sendsPosition() const { return kind != TransportKind::none; }
    bool playingAt(int64_t t) const { return kind == TransportKind::playing && t >= startAt; }
    double speedAt(int64_t t) const { return t >= speedChangeAt ? speedAfter : speed; }

    // While stopped the play head is parked where playing will begin. Playing, it moves by the speed times
    // the samples played, rounded to a sample as hosts report it.
    int64_t frameAt(int64_t t, int64_t offset) const
    {
        if (kind != TransportKind::playing)
            return origin + offset;
        const auto played = std::max(t - startAt, int64_t{0});
        const auto before = std::min(played, std::max(speedChangeAt - startAt, int64_t{0}));
        const auto moved = std::llround(static_cast<double>(before) * speed) +
                           std::llround(static_cast<double>(played - before) * speedAfter);
        return positionOf(origin + startAt + offset + static_cast<int64_t>(moved));
    }

    // The first timeline sample after t where the transport starts, changes speed or the instance's position
    // jumps back.
    int64_t nextChangeAfter(int64_t t, int64_t offset) const
    {
        auto next = never;
        if (kind == TransportKind::playing && t < startAt)
            next = startAt;
        if (t < speedChangeAt)
            next = std::min(next, speedChangeAt);
        if (looping())
        {
            const auto length = loopEnd - loopStart;
            const auto own = t + offset;
            const auto jump = own < loopEnd ? loopEnd : loopEnd + ((own - loopEnd) / length + 1) * length;
            next = std::min(next, jump - offset);
        }
        return next;
    }

private:
    bool looping() const { return loopEnd > loopStart; }

    int64_t positionOf(int64_t t) const
    {
        return looping() && t >= loopEnd ? loopStart + (t - loopEnd) % (loopEnd - loopStart) : t;
    }
};

struct InstanceSetup
{
    juce::File bundle, input, output, state;
    std::vector<int> blocks;
    int64_t blocksChangeAt = Timeline::never; // from there the instance runs blocksAfter
    std::vector<int> blocksAfter;
    int maxBlock = 0; // announced
    int64_t insertAt = 0;
    int64_t frameOffset = 0;
    int64_t pauseAt = Timeline::never; // from there the host leaves out pauseBlocks of its blocks
    int pauseBlocks = 0;
    bool reactivate = false;        // deactivated for the pause, activated after it
    bool positionsOnChange = false; // a time:Position only where the transport does not go on as it went

    int longestBlock() const
    {
        const auto longestOf = [](const std::vector<int>& lengths)
        { return lengths.empty() ? 0 : *std::max_element(lengths.begin(), lengths.end()); };
        return std::max(longestOf(blocks), longestOf(blocksAfter));
    }
};

constexpr int mostInstances = 3;

struct PairOptions
{
    double rate = 48000.0;
    InstanceSetup instances[mostInstances];
    int numInstances = 2;
    std::vector<int> order{0, 1, 2}; // on a tie, and of the whole blocks of a cycle
    Timeline timeline;
    bool wholeCycles = false;
    bool realTime = false;
    int threads = 1;
    int maxBlock = 0; // announced; 0: the longest block an instance runs
};

TransportKind transportKind(const juce::String& value)
{
    if (value == "playing")
        return TransportKind::playing;
    if (value == "stopped")
        return TransportKind::stopped;
    if (value == "none")
        return TransportKind::none;
    failPair("--transport needs playing, stopped or none");
}

// "S:rest": the timeline sample S and what follows the colon.
int64_t sampleBefore(const juce::String& value)
{
    return value.upToFirstOccurrenceOf(":", false, false).getLargeIntValue();
}
juce::String afterSample(const juce::String& value) { return value.fromFirstOccurrenceOf(":", false, false); }

// "I,J,K": instance numbers from 1, each once.
std::vector<int> parseOrder(const juce::String& value)
{
    std::vector<int> order;
    for (const auto& number : juce::StringArray::fromTokens(value, ",", ""))
    {
        const int index = number.getIntValue() - 1;
        if (index < 0 || index >= mostInstances ||
            std::find(order.begin(), order.end(), index) != order.end())
            failPair("--order needs instance numbers from 1 to " + juce::String(mostInstances) +
                     ", each once");
        order.push_back(index);
    }
    return order;
}

// The options of one instance, named with its number (none for the first): --bundle2, --in3, --pause1...
bool parseInstanceOption(InstanceSetup& instance, const juce::String& option, const juce::String& value)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    if (option == "--bundle")
        instance.bundle = cwd.getChildFile(value);
    else if (option == "--in")
        instance.input = cwd.getChildFile(value);
    else if (option == "--out")
        instance.output = cwd.getChildFile(value);
    else if (option == "--state")
        instance.state = cwd.getChildFile(value);
    else if (option == "--blocks")
        instance.blocks = parseBlockLengths("lv2pair", option, value);
    else if (option == "--insert")
        instance.insertAt = value.getLargeIntValue();
    else if (option == "--positions")
    {
        if (value != "every" && value != "on-change")
            failPair("--positions needs every or on-change");
        instance.positionsOnChange = value == "on-change";
    }
    else if (option == "--pause")
    {
        instance.pauseAt = sampleBefore(value);
        instance.pauseBlocks = afterSample(value).getIntValue();
        if (instance.pauseAt < 0 || instance.pauseBlocks <= 0)
            failPair("--pause needs S:N with S >= 0 and N > 0");
    }
    else
        return false;
    return true;
}

bool parseNumberedOption(PairOptions& options, const juce::String& name, const juce::String& value)
{
    const int number = name.getTrailingIntValue();
    if (number < 1 || number > mostInstances || !name.endsWith(juce::String(number)))
        return false;
    auto& instance = options.instances[number - 1];
    // The first instance's file options go without a number; its --insert1, --pause1 and --positions1 with
    // one.
    const auto option = name.dropLastCharacters(juce::String(number).length());
    if (number == 1 && option != "--insert" && option != "--pause" && option != "--positions")
        return false;
    if (!parseInstanceOption(instance, option, value))
        return false;
    options.numInstances = std::max(options.numInstances, number);
    return true;
}

bool parsePairOption(PairOptions& options, const juce::String& name, const juce::String& value)
{
    auto& first = options.instances[0];
    auto& second = options.instances[1];
    if (parseNumberedOption(options, name, value))
        return true;
    if (name == "--state" || name == "--blocks" || name == "--block")
        return parseInstanceOption(first, name == "--block" ? "--blocks" : name, value);
    if (name == "--positions")
    {
        for (auto& instance : options.instances)
            parseInstanceOption(instance, name, value);
        return true;
    }
    if (name == "--order")
        options.order = parseOrder(value);
    else if (name == "--transport")
        options.timeline.kind = transportKind(value);
    else if (name == "--start-at")
        options.timeline.startAt = value.getLargeIntValue();
    else if (name == "--blocks-from")
    {
        for (auto& instance : options.instances)
        {
            instance.blocksChangeAt = sampleBefore(value);
            instance.blocksAfter = parseBlockLengths("lv2pair", name, afterSample(value));
        }
    }
    else if (name == "--max-block")
        options.maxBlock = value.getIntValue();
    else if (name == "--origin")
        options.timeline.origin = value.getLargeIntValue();
    else if (name == "--loop")
    {
        options.timeline.loopStart = sampleBefore(value);
        options.timeline.loopEnd = afterSample(value).getLargeIntValue();
        if (options.timeline.loopStart < 0 || options.timeline.loopEnd <= options.timeline.loopStart)
            failPair("--loop needs A:B with 0 <= A < B");
    }
    else if (name == "--speed")
        options.timeline.speed = value.getDoubleValue();
    else if (name == "--speed-from")
    {
        options.timeline.speedChangeAt = sampleBefore(value);
        options.timeline.speedAfter = afterSample(value).getDoubleValue();
    }
    else if (name == "--offset2")
        second.frameOffset = value.getLargeIntValue();
    else if (name == "--threads")
        options.threads = value.getIntValue();
    else
        return false;
    return true;
}

// --order, or 1, 2, 3 with the first two swapped by --second-first; only the instances there are.
std::vector<int> instanceOrder(const PairOptions& options, bool secondFirst)
{
    auto order = options.order;
    if (secondFirst)
        std::swap(*std::find(order.begin(), order.end(), 0), *std::find(order.begin(), order.end(), 1));
    order.erase(
        std::remove_if(order.begin(), order.end(), [&](int index) { return index >= options.numInstances; }),
        order.end());
    if (static_cast<int>(order.size()) != options.numInstances)
        failPair("--order needs every instance run");
    return order;
}

void checkInstances(const PairOptions& options)
{
    for (int index = 0; index < options.numInstances; ++index)
    {
        const auto& instance = options.instances[index];
        if (instance.input == juce::File() || instance.output == juce::File())
            failPair("every instance needs its input and output: --in/--out, --in2/--out2, --in3/--out3");
        if (instance.blocks != options.instances[0].blocks && (options.threads == 2 || options.wholeCycles))
            failPair("--threads 2 and --whole-cycles need the same block lengths for every instance");
    }
}

void checkRunOptions(PairOptions& options)
{
    if (options.rate <= 0.0)
        failPair("--rate needs a positive value");
    if (options.timeline.startAt != 0 && options.timeline.kind != TransportKind::playing)
        failPair("--start-at starts a transport that plays");
    if (options.threads != 1 && options.threads != 2)
        failPair("--threads needs 1 or 2");
    if (options.threads == 2 && (options.wholeCycles || options.numInstances != 2))
        failPair("--threads 2 runs two instances, not in whole cycles");
    const auto& timeline = options.timeline;
    for (const auto speed : {timeline.speed, timeline.speedAfter})
        if (speed == 0.0 || std::abs(speed) > maxSpeed)
            failPair("--speed and --speed-from need a speed other than 0, at most " + juce::String(maxSpeed) +
                     " either way");
    const bool speedChanges = timeline.speedChangeAt != Timeline::never;
    if ((timeline.speed != 1.0 || speedChanges) && timeline.loopEnd > timeline.loopStart)
        failPair("--speed and --speed-from play without --loop");
    if (speedChanges &&
        (timeline.kind != TransportKind::playing || timeline.speedChangeAt < timeline.startAt))
        failPair("--speed-from changes the speed of a transport that plays, from --start-at on");
    if (timeline.origin < 0)
        failPair("--origin needs a position of 0 or more");
    for (auto& instance : options.instances)
        instance.maxBlock = announcedMaxBlock("lv2pair", options.maxBlock, instance.longestBlock());
}

PairOptions parsePairOptions(juce::StringArray args)
{
    PairOptions options;
    // The options without a value.
    const bool secondFirst = args.contains("--second-first");
    args.removeString("--second-first");
    options.wholeCycles = args.contains("--whole-cycles");
    args.removeString("--whole-cycles");
    options.realTime = args.contains("--real-time");
    args.removeString("--real-time");
    const bool reactivate = args.contains("--reactivate");
    args.removeString("--reactivate");
    const auto common = parseAudioCommand(
        "lv2pair", "<bundle.lv2> --in F --out F --in2 F --out2 F [--bundle2 B.lv2] [options]", args,
        [&](const juce::String& name, const juce::String& value)
        { return parsePairOption(options, name, value); });
    if (common.midiPerBlock != 0)
        failPair("--midi-per-block is lv2run's");
    auto& first = options.instances[0];
    first.bundle = common.bundle;
    first.input = common.input;
    first.output = common.output;
    options.rate = common.rate;
    if (first.blocks.empty())
        first.blocks = {256};
    for (int index = 1; index < mostInstances; ++index)
    {
        auto& other = options.instances[index];
        if (other.bundle == juce::File())
            other.bundle = first.bundle;
        if (other.blocks.empty())
            other.blocks = first.blocks;
    }
    for (auto& instance : options.instances)
        instance.reactivate = reactivate;
    options.order = instanceOrder(options, secondFirst);
    checkInstances(options);
    checkRunOptions(options);
    return options;
}

// The time:Position a block carries at its first frame.
class PositionEvents
{
public:
    explicit PositionEvents(UridMap& urids)
        : positionType(urids.map(LV2_TIME__Position)), frameKey(urids.map(LV2_TIME__frame)),
          speedKey(urids.map(LV2_TIME__speed))
    {
        lv2_atom_forge_init(&forge, &urids.feature);
    }

    const LV2_Atom_Event& eventFor(int64_t frame, float speed)
    {
        words.fill(0);
        auto* bytes = reinterpret_cast<uint8_t*>(words.data());
        auto* event = reinterpret_cast<LV2_Atom_Event*>(bytes);
        event->time.frames = 0;
        // The atom follows the event's time stamp.
        lv2_atom_forge_set_buffer(&forge, bytes + offsetof(LV2_Atom_Event, body),
                                  sizeof(words) - offsetof(LV2_Atom_Event, body));
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object(&forge, &object, 0, positionType);
        lv2_atom_forge_key(&forge, frameKey);
        lv2_atom_forge_long(&forge, frame);
        lv2_atom_forge_key(&forge, speedKey);
        lv2_atom_forge_float(&forge, speed);
        lv2_atom_forge_pop(&forge, &object);
        return *event;
    }

private:
    LV2_Atom_Forge forge;
    LV2_URID positionType, frameKey, speedKey;
    std::array<uint64_t, 32> words;
};

// One instance with its input and output on the host timeline, rendered block by block.
class PairedInstance
{
public:
    PairedInstance(Lv2World& lv2World, UridMap& uridMap, const InstanceSetup& instanceSetup,
                   double sampleRate)
        : world(lv2World), urids(uridMap), setup(instanceSetup), rate(sampleRate),
          plugin(world.loadPluginOf(setup.bundle)), positions(urids)
    {
        for (uint32_t index = 0; index < lilv_plugin_get_num_ports(plugin); ++index)
        {
            const auto* port = lilv_plugin_get_port_by_index(plugin, index);
            if (world.portIs(plugin, port, LV2_CORE__AudioPort))
                ++(world.portIs(plugin, port, LV2_CORE__InputPort) ? inChannels : outChannels);
        }
        input = readRawFloats("lv2pair", setup.input);
        frames = inChannels > 0 ? static_cast<int64_t>(input.size()) / inChannels : 0;
        output.assign(static_cast<size_t>(frames * outChannels), 0.0f);
    }

    ~PairedInstance()
    {
        if (instance == nullptr)
            return;
        if (active)
            lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }

    PairedInstance(const PairedInstance&) = delete;
    PairedInstance& operator=(const PairedInstance&) = delete;

    bool done() const { return cursor >= frames; }
    int64_t position() const { return cursor; }

    // Made, restored and activated as a host inserts a plug-in on a track: at the first block on or after
    // the insertion point.
    void insertIfDue()
    {
        if (instance != nullptr || done() || cursor < setup.insertAt)
            return;
        const auto sequenceSize = sequenceSizeFor(world, plugin, 1024);
        features = std::make_unique<HostFeatures>(urids, setup.maxBlock, sequenceSize);
        instance = lilv_plugin_instantiate(plugin, rate, features->list());
        if (instance == nullptr)
            failPair("the plug-in of " + setup.bundle.getFullPathName() + " could not be instantiated");
        connectPorts(world, plugin, instance, urids, ports, setup.longestBlock(), sequenceSize);
        restoreState();
        lilv_instance_activate(instance);
        active = true;
    }

    // In real time, a block runs no earlier than its place on the timeline, counted from when the render
    // began, and `lateBy` after that.
    void paceFrom(std::chrono::steady_clock::time_point began, std::chrono::microseconds lateBy)
    {
        pacedFrom = began + lateBy;
        paced = true;
    }

    void renderNext(const Timeline& timeline)
    {
        if (done())
            return;
        if (paced)
            std::this_thread::sleep_until(pacedFrom + std::chrono::microseconds(static_cast<int64_t>(
                                                          static_cast<double>(cursor) * 1e6 / rate)));
        const int length = takeNextLength(timeline);
        if (instance != nullptr && !leavesOut())
            runBlock(timeline, length);
        cursor += length;
    }

    // The host block with every piece it was cut into at transport changes; an instance due in one of the
    // pieces runs from that piece on.
    void renderWholeBlock(const Timeline& timeline)
    {
        do
        {
            insertIfDue();
            renderNext(timeline);
        } while (remainder > 0 && !done());
    }

    void write() const
    {
        writeRawFloats("lv2pair", setup.output, output);
        std::printf("rendered: %lld frames, %d in, %d out, latency %d\n", static_cast<long long>(frames),
                    inChannels, outChannels, instance != nullptr ? ports.latency() : 0);
    }

private:
    // Whether the host leaves out the block at the cursor, as it does for a suspended track: the instance
    // is not run, and its output stays silent. With --reactivate it is deactivated for the pause.
    bool leavesOut()
    {
        if (cursor < setup.pauseAt || blocksLeftOut > setup.pauseBlocks)
            return false;
        if (blocksLeftOut == setup.pauseBlocks)
        {
            if (!active)
                lilv_instance_activate(instance);
            active = true;
            ++blocksLeftOut;
            return false;
        }
        if (blocksLeftOut == 0 && setup.reactivate)
        {
            lilv_instance_deactivate(instance);
            active = false;
        }
        ++blocksLeftOut;
        return true;
    }

    // A block cut at a transport change leaves the rest of its length for the next run; one cut where the
    // block lengths change does not.
    int takeNextLength(const Timeline& timeline)
    {
        if (cursor == setup.blocksChangeAt)
        {
            next = 0;
            remainder = 0;
        }
        const auto& lengths = cursor < setup.blocksChangeAt ? setup.blocks : setup.blocksAfter;
        int length = remainder > 0 ? remainder : lengths[next++ % lengths.size()];
        remainder = 0;
        const auto change = std::min(timeline.nextChangeAfter(cursor, setup.frameOffset),
                                     cursor < setup.blocksChangeAt ? setup.blocksChangeAt : Timeline::never);
        const auto untilChange = change - cursor;
        if (untilChange < length)
        {
            remainder = length - static_cast<int>(untilChange);
            length = static_cast<int>(untilChange);
        }
        return static_cast<int>(std::min<int64_t>(length, frames - cursor));
    }

    void runBlock(const Timeline& timeline, int length)
    {
        const auto n = static_cast<size_t>(length);
        const auto from = static_cast<size_t>(cursor);
        for (size_t c = 0; c < ports.audioIn.size(); ++c)
            for (size_t t = 0; t < n; ++t)
                ports.audioIn[c][t] = input[(from + t) * static_cast<size_t>(inChannels) + c];
        ports.clearAtoms();
        if (timeline.sendsPosition())
            sendPosition(timeline, length);
        lilv_instance_run(instance, static_cast<uint32_t>(length));
        for (size_t c = 0; c < ports.audioOut.size(); ++c)
            for (size_t t = 0; t < n; ++t)
                output[(from + t) * static_cast<size_t>(outChannels) + c] = ports.audioOut[c][t];
    }

    // On change, as Ardour and jalv send it: in the instance's first block, and wherever its block does not
    // start where the one before left the play head at the speed before (a start, a stop, a speed change, a
    // loop jump, a locate, a block the host left out meanwhile).
    void sendPosition(const Timeline& timeline, int length)
    {
        const auto frame = timeline.frameAt(cursor, setup.frameOffset);
        const auto speed = timeline.playingAt(cursor) ? static_cast<float>(timeline.speedAt(cursor)) : 0.0f;
        const bool goesOn = positionSent && frame == nextFrame && speed == lastSpeed;
        positionSent = true;
        nextFrame = frame + std::llround(static_cast<double>(length) * speed);
        lastSpeed = speed;
        if (setup.positionsOnChange && goesOn)
            return;
        if (!ports.appendInputEvent(positions.eventFor(frame, speed)))
            failPair("the atom input buffer cannot hold the transport position");
    }

    // The text goes in as JUCE's LV2 wrapper keeps it: its base-64 form under "<plug-in URI>:StateString".
    void restoreState()
    {
        if (setup.state == juce::File())
            return;
        juce::MemoryBlock text;
        if (!setup.state.loadFileAsData(text))
            failPair("cannot read " + setup.state.getFullPathName());
        const juce::String uri(lilv_node_as_uri(lilv_plugin_get_uri(plugin)));
        const auto description = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                 "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                 "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                                 "<urn:marlquent-host:session> a pset:Preset ;\n"
                                 "    lv2:appliesTo <" +
                                 uri + "> ;\n    state:state [ <" + uri + ":StateString> \"" +
                                 text.toBase64Encoding() + "\" ] .\n";
        auto* state = lilv_state_new_from_string(world.get(), &urids.feature, description.toRawUTF8());
        if (state == nullptr)
            failPair("lilv cannot read the state made from " + setup.state.getFullPathName());
        lilv_state_restore(state, instance, nullptr, nullptr, 0, features->list());
        lilv_state_free(state);
    }

    Lv2World& world;
    UridMap& urids;
    const InstanceSetup setup;
    const double rate;
    const LilvPlugin* plugin;
    PositionEvents positions;
    std::unique_ptr<HostFeatures> features;
    LilvInstance* instance = nullptr;
    ConnectedPorts ports;
    int inChannels = 0, outChannels = 0;
    std::vector<float> input, output;
    int64_t frames = 0;
    int64_t cursor = 0;
    size_t next = 0;
    int remainder = 0;
    int blocksLeftOut = 0; // one more than the pause's once it is over
    bool positionSent = false;
    int64_t nextFrame = 0; // where the last block sent left the play head
    float lastSpeed = 0.0f;
    bool active = false;
    bool paced = false;
    std::chrono::steady_clock::time_point pacedFrom;
};

using Instances = std::vector<PairedInstance*>;

bool allDone(const Instances& inOrder)
{
    return std::all_of(inOrder.begin(), inOrder.end(), [](const auto& instance) { return instance->done(); });
}

// Whichever instance is behind on the timeline renders its next block; on a tie the one first in order.
void runInLockstep(const Instances& inOrder, const Timeline& timeline)
{
    while (!allDone(inOrder))
    {
        PairedInstance* turn = nullptr;
        for (const auto& instance : inOrder)
            if (!instance->done() && (turn == nullptr || instance->position() < turn->position()))
                turn = instance;
        turn->insertIfDue();
        turn->renderNext(timeline);
    }
}

// Every cycle one instance renders its whole block, cut at transport changes, before the next renders its
// own, as hosts that process one track after the other do.
void runInWholeCycles(const Instances& inOrder, const Timeline& timeline)
{
    while (!allDone(inOrder))
        for (const auto& instance : inOrder)
            instance->renderWholeBlock(timeline);
}

// Both threads leave together, so that the two blocks of a cycle really run at once.
class CycleBarrier
{
public:
    void arriveAndWait()
    {
        const auto cycle = generation.load(std::memory_order_acquire);
        if (arrived.fetch_add(1, std::memory_order_acq_rel) == 1)
        {
            arrived.store(0, std::memory_order_relaxed);
            generation.fetch_add(1, std::memory_order_release);
            return;
        }
        while (generation.load(std::memory_order_acquire) == cycle)
            std::this_thread::yield();
    }

private:
    std::atomic<int> arrived{0};
    std::atomic<uint64_t> generation{0};
};

// The second instance renders on a thread of its own; instances are inserted between cycles, on this
// thread, as a host's main thread does.
void runOnTwoThreads(PairedInstance& one, PairedInstance& two, const Timeline& timeline)
{
    CycleBarrier barrier;
    std::atomic<bool> finished{false};
    std::thread worker(
        [&]
        {
            for (;;)
            {
                barrier.arriveAndWait();
                if (finished.load())
                    return;
                two.renderNext(timeline);
                barrier.arriveAndWait();
            }
        });
    while (!one.done() || !two.done())
    {
        one.insertIfDue();
        two.insertIfDue();
        barrier.arriveAndWait();
        one.renderNext(timeline);
        barrier.arriveAndWait();
    }
    finished.store(true);
    barrier.arriveAndWait();
    worker.join();
}

// On two threads the blocks of a cycle would start together, and which one runs first would be left to the
// scheduler: each later one in the order starts a millisecond after the one before, as a track whose
// plug-ins before ours take longer does.
void paceInRealTime(const Instances& inOrder)
{
    const auto began = std::chrono::steady_clock::now();
    std::chrono::microseconds lateBy{0};
    for (const auto& instance : inOrder)
    {
        instance->paceFrom(began, lateBy);
        lateBy += std::chrono::milliseconds(1);
    }
}

} // namespace

int runLv2PairCommand(const juce::StringArray& args)
{
    const auto options = parsePairOptions(args);
    Lv2World world("lv2pair");
    UridMap urids;
    std::vector<std::unique_ptr<PairedInstance>> instances;
    for (int index = 0; index < options.numInstances; ++index)
        instances.push_back(
            std::make_unique<PairedInstance>(world, urids, options.instances[index], options.rate));
    Instances inOrder;
    for (const int index : options.order)
        inOrder.push_back(instances[static_cast<size_t>(index)].get());
    if (options.realTime)
        paceInRealTime(inOrder);
    if (options.threads == 2)
        runOnTwoThreads(*instances[0], *instances[1], options.timeline);
    else if (options.wholeCycles)
        runInWholeCycles(inOrder, options.timeline);
    else
        runInLockstep(inOrder, options.timeline);
    for (const auto& instance : instances)
        instance->write();
    printPeakMemory();
    return 0;
}

} // namespace marlquent::host
