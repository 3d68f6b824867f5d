#pragma once

#include "LockingVst3Host.h"
#include "Outcome.h"

namespace marlquent::host
{

// `threads` threads at once for `seconds`, each creating instances in a host of its own (LockingVst3Host,
// with or without a run loop on its handler), driving them through random steps (programs, restores of
// random states on a worker, latency changes in a block and from the host's UI thread, a control moved right
// after a program, the handler handed over again) and releasing them, now and then 0-2 ms after a step.
// After each step the host must come to hold, within a few seconds, the Threshold and latency the step left,
// and the plug-in must hold that Threshold too: no value reverted, dropped or copied over a newer one. No
// handler call may come from inside the host's calls, from a thread the host was not calling the plug-in
// on, while or after the host removed the instance, or, with a run loop, off the host's UI thread.
Outcome stressFromThreads(const LoadedModule& module, int threads, double seconds, juce::int64 seed);

} // namespace marlquent::host
