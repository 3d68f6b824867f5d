/*
 * Each round builds a fresh host, takes the component's state, makes one change (a program, a
 * restore of that state, or a latency change), then shuts the host down after a random delay and
 * checks the handler calls it recorded. Each change kind is run `rounds` times both without and
 * with a run loop. The outcome gathers every failure rather than stopping at the first.
 */
#include "Vst3Teardown.h"

#include "HostChecks.h"

#include <public.sdk/source/common/memorystream.h>

using namespace Steinberg;

namespace marlquent::host
{
namespace
{
enum class Change
{
    program,
    restore,
    latency
};

const char* changeName(Change change)
{
    switch (change)
    {
        case Change::program:
            return "a program";
        case Change::restore:
            return "a restore";
        case Change::latency:
            return "a latency change";
    }
    return "";
}

// A program sets the program parameter to 0 or 1 on the UI thread. A latency change automates the
// lookahead to 0.25, 0.5 or 0.75 and waits one block, so the change has reached a block before
// removal.
void makeChange(LockingVst3Host& host, const HostParameters& ids, Change change, MemoryStream& state,
                juce::Random& random)
{
    switch (change)
    {
        case Change::program:
            host.onUiThread(
                [&] { host.controller().setParamNormalized(ids.program, random.nextBool() ? 1.0 : 0.0); });
            break;
        case Change::restore:
            restoreOnWorkerThenUiThread(host, state);
            break;
        case Change::latency:
            host.automate(ids.lookahead, 0.25 * (1 + random.nextInt(3)));
            host.waitForBlocks(1);
            break;
    }
}
} // namespace

Outcome checkRemovalRightAfterChanges(const LoadedModule& module, int rounds, juce::Random& random)
{
    Outcome outcome;
    for (const auto change : {Change::program, Change::restore, Change::latency})
        for (const auto runLoop : {LockingVst3Host::RunLoop::none, LockingVst3Host::RunLoop::onHandler})
            for (int round = 0; round < rounds; ++round)
            {
                LockingVst3Host host(module, runLoop);
                const HostParameters ids(host);
                MemoryStream state;
                // Taken before any change, so a restore puts back this instance's own starting
                // state.
                host.onUiThread([&] { host.component().getState(&state); });
                makeChange(host, ids, change, state, random);
                // nextInt(2001) gives 0 to 2000 µs, so removal falls between 0 and 2 ms after the
                // change.
                std::this_thread::sleep_for(std::chrono::microseconds(random.nextInt(2001)));
                host.shutDown();
                // A call from a thread of the plug-in's own would still come now; the host is gone right
                // after.
                std::this_thread::sleep_for(std::chrono::milliseconds(random.nextInt(3)));
                // The label names the change, the run-loop mode and the round counted from 1, so a
                // failure can be traced to its case.
                failOnCallsTheHostCannotTake(outcome, host, host.handlerCalls(), 0, ids.program,
                                             juce::String("removed after ") + changeName(change) +
                                                 (host.offersRunLoop() ? " (run loop)" : "") + ", round " +
                                                 juce::String(round + 1));
            }
    return outcome;
}

} // namespace marlquent::host
