#pragma once

#include "LockingVst3Host.h"
#include "Outcome.h"

namespace marlquent::host
{

// Edit gestures of an open editor in the host that holds its lock across its calls (LockingVst3Host), while
// a second instance's controller call is under way on another thread at the gesture's start or at its edit
// and end: per parameter the host must hear begin, the edits and end in order, or none of them; an end that
// could not go out at once goes out before the parameter's next gesture, and within a few turns of the
// host's run loop, on its handler or, where only the editor's frame offers one, there. Needs a display.
Outcome checkGesturesWhileAnotherInstanceIsCalled(const LoadedModule& module,
                                                  LockingVst3Host::RunLoop runLoop);

// The editor's controls used with the mouse, through the X server, in the same host (its run loop on the
// editor's frame only): a knob dragged, a toggle clicked, a knob double-clicked back to its reset value and
// a wheel turned over a knob each reach the host as whole gestures of the parameter changed (begin, values,
// end), with at least one value. Needs a display.
Outcome checkEditorControlsUsedWithTheMouse(const LoadedModule& module);

} // namespace marlquent::host
