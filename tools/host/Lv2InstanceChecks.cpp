#include "Lv2InstanceChecks.h"

#include "Lv2Instance.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace marlquent::host
{
namespace
{
using Instances = std::vector<std::unique_ptr<Lv2Instance>>;

// Notes 60 on and off out of every destination and the plug-in's own source, as its gate opens and closes.
const juce::String senderKeys = "\"midi_receive_from_DAW\": 1, "
                                "\"midi_open_gate_send_settings_cmd\": 144, "
                                "\"midi_open_gate_send_settings_data1\": 60, "
                                "\"midi_open_gate_send_settings_data2\": 100, "
                                "\"midi_close_gate_send_settings_cmd\": 128, "
                                "\"midi_close_gate_send_settings_data1\": 60";

// The gate opens and closes only on notes 60 from every MIDI source of the system.
const juce::String listenerKeys = "\"midi_receive_from_DAW\": 0, \"gateOpenMode\": 3, \"gateCloseMode\": 3, "
                                  "\"midi_open_gate_settings_cmd\": 144, "
                                  "\"midi_open_gate_settings_data1\": 60, "
                                  "\"midi_open_gate_settings_range\": 0, "
                                  "\"midi_close_gate_settings_cmd\": 128, "
                                  "\"midi_close_gate_settings_data1\": 60, "
                                  "\"midi_close_gate_settings_range\": 0";

// A gate that opens shows on the output; a closed one leaves -100 dB of the input.
constexpr float openGatePeak = 0.05f;

// Two blocks of noise, two of silence: every gate opens and closes about every 20 ms.
bool burstAt(int block) { return (block / 2) % 2 == 0; }

void pause(int microseconds) { std::this_thread::sleep_for(std::chrono::microseconds(microseconds)); }

// What every check works with: the bundle's binary, loaded once for the whole check, the host's features
// and the outcome.
struct CheckBed
{
    explicit CheckBed(const juce::File& bundle) : binary(bundle)
    {
        outcome.failIf(binary.failure.isNotEmpty(), binary.failure);
    }

    Outcome outcome;
    const Lv2Binary binary;
    Lv2HostFeatures features;
};

// Runs hostWork(t) on threads t = 0 .. threads - 1 while another thread runs meanwhile(0), meanwhile(1) ...
// until every host thread is done.
template<typename HostWork, typename Meanwhile>
void whileHostThreadsRun(int threads, HostWork&& hostWork, Meanwhile&& meanwhile)
{
    std::atomic<bool> hostsRunning{true};
    std::thread other(
        [&]
        {
            for (int i = 0; hostsRunning; ++i)
                meanwhile(i);
        });
    std::vector<std::thread> hosts;
    for (int t = 0; t < threads; ++t)
        hosts.emplace_back([&hostWork, t] { hostWork(t); });
    for (auto& host : hosts)
        host.join();
    hostsRunning = false;
    other.join();
}

// The plug-in's folders as this process's user has them (the same special location as the plug-in's).
juce::File userLibrary() { return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory); }

juce::File cloudPresetFolder()
{
    return userLibrary()
        .getChildFile("Mobile Documents")
        .getChildFile("iCloud~com~quorvin~marlquent")
        .getChildFile("Documents");
}

juce::File localPresetFolder()
{
    return userLibrary()
        .getChildFile("Application Support")
        .getChildFile("Marlquent")
        .getChildFile("userPresets");
}

// The cloud account is signed in, here: the cloud drive and the plug-in's folder exist.
bool cloudFolderReady(Outcome& outcome)
{
    const auto folder = cloudPresetFolder();
    outcome.failIf(!folder.createDirectory().wasOk() || !folder.isDirectory(),
                   "cannot make " + folder.getFullPathName());
    return outcome.passed;
}

juce::String currentUserPresetOf(Lv2Instance& instance)
{
    return juce::JSON::parse(instance.saved()).getProperty("currentUserPreset", {}).toString();
}

// Runs MIDI program `program` through the instance until its saved state names `preset` (any preset when
// empty) as the current user preset, for at most `seconds`.
bool programChangeLoads(Lv2Instance& instance, int program, const juce::String& preset, double seconds)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    const Lv2Instance::MidiMessage programChange{0xC0, static_cast<uint8_t>(program), 0};
    while (juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        instance.run(false, {programChange});
        pause(20000);
        const auto current = currentUserPresetOf(instance);
        if (preset.isEmpty() ? current.isNotEmpty() : current == preset)
            return true;
    }
    return false;
}
} // namespace

Outcome checkMidiLinkedRemoval(const juce::File& bundle, int rounds)
{
    CheckBed bed(bundle);
    if (!bed.outcome.passed)
        return bed.outcome;
    // Blocks run until a listener's gate has opened on the senders' MIDI, and for at least the first ones.
    constexpr int instanceCount = 8, leastBlocks = 60, mostBlocks = 3000;
    for (int round = 0; round < rounds && bed.outcome.passed; ++round)
    {
        Instances instances;
        for (int i = 0; i < instanceCount; ++i)
        {
            instances.push_back(std::make_unique<Lv2Instance>(bed.binary, bed.features));
            bed.outcome.failIf(!instances.back()->made(), "an instance was refused");
            bed.outcome.failIf(
                !instances.back()->restore(gateStateJson(i % 2 == 0 ? senderKeys : listenerKeys)),
                "a state was refused");
        }
        if (!bed.outcome.passed)
            break;

        bool listenerOpened = false;
        for (int block = 0; block < mostBlocks && (block < leastBlocks || !listenerOpened); ++block)
        {
            for (int i = 0; i < instanceCount; ++i)
            {
                instances[static_cast<size_t>(i)]->run(burstAt(block));
                listenerOpened =
                    listenerOpened ||
                    (i % 2 == 1 && instances[static_cast<size_t>(i)]->outputPeak() > openGatePeak);
            }
            pause(1000);
        }
        bed.outcome.failIf(!listenerOpened, "round " + juce::String(round + 1) +
                                                ": no listener's gate opened on the senders' MIDI");

        // A session closing: one after another, at once, while the senders' notes and sources are on
        // their way.
        for (auto& instance : instances)
            instance->cleanup();
    }
    return bed.outcome;
}

Outcome checkRestoresWhileMidiSourcesChange(const juce::File& bundle, int threads, int rounds)
{
    CheckBed bed(bundle);
    if (!bed.outcome.passed)
        return bed.outcome;

    std::atomic<int> refused{0};
    whileHostThreadsRun(
        threads,
        [&](int)
        {
            Lv2Instance instance(bed.binary, bed.features);
            for (int restore = 0; restore < rounds * 10; ++restore)
            {
                const auto keys = restore % 2 == 0 ? listenerKeys + ", \"midi_progr_change_mode\": 1"
                                                   : juce::String("\"midi_receive_from_DAW\": 1");
                if (!instance.restore(gateStateJson(keys)))
                    ++refused;
                instance.run(burstAt(restore));
                pause(500);
            }
        },
        [&](int)
        {
            Lv2Instance sender(bed.binary, bed.features);
            sender.restore(gateStateJson(senderKeys));
            for (int block = 0; block < 8; ++block)
            {
                sender.run(burstAt(block));
                pause(1000);
            }
        });
    bed.outcome.failIf(refused > 0, juce::String(refused.load()) + " restores refused");
    return bed.outcome;
}

Outcome checkRemovalAfterProgramChange(const juce::File& bundle, int rounds)
{
    const auto preset = localPresetFolder().getChildFile("ProgramChanged.json");
    CheckBed bed(bundle);
    if (!bed.outcome.passed)
        return bed.outcome;
    bed.outcome.failIf(!preset.getParentDirectory().createDirectory().wasOk() ||
                           !preset.replaceWithText(gateStateJson("")),
                       "cannot write " + preset.getFullPathName());
    if (!bed.outcome.passed)
        return bed.outcome;

    // Program 0 picks the first user preset in the list, whichever it is.
    const auto state = gateStateJson("\"midi_receive_from_DAW\": 1, \"midi_progr_change_mode\": 1");
    {
        Lv2Instance instance(bed.binary, bed.features);
        instance.restore(state);
        bed.outcome.failIf(!programChangeLoads(instance, 0, {}, 10.0),
                           "a program change loads no user preset");
    }

    juce::Random random(rounds);
    for (int round = 0; round < rounds && bed.outcome.passed; ++round)
    {
        Lv2Instance instance(bed.binary, bed.features);
        bed.outcome.failIf(!instance.made() || !instance.restore(state),
                           "an instance or its state was refused");
        instance.run(false);
        instance.run(false, {{0xC0, 0, 0}});
        pause(random.nextInt(1000));
        instance.cleanup();
    }
    preset.deleteFile();
    return bed.outcome;
}

Outcome checkBuiltWhileCloudFolderChanges(const juce::File& bundle, int threads, int rounds)
{
    CheckBed bed(bundle);
    if (!bed.outcome.passed || !cloudFolderReady(bed.outcome))
        return bed.outcome;

    const auto folder = cloudPresetFolder();
    const auto churned = [&folder](int i)
    { return folder.getChildFile("Churn" + juce::String(i % 6) + ".json"); };
    std::atomic<int> refused{0};
    whileHostThreadsRun(
        threads,
        [&](int thread)
        {
            juce::Random random(thread);
            for (int round = 0; round < rounds; ++round)
            {
                Lv2Instance instance(bed.binary, bed.features);
                const auto state = gateStateJson("\"currentUserPreset\": \"Churn" + juce::String(round % 6) +
                                                 "\", \"midi_receive_from_DAW\": 1");
                if (!instance.made() || !instance.restore(state))
                    ++refused;
                instance.run(false);
                // Long enough for the cloud lookup to report and the watcher to report a change or two.
                pause(20000 + random.nextInt(30000));
                if (!instance.restore(state))
                    ++refused;
            }
        },
        [&](int change)
        {
            churned(change).replaceWithText(gateStateJson(""));
            pause(2000);
            churned(change + 3).deleteFile();
            pause(2000);
        });
    for (int i = 0; i < 6; ++i)
        churned(i).deleteFile();
    bed.outcome.failIf(refused > 0, juce::String(refused.load()) + " instances or states refused");
    return bed.outcome;
}

Outcome checkCloudFolderSeenAfterCycles(const juce::File& bundle, int cycles)
{
    CheckBed bed(bundle);
    if (!bed.outcome.passed || !cloudFolderReady(bed.outcome))
        return bed.outcome;

    const auto state = gateStateJson("\"midi_receive_from_DAW\": 1, \"midi_progr_change_mode\": 2");
    for (int cycle = 0; cycle < cycles && bed.outcome.passed; ++cycle)
    {
        Lv2Instance instance(bed.binary, bed.features);
        bed.outcome.failIf(!instance.made() || !instance.restore(state),
                           "an instance or its state was refused");

        // Made after the instance scanned its folders: only the watcher can tell the
        // instance of it.
        const int program = cycle % 127 + 1;
        const auto name = "Cycle" + juce::String(cycle) + ".midi" + juce::String(program);
        const auto file = cloudPresetFolder().getChildFile(name + ".json");
        bed.outcome.failIf(!file.replaceWithText(gateStateJson("")),
                           "cannot write " + file.getFullPathName());
        bed.outcome.failIf(!programChangeLoads(instance, program, name, 10.0),
                           "instance " + juce::String(cycle + 1) + " never saw " + file.getFileName() +
                               " appear in the cloud folder");
        instance.cleanup();
        file.deleteFile();
    }
    return bed.outcome;
}

Outcome checkExitWithAudioRunning(const juce::File& bundle, int runs)
{
    Outcome outcome;
    const auto self = juce::File::getSpecialLocation(juce::File::currentExecutableFile);
    for (int run = 0; run < runs && outcome.passed; ++run)
    {
        // Without its output: a child that hangs must not hold this host up reading it.
        juce::ChildProcess child;
        if (!child.start(
                juce::StringArray{self.getFullPathName(), "exit-with-audio", bundle.getFullPathName()}, 0))
        {
            outcome.failIf(true, "cannot start " + self.getFullPathName());
            break;
        }
        const auto which = "exit " + juce::String(run + 1) + " of " + juce::String(runs);
        if (!child.waitForProcessToFinish(60000))
        {
            child.kill();
            outcome.failIf(true, which + " hung");
            break;
        }
        const auto code = static_cast<int>(child.getExitCode());
        outcome.failIf(code != exitWithAudioCode,
                       which + " did not end normally (" +
                           (code == 0 ? juce::String("killed by a signal") : "code " + juce::String(code)) +
                           ")");
    }
    return outcome;
}

void runExitWithAudioChild(const juce::File& bundle)
{
    // Never freed: a host that exits without cleaning up leaves its instances and the plug-in's binary as
    // they are.
    const auto* binary = new Lv2Binary(bundle);
    auto* features = new Lv2HostFeatures();
    if (binary->failure.isNotEmpty())
        std::_Exit(1);

    auto* instances = new Instances();
    for (int i = 0; i < 4; ++i)
    {
        instances->push_back(std::make_unique<Lv2Instance>(*binary, *features));
        instances->back()->restore(gateStateJson(senderKeys));
    }
    // The host's audio thread goes on until the process ends.
    std::thread(
        [instances]
        {
            for (int block = 0;; ++block)
            {
                for (auto& instance : *instances)
                    instance->run(burstAt(block));
                pause(1000);
            }
        })
        .detach();
    pause(100000 + juce::Random().nextInt(200000));
    std::exit(exitWithAudioCode);
}

} // namespace marlquent::host
