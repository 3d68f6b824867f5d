#pragma once

#include <juce_core/juce_core.h>

namespace marlquent
{

// The maker's home page that the logo opens: the build setting MARLQUENT_HOMEPAGE_URL.
juce::String homePageAddress();

// The user manual "MarlquentHelp.pdf" that every build ships beside its binary:
// - in a bundle whose binary lies two folders down (VST3 and the macOS formats): <bundle>/Contents/Resources;
// - in the flat LV2 bundle, where the binary lies at the top: <bundle>/Resources;
// - for the standalone program in a "bin" folder: <prefix>/share/Marlquent.
// Returns the first candidate that is a file, or File() when there is none.
juce::File findHelpDocument(const juce::File& binary);

// The manual of the binary that holds this code (the plug-in's library or the standalone program).
juce::File helpDocumentOfThisBinary();

// Open the manual and the home page with the desktop's default applications. Nothing happens when the
// manual is missing. Return whether an opener was started.
bool openHelpDocument();
bool openHomePage();

namespace testing
{
// Makes helpDocumentOfThisBinary look beside another binary; File() restores the real one.
void setBinaryForHelpLookup(const juce::File& binary);
} // namespace testing

} // namespace marlquent
