#pragma once

#include <juce_core/juce_core.h>

namespace marlquent::host
{

// marlquent-host arrange <bundle.vst3> --in in.f32 --out out.f32 --arrangement M:S [options]
//
// Drives the VST3 the way a host such as Ardour does, through the plug-in's own VST3 interfaces rather than
// JUCE's hosting: it activates the buses, sets the arrangement M main channels (M speakers from L, R, C...)
// and S side-chain channels (0: side-chain bus off), starts processing and passes every block in buffers
// with, per bus, the channel count the plug-in declared when it was loaded ("--host-channels declared",
// the default, as Ardour does) or the arranged count ("--host-channels arranged"). The input file holds M
// main then S side-chain channels; the output file the first M output channels. It also counts the heap
// allocations of every process call (all on this thread) and prints them.
//
// options: --rate R (48000), --block N (256), --host-channels declared|arranged, --speakers ardour|standard
// (mono as Ardour sets it, the L speaker alone, or as most hosts do, the M speaker), --midi-per-block N (0:
// the event bus gets N MIDI notes, on and off in turn, in every block)
int runArrangeCommand(const juce::StringArray& args);

} // namespace marlquent::host
