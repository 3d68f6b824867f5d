/*
 * Checks the fixed look of the AdvancedPanel1 editor panel. At 700 x 440 each of its 40 children
 * has set pixels and label font heights. When the panel grows, bounds scale and fonts keep their
 * size. Below the design size, label fonts shrink by the smaller of the width and height ratios.
 * The designBounds table drives both layout tests and must follow the panel's child order, which
 * the first test checks against placements(). Other tests pin the constructor's list items and
 * ids, the knob ranges, the version text, key handling and the painted background with its
 * divider.
 */
#include "PanelTestSupport.h"
#include "editor/AdvPanel1.h"
#include "editor/VersionText.h"

using namespace marlquent::test;

namespace
{
// Adds labelAt to the fixture so the tests can read the panel's children by index.
class AdvancedPanelLayout : public PanelFixture<AdvancedPanel1>
{
protected:
    // dynamic_cast gives nullptr for any child that is not a juce::Label, and the tests use that
    // null result to tell labels from other controls.
    juce::Label* labelAt(int index) { return dynamic_cast<juce::Label*>(panel->getChildComponent(index)); }
};

// One row per child; name only tags failures through SCOPED_TRACE, and the rectangle is in design
// pixels.
struct Expected
{
    const char* name;
    int x, y, w, h;
    float fontHeight; // 0 for children that are no labels
};

// Every child in the order of the panel's children, with its pixels at 700 x 440.
constexpr Expected designBounds[] = {
    {"versionLabel", 488, 416, 192, 20, 11},
    {"lookaheadLabel", 328, 247, 96, 20, 14},
    {"lookaheadSlider", 336, 287, 88, 96, 0},
    {"filterTypeCombo", 32, 324, 128, 24, 0},
    {"filtersLabel", 32, 247, 64, 29, 16},
    {"qSlider", 200, 285, 85, 93, 0},
    {"qLabel", 228, 247, 24, 20, 14},
    {"madeWithLabel", 8, 416, 80, 20, 11},
    {"progChangeModeCombo", 504, 272, 120, 24, 0},
    {"progChangeModeLabel", 496, 247, 168, 20, 14},
    {"midiChannelLabel", 496, 308, 71, 20, 14},
    {"midiChannelCombo", 576, 307, 55, 24, 0},
    {"gateOpenLabel", 8, 28, 104, 20, 14},
    {"gateOpenCmdCombo", 128, 28, 96, 24, 0},
    {"gateOpenData1Combo", 128, 62, 88, 24, 0},
    {"gateCloseLabel", 360, 28, 104, 19, 14},
    {"gateCloseCmdCombo", 480, 28, 96, 23, 0},
    {"gateCloseData1Combo", 480, 62, 88, 23, 0},
    {"gateOpenData1Label", 16, 62, 96, 20, 14},
    {"gateCloseData1Label", 360, 62, 104, 19, 14},
    {"gateOpenRangeCombo", 240, 28, 48, 24, 0},
    {"gateCloseRangeCombo", 592, 28, 48, 23, 0},
    {"useVelocityLabel", 24, 100, 88, 20, 14},
    {"useVelocityToggle", 128, 92, 40, 40, 0},
    {"ccEnableToggle", 576, 335, 39, 40, 0},
    {"ccEnableLabel", 496, 344, 71, 20, 14},
    {"openSendCmdCombo", 128, 151, 96, 24, 0},
    {"openSendLabel", 40, 151, 72, 20, 14},
    {"openSendData1Combo", 232, 151, 64, 24, 0},
    {"openSendData2Combo", 232, 188, 64, 24, 0},
    {"openSendChanCombo", 128, 188, 56, 24, 0},
    {"openSendChanLabel", 24, 188, 88, 20, 13},
    {"closeSendCmdCombo", 483, 146, 96, 24, 0},
    {"closeSendLabel", 395, 146, 72, 20, 14},
    {"closeSendData1Combo", 587, 146, 64, 24, 0},
    {"closeSendData2Combo", 587, 183, 64, 24, 0},
    {"closeSendChanCombo", 483, 183, 56, 24, 0},
    {"closeSendChanLabel", 380, 183, 88, 20, 13},
    {"dawMidiToggle", 576, 372, 39, 40, 0},
    {"dawMidiLabel", 496, 380, 71, 20, 14},
};
} // namespace

TEST_F(AdvancedPanelLayout, AtTheDesignSizeEveryChildHasItsPixelsAndItsFont)
{
    // ASSERT stops the test before the loop indexes designBounds and placements up to 39 on a
    // panel with a different child count.
    ASSERT_EQ(panel->getNumChildComponents(), 40);
    // The pixels in the table only hold at this starting size, so the check runs before anything
    // resizes the panel.
    EXPECT_EQ(panel->getBounds(), juce::Rectangle<int>(0, 0, 700, 440));
    const auto placements = panel->placements();
    for (int i = 0; i < 40; ++i)
    {
        const auto& expected = designBounds[i];
        SCOPED_TRACE(expected.name);
        auto* child = panel->getChildComponent(i);
        // If placements() ran in a different order from getChildComponent, a row's rectangle would
        // be checked against the wrong control.
        EXPECT_EQ(placements[static_cast<size_t>(i)].child, child) << "table order is child order";
        EXPECT_EQ(child->getBounds(), juce::Rectangle<int>(expected.x, expected.y, expected.w, expected.h));
        // Every label must be visible, while other controls may be in either state.
        EXPECT_TRUE(child->isVisible() || expected.fontHeight == 0);
        if (expected.fontHeight > 0)
        {
            // ASSERT rather than EXPECT, so the next line never dereferences a null label.
            ASSERT_NE(labelAt(i), nullptr);
            EXPECT_FLOAT_EQ(labelAt(i)->getFont().getHeight(), expected.fontHeight);
        }
        else
        {
            EXPECT_EQ(labelAt(i), nullptr);
        }
    }
}

TEST_F(AdvancedPanelLayout, AtTwiceTheSizeBoundsDoubleAndFontsStay)
{
    // Doubling gives the versionLabel exact numbers: 488, 416, 192 and 20 become 976, 832, 384 and
    // 40.
    panel->setSize(1400, 880);
    EXPECT_EQ(panel->versionLabel->getBounds(), juce::Rectangle<int>(976, 832, 384, 40));
    for (int i = 0; i < 40; ++i)
    {
        const auto& expected = designBounds[i];
        SCOPED_TRACE(expected.name);
        const auto bounds = panel->getChildComponent(i)->getBounds();
        // Each pixel is rounded from the fraction, so doubling may differ by one from twice the rounded
        // value.
        EXPECT_NEAR(bounds.getX(), 2 * expected.x, 1);
        EXPECT_NEAR(bounds.getY(), 2 * expected.y, 1);
        EXPECT_NEAR(bounds.getWidth(), 2 * expected.w, 1);
        EXPECT_NEAR(bounds.getHeight(), 2 * expected.h, 1);
        // Above the design size fonts keep their design heights instead of scaling up.
        if (expected.fontHeight > 0)
        {
            EXPECT_FLOAT_EQ(labelAt(i)->getFont().getHeight(), expected.fontHeight);
        }
    }
}

// The ratio is the smaller of width / 700 and height / 440. At 1400 x 330 that is min(2, 0.75) =
// 0.75, so that row expects the same heights as 700 x 330.
TEST_F(AdvancedPanelLayout, BelowTheDesignSizeLabelFontsScaleByTheSmallerRatio)
{
    struct Case
    {
        int width, height;
        float font11, font13, font14, font16;
    };
    // The last row brings the ratio back to 1 and expects the constructor's 11, 13, 14 and 16.
    const Case cases[] = {
        {350, 220, 6.0f, 7.0f, 7.5f, 8.5f},      // s = 0.5
        {700, 330, 8.75f, 10.25f, 11.0f, 12.5f}, // only the height below: s = 0.75
        {1400, 330, 8.75f, 10.25f, 11.0f, 12.5f},
        {700, 440, 11.0f, 13.0f, 14.0f, 16.0f},
    };
    // Shrinking, growing and shrinking again: each pass starts from the constructor's heights.
    for (const auto& c : cases)
        for (int pass = 0; pass < 2; ++pass)
        {
            SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height));
            // The second pass repeats the same size after growing, so it must match the first
            // pass; it would not if shrinking compounded on the last heights.
            panel->setSize(c.width, c.height);
            EXPECT_FLOAT_EQ(panel->versionLabel->getFont().getHeight(), c.font11);
            EXPECT_FLOAT_EQ(panel->openSendChanLabel->getFont().getHeight(), c.font13);
            EXPECT_FLOAT_EQ(panel->lookaheadLabel->getFont().getHeight(), c.font14);
            EXPECT_FLOAT_EQ(panel->filtersLabel->getFont().getHeight(), c.font16);
            panel->setSize(1400, 880);
        }
}

TEST_F(AdvancedPanelLayout, ListsAsTheConstructorLeavesThem)
{
    EXPECT_EQ(panel->filterTypeCombo->getNumItems(), 4);
    EXPECT_EQ(panel->filterTypeCombo->getItemText(3), "Notch");
    EXPECT_EQ(panel->progChangeModeCombo->getItemText(2), "Name");
    // Seventeen items whose ids run 1 to 17, with "16" at id 17, so a channel's id is its number
    // plus one.
    EXPECT_EQ(panel->midiChannelCombo->getNumItems(), 17);
    EXPECT_EQ(panel->midiChannelCombo->getItemId(0), 1);
    EXPECT_EQ(panel->midiChannelCombo->getItemText(16), "16");
    EXPECT_EQ(panel->midiChannelCombo->getItemId(16), 17);
    EXPECT_EQ(panel->openSendChanCombo->getItemId(15), 16);

    const juce::StringArray commands{"Note On",    "Note Off",         "CC",
                                     "AfterTouch", "Channel Pressure", "PitchWeel"};
    // Each trigger command's id is its MIDI status byte on channel 1, so a chosen id can be stored
    // without translation.
    const int statusBytes[] = {0x90, 0x80, 0xB0, 0xA0, 0xD0, 0xE0};
    for (auto* list : {panel->gateOpenCmdCombo.get(), panel->gateCloseCmdCombo.get()})
    {
        ASSERT_EQ(list->getNumItems(), 6);
        for (int i = 0; i < 6; ++i)
        {
            EXPECT_EQ(list->getItemText(i), commands[i]);
            EXPECT_EQ(list->getItemId(i), statusBytes[i]);
        }
    }
    // The send lists start with "OFF" at id 1, which moves the six commands to indices 1 to 6 and
    // puts 0xE0 last.
    for (auto* list : {panel->openSendCmdCombo.get(), panel->closeSendCmdCombo.get()})
    {
        ASSERT_EQ(list->getNumItems(), 7);
        EXPECT_EQ(list->getItemText(0), "OFF");
        EXPECT_EQ(list->getItemId(0), 1);
        EXPECT_EQ(list->getItemId(6), 0xE0);
    }

    // Until the first update_dependant_UI: "A0" alone in the send lists, numbers in the trigger lists.
    for (auto* list : {panel->openSendData1Combo.get(), panel->closeSendData1Combo.get()})
    {
        ASSERT_EQ(list->getNumItems(), 1);
        EXPECT_EQ(list->getItemText(0), "A0");
    }
    for (auto* list : {panel->gateOpenData1Combo.get(), panel->gateCloseData1Combo.get(),
                       panel->openSendData2Combo.get(), panel->closeSendData2Combo.get()})
    {
        // ComboBox ids must be non-zero, so each value v sits at id v + 1, with text "0" to "127".
        ASSERT_EQ(list->getNumItems(), 128);
        EXPECT_EQ(list->getItemText(0), "0");
        EXPECT_EQ(list->getItemId(127), 128);
        EXPECT_EQ(list->getItemText(127), "127");
    }
    EXPECT_TRUE(panel->gateOpenRangeCombo->isVisible());
    EXPECT_TRUE(panel->gateCloseRangeCombo->isVisible());
    // The constructor's text ends in a newline; update_dependant_UI later sets it without one.
    EXPECT_EQ(panel->gateCloseData1Label->getText(), "CONTROLLER\n");
    EXPECT_EQ(panel->gateOpenRangeCombo->getTextWhenNothingSelected(), "");
    EXPECT_EQ(panel->gateOpenCmdCombo->getTextWhenNothingSelected(), "Command");
}

TEST_F(AdvancedPanelLayout, KnobsHaveTheirRangesAndSkew)
{
    EXPECT_EQ(panel->lookaheadSlider->getRange(), juce::Range<double>(0.0, 20.0));
    EXPECT_DOUBLE_EQ(panel->lookaheadSlider->getInterval(), 0.1);
    EXPECT_DOUBLE_EQ(panel->lookaheadSlider->getSkewFactor(), 1.0);
    EXPECT_EQ(panel->qSlider->getRange(), juce::Range<double>(0.1, 10.0));
    EXPECT_DOUBLE_EQ(panel->qSlider->getSkewFactor(), 0.4);
    EXPECT_EQ(panel->qSlider->getName(), "lookahead slider");
    EXPECT_EQ(panel->qSlider->getTextBoxPosition(), juce::Slider::TextBoxBelow);
}

TEST_F(AdvancedPanelLayout, VersionTextCarriesTheVersionHostsSeeAndTheBuildMoment)
{
    // versionText joins version, date and time with " - ".
    EXPECT_EQ(marlquent::versionText("1.6.4", "Mar 21 2025", "08:37:53"),
              "version 1.6.4 - Mar 21 2025 - 08:37:53");

    const auto text = panel->versionLabel->getText();
    const auto prefix = "version " + juce::String(JucePlugin_VersionString) + " - ";
    EXPECT_TRUE(text.startsWith(prefix)) << text;
    // "Mmm dd yyyy - hh:mm:ss" after the version.
    const auto moment = text.fromFirstOccurrenceOf(prefix, false, false);
    // 22 characters are 11 for "Mmm dd yyyy", 3 for " - " and 8 for "hh:mm:ss". Index 16 is the
    // colon after the hour.
    EXPECT_EQ(moment.length(), 22) << moment;
    EXPECT_EQ(moment.substring(11, 14), " - ");
    EXPECT_EQ(moment[16], ':');
}

TEST_F(AdvancedPanelLayout, KeysGoOnToTheHost)
{
    // Returning false tells JUCE the panel did not use the key, so it goes on to the parent and
    // the host.
    EXPECT_FALSE(panel->keyPressed(juce::KeyPress('a')));
    EXPECT_FALSE(panel->keyPressed(juce::KeyPress(juce::KeyPress::spaceKey)));
}

TEST_F(AdvancedPanelLayout, PaintsItsBackgroundAndThinDividersAtAnySize)
{
    for (const float scale : {1.0f, 2.0f})
    {
        SCOPED_TRACE(scale);
        panel->setSize(juce::roundToInt(700 * scale), juce::roundToInt(440 * scale));
        const auto image = snapshotOf(*panel);
        const auto background = juce::Colour(0xff2c2c30);
        const auto at = [&](float x, float y)
        { return image.getPixelAt(juce::roundToInt(x * scale), juce::roundToInt(y * scale)); };
        // (10, 235) lies in an empty area just below the divider, so it shows the plain
        // background.
        EXPECT_EQ(at(10, 235), background);
        // The horizontal divider at y 230: lighter than the background, two pixels thick at every size.
        const int dividerY = juce::roundToInt(230 * scale);
        const int x = juce::roundToInt(250 * scale);
        EXPECT_GT(image.getPixelAt(x, dividerY).getBrightness(), background.getBrightness());
        int lit = 0;
        for (int y = dividerY - 4; y <= dividerY + 4; ++y)
            lit += image.getPixelAt(x, y) != background ? 1 : 0;
        // Between two and three lit pixels in a nine-pixel scan. The third covers a line edge that
        // falls between pixels and tints a neighbour.
        EXPECT_LE(lit, 3);
        EXPECT_GE(lit, 2);
    }
}
