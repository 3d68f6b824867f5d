#pragma once

#include "Outcome.h"
#include "Vst3Module.h"

namespace marlquent::host
{

// A host removes the only instance of the plug-in on one thread while it creates the next on another,
// `rounds` times: the new instance must come up (and go again) whatever the order the two meet in. JUCE's
// wrappers share one message thread among their instances and stop it with the last one; a new instance
// made meanwhile keeps JUCE's message manager, and it must still be able to post to it.
Outcome checkLastInstanceReplacedOnAnotherThread(const LoadedModule& module, int rounds);

} // namespace marlquent::host
