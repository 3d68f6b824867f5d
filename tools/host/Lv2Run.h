#pragma once

#include <juce_core/juce_core.h>

namespace marlquent::host
{

// marlquent-host lv2run <bundle.lv2> --in in.f32 --out out.f32 [--blocks 512,400] [--rate R]
//                      [--max-block N] [--midi-per-block N]
//
// Runs the LV2 the way a plain LV2 host (jalv, Ardour) does, through lilv and the plug-in's own LV2
// interface rather than JUCE's hosting: it loads only the given bundle, instantiates the plug-in its
// manifest names with the features such a host gives (URID map, options with the maximum block length and
// the sequence size, bounded block length), connects every port to the host's own buffers and calls run()
// once per block, in blocks of the lengths --blocks lists in turn (the maximum block length is the longest of
// them, unless --max-block announces a longer one). The input file holds every audio input port's channel
// (main, then side-chain), the output file every audio output port's. It counts the heap allocations of every
// run() call (all on this thread) and prints them, and the process's peak memory.
//
// options: --rate R (48000), --block N (256; one length for every block), --max-block N (the maximum block
// length announced, at least the longest block; the host's own buffers hold only the blocks it runs),
// --midi-per-block N (0: the atom input of every block carries N MIDI messages; the atom buffers, and the
// sequence size announced, hold them)
int runLv2RunCommand(const juce::StringArray& args);

} // namespace marlquent::host
