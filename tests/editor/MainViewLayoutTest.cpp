// The main view's layout: every child's bounds at the design size and at 640 x 480, the panels and the
// overlay, and the font rule.

#include "EditorTestSupport.h"

#include <map>
#include <set>

using namespace marlquent::test;

namespace
{
// One row per name in the panel's layout table, with the bounds expected at the design size and at
// 0.8 of it. Because each value is rounded from its own fraction, the 640 × 480 column is not the
// 800 × 600 one scaled by 0.8: logoButton's top is 19 at design size yet 16, not 15, at 640 × 480.
struct ChildBounds
{
    const char* name;
    juce::Rectangle<int> at800x600;
    juce::Rectangle<int> at640x480;
};

// Each value rounded by itself from its single-precision fraction of the panel's width or height.
const ChildBounds expectedBounds[] = {
    {"logoButton", {30, 19, 239, 39}, {24, 16, 191, 32}},
    {"weightsButton", {360, 21, 40, 39}, {288, 17, 32, 32}},
    {"presetsCombo", {414, 21, 174, 39}, {331, 17, 139, 32}},
    {"advancedButton", {599, 21, 122, 39}, {479, 17, 97, 32}},
    {"helpButton", {740, 21, 40, 39}, {592, 17, 32, 32}},
    {"openModeLabel", {40, 113, 84, 24}, {32, 91, 67, 19}},
    {"openModeCombo", {40, 151, 115, 24}, {32, 121, 92, 19}},
    {"openSideChainLed", {138, 118, 17, 19}, {110, 94, 14, 15}},
    {"openChannelLabel", {46, 185, 46, 24}, {36, 148, 36, 19}},
    {"openSideChannelCombo", {100, 185, 53, 22}, {80, 148, 43, 17}},
    {"openFilterFreqSlider", {174, 100, 78, 93}, {139, 80, 63, 75}},
    {"openFilterLabel", {264, 103, 51, 24}, {211, 83, 41, 19}},
    {"openFilterToggle", {323, 95, 40, 39}, {259, 76, 32, 32}},
    {"openListenLabel", {264, 144, 51, 24}, {211, 115, 41, 19}},
    {"openListenToggle", {323, 136, 40, 39}, {259, 109, 32, 32}},
    {"closeModeLabel", {442, 110, 84, 24}, {354, 88, 67, 19}},
    {"closeModeCombo", {442, 149, 115, 24}, {354, 119, 92, 19}},
    {"closeSideChainLed", {540, 116, 17, 19}, {432, 93, 14, 15}},
    {"closeChannelLabel", {450, 183, 46, 24}, {360, 146, 36, 19}},
    {"closeSideChannelCombo", {504, 183, 53, 22}, {403, 146, 43, 17}},
    {"closeFilterFreqSlider", {576, 98, 78, 93}, {460, 78, 63, 75}},
    {"closeFilterLabel", {665, 101, 51, 24}, {532, 81, 41, 19}},
    {"closeFilterToggle", {727, 93, 40, 39}, {582, 75, 32, 32}},
    {"closeListenLabel", {665, 143, 51, 24}, {532, 114, 41, 19}},
    {"closeListenToggle", {727, 135, 40, 39}, {582, 108, 32, 32}},
    {"thresholdLabel", {39, 247, 106, 24}, {31, 198, 84, 19}},
    {"thresholdSlider", {42, 280, 103, 113}, {34, 224, 82, 91}},
    {"attackLabel", {177, 247, 84, 24}, {142, 198, 67, 19}},
    {"attackSlider", {166, 280, 103, 113}, {133, 224, 83, 91}},
    {"sustainLabel", {300, 247, 84, 24}, {240, 198, 67, 19}},
    {"sustainSlider", {289, 280, 103, 113}, {231, 224, 82, 91}},
    {"releaseLabel", {413, 247, 84, 24}, {330, 198, 67, 19}},
    {"releaseSlider", {406, 280, 103, 113}, {325, 224, 82, 91}},
    {"closeLevelLabel", {539, 247, 87, 24}, {431, 198, 70, 19}},
    {"closeLevelSlider", {528, 280, 103, 113}, {423, 224, 82, 91}},
    {"hysteresisLabel", {651, 247, 111, 24}, {521, 198, 88, 19}},
    {"hysteresisSlider", {652, 280, 103, 113}, {521, 224, 82, 91}},
    {"decayLabel", {120, 446, 67, 24}, {96, 357, 53, 19}},
    {"decaySlider", {204, 422, 73, 78}, {163, 338, 59, 62}},
    {"sustainLevelSlider", {303, 422, 73, 78}, {242, 338, 59, 62}},
    {"sustainLevelLabel", {396, 446, 67, 24}, {317, 357, 53, 19}},
    {"closeAboveLabel", {599, 446, 78, 24}, {479, 357, 62, 19}},
    {"closeAboveToggle", {682, 440, 40, 39}, {545, 352, 32, 32}},
    {"gateOpenLed", {58, 521, 21, 24}, {47, 417, 17, 19}},
    {"gateCloseLed", {722, 521, 21, 24}, {578, 417, 17, 19}},
    {"meterScaleLabel80", {140, 556, 30, 24}, {112, 445, 24, 19}},
    {"meterScaleLabel40", {268, 556, 30, 24}, {215, 445, 24, 19}},
    {"meterScaleLabel15", {399, 556, 30, 24}, {319, 445, 24, 19}},
    {"meterScaleLabel5", {532, 556, 30, 24}, {425, 445, 24, 19}},
    {"gateOpenTriggeredLabel", {24, 557, 89, 25}, {19, 446, 71, 20}},
    {"gateCloseTriggeredLabel", {689, 557, 89, 25}, {552, 446, 71, 20}},
    {"textEditPanel", {267, 141, 351, 302}, {213, 113, 281, 241}},
    {"meterLed1", {634, 521, 21, 24}, {507, 417, 17, 19}},
    {"meterLed2", {608, 521, 21, 24}, {486, 417, 17, 19}},
    {"meterLed3", {582, 521, 21, 24}, {466, 417, 17, 19}},
    {"meterLed4", {556, 521, 21, 24}, {445, 417, 17, 19}},
    {"meterLed5", {531, 521, 21, 24}, {425, 417, 17, 19}},
    {"meterLed6", {505, 521, 21, 24}, {404, 417, 17, 19}},
    {"meterLed8", {478, 521, 21, 24}, {383, 417, 17, 19}},
    {"meterLed10", {453, 521, 21, 24}, {363, 417, 17, 19}},
    {"meterLed12", {427, 521, 21, 24}, {342, 417, 17, 19}},
    {"meterLed15", {402, 521, 21, 24}, {321, 417, 17, 19}},
    {"meterLed20", {376, 521, 21, 24}, {300, 417, 17, 19}},
    {"meterLed25", {350, 521, 21, 24}, {280, 417, 17, 19}},
    {"meterLed30", {324, 521, 21, 24}, {259, 417, 17, 19}},
    {"meterLed35", {298, 521, 21, 24}, {238, 417, 17, 19}},
    {"meterLed40", {273, 521, 21, 24}, {218, 417, 17, 19}},
    {"meterLed48", {246, 521, 21, 24}, {197, 417, 17, 19}},
    {"meterLed56", {221, 521, 21, 24}, {177, 417, 17, 19}},
    {"meterLed64", {195, 521, 21, 24}, {156, 417, 17, 19}},
    {"meterLed72", {169, 521, 21, 24}, {135, 417, 17, 19}},
    {"meterLed80", {143, 521, 21, 24}, {115, 417, 17, 19}},
};

using MainViewLayout = EditorTest;

// Keys the layout table by name; a repeated name would overwrite an entry and shrink the map,
// which the size check in the first test then reports.
std::map<std::string, juce::Component*> childrenByName(ControlPanel& panel)
{
    std::map<std::string, juce::Component*> children;
    for (const auto& entry : panel.layoutTable())
        children[entry.name] = entry.child;
    return children;
}
} // namespace

TEST_F(MainViewLayout, EveryChildSitsAtItsFractionOfThePanel)
{
    auto children = childrenByName(panel());
    // Together with the per-name check below, this makes the table's names exactly those in
    // expectedBounds, 72 of them.
    ASSERT_EQ(children.size(), std::size(expectedBounds));

    for (const auto size : {juce::Point<int>(800, 600), juce::Point<int>(640, 480)})
    {
        // The same panel is resized in place; the expected column is chosen by width alone, 800 or
        // otherwise.
        panel().setSize(size.x, size.y);
        for (const auto& expected : expectedBounds)
        {
            SCOPED_TRACE(juce::String(expected.name) + " at " + size.toString());
            // ASSERT ends the whole test on a missing name, so the lookup below never inserts and
            // then dereferences a null entry.
            ASSERT_EQ(children.count(expected.name), 1u);
            EXPECT_EQ(children[expected.name]->getBounds(),
                      size.x == 800 ? expected.at800x600 : expected.at640x480);
        }
    }
}

// Every direct child except the overlay and the two sub-panels, which are sized separately, must
// appear in the layout table, and there must be 72 of them.
TEST_F(MainViewLayout, EveryOneOfThe72ChildrenIsLaidOut)
{
    std::set<juce::Component*> laidOut;
    for (const auto& entry : panel().layoutTable())
        laidOut.insert(entry.child);

    int mainViewChildren = 0;
    for (auto* child : panel().getChildren())
        if (child != panel().overlayLabel.get() && child != panel().advancedPanel.get() &&
            child != panel().weightPanel.get())
        {
            ++mainViewChildren;
            // The child's name goes into the failure message so a missing child can be found.
            EXPECT_EQ(laidOut.count(child), 1u) << child->getName();
        }
    EXPECT_EQ(mainViewChildren, 72);
}

// Expected bounds of the two sub-panels, the overlay and one ordinary child, the threshold knob,
// at each size.
struct PanelCase
{
    int width, height;
    juce::Rectangle<int> advanced;
    juce::Rectangle<int> overlay;
    juce::Rectangle<int> threshold;
};

// The advanced panel and the overlay are truncated, not rounded; the weights panel never moves.
const PanelCase panelCases[] = {
    {800, 600, {45, 70, 700, 445}, {0, 80, 800, 520}, {42, 280, 103, 113}},
    {600, 450, {33, 52, 525, 333}, {0, 60, 600, 390}, {32, 210, 77, 85}},
    {1600, 1200, {90, 140, 1400, 890}, {0, 160, 1600, 1040}, {84, 560, 206, 227}},
    {1000, 625, {56, 72, 875, 463}, {0, 83, 1000, 541}, {53, 292, 129, 118}},
    {960, 600, {54, 70, 840, 445}, {0, 80, 960, 520}, {51, 280, 124, 113}},
    {880, 550, {49, 64, 770, 407}, {0, 73, 880, 476}, {46, 257, 113, 104}},
};

// Worked row 1000 × 625: the advanced panel's height 445 × 625/600 = 463.5 is cut to 463 and the
// overlay's top 80 × 625/600 = 83.3 to 83, while the threshold knob's x, 42 × 1.25 = 52.5, is
// rounded to 53.
TEST_F(MainViewLayout, PanelsAndOverlayFollowTheSize)
{
    for (const auto& c : panelCases)
    {
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height));
        // Rows run in sequence on the one panel, so each size is reached from the previous one.
        panel().setSize(c.width, c.height);
        EXPECT_EQ(panel().advancedPanel->getBounds(), c.advanced);
        EXPECT_EQ(panel().overlayLabel->getBounds(), c.overlay);
        EXPECT_EQ(panel().thresholdSlider->getBounds(), c.threshold);
        EXPECT_EQ(panel().weightPanel->getBounds(), juce::Rectangle<int>(45, 140, 700, 365));
    }
}

// Expected heights of the look-and-feel's two fonts and of two labels built at 12 and 17 points.
struct FontCase
{
    int width, height;
    float mainFont, textBoxFont, label12, label17;
};

// Fonts shrink below the design size (the half point is added, not rounded) and never grow above it.
const FontCase fontCases[] = {
    {800, 600, 17.0f, 14.0f, 12.0f, 17.0f},  {800, 599, 17.471666f, 14.476666f, 12.48f, 17.471666f},
    {960, 600, 17.0f, 14.0f, 12.0f, 17.0f},  {880, 550, 16.083334f, 13.333334f, 11.5f, 16.083334f},
    {600, 450, 13.25f, 11.0f, 9.5f, 13.25f}, {400, 300, 9.0f, 7.5f, 6.5f, 9.0f},
    {40, 30, 1.35f, 1.2f, 1.1f, 1.35f},      {1600, 1200, 17.0f, 14.0f, 12.0f, 17.0f},
    {800, 600, 17.0f, 14.0f, 12.0f, 17.0f}, // back at the design size after shrinking
};

// In every row the factor is the smaller of width/800 and height/600: 880 × 550 gives 0.9167, so
// 17 × 0.9167 + 0.5 = 16.083, and 600 × 450 gives 17 × 0.75 + 0.5 = 13.25. At a factor of 1 or
// more no half point is added, yet 800 × 599 gives 17 × 599/600 + 0.5 = 17.47, above the base 17.
// Rows after 40 × 30 expect the base heights again, so shrinking does not build on itself.
TEST_F(MainViewLayout, FontsShrinkBelowTheDesignSizeAndStayAtTheirBaseAbove)
{
    for (const auto& c : fontCases)
    {
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height));
        panel().setSize(c.width, c.height);
        // The heights come from float products, so they are compared within 1e-4.
        EXPECT_NEAR(panel().panelLookAndFeel.mainFont.getHeight(), c.mainFont, 1e-4);
        EXPECT_NEAR(panel().panelLookAndFeel.textBoxFont.getHeight(), c.textBoxFont, 1e-4);
        EXPECT_NEAR(panel().decayLabel->getFont().getHeight(), c.label12, 1e-4);
        EXPECT_NEAR(panel().thresholdLabel->getFont().getHeight(), c.label17, 1e-4);
        // The knobs' value boxes are made again with the new text-box font.
        auto* valueBox = dynamic_cast<juce::Label*>(panel().releaseSlider->getChildComponent(0));
        // Child 0 must be the value box; the null check makes any other child order fail here
        // rather than crash.
        ASSERT_NE(valueBox, nullptr);
        EXPECT_NEAR(valueBox->getFont().getHeight(), c.textBoxFont, 1e-4);
    }
}

// baseFontHeights maps 24 labels to the heights they were built with; the sample covers heights
// 17, 16, 14 and 12.
TEST_F(MainViewLayout, FontTableHoldsEveryDirectChildLabelAtItsConstructionHeight)
{
    const auto& heights = panel().baseFontHeights;
    EXPECT_EQ(heights.size(), 24u);
    const std::map<juce::Label*, float> someHeights = {{panel().thresholdLabel.get(), 17.0f},
                                                       {panel().openModeLabel.get(), 16.0f},
                                                       {panel().meterScaleLabel80.get(), 14.0f},
                                                       {panel().gateOpenTriggeredLabel.get(), 12.0f},
                                                       {panel().closeAboveLabel.get(), 12.0f}};
    for (const auto& [label, height] : someHeights)
    {
        ASSERT_EQ(heights.count(label), 1u) << label->getText();
        EXPECT_EQ(heights.at(label), height) << label->getText();
    }
    // The overlay label is in the font table even though the layout checks leave it out.
    EXPECT_EQ(heights.count(panel().overlayLabel.get()), 1u);
}
