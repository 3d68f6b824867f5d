#pragma once

#include <juce_core/juce_core.h>

namespace marlquent::host
{

// marlquent-host threads <bundle.vst3> [--seconds S] [--threads N] [--rounds R] [--seed N]
//
// The VST3 driven through its own interfaces from many threads, the way hosts such as Ardour call it
// (tools/host/LockingVst3Host.h), each check one row of a table: the host that holds its lock across its
// calls, without and with a run loop on its handler (tools/host/LockedHostChecks.h); instances removed 0-2 ms
// after a program, a restore and a latency change, R times each (10; tools/host/Vst3Teardown.h); and N
// threads (4) creating, driving and releasing instances at once for S seconds (5; tools/host/Vst3Stress.h).
// With --lv2, the LV2 too: instances removed on N threads while the plug-in's timers tick
// (tools/host/Lv2TimerTeardown.h), and instances that share the process's MIDI system, the plug-in's message
// thread and the cloud preset folder while they are made, restored and removed on the host's threads, and a
// host that exits with their audio running (tools/host/Lv2InstanceChecks.h).
// Needs nothing of JUCE but its core, so that it can be built with the plug-in under ThreadSanitizer
// (marlquent_threads in that tree). Exits with 1 when a check failed.
int runThreadsCommand(const juce::StringArray& args);

} // namespace marlquent::host
