#pragma once

#include "LockingVst3Host.h"
#include "Outcome.h"

namespace marlquent::host
{

// Edit gestures of an open editor in the host that holds its lock across its calls (LockingVst3Host), while
// a second instance's controller call is under way on another thread at the gesture's start or at its end:
// per parameter the host must hear an endEdit for each beginEdit, in order, and never one without the other;
// an end that could not go out at once goes out before the parameter's next gesture, and, where the host
// offers its run loop, within a few of its turns. Needs a display.
Outcome checkGesturesWhileAnotherInstanceIsCalled(const LoadedModule& module,
                                                  LockingVst3Host::RunLoop runLoop);

} // namespace marlquent::host
