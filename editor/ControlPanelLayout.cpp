/*
 * Lays out the main view proportionally. Each child's bounds are stored as fractions of the
 * panel's width and height and are scaled on every resize. Fonts shrink with the window below its
 * design size, and the advanced panel and the overlay are placed from fixed design coordinates.
 * resized runs three steps, each of which reads only the current width and height. paint scales
 * its background, header band and divider lines the same way, so they stay aligned with the
 * children.
 */
#include "editor/ControlPanel.h"

#include "editor/ProportionalLayout.h"

namespace
{
// These are font heights at design size; scaleFonts only ever shrinks them and never enlarges
// them.
constexpr float mainFontHeight = 17.0f;
constexpr float textBoxFontHeight = 14.0f;

// x fractions of the meter LEDs by index (1 dB at the right end); all share y, width and height.
constexpr float meterLedX[ControlPanel::numMeterLeds] = {
    0.7922f, 0.7595f, 0.7279f, 0.6952f, 0.6635f, 0.6308f, 0.5981f, 0.5665f, 0.5338f, 0.5021f,
    0.4694f, 0.4378f, 0.4051f, 0.3724f, 0.3407f, 0.3080f, 0.2764f, 0.2437f, 0.2110f, 0.1793f};
// Every meter LED shares this y, width and height. The gate LEDs in layoutTable use the same y and
// size, so the whole row lines up.
constexpr float meterLedY = 0.8684f;
constexpr float meterLedW = 0.0264f;
constexpr float meterLedH = 0.0395f;

// These names are matched by index to meterLedX and meterLeds, and each appended row uses the same
// index i in all three.
const char* const meterLedNames[ControlPanel::numMeterLeds] = {
    "meterLed1",  "meterLed2",  "meterLed3",  "meterLed4",  "meterLed5",  "meterLed6",  "meterLed8",
    "meterLed10", "meterLed12", "meterLed15", "meterLed20", "meterLed25", "meterLed30", "meterLed35",
    "meterLed40", "meterLed48", "meterLed56", "meterLed64", "meterLed72", "meterLed80"};
} // namespace

// Builds the table afresh on each call from the current child pointers, so every child must exist
// before the first resize. Each row holds a name, a component, then x, y, width and height as
// fractions of the panel; for example, x 0.5 on an 800-pixel-wide panel lands at 400.
std::vector<ControlPanel::LayoutEntry> ControlPanel::layoutTable()
{
    std::vector<LayoutEntry> table{
        {"logoButton", logoButton.get(), 0.0369f, 0.0323f, 0.2985f, 0.0658f},
        {"weightsButton", weightsButton.get(), 0.4494f, 0.0347f, 0.0506f, 0.0658f},
        {"presetsCombo", presetsCombo.get(), 0.5169f, 0.0347f, 0.2173f, 0.0658f},
        {"advancedButton", advancedButton.get(), 0.7490f, 0.0347f, 0.1519f, 0.0658f},
        {"helpButton", helpButton.get(), 0.9251f, 0.0347f, 0.0506f, 0.0658f},
        {"openModeLabel", openModeLabel.get(), 0.0506f, 0.1890f, 0.1044f, 0.0395f},
        {"openModeCombo", openModeCombo.get(), 0.0506f, 0.2512f, 0.1435f, 0.0395f},
        {"openSideChainLed", openSideChainLed.get(), 0.1719f, 0.1962f, 0.0211f, 0.0311f},
        {"openChannelLabel", openChannelLabel.get(), 0.0570f, 0.3086f, 0.0570f, 0.0395f},
        {"openSideChannelCombo", openSideChannelCombo.get(), 0.1255f, 0.3086f, 0.0665f, 0.0359f},
        {"openFilterFreqSlider", openFilterFreqSlider.get(), 0.2173f, 0.1663f, 0.0981f, 0.1555f},
        {"openFilterLabel", openFilterLabel.get(), 0.3302f, 0.1723f, 0.0643f, 0.0395f},
        {"openFilterToggle", openFilterToggle.get(), 0.4040f, 0.1591f, 0.0506f, 0.0658f},
        {"openListenLabel", openListenLabel.get(), 0.3302f, 0.2404f, 0.0643f, 0.0395f},
        {"openListenToggle", openListenToggle.get(), 0.4040f, 0.2273f, 0.0506f, 0.0658f},
        {"closeModeLabel", closeModeLabel.get(), 0.5527f, 0.1830f, 0.1044f, 0.0395f},
        {"closeModeCombo", closeModeCombo.get(), 0.5527f, 0.2488f, 0.1435f, 0.0395f},
        {"closeSideChainLed", closeSideChainLed.get(), 0.6751f, 0.1938f, 0.0211f, 0.0311f},
        {"closeChannelLabel", closeChannelLabel.get(), 0.5622f, 0.3050f, 0.0570f, 0.0395f},
        {"closeSideChannelCombo", closeSideChannelCombo.get(), 0.6298f, 0.3050f, 0.0665f, 0.0359f},
        {"closeFilterFreqSlider", closeFilterFreqSlider.get(), 0.7194f, 0.1627f, 0.0981f, 0.1555f},
        {"closeFilterLabel", closeFilterLabel.get(), 0.8312f, 0.1687f, 0.0643f, 0.0395f},
        {"closeFilterToggle", closeFilterToggle.get(), 0.9093f, 0.1555f, 0.0506f, 0.0658f},
        {"closeListenLabel", closeListenLabel.get(), 0.8312f, 0.2380f, 0.0643f, 0.0395f},
        {"closeListenToggle", closeListenToggle.get(), 0.9093f, 0.2249f, 0.0506f, 0.0658f},
        {"thresholdLabel", thresholdLabel.get(), 0.0485f, 0.4115f, 0.1319f, 0.0395f},
        {"thresholdSlider", thresholdSlider.get(), 0.0527f, 0.4665f, 0.1287f, 0.1890f},
        {"attackLabel", attackLabel.get(), 0.2215f, 0.4115f, 0.1044f, 0.0395f},
        {"attackSlider", attackSlider.get(), 0.2080f, 0.4669f, 0.1290f, 0.1889f},
        {"sustainLabel", sustainLabel.get(), 0.3745f, 0.4115f, 0.1044f, 0.0395f},
        {"sustainSlider", sustainSlider.get(), 0.3608f, 0.4665f, 0.1287f, 0.1890f},
        {"releaseLabel", releaseLabel.get(), 0.5158f, 0.4115f, 0.1044f, 0.0395f},
        {"releaseSlider", releaseSlider.get(), 0.5074f, 0.4665f, 0.1287f, 0.1890f},
        {"closeLevelLabel", closeLevelLabel.get(), 0.6741f, 0.4115f, 0.1087f, 0.0395f},
        {"closeLevelSlider", closeLevelSlider.get(), 0.6603f, 0.4665f, 0.1287f, 0.1890f},
        {"hysteresisLabel", hysteresisLabel.get(), 0.8133f, 0.4115f, 0.1382f, 0.0395f},
        {"hysteresisSlider", hysteresisSlider.get(), 0.8144f, 0.4665f, 0.1287f, 0.1890f},
        {"decayLabel", decayLabel.get(), 0.1498f, 0.7440f, 0.0833f, 0.0395f},
        {"decaySlider", decaySlider.get(), 0.2553f, 0.7033f, 0.0918f, 0.1292f},
        {"sustainLevelSlider", sustainLevelSlider.get(), 0.3787f, 0.7033f, 0.0918f, 0.1292f},
        {"sustainLevelLabel", sustainLevelLabel.get(), 0.4947f, 0.7440f, 0.0833f, 0.0395f},
        {"closeAboveLabel", closeAboveLabel.get(), 0.7490f, 0.7440f, 0.0971f, 0.0395f},
        {"closeAboveToggle", closeAboveToggle.get(), 0.8523f, 0.7333f, 0.0506f, 0.0658f},
        {"gateOpenLed", gateOpenLed.get(), 0.0728f, 0.8684f, 0.0264f, 0.0395f},
        {"gateCloseLed", gateCloseLed.get(), 0.9030f, 0.8684f, 0.0264f, 0.0395f},
        {"meterScaleLabel80", meterScaleLabel80.get(), 0.1751f, 0.9270f, 0.0380f, 0.0395f},
        {"meterScaleLabel40", meterScaleLabel40.get(), 0.3354f, 0.9270f, 0.0380f, 0.0395f},
        {"meterScaleLabel15", meterScaleLabel15.get(), 0.4990f, 0.9270f, 0.0380f, 0.0395f},
        {"meterScaleLabel5", meterScaleLabel5.get(), 0.6646f, 0.9270f, 0.0380f, 0.0395f},
        {"gateOpenTriggeredLabel", gateOpenTriggeredLabel.get(), 0.0295f, 0.9282f, 0.1108f, 0.0419f},
        {"gateCloseTriggeredLabel", gateCloseTriggeredLabel.get(), 0.8618f, 0.9282f, 0.1108f, 0.0419f},
        {"textEditPanel", textEditPanel.get(), 0.3333f, 0.2345f, 0.4392f, 0.5027f},
    };
    // The meter LEDs are appended after the fixed rows. meterLeds holds pointers to the owning
    // unique_ptrs, which is why there is an extra dereference.
    for (int i = 0; i < numMeterLeds; ++i)
        table.push_back(
            {meterLedNames[i], meterLeds[i]->get(), meterLedX[i], meterLedY, meterLedW, meterLedH});
    return table;
}

void ControlPanel::resized()
{
    placeChildren();
    scaleFonts();
    placePanelsAndOverlay();
}

void ControlPanel::placeChildren()
{
    const auto width = static_cast<float>(getWidth());
    const auto height = static_cast<float>(getHeight());
    // Every row, including the text edit panel, is placed again on each resize.
    for (const auto& entry : layoutTable())
        entry.child->setBounds(marlquent::boundsAt({entry.x, entry.y, entry.w, entry.h}, width, height));
}

// Sliders make their value boxes only when their look-and-feel changes, so the new text-box font reaches
// them by taking the look-and-feel off and putting it back.
void ControlPanel::scaleFonts()
{
    const auto width = static_cast<float>(getWidth());
    const auto height = static_cast<float>(getHeight());
    // Shrinking starts as soon as either dimension falls below design size; at or above it, fonts
    // stay at their base heights.
    const bool shrunk = width < designWidth || height < designHeight;
    // The smaller ratio governs, so text fits the tighter direction. At 0.8 of design width and
    // 0.9 of design height, scale is 0.8 and the main font becomes 17 * 0.8 + 0.5 = 14.1.
    const auto scale = juce::jmin(width / designWidth, height / designHeight);

    panelLookAndFeel.mainFont.setHeight(shrunk ? mainFontHeight * scale + 0.5f : mainFontHeight);
    panelLookAndFeel.textBoxFont.setHeight(shrunk ? textBoxFontHeight * scale + 0.5f : textBoxFontHeight);
    setLookAndFeel(nullptr);
    setLookAndFeel(&panelLookAndFeel);

    // Labels are scaled separately, from their heights in baseFontHeights, against the same design
    // size.
    marlquent::scaleLabelFonts(*this, baseFontHeights, designWidth, designHeight);
}

// The advanced panel and the overlay are truncated, not rounded like the table; the weights panel keeps the
// fixed place the constructor gave it.
void ControlPanel::placePanelsAndOverlay()
{
    const auto width = static_cast<float>(getWidth());
    const auto height = static_cast<float>(getHeight());
    const auto sx = width / designWidth;
    const auto sy = height / designHeight;

    // The design rectangle 45, 70, 700 by 445 is scaled per axis; at half size, x is 45 * 0.5 =
    // 22.5, truncated to 22.
    advancedPanel->setBounds(static_cast<int>(45 * sx), static_cast<int>(70 * sy), static_cast<int>(700 * sx),
                             static_cast<int>(445 * sy));
    // Spans the full width from 80 design units down to the bottom edge, the same 80 units paint
    // fills as the header band, so the header band stays uncovered.
    overlayLabel->setBounds(0, static_cast<int>(80 * sy), getWidth(), static_cast<int>(height - 80 * sy));
}

void ControlPanel::paint(juce::Graphics& g)
{
    const auto width = static_cast<float>(getWidth());
    const auto height = static_cast<float>(getHeight());
    const auto sx = width / designWidth;
    const auto sy = height / designHeight;

    // Draws the background first, then the header band, 80 design units high, whose lower edge
    // matches the overlay's top.
    g.fillAll(juce::Colour(0xff2c2c30));
    g.setColour(juce::Colour(0xff7d6432));
    g.fillRect(juce::Rectangle<float>(0.0f, 0.0f, width, 80.0f * sy));

    g.setColour(juce::Colour(0x1affffff));
    // The divider lines are given in design coordinates, scaled per axis and drawn 2 pixels thick.
    // There are two horizontal lines across x 44 to 756 at y 210 and 510, and one vertical line at
    // x 400 from y 100 to 200.
    g.drawLine(44.0f * sx, 210.0f * sy, 756.0f * sx, 210.0f * sy, 2.0f);
    g.drawLine(44.0f * sx, 510.0f * sy, 756.0f * sx, 510.0f * sy, 2.0f);
    g.drawLine(400.0f * sx, 100.0f * sy, 400.0f * sx, 200.0f * sy, 2.0f);
}
