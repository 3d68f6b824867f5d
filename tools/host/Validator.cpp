#include "Validator.h"

#include "GestureChecks.h"
#include "HostLoading.h"
#include "LockedHostChecks.h"
#include "MidiMappingCheck.h"

#include "tools/host/EditorCommand.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <dlfcn.h>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace marlquent::host
{
namespace
{
constexpr int plainParameters = 17; // the plug-in's own; wrappers add bypass, program and MIDI stand-ins

// The plug-in's own parameters as the host sees them: the first 17 that are neither the wrapper's bypass,
// its program parameter nor a MIDI controller stand-in.
std::vector<juce::AudioProcessorParameter*> ownParameters(juce::AudioPluginInstance& plugin)
{
    std::vector<juce::AudioProcessorParameter*> own;
    for (auto* parameter : plugin.getParameters())
    {
        const auto name = parameter->getName(100);
        if (name.startsWith("MIDI CC ") || name == "Bypass" || name == "Program" ||
            static_cast<int>(own.size()) == plainParameters)
            continue;
        own.push_back(parameter);
    }
    return own;
}

class Audio
{
public:
    explicit Audio(juce::AudioPluginInstance& pluginToRun) : plugin(pluginToRun) {}

    // Noise in, and whether everything that came out was a finite number.
    bool processNoise(int length, juce::Random& random, bool bypassed = false)
    {
        juce::AudioBuffer<float> buffer(channels(), length);
        for (int c = 0; c < plugin.getTotalNumInputChannels(); ++c)
            for (int t = 0; t < length; ++t)
                buffer.setSample(c, t, 0.2f * (2.0f * random.nextFloat() - 1.0f));
        juce::MidiBuffer midi;
        if (bypassed)
            plugin.processBlockBypassed(buffer, midi);
        else
            plugin.processBlock(buffer, midi);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int t = 0; t < length; ++t)
                if (!std::isfinite(buffer.getSample(c, t)))
                    return false;
        return true;
    }

    // A few silent blocks and the message loop, so that values and latency reach the host side.
    void settle(int block)
    {
        juce::AudioBuffer<float> buffer(channels(), block);
        juce::MidiBuffer midi;
        for (int i = 0; i < 3; ++i)
        {
            buffer.clear();
            plugin.processBlock(buffer, midi);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(15);
        }
    }

private:
    int channels() const
    {
        return std::max(1, std::max(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()));
    }

    juce::AudioPluginInstance& plugin;
};

// The framework's VST3 hosting asserts when a plug-in calls the host's component handler off the host's UI
// thread, and then queues the call, which may run after the instance is gone. The host tool is built with
// assertions logged: this counts those of the hosting code, but for a restart asked off the UI thread, and
// keeps the last one for the table.
class HostingAssertions : public juce::Logger
{
public:
    HostingAssertions() { juce::Logger::setCurrentLogger(this); }
    ~HostingAssertions() override { juce::Logger::setCurrentLogger(nullptr); }

    int count() const { return logged.load(); }

    juce::String last() const
    {
        const std::lock_guard<std::mutex> lock(lastLock);
        return lastMessage;
    }

private:
    void logMessage(const juce::String& message) override
    {
        std::fprintf(stderr, "%s\n", message.toRawUTF8());
        if (!message.startsWith("JUCE Assertion failure in juce_VST3PluginFormat.cpp") ||
            message == restartOffTheUiThread)
            return;
        const std::lock_guard<std::mutex> lock(lastLock);
        lastMessage = message;
        ++logged;
    }

    // The hosting code defers such a restart to its UI thread; a host without a run loop for the plug-in
    // gets nothing else.
    const juce::String restartOffTheUiThread = "JUCE Assertion failure in juce_VST3PluginFormat.cpp:" +
                                               juce::String(MARLQUENT_JUCE_HOST_RESTART_ASSERTION_LINE);
    std::atomic<int> logged{0};
    mutable std::mutex lastLock;
    juce::String lastMessage;
};

class Validation
{
public:
    Validation(juce::String bundleToCheck, double seconds, juce::int64 seed)
        : bundle(std::move(bundleToCheck)), random(seed),
          deadline(juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0)
    {
        formats.addDefaultFormats();
    }

    void check(const juce::String& name, const std::function<Outcome()>& run)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const int assertionsBefore = assertions.count();
        Outcome outcome;
        if (start > deadline)
            outcome = {false, "not run: the time limit was reached"};
        else
            outcome = run();
        const int asserted = assertions.count() - assertionsBefore;
        outcome.failIf(asserted > 0, "the VST3 hosting asserted " + juce::String(asserted) +
                                         " times, last: " + assertions.last());
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        printCheckRow(name, outcome, seconds);
        outcome.passed ? ++passed : ++failed;
    }

    std::unique_ptr<juce::AudioPluginInstance> fresh(double rate = 48000.0, int block = 512)
    {
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        if (description == nullptr)
        {
            plugin = loadBundle(formats, bundle, rate, block);
            description = std::make_unique<juce::PluginDescription>(plugin->getPluginDescription());
        }
        else
        {
            juce::String error;
            plugin = formats.createPluginInstance(*description, rate, block, error);
            if (plugin == nullptr)
            {
                std::fprintf(stderr, "marlquent-host validate: %s\n", error.toRawUTF8());
                std::exit(2);
            }
        }
        plugin->prepareToPlay(rate, block);
        return plugin;
    }

    bool isVst3() { return bundle.endsWithIgnoreCase(".vst3"); }

    juce::String bundle;
    juce::AudioPluginFormatManager formats;
    std::unique_ptr<juce::PluginDescription> description;
    juce::Random random;
    double deadline;
    int passed = 0, failed = 0;
    HostingAssertions assertions;
};

Outcome openAndClose(Validation& v, int times)
{
    Outcome outcome;
    for (int i = 0; i < times; ++i)
    {
        auto plugin = v.fresh();
        outcome.failIf(plugin->getName().isEmpty(), "the instance has no name");
        plugin->releaseResources();
    }
    return outcome;
}

Outcome preparesAtEveryRateAndBlock(Validation& v)
{
    Outcome outcome;
    const std::array<double, 6> rates{44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};
    const std::array<int, 7> blocks{1, 7, 64, 441, 512, 1000, 8192};
    auto plugin = v.fresh();
    Audio audio(*plugin);
    for (const auto rate : rates)
        for (const auto block : blocks)
        {
            plugin->releaseResources();
            plugin->prepareToPlay(rate, block);
            for (int i = 0; i < 3 && outcome.passed; ++i)
                outcome.failIf(!audio.processNoise(block, v.random), juce::String("not finite at ") +
                                                                         juce::String(rate) + " Hz, block " +
                                                                         juce::String(block));
        }
    return outcome;
}

Outcome processesChangingBlockLengths(Validation& v)
{
    Outcome outcome;
    auto plugin = v.fresh(48000.0, 1024);
    Audio audio(*plugin);
    for (int i = 0; i < 300 && outcome.passed; ++i)
    {
        const int length = (1 + v.random.nextInt(1023)) | 1; // odd lengths from 1 to 1023
        outcome.failIf(!audio.processNoise(length, v.random),
                       "not finite in a block of " + juce::String(length));
    }
    return outcome;
}

void waitServingMessages(const std::atomic<bool>& done)
{
    while (!done.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
}

Outcome parametersFromTheAudioThread(Validation& v)
{
    Outcome outcome;
    auto plugin = v.fresh(48000.0, 32);
    auto parameters = ownParameters(*plugin);
    std::atomic<bool> running{true};
    std::atomic<bool> readerDone{false};
    std::atomic<int> reads{0};
    std::thread reader(
        [&]
        {
            while (running.load())
                for (auto* parameter : parameters)
                {
                    const auto value = parameter->getValue();
                    (void)parameter->getText(value, 32);
                    ++reads;
                }
            readerDone = true;
        });

    Audio audio(*plugin);
    juce::Random audioRandom(v.random.nextInt64());
    bool finite = true;
    std::atomic<bool> audioDone{false};
    std::thread audioThread(
        [&]
        {
            for (int block = 0; block < 1500 && finite; ++block)
            {
                for (int k = 0; k < 3; ++k)
                    parameters[static_cast<size_t>(audioRandom.nextInt(static_cast<int>(parameters.size())))]
                        ->setValue(audioRandom.nextFloat());
                finite = audio.processNoise(32, audioRandom);
            }
            audioDone = true;
        });
    // This is the message thread: it keeps serving the hosting code (a text lookup takes the message
    // manager's lock) until both threads are done.
    waitServingMessages(audioDone);
    audioThread.join();
    running = false;
    waitServingMessages(readerDone);
    reader.join();
    outcome.failIf(!finite, "not finite while parameters changed");
    outcome.failIf(reads.load() == 0, "the reading thread never ran");
    return outcome;
}

void setRandomValues(juce::AudioPluginInstance& plugin, juce::Random& random)
{
    for (auto* parameter : ownParameters(plugin))
        parameter->setValueNotifyingHost(random.nextFloat());
}

// The steps that may come before a state test, in the order given by `order`.
enum class Step
{
    chooseProgram,
    setValues,
    runAudio
};

juce::String stepName(Step step)
{
    switch (step)
    {
        case Step::chooseProgram:
            return "program";
        case Step::setValues:
            return "values";
        case Step::runAudio:
            return "audio";
    }
    return {};
}

void runStep(Step step, juce::AudioPluginInstance& plugin, Audio& audio, juce::Random& random)
{
    switch (step)
    {
        case Step::chooseProgram:
            plugin.setCurrentProgram(plugin.getNumPrograms() - 1);
            break;
        case Step::setValues:
            setRandomValues(plugin, random);
            break;
        case Step::runAudio:
            for (int i = 0; i < 4; ++i)
                audio.processNoise(512, random);
            break;
    }
    audio.settle(512);
}

std::vector<float> hostValues(juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (auto* parameter : ownParameters(plugin))
        values.push_back(parameter->getValue());
    return values;
}

Outcome compareValues(const std::vector<float>& expected, const std::vector<float>& actual)
{
    Outcome outcome;
    outcome.failIf(expected.size() != plainParameters || actual.size() != expected.size(),
                   "the host sees " + juce::String(static_cast<int>(actual.size())) + " parameters");
    for (size_t i = 0; i < std::min(expected.size(), actual.size()) && outcome.passed; ++i)
        outcome.failIf(std::abs(expected[i] - actual[i]) > 1.0e-5f,
                       "parameter " + juce::String(static_cast<int>(i)) + " reads " +
                           juce::String(actual[i]) + ", restored " + juce::String(expected[i]));
    return outcome;
}

// Which of the plug-in's own parameters the host has been told of since it started listening.
class HostHearing : private juce::AudioProcessorListener
{
public:
    explicit HostHearing(juce::AudioPluginInstance& pluginToWatch)
        : plugin(pluginToWatch), own(ownParameters(pluginToWatch))
    {
        plugin.addListener(this);
    }
    ~HostHearing() override { plugin.removeListener(this); }

    bool heardEveryValue() const { return heard.load() == (1u << own.size()) - 1u; }

private:
    // Called on whichever thread the hosting code learns a value: the message thread, the plug-in's own
    // message thread (VST3) or the audio thread (LV2).
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        for (size_t i = 0; i < own.size(); ++i)
            if (own[i]->getParameterIndex() == index)
                heard.fetch_or(1u << i);
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::AudioPluginInstance& plugin;
    const std::vector<juce::AudioProcessorParameter*> own;
    std::atomic<uint32_t> heard{0};
};

// Serves the host's messages until the host has heard every value, running `step` each time, for a few
// seconds at most: a plug-in that tells the host nothing is then caught by the comparison that follows.
void untilHostHearsEveryValue(const HostHearing& hearing, const std::function<void()>& step)
{
    const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + 3000.0;
    while (!hearing.heardEveryValue() && juce::Time::getMillisecondCounterHiRes() < giveUpAt)
    {
        step();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }
}

bool isProgramParameter(juce::AudioProcessorParameter& parameter)
{
    return parameter.getName(100) == "Program";
}

// Every parameter the host shows, the wrapper's bypass among them, but not the program (chosen apart) nor the
// MIDI controller stand-ins, which are MIDI, not state.
void setRandomValuesOnEveryParameter(juce::AudioPluginInstance& plugin, juce::Random& random)
{
    for (auto* parameter : plugin.getParameters())
        if (!isProgramParameter(*parameter) && !parameter->getName(100).startsWith("MIDI CC "))
            parameter->setValueNotifyingHost(random.nextFloat());
}

// A program other than the current one, through the host's program parameter where it shows one (VST3),
// else through its program list (an LV2 preset).
void chooseAnotherProgram(juce::AudioPluginInstance& plugin, juce::Random& random)
{
    const int programs = plugin.getNumPrograms();
    if (programs < 2)
        return;
    int chosen = random.nextInt(programs - 1);
    if (chosen >= plugin.getCurrentProgram())
        ++chosen;
    for (auto* parameter : plugin.getParameters())
        if (isProgramParameter(*parameter))
        {
            parameter->setValueNotifyingHost(static_cast<float>(chosen) / static_cast<float>(programs - 1));
            return;
        }
    plugin.setCurrentProgram(chosen);
}

// The plug-in's layout with `main` channels in and out and `side` side-chain channels (0: bus off).
juce::AudioProcessor::BusesLayout layoutWith(juce::AudioPluginInstance& plugin, int main, int side)
{
    auto layout = plugin.getBusesLayout();
    layout.getChannelSet(true, 0) = juce::AudioChannelSet::canonicalChannelSet(main);
    layout.getChannelSet(false, 0) = juce::AudioChannelSet::canonicalChannelSet(main);
    if (layout.inputBuses.size() > 1)
        layout.getChannelSet(true, 1) =
            side > 0 ? juce::AudioChannelSet::canonicalChannelSet(side) : juce::AudioChannelSet::disabled();
    return layout;
}

// A few layouts in turn, the way a host tries them, each prepared and none processed. An LV2 keeps its width
// and is prepared again.
void changeBusLayouts(Validation& v, juce::AudioPluginInstance& plugin)
{
    for (int round = 0; round < 3; ++round)
    {
        plugin.releaseResources();
        if (v.isVst3())
        {
            const int main = std::array<int, 3>{1, 2, 8}[static_cast<size_t>(v.random.nextInt(3))];
            const int side = std::array<int, 3>{0, 1, main}[static_cast<size_t>(v.random.nextInt(3))];
            plugin.setBusesLayout(layoutWith(plugin, main, side));
        }
        plugin.prepareToPlay(48000.0, 512);
    }
}

// What a validator does next: saves the state, sets random values, restores the state and compares what the
// host sees with what it saw at the save. Nothing is processed before the save.
Outcome restoreGivesBackWhatTheHostSaw(juce::AudioPluginInstance& plugin, Audio& audio, juce::Random& random)
{
    const auto saved = hostValues(plugin);
    juce::MemoryBlock state;
    plugin.getStateInformation(state);
    // An LV2 host hands values to the plug-in with the next block: processed only after the restore, they
    // would land on top of it.
    setRandomValues(plugin, random);
    audio.settle(512);
    plugin.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    audio.settle(512);
    return compareValues(saved, hostValues(plugin));
}

// Random values on every parameter with a program chosen last (a host's list holds the program parameter
// last), bus layouts changed, then the state check with no block processed in between. A host hears of the
// program's values from a processed block (an LV2 host always; a VST3 host that offers no run loop, since
// the plug-in calls it back only on the threads it calls the plug-in on), so blocks run right after the
// program, before the layouts change.
Outcome stateAfterProgramAndLayouts(Validation& v)
{
    auto plugin = v.fresh();
    Audio audio(*plugin);
    audio.settle(512);
    // The plug-in takes these values with the blocks here, so that none of them arrives after the program.
    setRandomValuesOnEveryParameter(*plugin, v.random);
    audio.settle(512);

    HostHearing hearing(*plugin);
    chooseAnotherProgram(*plugin, v.random);
    untilHostHearsEveryValue(hearing, [&] { audio.processNoise(512, v.random); });
    changeBusLayouts(v, *plugin);
    return restoreGivesBackWhatTheHostSaw(*plugin, audio, v.random);
}

// Saves a random state, randomises values and program, restores the state and compares what the host sees.
Outcome stateRoundTrip(Validation& v, const std::array<Step, 3>& order)
{
    auto plugin = v.fresh();
    Audio audio(*plugin);
    for (const auto step : order)
        runStep(step, *plugin, audio, v.random);

    setRandomValues(*plugin, v.random);
    audio.settle(512);
    const auto saved = hostValues(*plugin);
    juce::MemoryBlock state;
    plugin->getStateInformation(state);

    const int chosenProgram = plugin->getNumPrograms() - 1;
    plugin->setCurrentProgram(chosenProgram);
    setRandomValues(*plugin, v.random);
    audio.settle(512);

    plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    audio.settle(512);
    auto outcome = compareValues(saved, hostValues(*plugin));
    if (v.isVst3())
        outcome.failIf(plugin->getCurrentProgram() == chosenProgram,
                       "the program chosen before the restore is still current");
    return outcome;
}

// A state that holds the values a fresh instance starts with, restored over a program: the host must see the
// defaults again, though they equal what it was told first.
Outcome defaultStateOverAProgram(Validation& v)
{
    auto plugin = v.fresh();
    Audio audio(*plugin);
    audio.settle(512);
    const auto defaults = hostValues(*plugin);
    juce::MemoryBlock state;
    plugin->getStateInformation(state);
    plugin->setCurrentProgram(plugin->getNumPrograms() - 1);
    audio.settle(512);

    auto restored = v.fresh();
    Audio restoredAudio(*restored);
    restored->setCurrentProgram(restored->getNumPrograms() - 1);
    restoredAudio.settle(512);
    restored->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    restoredAudio.settle(512);
    auto outcome = compareValues(defaults, hostValues(*restored));
    if (v.isVst3())
        outcome.failIf(restored->getCurrentProgram() != 0, "the current program is not \"default\"");
    return outcome;
}

// What the plug-in tells the host apart from the host's own calls: a performEdit, a gesture or setDirty
// reaches the host's listeners on the thread the plug-in calls from, a restartComponent (or setDirty) as a
// change of the processor on the host's UI thread.
class HostCallWatch : private juce::AudioProcessorListener
{
public:
    explicit HostCallWatch(juce::AudioPluginInstance& pluginToWatch) : plugin(pluginToWatch)
    {
        plugin.addListener(this);
    }
    ~HostCallWatch() override { plugin.removeListener(this); }

    // The host's own worker: what the host sets there reaches its listeners there.
    void setWorker(std::thread::id worker) { workerThread = worker; }

    int callsOffTheUiThread() const { return offUiThread.load(); }
    int changesHeard() const { return changes.load(); }

private:
    void heard()
    {
        if (!juce::MessageManager::existsAndIsCurrentThread() &&
            std::this_thread::get_id() != workerThread.load())
            ++offUiThread;
    }
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { heard(); }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { heard(); }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { heard(); }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override
    {
        heard();
        ++changes;
    }

    juce::AudioPluginInstance& plugin;
    std::atomic<std::thread::id> workerThread{};
    std::atomic<int> offUiThread{0};
    std::atomic<int> changes{0};
};

// The parameters a host's worker sets: every one it shows but the program and the MIDI controller stand-ins,
// and the program parameter. Looked up on the UI thread, since a name is the controller's to tell.
struct WorkerParameters
{
    explicit WorkerParameters(juce::AudioPluginInstance& plugin)
    {
        for (auto* parameter : plugin.getParameters())
            if (isProgramParameter(*parameter))
                program = parameter;
            else if (!parameter->getName(100).startsWith("MIDI CC "))
                values.push_back(parameter);
    }

    std::vector<juce::AudioProcessorParameter*> values;
    juce::AudioProcessorParameter* program = nullptr;
};

// One turn of a host's worker: random values, a program other than the current one and a few blocks, in a
// random order.
void runWorkerTurn(juce::AudioPluginInstance& plugin, const WorkerParameters& parameters, Audio& audio,
                   juce::Random& random)
{
    std::array<Step, 3> steps{Step::setValues, Step::chooseProgram, Step::runAudio};
    for (size_t i = steps.size() - 1; i > 0; --i)
        std::swap(steps[i], steps[static_cast<size_t>(random.nextInt(static_cast<int>(i) + 1))]);
    for (const auto step : steps)
        switch (step)
        {
            case Step::setValues:
                for (auto* parameter : parameters.values)
                    parameter->setValueNotifyingHost(random.nextFloat());
                break;
            case Step::chooseProgram:
                if (parameters.program != nullptr)
                {
                    const int programs = plugin.getNumPrograms();
                    const int chosen =
                        (plugin.getCurrentProgram() + 1 + random.nextInt(programs - 1)) % programs;
                    parameters.program->setValueNotifyingHost(static_cast<float>(chosen) /
                                                              static_cast<float>(programs - 1));
                }
                break;
            case Step::runAudio:
                for (int i = 0; i < 3; ++i)
                    audio.processNoise(512, random);
                break;
        }
}

// What the plug-in holds during a host's call reaches a host without a run loop with the host's next block,
// and the restart that block asks for reaches the host's UI thread within this time, the host's loop running.
constexpr int heldCallsReachTheHostMs = 100;

void serveMessagesFor(int milliseconds)
{
    if (milliseconds > 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// A running host's next block, on its audio thread.
void hostRunsABlock(Audio& audio, juce::Random& random)
{
    std::thread([&] { audio.processNoise(512, random); }).join();
}

// The next block, and the UI thread's turn in which the host takes what the block told it.
void hostHearsFromTheNextBlock(Audio& audio, juce::Random& random)
{
    hostRunsABlock(audio, random);
    serveMessagesFor(heldCallsReachTheHostMs);
}

// What a validator does that runs its tests in random orders on threads of its own: a worker sets values and
// programs, the UI thread saves the state, the worker changes everything again, the UI thread restores the
// state, compares what the host sees with what it saw at the save, restores the same state once more, and
// deletes the instance at once; the host processes a block now and then on its audio thread. The plug-in
// must call the host's component handler only on the threads the host calls it on, and only for what
// changed: a call from a thread of its own comes at any time, and the host queues it where it may run after
// the instance is gone. (The hosting code passes what it hears on its audio thread to its UI thread; a
// performEdit or a gesture reaches the listeners on the thread it was made on, and counts if that was
// neither the UI thread nor the host's worker.)
Outcome stateWhileAWorkerSetsValues(Validation& v, int rounds)
{
    Outcome outcome;
    // Every round runs, also after a failure: a late call may crash the host in any of them.
    for (int round = 0; round < rounds; ++round)
    {
        const auto inRound = "round " + juce::String(round + 1) + ": ";
        auto plugin = v.fresh();
        {
            HostCallWatch watch(*plugin);
            Audio audio(*plugin);
            const WorkerParameters parameters(*plugin);
            juce::Random workerRandom(v.random.nextInt64());
            const auto workerTurn = [&](bool thenServeMessages)
            {
                std::thread worker(
                    [&]
                    {
                        watch.setWorker(std::this_thread::get_id());
                        runWorkerTurn(*plugin, parameters, audio, workerRandom);
                    });
                worker.join();
                watch.setWorker({});
                // A running host's next block takes what the worker set. (Without it, the values the worker
                // set after its last block would reach the plug-in after whatever comes next, a program the
                // host hands the controller included: the hosting code's two roads, blocks and controller,
                // would undo the program in the plug-in but not in what the host is told.)
                hostRunsABlock(audio, v.random);
                // Now and then the host's own timer hands the worker's values to the controller first.
                if (thenServeMessages)
                    serveMessagesFor(v.random.nextInt(3) * 10);
            };

            workerTurn(true);
            juce::MemoryBlock state;
            plugin->getStateInformation(state);
            // The save itself may pick the program the worker chose (the host hands it over first): the
            // plug-in tells the host of its values with the host's next block.
            hostHearsFromTheNextBlock(audio, v.random);
            const auto saved = hostValues(*plugin);
            const int savedProgram = plugin->getCurrentProgram();

            workerTurn(true);
            plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            const auto restored = compareValues(saved, hostValues(*plugin));
            outcome.failIf(!restored.passed, inRound + restored.detail);
            outcome.failIf(plugin->getCurrentProgram() != savedProgram,
                           inRound + "program " + juce::String(plugin->getCurrentProgram()) + ", restored " +
                               juce::String(savedProgram));

            hostHearsFromTheNextBlock(audio, v.random);
            const int changesBefore = watch.changesHeard();
            plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            hostHearsFromTheNextBlock(audio, v.random);
            outcome.failIf(watch.changesHeard() != changesBefore,
                           inRound + "restoring the same state again told the host of a change");

            // Some instances live on a little, so that whatever the plug-in still sends arrives while
            // watched; others go right after the worker's last changes, with what the plug-in holds for the
            // host.
            if (v.random.nextBool())
                serveMessagesFor(v.random.nextInt(3) * 20);
            else
                workerTurn(false);
            outcome.failIf(watch.callsOffTheUiThread() > 0,
                           inRound + juce::String(watch.callsOffTheUiThread()) +
                               " component-handler calls came off the host's UI thread");
        }
        plugin.reset();
        // A call the host queued for the instance would run here, on the deleted instance.
        serveMessagesFor(20);
    }
    return outcome;
}

// The host that holds its lock across its calls, with and without a run loop offered on its handler.
Outcome hostHoldingItsLock(Validation& v, LockingVst3Host::RunLoop runLoop)
{
    const LoadedModule module(juce::File(v.bundle), "validate");
    return checkHostHoldingItsLock(module, runLoop);
}

Outcome gesturesWhileAnotherInstanceIsCalled(Validation& v, LockingVst3Host::RunLoop runLoop)
{
    const LoadedModule module(juce::File(v.bundle), "validate");
    return checkGesturesWhileAnotherInstanceIsCalled(module, runLoop);
}

Outcome midiControllerAssignments(Validation& v)
{
    const LoadedModule module(juce::File(v.bundle), "validate");
    return checkMidiControllerAssignments(module);
}

Outcome editorControlsUsedWithTheMouse(Validation& v)
{
    const LoadedModule module(juce::File(v.bundle), "validate");
    return checkEditorControlsUsedWithTheMouse(module);
}

Outcome bypassPassesAudio(Validation& v)
{
    Outcome outcome;
    auto plugin = v.fresh(48000.0, 256);
    const int channels = std::max(plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer(channels, 256);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20 && outcome.passed; ++block)
    {
        for (int c = 0; c < channels; ++c)
            for (int t = 0; t < 256; ++t)
                buffer.setSample(c, t, 0.001f * static_cast<float>(t + 1) * (c == 0 ? 1.0f : 0.0f));
        plugin->processBlockBypassed(buffer, midi);
        for (int t = 0; t < 256; ++t)
            outcome.failIf(std::abs(buffer.getSample(0, t) - 0.001f * static_cast<float>(t + 1)) > 1.0e-6f,
                           "bypassed audio changed in block " + juce::String(block));
    }
    return outcome;
}

// Noise bursts at -10 dBFS over -60 dBFS noise on every main channel: with the default settings the bursts
// pass and the floor is pushed down.
Outcome gatesBursts(juce::AudioPluginInstance& plugin, juce::Random& random)
{
    Outcome outcome;
    const int period = 24000, burst = 6000, block = 256;
    const int mainChannels = plugin.getMainBusNumInputChannels();
    const int channels = std::max(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer(channels, block);
    juce::MidiBuffer midi;
    double burstIn = 0.0, burstOut = 0.0, floorOut = 0.0;
    int floorSamples = 0;
    for (int start = 0; start < 2 * period; start += block)
    {
        buffer.clear();
        for (int t = 0; t < block; ++t)
        {
            const bool loud = (start + t) % period < burst;
            const float sample = (loud ? 0.5477f : 0.00173f) * (2.0f * random.nextFloat() - 1.0f);
            for (int c = 0; c < mainChannels; ++c)
                buffer.setSample(c, t, sample);
        }
        juce::AudioBuffer<float> input(buffer);
        plugin.processBlock(buffer, midi);
        for (int t = 0; t < block; ++t)
        {
            const int position = (start + t) % period;
            const double in = input.getSample(0, t), out = buffer.getSample(0, t);
            if (position < burst)
            {
                burstIn += in * in;
                burstOut += out * out;
            }
            else if (position > period - 2000)
            {
                floorOut += out * out;
                ++floorSamples;
            }
        }
    }
    const auto db = [](double power) { return 10.0 * std::log10(power + 1.0e-30); };
    outcome.failIf(db(burstOut) < db(burstIn) - 1.0,
                   "the bursts came out " + juce::String(db(burstIn) - db(burstOut), 1) + " dB low");
    outcome.failIf(db(floorOut / std::max(1, floorSamples)) > -120.0,
                   "the floor between bursts was not gated");
    return outcome;
}

Outcome busLayouts(Validation& v)
{
    Outcome outcome;
    if (!v.isVst3())
    {
        // An LV2 keeps the width it was built with; it must gate at that width.
        auto plugin = v.fresh(48000.0, 256);
        const int main = plugin->getMainBusNumInputChannels();
        outcome.failIf(main != plugin->getMainBusNumOutputChannels(), "main input and output widths differ");
        const auto gated = gatesBursts(*plugin, v.random);
        outcome.failIf(!gated.passed, juce::String(main) + " channels: " + gated.detail);
        if (outcome.passed)
            outcome.detail = juce::String(main) + " main channels, " +
                             juce::String(plugin->getTotalNumInputChannels() - main) + " side-chain";
        return outcome;
    }

    for (const int main : {1, 2, 8})
        for (const int side : {0, 1, main})
        {
            auto plugin = v.fresh(48000.0, 256);
            const auto layout = layoutWith(*plugin, main, side);
            const auto name = juce::String(main) + ":" + juce::String(side);
            plugin->releaseResources();
            outcome.failIf(!plugin->setBusesLayout(layout), "layout " + name + " refused");
            plugin->prepareToPlay(48000.0, 256);
            const auto gated = gatesBursts(*plugin, v.random);
            outcome.failIf(!gated.passed, "layout " + name + ": " + gated.detail);
        }
    return outcome;
}

// Xlib's default error handler ends the process. A plug-in's own copy of JUCE puts that handler back when its
// windowing goes, and a plug-in window raises harmless errors under a bare X server: the validator keeps
// a handler of its own in place that ignores them, as a host does.
int ignoreXError(void*, void*) { return 0; }

void keepXErrorsHarmless()
{
    using Handler = int (*)(void*, void*);
    using SetHandler = Handler (*)(Handler);
    if (auto* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
    {
        if (auto* setHandler = reinterpret_cast<SetHandler>(dlsym(x11, "XSetErrorHandler")))
            setHandler(ignoreXError);
        dlclose(x11);
    }
}

Outcome editorWhileAudioRuns(Validation& v)
{
    Outcome outcome;
    auto plugin = v.fresh(48000.0, 256);
    if (!plugin->hasEditor())
        return {false, "the plug-in has no editor"};
    std::atomic<bool> running{true};
    Audio audio(*plugin);
    juce::Random audioRandom(v.random.nextInt64());
    std::thread audioThread(
        [&]
        {
            while (running.load())
                audio.processNoise(256, audioRandom);
        });
    for (int round = 0; round < 3 && outcome.passed; ++round)
    {
        keepXErrorsHarmless();
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
        keepXErrorsHarmless();
        outcome.failIf(editor == nullptr, "no editor was made");
        if (editor == nullptr)
            break;
        editor->addToDesktop(0);
        editor->setVisible(true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
        outcome.failIf(editor->getWidth() <= 0 || editor->getHeight() <= 0, "the editor has no size");
        deleteEditorAfterQueuedMessages(editor);
        keepXErrorsHarmless();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    }
    running = false;
    audioThread.join();
    return outcome;
}

juce::String orderName(const std::array<Step, 3>& order)
{
    return stepName(order[0]) + ", " + stepName(order[1]) + ", " + stepName(order[2]);
}
} // namespace

int runValidateCommand(const juce::StringArray& args)
{
    if (args.size() < 2)
    {
        std::fprintf(stderr, "usage: marlquent-host validate <bundle> [--seconds S] [--seed N]\n");
        return 2;
    }
    double seconds = 120.0;
    juce::int64 seed = juce::Time::currentTimeMillis();
    for (int i = 2; i + 1 < args.size(); i += 2)
    {
        if (args[i] == "--seconds")
            seconds = args[i + 1].getDoubleValue();
        else if (args[i] == "--seed")
            seed = args[i + 1].getLargeIntValue();
    }

    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile(args[1]).getFullPathName();
    Validation v(bundle, seconds, seed);
    std::printf("validating %s (seed %lld)\n", bundle.toRawUTF8(), static_cast<long long>(seed));
    printCheckTableHead();

    v.check("open and close, cold", [&] { return openAndClose(v, 1); });
    v.check("open and close, warm (3 times)", [&] { return openAndClose(v, 3); });
    v.check("prepare at 44.1-192 kHz, blocks 1-8192", [&] { return preparesAtEveryRateAndBlock(v); });
    v.check("blocks of changing, odd lengths", [&] { return processesChangingBlockLengths(v); });
    v.check("parameters set on the audio thread, read on another",
            [&] { return parametersFromTheAudioThread(v); });

    std::array<Step, 3> order{Step::chooseProgram, Step::setValues, Step::runAudio};
    do
        v.check("state restored after " + orderName(order), [&] { return stateRoundTrip(v, order); });
    while (std::next_permutation(order.begin(), order.end()));
    v.check("state with the defaults, restored over a program", [&] { return defaultStateOverAProgram(v); });
    v.check("state restored after a program and layouts", [&] { return stateAfterProgramAndLayouts(v); });

    // The component handler and its thread belong to VST3.
    if (v.isVst3())
        v.check("values set on a worker, state on the UI thread",
                [&] { return stateWhileAWorkerSetsValues(v, 24); });

    if (v.isVst3())
    {
        v.check("host holding its lock across its calls",
                [&] { return hostHoldingItsLock(v, LockingVst3Host::RunLoop::none); });
        v.check("the same host, with a run loop on its handler",
                [&] { return hostHoldingItsLock(v, LockingVst3Host::RunLoop::onHandler); });
        v.check("MIDI controller assignments, in range and out",
                [&] { return midiControllerAssignments(v); });
    }

    // An LV2 has no bypass of its own: an LV2 host bypasses by not running it.
    if (v.isVst3())
        v.check("bypass passes the audio through", [&] { return bypassPassesAudio(v); });
    v.check("bus layouts gate bursts", [&] { return busLayouts(v); });
    const bool hasDisplay = juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isNotEmpty();
    if (hasDisplay)
        v.check("editor opened and closed while audio runs", [&] { return editorWhileAudioRuns(v); });
    else
        printCheckRow("editor opened and closed while audio runs", "skip", "",
                      "no display (run under xvfb-run)");

    if (v.isVst3())
    {
        const std::array<std::pair<const char*, LockingVst3Host::RunLoop>, 2> hosts{
            {{"edit gestures while another instance is called, locking host", LockingVst3Host::RunLoop::none},
             {"the same, with a run loop on its handler", LockingVst3Host::RunLoop::onHandler}}};
        for (const auto& [name, runLoop] : hosts)
        {
            if (hasDisplay)
                v.check(name, [&, loop = runLoop] { return gesturesWhileAnotherInstanceIsCalled(v, loop); });
            else
                printCheckRow(name, "skip", "", "no display (run under xvfb-run)");
        }
        const char* const mouseName = "editor controls used with the mouse, locking host";
        if (hasDisplay)
            v.check(mouseName, [&] { return editorControlsUsedWithTheMouse(v); });
        else
            printCheckRow(mouseName, "skip", "", "no display (run under xvfb-run)");
    }

    std::printf("validator: %d of %d checks ok%s\n", v.passed, v.passed + v.failed,
                v.failed > 0 ? ", see FAIL rows" : "");
    return v.failed > 0 ? 1 : 0;
}

} // namespace marlquent::host
