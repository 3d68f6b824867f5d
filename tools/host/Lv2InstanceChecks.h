#pragma once

#include "Outcome.h"

#include <juce_core/juce_core.h>

namespace marlquent::host
{

// Instances of an LV2 that come and go on a host's threads while they share what lives beyond one instance:
// the process's MIDI system, the plug-in's message thread, the cloud preset folder. Each check drives the
// bundle through its C interface alone (tools/host/Lv2Instance.h); nothing may crash, and under
// ThreadSanitizer no race may be reported.

// Eight instances, half sending MIDI on gate events and half listening to every source with "DAW MIDI" off,
// run on noise bursts until the gates fire, then removed one after another on one thread, as a session
// closes; `rounds` times. The listeners' gates must have opened on the senders' MIDI.
Outcome checkMidiLinkedRemoval(const juce::File& bundle, int rounds);

// Instances restored again and again on `threads` threads, switching "DAW MIDI" off and on, while another
// thread adds and removes instances that send MIDI on their gate events.
Outcome checkRestoresWhileMidiSourcesChange(const juce::File& bundle, int threads, int rounds);

// An instance removed right after a block that brings a MIDI program change, which loads a user preset on
// the plug-in's message thread; `rounds` times.
Outcome checkRemovalAfterProgramChange(const juce::File& bundle, int rounds);

// Instances made and restored on `threads` threads while another thread adds and removes preset files in
// the cloud preset folder, which the instances watch.
Outcome checkBuiltWhileCloudFolderChanges(const juce::File& bundle, int threads, int rounds);

// One instance at a time, `cycles` times: made, given a new preset file in the cloud folder, which a MIDI
// program change must then load, and removed, so that JUCE shuts down between the instances, as when a host
// removes its last instance and adds another.
Outcome checkCloudFolderSeenAfterCycles(const juce::File& bundle, int cycles);

// `runs` child processes, each running instances that send MIDI on gate events and exiting with their audio
// running, without cleaning them up, as some hosts do: every child must exit normally.
Outcome checkExitWithAudioRunning(const juce::File& bundle, int runs);

// The child of checkExitWithAudioRunning ("exit-with-audio <bundle.lv2>"): never returns.
void runExitWithAudioChild(const juce::File& bundle);
constexpr int exitWithAudioCode = 42;

} // namespace marlquent::host
