#pragma once

#include <juce_graphics/juce_graphics.h>

// Pictures that tests render for reviewers and the README go to $MARLQUENT_GALLERY_DIR if set, else to
// "gallery" in the build folder (or the working directory).
namespace marlquent::test
{
inline juce::File galleryFile(const juce::String& fileName)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable("MARLQUENT_GALLERY_DIR", {});
#ifdef MARLQUENT_TEST_BUILD_DIR
    const auto buildFolder = juce::File(MARLQUENT_TEST_BUILD_DIR);
#else
    const auto buildFolder = juce::File::getCurrentWorkingDirectory();
#endif
    const auto base = folder.isNotEmpty() ? juce::File(folder) : buildFolder.getChildFile("gallery");
    return base.getChildFile(fileName);
}

inline bool writePng(const juce::Image& image, const juce::File& file)
{
    if (!file.getParentDirectory().createDirectory())
        return false;
    file.deleteFile();
    juce::FileOutputStream out(file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream(image, out);
}
} // namespace marlquent::test
