#pragma once

#include "LockingVst3Host.h"
#include "Outcome.h"

namespace marlquent::host
{

// The controller's answers to a host that asks which parameter a MIDI controller drives
// (IMidiMapping::getMidiControllerAssignment), as Steinberg's validator and hosts ask them: an assignment for
// the one event input bus, channels 0-15 and controllers 0-129; kResultFalse for any other bus, channel or
// controller, negative and far out of range included, and never a read past the plug-in's table.
Outcome checkMidiControllerAssignments(const LoadedModule& module);

} // namespace marlquent::host
