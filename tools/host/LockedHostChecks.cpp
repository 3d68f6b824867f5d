/*
 * Drives a LockingVst3Host through a fixed, ordered list of steps and checks what the host heard
 * after each one. Each LockedHostStep pairs a description and an action on the host with what must
 * follow: restart flags, a Threshold value and a latency. checkLockedHostStep notes the
 * handler-call count and the stuck and program-output counters before running the step, waits for
 * a few blocks and then up to half a second, and judges only what came after.
 * checkHostHoldingItsLock builds the host, finds the parameter ids, saves the fresh state for the
 * restore step, runs the steps in order, and then shuts the host down and checks the calls made
 * during removal.
 */
#include "LockedHostChecks.h"

#include "HostChecks.h"

using namespace Steinberg;

namespace marlquent::host
{
namespace
{
// A host's step and what the host must have heard within half a second of it.
struct LockedHostStep
{
    const char* what;
    // Called on the checking thread; the action itself goes to the host's UI thread or into the
    // next block's queue.
    std::function<void(LockingVst3Host&)> run;
    int32 restartFlags;     // each of these must come in a restartComponent (0: none needed)
    bool exactlyOneRestart; // and only one restart carrying kParamValuesChanged
    double threshold;       // the Threshold the host and the plug-in then hold (< 0: not checked)
    int latency;            // the latency the host then reads (< 0: not checked)
};

// Normalized Threshold values: the snare program's, the default program's, and the one
// moveThreshold sets.
constexpr double snare = 0.75, defaultThreshold = 0.7666667, movedThreshold = 0.5;

// A program the host picks through the Program parameter (0: "default", 1: "drum : snare").
std::function<void(LockingVst3Host&)> pickProgram(const HostParameters& ids, double value)
{
    // The ids are captured by value, so the closure outlives lockedHostSteps. Setting Program
    // straight on the controller leaves the host's shadow untouched, so any Threshold change the
    // host then holds must come from the plug-in's restart.
    return [=](LockingVst3Host& host)
    { host.onUiThread([&] { host.controller().setParamNormalized(ids.program, value); }); };
}

// The same, as Ardour picks one for a MIDI program change: on its process thread, into the controller and
// among the next block's input changes.
std::function<void(LockingVst3Host&)> pickProgramInBlock(const HostParameters& ids, double value)
{
    // Only queued here; it takes effect when the process thread starts its next block.
    return [=](LockingVst3Host& host) { host.pickProgramInBlock(ids.program, value); };
}

std::function<void(LockingVst3Host&)> moveThreshold(const HostParameters& ids)
{
    // moveControl acts as a user's edit (shadow, controller and next block), so no restart is
    // expected (flags 0).
    return [=](LockingVst3Host& host)
    { host.onUiThread([&] { host.moveControl(ids.threshold, movedThreshold); }); };
}

std::vector<LockedHostStep> lockedHostSteps(const HostParameters& ids, MemoryStream& defaults)
{
    using namespace Steinberg::Vst;
    // `defaults` is captured by reference; the stream lives in checkHostHoldingItsLock across all
    // the steps.
    const auto restore = [&defaults](LockingVst3Host& host) { restoreOnWorkerThenUiThread(host, defaults); };
    // Sample counts at the host's 48 kHz: the lookahead is 20 ms at its top.
    return {
        {"Threshold moved on a fresh instance", moveThreshold(ids), 0, false, movedThreshold, -1},
        {"program \"default\" picked after that", pickProgram(ids, 0.0), kParamValuesChanged, false,
         defaultThreshold, -1},
        {"program \"drum : snare\" through the Program parameter", pickProgram(ids, 1.0), kParamValuesChanged,
         false, snare, -1},
        {"program \"default\" through the Program parameter", pickProgram(ids, 0.0), kParamValuesChanged,
         false, defaultThreshold, -1},
        {"program \"drum : snare\" again", pickProgram(ids, 1.0), kParamValuesChanged, false, snare, -1},
        {"Threshold moved after the program", moveThreshold(ids), 0, false, movedThreshold, -1},
        {"program \"drum : snare\" picked again after that", pickProgram(ids, 1.0), kParamValuesChanged,
         false, snare, -1},
        {"Threshold moved before Ardour's pick", moveThreshold(ids), 0, false, movedThreshold, -1},
        {"program \"drum : snare\" as Ardour picks one for a MIDI program change",
         pickProgramInBlock(ids, 1.0), kParamValuesChanged, false, snare, -1},
        {"program \"default\" picked so", pickProgramInBlock(ids, 0.0), kParamValuesChanged, false,
         defaultThreshold, -1},
        {"program \"drum : snare\" picked so again", pickProgramInBlock(ids, 1.0), kParamValuesChanged, false,
         snare, -1},
        {"state restored on a worker, then on the UI thread", restore, kParamValuesChanged, true,
         defaultThreshold, -1},
        {"lookahead, and so the latency, changed in a block",
         [=](LockingVst3Host& host) { host.automate(ids.lookahead, 0.5); }, kLatencyChanged, false, -1.0,
         480},
        {"lookahead set by the host on its UI thread",
         [=](LockingVst3Host& host) { host.onUiThread([&] { host.moveControl(ids.lookahead, 0.25); }); },
         kLatencyChanged, false, -1.0, 240},
        {"Threshold moved right after a program, in the same call",
         [=](LockingVst3Host& host)
         {
             host.onUiThread(
                 [&]
                 {
                     // The program and the Threshold change come in one UI call. The expected
                     // Threshold is movedThreshold, so the host's later change must outlast the
                     // program's values.
                     host.controller().setParamNormalized(ids.program, 1.0);
                     host.moveControl(ids.threshold, movedThreshold);
                 });
         },
         kParamValuesChanged, false, movedThreshold, -1},
        {"program and lookahead changed, then the handler handed over again",
         [=](LockingVst3Host& host)
         {
             host.onUiThread(
                 [&]
                 {
                     host.controller().setParamNormalized(ids.program, 0.0);
                     // Lookahead maps to the latency linearly at 960 samples (20 ms at 48 kHz):
                     // 0.25 gives 240, 0.5 gives 480 and 0.75 gives 720.
                     host.moveControl(ids.lookahead, 0.75);
                     // Both the values and the latency flags are still expected after the
                     // controller is handed the same handler again.
                     host.setHandlerAgain();
                 });
         },
         kParamValuesChanged | kLatencyChanged, false, defaultThreshold, 720},
    };
}

// The flags of every restart since `from` are ORed together, so flags may come in separate
// restarts. With flags 0 the result is always true.
bool hasEveryFlag(const std::vector<LockingVst3Host::HandlerCall>& calls, size_t from, int32 flags)
{
    int32 heard = 0;
    for (size_t i = from; i < calls.size(); ++i)
        if (calls[i].method == "restartComponent")
            heard |= calls[i].flags;
    return (heard & flags) == flags;
}

// Counted for the exactlyOneRestart rule: more than one restart carrying the flag since `from`
// fails such a step.
int restartsCarrying(const std::vector<LockingVst3Host::HandlerCall>& calls, size_t from, int32 flag)
{
    int found = 0;
    for (size_t i = from; i < calls.size(); ++i)
        if (calls[i].method == "restartComponent" && (calls[i].flags & flag) != 0)
            ++found;
    return found;
}

// Whether the host has heard what the step needs it to: the restarts, the Threshold and the latency.
bool hostHeardStep(LockingVst3Host& host, const LockedHostStep& step, const HostParameters& ids,
                   size_t before)
{
    // A negative threshold or latency drops that part from the test.
    return hasEveryFlag(host.handlerCalls(), before, step.restartFlags) &&
           (step.threshold < 0.0 || nearlyEqual(host.shadowValue(ids.threshold), step.threshold)) &&
           (step.latency < 0 || host.latencyHeard() == step.latency);
}

void checkLockedHostStep(Outcome& outcome, LockingVst3Host& host, const LockedHostStep& step,
                         const HostParameters& ids)
{
    // Counts taken before the step, so only what this step caused is judged.
    const auto before = host.handlerCalls().size();
    const int stuckBefore = host.stuckCalls();
    const int programOutputsBefore = host.programOutputs();
    step.run(host);
    // run returns once the UI call has ended, but queued block changes have not run yet, hence the
    // wait for blocks below.
    const auto stepEnded = host.secondsSinceStart();
    // A few blocks first, so that what the blocks pass back has arrived; then whatever the plug-in holds
    // must reach the host within half a second; for a single restart the whole half second is watched.
    host.waitForBlocks(4);
    // For an exactlyOneRestart step the loop does not stop when the step is heard, so a second
    // restart within the half second is still caught. Other steps stop as soon as everything has
    // arrived.
    while (host.secondsSinceStart() < stepEnded + 0.5 &&
           (step.exactlyOneRestart || !hostHeardStep(host, step, ids, before)))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    const auto calls = host.handlerCalls();
    const juce::String name(step.what);
    // A stuck call is a handler call that could not get the host's lock in time, as happens when
    // it comes from inside a host call.
    outcome.failIf(host.stuckCalls() > stuckBefore,
                   name + ": " + juce::String(host.stuckCalls() - stuckBefore) +
                       " handler calls, the first: " + host.firstStuckCall());
    outcome.failIf(!hasEveryFlag(calls, before, step.restartFlags),
                   name + ": no restartComponent with the flags " + juce::String(step.restartFlags) +
                       " within 0.5 s");
    const int restarts = restartsCarrying(calls, before, Vst::kParamValuesChanged);
    outcome.failIf(step.exactlyOneRestart && restarts > 1,
                   name + ": " + juce::String(restarts) + " restarts where one tells the host all");
    failOnCallsTheHostCannotTake(outcome, host, calls, before, ids.program, name);
    outcome.failIf(host.programOutputs() > programOutputsBefore,
                   name + ": the plug-in passed the Program parameter back among a block's output changes");
    if (step.threshold >= 0.0)
    {
        outcome.failIf(!nearlyEqual(host.shadowValue(ids.threshold), step.threshold),
                       name + ": the host holds Threshold " + juce::String(host.shadowValue(ids.threshold)) +
                           " after 0.5 s, where " + juce::String(step.threshold) + " belongs");
        // Reads the first entry of the state's plugin_params as the plug-in's own Threshold.
        const auto pluginThreshold = host.pluginValue(0);
        outcome.failIf(!nearlyEqual(pluginThreshold, step.threshold),
                       name + ": the plug-in holds Threshold " + juce::String(pluginThreshold) + ", where " +
                           juce::String(step.threshold) + " belongs");
    }
    if (step.latency >= 0)
        outcome.failIf(host.latencyHeard() != step.latency,
                       name + ": the host reads a latency of " + juce::String(host.latencyHeard()) +
                           " samples after 0.5 s, the plug-in has " + juce::String(step.latency));
}
} // namespace

Outcome checkHostHoldingItsLock(const LoadedModule& module, LockingVst3Host::RunLoop runLoop)
{
    Outcome outcome;
    LockingVst3Host host(module, runLoop);
    const HostParameters ids(host);
    outcome.failIf(!ids.found(), "the host finds no Program, Threshold or Lookahead parameter");
    if (!outcome.passed)
        return outcome;
    MemoryStream defaults;
    // Saved from the fresh instance, before any step, for the later restore step.
    host.onUiThread([&] { host.component().getState(&defaults); });

    // Each step starts from the state the previous one left, e.g. a program picked right after a
    // moved Threshold.
    for (const auto& step : lockedHostSteps(ids, defaults))
        checkLockedHostStep(outcome, host, step, ids);

    host.shutDown();
    // Gives handler calls from other threads time to arrive after removal; then every call from
    // index 0 is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    failOnCallsTheHostCannotTake(outcome, host, host.handlerCalls(), 0, ids.program, "in the end");
    return outcome;
}

} // namespace marlquent::host
