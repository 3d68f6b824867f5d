#pragma once

#include <juce_core/juce_core.h>

namespace marlquent::host
{

// marlquent-host validate <bundle> [--seconds S] [--seed N]
//
// The checks a plug-in validator makes, each one row of a table, on fresh instances of the VST3 or LV2 in the
// bundle: open and close cold and warm; prepare at 44.1 to 192 kHz with blocks of 1 to 8192 samples and
// blocks of changing, odd lengths; parameters set at random every 32 samples on the audio thread while
// another thread reads them; state saved, randomised, restored and compared, after every order of the steps
// before it, and after random values on every parameter, a program chosen last (blocks processed until the
// host has heard of it) and bus layout changes with no block processed before the save; a VST3 whose values
// and programs a worker sets while the UI thread saves and restores the state, deleted at once; a VST3 host
// that processes all the while, holds a lock of its own across each of its calls into the plug-in and takes
// it in its component handler (as Ardour does), with and without a run loop on its handler, through
// programs (also one picked again), restores, latency changes and its handler handed over again, which must
// reach it within half a second, none from inside its calls (tools/host/LockedHostChecks.h); bypass; bus
// layouts; the editor opened and closed while audio runs (needs a display). A check during which JUCE's VST3
// hosting asserts (a component-handler call off its UI thread, for one) fails. Stops starting new checks
// after S seconds (120); exits with 1 when a check failed.
int runValidateCommand(const juce::StringArray& args);

} // namespace marlquent::host
