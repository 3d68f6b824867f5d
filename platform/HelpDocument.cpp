#include "platform/HelpDocument.h"

#include "platform/SystemOpener.h"

#ifndef MARLQUENT_HOMEPAGE_URL
#error "MARLQUENT_HOMEPAGE_URL must be defined by the build"
#endif

namespace marlquent
{
namespace
{
const char* const helpFileName = "MarlquentHelp.pdf";

juce::File& binaryOverride()
{
    static juce::File binary;
    return binary;
}

juce::File thisBinary()
{
    if (binaryOverride() != juce::File())
        return binaryOverride();
#if JUCE_MAC
    return juce::File::getSpecialLocation(juce::File::invokedExecutableFile);
#else
    // The invoked file is argv[0] in the standalone program, which need not be a full path; the current
    // executable is the library or program that holds this code, wherever it was started from.
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile);
#endif
}
} // namespace

juce::String homePageAddress() { return MARLQUENT_HOMEPAGE_URL; }

juce::File findHelpDocument(const juce::File& binary)
{
    const auto folder = binary.getParentDirectory();
    // Only a bundle's Contents folder holds our Resources one level up; beside a flat LV2 bundle that
    // folder would be someone else's.
    const bool inBundleContents = folder.getParentDirectory().getFileName() == "Contents";
    const juce::File candidates[] =
    { inBundleContents ? folder.getParentDirectory().getChildFile("Resources").getChildFile(helpFileName)
                       : juce::File(),
#if !JUCE_MAC
      folder.getChildFile("Resources").getChildFile(helpFileName),
      folder.getParentDirectory().getChildFile("share").getChildFile("Marlquent").getChildFile(helpFileName),
#endif
    };
    for (const auto& candidate : candidates)
        if (candidate != juce::File() && candidate.existsAsFile())
            return candidate;
    return {};
}

juce::File helpDocumentOfThisBinary() { return findHelpDocument(thisBinary()); }

bool openHelpDocument()
{
    const auto document = helpDocumentOfThisBinary();
    if (document == juce::File())
        return false;
    return openDocumentWithSystem(document);
}

bool openHomePage() { return openWebAddressWithSystem(homePageAddress()); }

void testing::setBinaryForHelpLookup(const juce::File& binary) { binaryOverride() = binary; }

} // namespace marlquent
