// Renders the advanced and the channel-weights panel as a user sees them after ADVANCED or W, over the
// main view of an open editor: "advanced-over-main-view.png" and "weights-over-main-view.png" in the gallery
// folder.

#include "EditorTestSupport.h"
#include "PanelTestSupport.h"

using namespace marlquent::test;

namespace
{
class PanelsOverMainView : public EditorTest
{
protected:
    // As a user does: the click arrives through the message loop.
    void click(juce::Button& button)
    {
        button.triggerClick();
        runMessageLoop();
    }

    juce::Image render() { return snapshotOf(*open.editor); }

    static constexpr juce::uint32 panelBackground = 0xff2c2c30;
};
} // namespace

TEST_F(PanelsOverMainView, AdvancedPanel)
{
    processor.midi_open_gate_settings.cmd = 0x90;
    processor.midi_open_gate_settings.data1 = 60;
    processor.midi_close_gate_settings.cmd = 0xB0;
    processor.setParameterValue(8, 5.0f);
    panel().update_UI();
    const auto before = render();

    auto& advanced = *panel().advancedPanel;
    click(*panel().advancedButton);
    ASSERT_TRUE(advanced.isVisible());
    ASSERT_TRUE(panel().overlayLabel->isVisible());
    const auto picture = render();
    ASSERT_TRUE(writePng(picture, galleryFile("advanced-over-main-view.png")));

    EXPECT_EQ(advanced.getBounds(), juce::Rectangle<int>(45, 70, 700, 445));
    EXPECT_EQ(picture.getPixelAt(45 + 20, 70 + 240), juce::Colour(panelBackground)) << "the panel is on top";
    EXPECT_EQ(advanced.gateOpenData1Combo->getText(), "C 4");
    // The half-transparent overlay dims the main view around the panel.
    EXPECT_NE(picture.getPixelAt(20, 590), before.getPixelAt(20, 590));
    EXPECT_EQ(picture.getPixelAt(400, 40), before.getPixelAt(400, 40)) << "the banner stays as it was";
}

TEST_F(PanelsOverMainView, WeightPanel)
{
    ASSERT_GT(processor.getMainBusNumInputChannels(), 2) << "the W button is offered";
    for (int c = 0; c < 8; ++c)
        processor.channel_weights[c] = std::pow(10.0f, -3.0f * static_cast<float>(c) / 20.0f);
    panel().update_UI();
    const auto before = render();

    auto& weights = *panel().weightPanel;
    click(*panel().advancedButton); // W hides the advanced panel again
    click(*panel().weightsButton);
    ASSERT_TRUE(weights.isVisible());
    ASSERT_FALSE(panel().advancedPanel->isVisible());
    ASSERT_TRUE(panel().overlayLabel->isVisible());
    const auto picture = render();
    ASSERT_TRUE(writePng(picture, galleryFile("weights-over-main-view.png")));

    EXPECT_EQ(weights.getBounds(), juce::Rectangle<int>(45, 140, 700, 365));
    EXPECT_EQ(picture.getPixelAt(45 + 10, 140 + 10), juce::Colour(panelBackground));
    EXPECT_NEAR(weights.weightSliders[2]->getValue(), -6.0, 1e-9);
    EXPECT_NE(picture.getPixelAt(20, 590), before.getPixelAt(20, 590));
}
