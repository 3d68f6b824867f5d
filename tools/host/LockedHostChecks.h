#pragma once

#include "LockingVst3Host.h"
#include "Outcome.h"

namespace marlquent::host
{

// A host that holds a lock of its own across each of its calls into the plug-in and takes it again in its
// component handler, as Ardour does (LockingVst3Host, processing all the while): the plug-in must never call
// the handler from inside the host's calls, nor from a thread the host is not calling it on, and yet
// programs, restores and latency changes must reach such a host within half a second; a program it picked
// must not come back to it as the user's edit, nor be passed back among a block's output changes; a change
// the host makes right after a program stands; a handler handed over again still hears what was held; a
// program picked again is applied again, also one Ardour picks for a MIDI program change (on its process
// thread, into the controller and among the next block's changes); and nothing comes while the host removes
// the instance. With `runLoop`, the host offers its run loop on the handler, and the plug-in must then call
// it on the UI thread only.
Outcome checkHostHoldingItsLock(const LoadedModule& module, LockingVst3Host::RunLoop runLoop);

} // namespace marlquent::host
