#pragma once

#include "LockingVst3Host.h"
#include "Outcome.h"

#include <public.sdk/source/common/memorystream.h>

namespace marlquent::host
{

// What the checks through LockingVst3Host share.

// The program, Threshold and Lookahead parameters as the host finds them.
struct HostParameters
{
    explicit HostParameters(LockingVst3Host& host);
    bool found() const;

    Steinberg::Vst::ParamID program, threshold, lookahead;
};

// Ardour restores the component where it loads the session (a worker here) and the controller on its UI
// thread.
void restoreOnWorkerThenUiThread(LockingVst3Host& host, Steinberg::MemoryStream& state);

// Fails `outcome` on a handler call (from `from` on) that the host could not have taken: the host's own
// program change answered as if the user had made it, a call from a thread the host was not calling the
// plug-in on, one while the host was removing the instance (taking the handler back) or after, and, where
// the host offers its run loop, one off its UI thread.
void failOnCallsTheHostCannotTake(Outcome& outcome, const LockingVst3Host& host,
                                  const std::vector<LockingVst3Host::HandlerCall>& calls, size_t from,
                                  Steinberg::Vst::ParamID program, const juce::String& when);

bool nearlyEqual(double value, double expected);

} // namespace marlquent::host
