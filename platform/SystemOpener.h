#pragma once

#include <juce_core/juce_core.h>

namespace marlquent
{

// Hands a document or a web address to the desktop's default application. On Linux this runs "xdg-open"
// (found on PATH) directly with the target as its single argument, without a shell, so no character of a
// path or address can become a command; elsewhere the framework's own calls do it. Returns whether the
// opener was started (not whether it managed to show anything).
bool openDocumentWithSystem(const juce::File& document);
bool openWebAddressWithSystem(const juce::String& address);

#if JUCE_LINUX || JUCE_BSD
// Starts a program with the given argument vector (element 0 is the program, looked up on PATH) and does
// not wait for it. The program runs detached: it neither inherits our open files nor stays a zombie of the
// host.
bool launchDetached(const juce::StringArray& arguments);
#endif

} // namespace marlquent
