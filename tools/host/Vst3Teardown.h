#pragma once

#include "LockingVst3Host.h"
#include "Outcome.h"

namespace marlquent::host
{

// A host removes the instance 0-2 ms after it picked a program, restored a state or changed the latency (in a
// block), `rounds` times each, with and without a run loop on its handler (LockingVst3Host): nothing may
// crash, and no handler call may come while the host removes the instance (Ardour destroys its side of it
// before it calls the plug-in) or after, nor from a thread the host was not calling the plug-in on.
Outcome checkRemovalRightAfterChanges(const LoadedModule& module, int rounds, juce::Random& random);

} // namespace marlquent::host
