#pragma once

#include "lookandfeel/TarnLNF_Yellow.h"
#include "support/GalleryFiles.h"
#include "support/ProcessorFixture.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace marlquent::test
{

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
