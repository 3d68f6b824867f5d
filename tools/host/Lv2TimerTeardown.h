#pragma once

#include "Outcome.h"

#include <juce_core/juce_core.h>

namespace marlquent::host
{

// Instances of an LV2 created and removed on threads of the host's while the plug-in's own message thread
// calls its timers, as a host that removes a plug-in from its UI thread does. JUCE's LV2 wrapper deletes the
// plug-in on the calling thread without stopping its message thread. Each of `threads` threads instantiates
// the plug-in, keeps it for 200-300 ms (around the period of the plug-in's timers, so that removals meet
// ticks) and cleans it up, `rounds` times, one instantiation or clean-up at a time; the bundle's binary is
// loaded once for all, as hosts do. Nothing may crash, and under ThreadSanitizer no race may be reported.
Outcome checkLv2RemovalWhileTimersRun(const juce::File& bundle, int threads, int rounds, juce::int64 seed);

} // namespace marlquent::host
