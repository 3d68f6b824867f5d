/*
 * Nothing is cached: each call builds the paths and checks the disk again, so signing in or out
 * shows at once.
 */
#include "platform/CloudAccount.h"

namespace marlquent
{

juce::File userLibraryFolder()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
}

juce::File cloudDriveRoot() { return userLibraryFolder().getChildFile("Mobile Documents"); }

bool hasUbiquityIdentityToken() { return cloudDriveRoot().isDirectory(); }

} // namespace marlquent
