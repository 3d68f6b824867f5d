#pragma once

#include <juce_core/juce_core.h>

namespace marlquent
{

// Stand-in for the platform's cloud account probe and the user's Library folder.
// The Library folder is the user's application data folder (on Linux $XDG_CONFIG_HOME or ~/.config);
// its "Mobile Documents" folder plays the root of the cloud drive.
juce::File userLibraryFolder();
juce::File cloudDriveRoot();

// True when a cloud account is signed in, which here means the cloud drive root exists.
bool hasUbiquityIdentityToken();

} // namespace marlquent
