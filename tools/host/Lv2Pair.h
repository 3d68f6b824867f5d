#pragma once

#include <juce_core/juce_core.h>

namespace marlquent::host
{

// marlquent-host lv2pair <bundle.lv2> --in a.f32 --out a-out.f32 --in2 b.f32 --out2 b-out.f32
//                        [--bundle2 other.lv2] [--state a.json] [--state2 b.json]
//                        [--in3 c.f32 --out3 c-out.f32 [--bundle3 third.lv2] [--state3 c.json]] [options]
//
// Runs two LV2 instances in this one process, or three with --in3/--out3, as a host does for its tracks, each
// from its own bundle (the second from --bundle2, the third from --bundle3, by default the first's), through
// lilv and the plug-ins' own LV2 interface as lv2run does: only the given bundles are loaded. Each instance
// is given the JSON state text of its file through the plug-in's LV2 state interface (lilv_state_restore, as
// a host restores a session) after instantiation and before activation.
//
// All run on one host timeline, the samples counted from 0; the input files are read and the output files
// written on it, so that the two can be compared sample by sample. What each block reports as the transport
// follows from its place on the timeline. Unless the transport is "none", every block carries a time:Position
// (frame and speed) in its atom input by default; with --positions on-change only the blocks where Ardour and
// jalv send one do, and the plug-in carries the position forward in the blocks between.
//
// options:
//   --rate R                   sample rate (48000)
//   --blocks A,B,...           the first instance's block lengths in turn (256)
//   --blocks2 A,B,...          the second's (default: the first's); --blocks3 the third's
//   --blocks-from S:A,B,...    from timeline sample S on every instance runs these lengths in turn, as after
//   a
//                              change of the host's buffer size; a block across S is cut there
//   --max-block N              the maximum block length announced to each (maxBlockLength; by default the
//                              longest block an instance runs); the host's buffers hold only the blocks run
//   --transport playing|stopped|none
//                              playing (default): speed 1, frame = the timeline sample (+ --origin);
//                              stopped: speed 0 at frame 0 (--origin); none: no time:Position at all
//   --start-at S               playing only: stopped (parked at S) until timeline sample S, playing from
//   there
//   --speed V                  playing moves the position by V times the samples played (1; not 0, at most
//                              16 either way: below 0 it moves back, as at reverse play or shuttle), rounded
//                              to a sample, and time:speed says V, as hosts do at varispeed
//   --speed-from S:V           from timeline sample S on the position moves at V from where it stands; a
//                              block across S is cut there
//   --origin P                 the position at timeline sample 0 (0): every frame reported is P more, so
//                              that a play head moving back stays on the host's timeline
//   --loop A:B                 while playing the position runs A..B-1, then jumps back to A
//   --offset2 D                the second instance's frame is the first's + D (any sign), as hosts that
//                              compensate latency per track report them: within a loop it meets the loop's
//                              end D samples earlier
//   --insert1 S, --insert2 S, --insert3 S
//                              that instance is instantiated, restored, activated and run only from its first
//                              block (or piece of a block cut at a transport change) at or after timeline
//                              sample S; its output is silent before
//   --pause1 S:N, --pause2 S:N, --pause3 S:N
//                              from its first block (or piece) at or after timeline sample S the host leaves
//                              that instance out for N of its blocks, as it does with a suspended track: it
//                              is not run, its output is silent, and it runs on from where it stopped
//   --reactivate               a paused instance is deactivated at its pause's start and activated again at
//                              its end (LV2 deactivate/activate), as hosts do with a plug-in switched off and
//                              on
//   --positions every|on-change, --positions1 ..., --positions2 ..., --positions3 ...
//                              every instance's (or that one's) blocks carry a time:Position: every block
//                              (default), or on-change: its first block and each block that does not start
//                              where the one before left the play head (a start, a stop, a speed change, a
//                              loop jump, a locate, blocks left out before it)
//   --second-first             on a tie the second instance renders first
//   --order I,J,K              on a tie, and in whole cycles, the instances render in this order (1,2,3;
//                              --second-first gives 2,1,3)
//   --whole-cycles             every cycle one instance renders its whole block, with the pieces a transport
//                              change cuts it into, then the next (in --order); all need the same block
//                              lengths
//   --threads 1|2              1 (default): one thread, in lockstep: whichever instance is behind on the
//                              timeline renders its next block, on a tie the first in --order; 2 (two
//                              instances only): every cycle both render their next block at once, each on
//                              its own thread, with a barrier between cycles (both need the same block
//                              lengths)
//   --real-time                a block runs no earlier than its place on the timeline says, counted from when
//                              the render began, as a host paced by its audio interface does; each instance
//                              later in --order a millisecond later than the one before, so that on two
//                              threads the order holds too
//
// A block never runs across a transport start, a speed change or a loop jump: it is cut there and the rest
// runs as a block of its own, as hosts split a cycle at a loop's end. Without --real-time nothing waits for
// the wall clock: a render goes as fast as the machine goes. Prints one line per instance with its frames,
// ports and latency, and the process's peak memory.
int runLv2PairCommand(const juce::StringArray& args);

} // namespace marlquent::host
