#pragma once

#include "lookandfeel/TarnLNF_Yellow.h"
#include "support/ProcessorFixture.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace marlquent::test
{

// The folder pictures of the editor go to: "editor-pictures" in the build folder.
inline juce::File pictureFolder()
{
#ifdef MARLQUENT_TEST_BUILD_DIR
    const auto buildFolder = juce::File(MARLQUENT_TEST_BUILD_DIR);
#else
    const auto buildFolder = juce::File::getCurrentWorkingDirectory();
#endif
    return buildFolder.getChildFile("editor-pictures");
}

inline bool writePng(const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream(image, stream);
}

inline juce::Image snapshotOf(juce::Component& component)
{
    return component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
}

// A panel under test with the look-and-feel the main view gives it, on a prepared stereo processor.
template<typename Panel> class PanelFixture : public ProcessorFixture
{
protected:
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        makePanel();
    }

    void TearDown() override
    {
        panel.reset();
        processor.reset();
    }

    void makePanel()
    {
        panel.reset();
        panel = std::make_unique<Panel>(*processor);
        panel->setLookAndFeel(&lookAndFeel);
    }

    TarnLNF_Yellow lookAndFeel;
    std::unique_ptr<Panel> panel;
};

} // namespace marlquent::test
