/*
 * Several threads each keep making a LockingVst3Host until the deadline passes, and each instance
 * gets a short random run of steps. The steps are programs, Threshold moves, state restores,
 * lookahead automation and moves, and the handler handed over again. Each step returns the
 * Expected Threshold and latency, and StepContext hands the previous Expected to the next step, so
 * values a step leaves alone carry forward. After each step checkStepHeard polls until the host's
 * shadow value, the latency it heard and the plug-in's own value match. Each thread keeps its own
 * ThreadTally, and these are merged only after every thread has joined.
 */
#include "Vst3Stress.h"

#include "HostChecks.h"

#include <array>
#include <thread>

using namespace Steinberg;

namespace marlquent::host
{
namespace
{
// What the host and the plug-in must come to hold after a step.
struct Expected
{
    // Threshold is a normalised parameter value; latency is in samples.
    double threshold;
    int latency;
};

// The lookahead values the steps set, and their latencies at the host's 48 kHz (20 ms at the top).
constexpr std::array<double, 4> lookaheads{0.0, 0.25, 0.5, 0.75};
// 0.75 * 960 gives 720 samples and 0.25 gives 240; 960 samples are 20 ms at 48 kHz.
int latencyFor(double lookahead) { return juce::roundToInt(lookahead * 960.0); }

// The fresh instance's state, and what follows from it.
class FreshState
{
public:
    // The state is read once, from the instance just made, before any step runs.
    explicit FreshState(LockingVst3Host& host) : state(host.pluginState()) {}

    // What a program leaves: its Threshold ("drum : snare" sets -15 dB), every other parameter at its
    // default, the lookahead included.
    Expected program(int index) const { return {index == 1 ? 0.75 : value(0), latencyFor(value(8))}; }

    // The fresh state with another Threshold and lookahead, as the host's stream to restore.
    void writeWith(double threshold, double lookahead, MemoryStream& stream) const
    {
        // Round-tripping through JSON text gives an independent copy, so the values set below
        // leave `state` untouched.
        auto changed = juce::JSON::parse(juce::JSON::toString(state));
        auto* values = changed["plugin_params"].getArray();
        // In plugin_params, index 0 is Threshold and index 8 is the lookahead, matching value(0)
        // and value(8) in program().
        values->set(0, threshold);
        values->set(8, lookahead);
        const auto text = juce::JSON::toString(changed).toStdString();
        int32 written = 0;
        stream.write(const_cast<char*>(text.data()), static_cast<int32>(text.size()), &written);
    }

private:
    double value(int index) const { return static_cast<double>(state["plugin_params"][index]); }

    const juce::var state;
};

struct StepContext
{
    LockingVst3Host& host;
    const HostParameters& ids;
    const FreshState& fresh;
    juce::Random& random;
    Expected before;

    // Each helper draws from the thread's own generator: program 0 or 1, a value from 0 to 1 in
    // steps of 0.001, or one of the four lookaheads.
    int anyProgram() { return random.nextInt(2); }
    double anyValue() { return random.nextInt(1001) / 1000.0; }
    double anyLookahead() { return lookaheads[static_cast<size_t>(random.nextInt(4))]; }
    // The program index is used directly as the normalised value, so 1.0 picks the second program.
    void pick(int program) { host.controller().setParamNormalized(ids.program, program); }
};

struct StressStep
{
    const char* what;
    Expected (*run)(StepContext&);
};

const std::array<StressStep, 7> stressSteps{{
    {"program",
     [](StepContext& c)
     {
         const int program = c.anyProgram();
         c.host.onUiThread([&] { c.pick(program); });
         return c.fresh.program(program);
     }},
    {"Threshold moved",
     [](StepContext& c)
     {
         const double value = c.anyValue();
         c.host.onUiThread([&] { c.host.moveControl(c.ids.threshold, value); });
         // Moving Threshold leaves the latency that the previous step expected.
         return Expected{value, c.before.latency};
     }},
    {"Threshold moved right after a program",
     [](StepContext& c)
     {
         const int program = c.anyProgram();
         const double value = c.anyValue();
         c.host.onUiThread(
             [&]
             {
                 c.pick(program);
                 c.host.moveControl(c.ids.threshold, value);
             });
         // The program resets the lookahead to its default, while Threshold ends at the moved
         // value.
         return Expected{value, c.fresh.program(program).latency};
     }},
    {"state restored",
     [](StepContext& c)
     {
         const double value = c.anyValue(), lookahead = c.anyLookahead();
         MemoryStream state;
         c.fresh.writeWith(value, lookahead, state);
         // The restored state sets both values, so neither carries over from `before`.
         restoreOnWorkerThenUiThread(c.host, state);
         return Expected{value, latencyFor(lookahead)};
     }},
    {"lookahead automated",
     [](StepContext& c)
     {
         const double lookahead = c.anyLookahead();
         // This goes through the host's automate call rather than the UI thread; Threshold is
         // carried over.
         c.host.automate(c.ids.lookahead, lookahead);
         return Expected{c.before.threshold, latencyFor(lookahead)};
     }},
    {"lookahead moved",
     [](StepContext& c)
     {
         const double lookahead = c.anyLookahead();
         c.host.onUiThread([&] { c.host.moveControl(c.ids.lookahead, lookahead); });
         return Expected{c.before.threshold, latencyFor(lookahead)};
     }},
    {"program, then the handler handed over again",
     [](StepContext& c)
     {
         const int program = c.anyProgram();
         c.host.onUiThread(
             [&]
             {
                 c.pick(program);
                 // The handler is handed over inside the same UI-thread call that picks the
                 // program.
                 c.host.setHandlerAgain();
             });
         return c.fresh.program(program);
     }},
}};

// The host and the plug-in hold what the step left, within a few seconds (the sanitizer slows every thread).
void checkStepHeard(Outcome& outcome, LockingVst3Host& host, const HostParameters& ids,
                    const Expected& expected, const juce::String& step)
{
    // Changes the host queued for the next blocks land first.
    host.waitForBlocks(2);
    // The check polls every 5 ms for up to 5 s, then reports every value that still differs.
    const auto giveUpAt = host.secondsSinceStart() + 5.0;
    while ((!nearlyEqual(host.shadowValue(ids.threshold), expected.threshold) ||
            host.latencyHeard() != expected.latency) &&
           host.secondsSinceStart() < giveUpAt)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    outcome.failIf(!nearlyEqual(host.shadowValue(ids.threshold), expected.threshold),
                   step + ": the host holds Threshold " + juce::String(host.shadowValue(ids.threshold)) +
                       ", where " + juce::String(expected.threshold) + " belongs");
    outcome.failIf(host.latencyHeard() != expected.latency,
                   step + ": the host reads a latency of " + juce::String(host.latencyHeard()) + ", where " +
                       juce::String(expected.latency) + " belongs");
    // Index 0 is Threshold, as in FreshState.
    const auto pluginThreshold = host.pluginValue(0);
    outcome.failIf(!nearlyEqual(pluginThreshold, expected.threshold),
                   step + ": the plug-in holds Threshold " + juce::String(pluginThreshold) + ", where " +
                       juce::String(expected.threshold) + " belongs");
}

struct ThreadTally
{
    Outcome outcome;
    int instances = 0, steps = 0;
};

// One instance's life: a few random steps, each checked, the last one now and then left unchecked and the
// instance released 0-2 ms after it.
void driveOneInstance(const LoadedModule& module, juce::Random& random, ThreadTally& tally)
{
    // Each instance gets a handler with or without a run loop at random, and rows are prefixed
    // accordingly.
    LockingVst3Host host(module, random.nextBool() ? LockingVst3Host::RunLoop::onHandler
                                                   : LockingVst3Host::RunLoop::none);
    const HostParameters ids(host);
    const FreshState fresh(host);
    // A fresh instance is expected to hold what program 0 leaves.
    auto expected = fresh.program(0);
    // nextInt(6) gives 0 to 5, so each instance runs 2 to 7 steps.
    const int steps = 2 + random.nextInt(6);
    // One instance in three leaves its last step unchecked and is shut down 0 to 2000 µs after it.
    const bool releaseAtOnce = random.nextInt(3) == 0;
    const juce::String name = host.offersRunLoop() ? "with a run loop, " : "";
    for (int i = 0; i < steps; ++i)
    {
        const auto& step =
            stressSteps[static_cast<size_t>(random.nextInt(static_cast<int>(stressSteps.size())))];
        StepContext context{host, ids, fresh, random, expected};
        expected = step.run(context);
        ++tally.steps;
        if (releaseAtOnce && i == steps - 1)
            std::this_thread::sleep_for(std::chrono::microseconds(random.nextInt(2001)));
        else
            checkStepHeard(tally.outcome, host, ids, expected, name + step.what);
    }
    // The host is shut down before its counters are read, so no call made during shutdown is
    // missed.
    host.shutDown();
    tally.outcome.failIf(
        host.stuckCalls() > 0,
        name + juce::String(host.stuckCalls()) +
            " handler calls from inside the host's calls, the first: " + host.firstStuckCall());
    // The handler calls made over the instance's whole life are checked against what the host can
    // take.
    failOnCallsTheHostCannotTake(tally.outcome, host, host.handlerCalls(), 0, ids.program, name + "instance");
    ++tally.instances;
}
} // namespace

Outcome stressFromThreads(const LoadedModule& module, int threads, double seconds, juce::int64 seed)
{
    std::vector<ThreadTally> tallies(static_cast<size_t>(threads));
    std::vector<std::thread> running;
    // The deadline is checked only between instances, so each thread finishes the instance it is
    // on after the deadline passes.
    const auto endAt = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    for (int t = 0; t < threads; ++t)
        running.emplace_back(
            [&, t]
            {
                // seed + t gives each thread its own repeatable stream of random choices.
                juce::Random random(seed + t);
                auto& tally = tallies[static_cast<size_t>(t)];
                while (juce::Time::getMillisecondCounterHiRes() < endAt)
                    driveOneInstance(module, random, tally);
            });
    for (auto& thread : running)
        thread.join();

    Outcome outcome;
    int instances = 0, steps = 0;
    for (const auto& tally : tallies)
    {
        // A thread that failed passes on only its last failure detail.
        outcome.failIf(!tally.outcome.passed, tally.outcome.detail);
        instances += tally.instances;
        steps += tally.steps;
    }
    if (outcome.passed)
        outcome.detail = juce::String(instances) + " instances, " + juce::String(steps) + " steps";
    return outcome;
}

} // namespace marlquent::host
