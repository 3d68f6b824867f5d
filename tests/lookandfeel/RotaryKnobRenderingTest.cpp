/*
 * Renders real juce::Slider components through the look-and-feel variants into offscreen snapshots
 * and reads back what a viewer would see. It checks which LED segments are lit and in what colour,
 * where the knob's dot points, and how disabled states dim the drawing. The fixture holds one
 * instance of each variant for all tests, and render() snapshots a throwaway 0..1 rotary slider.
 * readRing() samples that snapshot at each segment position, computed with layoutKnob and
 * ledSegmentAngle, and names each sample by the nearest reference colour taken from the variants'
 * own LED pictures.
 */
#include "LookAndFeelTestSupport.h"
#include "lookandfeel/KnobLayout.h"
#include "lookandfeel/TarnLNF_Yellow.h"

using namespace marlquent::testing;

namespace
{
class RotaryKnobRendering : public GuiTest
{
protected:
    ForcePopupsInParentWindow blue;
    TarnLNF_Yellow amber;

    // The slider lives only for this call; lnf is detached again before the slider is destroyed.
    juce::Image render(TarnLNF& lnf, const juce::String& name, double position, int width, int height,
                       bool rotaryDefaults = true)
    {
        juce::Slider slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.setName(name);
        slider.setRange(0.0, 1.0);
        // No notification, as nothing listens to this slider.
        slider.setValue(position, juce::dontSendNotification);
        if (!rotaryDefaults)
            slider.setRotaryParameters(0.0f, 3.0f, true);
        slider.setBounds(0, 0, width, height);
        slider.setLookAndFeel(&lnf);
        const auto image = snapshotOf(slider);
        slider.setLookAndFeel(nullptr);
        return image;
    }

    // What a viewer sees at the middle of each segment: ".", "+" (blue), "-" (cyan) or "a" (amber).
    juce::String readRing(const juce::Image& image, int width, int height) const
    {
        // Averages the 3 x 3 pixels around the middle of a 22 x 36 segment picture.
        const auto centreOf = [](const juce::Image& segment) { return averageColour(segment, {11, 18}, 1); };
        const std::pair<juce::Colour, const char*> references[] = {
            {centreOf(blue.ledOffImage), "."},
            {centreOf(blue.ledOnImage), "+"},
            {centreOf(blue.ledOnNegativeImage), "-"},
            {centreOf(amber.ledOnImage), "a"},
        };

        const auto layout = marlquent::layoutKnob(width, height);
        const auto centre = layout.ringCentre;
        // For 103 x 97 this is 54.5 - 18 / 2 = 45.5 px, which puts segment 13 at (51.5, 9).
        const auto radius = centre.y - static_cast<float>(layout.ledHeight) * 0.5f;

        juce::String seen;
        for (int i = 0; i < 27; ++i)
        {
            const auto angle = marlquent::ledSegmentAngle(i);
            // Angles run clockwise from straight up: sine gives x, and y is negated because screen
            // y grows downward.
            const auto at = centre + juce::Point<float>(radius * std::sin(angle), -radius * std::cos(angle));
            // Large knobs average a 3 x 3 patch; smaller ones read a single pixel, since their
            // segments are only 7 px wide.
            const auto colour = averageColour(image, at.toInt(), width >= 90 ? 1 : 0);

            // Starts from the unlit reference and keeps the closest by RGBA distance, so an exact
            // tie stays with the earlier entry.
            const auto* nearest = &references[0];
            for (const auto& reference : references)
                if (colourDistance(colour, reference.first) < colourDistance(colour, nearest->first))
                    nearest = &reference;
            seen << nearest->second;
        }
        return seen;
    }
};

} // namespace

TEST_F(RotaryKnobRendering, RingLightsBySliderNameAndPosition)
{
    struct Case
    {
        const char* name;
        double position;
        juce::String expected;
    };

    // The same cases as the pattern test, showing that the drawing follows ledRingPattern at both
    // sizes.
    const Case cases[] = {
        {"", 0.0, ring(0, -1, "+")},
        {"", 0.5, ring(0, 12, "+")},
        {"", 1.0, ring(0, 26, "+")},
        {"right_is_zero_slider", 0.0, ring(0, 26, "+")},
        {"right_is_zero_slider", 0.5, ring(13, 26, "+")},
        {"right_is_zero_slider", 1.0, ring(0, -1, "+")},
        {"mid_is_zero_slider", 0.0, ring(0, 13, "-")},
        {"mid_is_zero_slider", 0.5, ring(13, 13, "+")},
        {"mid_is_zero_slider", 1.0, ring(13, 26, "+")},
    };
    // One size that draws large frames and one that draws small frames, per the layout table.
    const juce::Point<int> sizes[] = {{103, 97}, {73, 62}};

    for (const auto size : sizes)
        for (const auto& c : cases)
        {
            SCOPED_TRACE(juce::String(size.x) + " px, \"" + c.name + "\" at " + juce::String(c.position));
            const auto image = render(blue, c.name, c.position, size.x, size.y);
            EXPECT_EQ(readRing(image, size.x, size.y), c.expected);
        }
}

TEST_F(RotaryKnobRendering, AmberVariantLightsAmberButKeepsNegativeCyan)
{
    // The positive colour becomes amber while the negative colour stays cyan.
    EXPECT_EQ(readRing(render(amber, "", 1.0, 103, 97), 103, 97), ring(0, 26, "a"));
    EXPECT_EQ(readRing(render(amber, "mid_is_zero_slider", 0.25, 103, 97), 103, 97), ring(7, 13, "-"));
    EXPECT_EQ(readRing(render(amber, "mid_is_zero_slider", 0.75, 73, 62), 73, 62), ring(13, 19, "a"));
}

TEST_F(RotaryKnobRendering, KnobPointsAtPositionInBothSizes)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> knob;
    };
    // 85 x 100 lies between the 82 and 89 rows of the layout table, where small frames are used
    // without scaling.
    const Case sizes[] = {{103, 97, {9, 12, 85, 85}}, {73, 62, {9, 8, 54, 54}}, {85, 100, {0, 12, 85, 85}}};
    // 0.999 lands on frame 53, -135 + 5 * 53 = 130 degrees, and only 1.0 reaches 135.
    const std::pair<double, double> pointing[] = {{0.0, -135.0}, {0.5, 0.0}, {0.999, 130.0}, {1.0, 135.0}};

    for (const auto& size : sizes)
        for (const auto& [position, degrees] : pointing)
        {
            SCOPED_TRACE(juce::String(size.width) + " px at " + juce::String(position));
            // Searching only the knob rectangle, with 3 dot pixels enough for the smallest knob.
            const auto angle =
                whiteDotAngle(render(blue, "", position, size.width, size.height), size.knob, 3);
            ASSERT_TRUE(angle.has_value());
            EXPECT_NEAR(*angle, degrees, 3.0);
        }
}

TEST_F(RotaryKnobRendering, RotaryAnglesOfTheSliderDoNotChangeTheDrawing)
{
    const auto standard = render(blue, "", 0.3, 103, 97);
    // Same value, other rotary angles: every pixel must match.
    const auto turned = render(blue, "", 0.3, 103, 97, false);

    for (int y = 0; y < standard.getHeight(); ++y)
        for (int x = 0; x < standard.getWidth(); ++x)
            ASSERT_EQ(standard.getPixelAt(x, y).getARGB(), turned.getPixelAt(x, y).getARGB())
                << x << ", " << y;
}

TEST_F(RotaryKnobRendering, DisabledKnobIsDimmedEvenWhenOnlyItsPanelIsDisabled)
{
    juce::Component panel;
    juce::Slider slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    panel.addAndMakeVisible(slider);
    panel.setBounds(0, 0, 103, 97);
    slider.setBounds(0, 0, 103, 97);
    slider.setLookAndFeel(&blue);
    // Set to the maximum so the whole ring is lit; litSegment (51, 9) is the top segment.
    slider.setValue(slider.getMaximum(), juce::dontSendNotification);

    const auto knobCentre = juce::Point<int>(51, 54);
    const auto litSegment = juce::Point<int>(51, 9);
    // Snapshots in order: enabled, then only the panel disabled, then the panel re-enabled and the
    // slider itself disabled.
    const auto enabled = snapshotOf(slider);
    panel.setEnabled(false);
    const auto dimmed = snapshotOf(slider);
    panel.setEnabled(true);
    slider.setEnabled(false);
    const auto disabled = snapshotOf(slider);
    slider.setLookAndFeel(nullptr);

    for (const auto point : {knobCentre, litSegment})
    {
        const auto full = enabled.getPixelAt(point.x, point.y).getFloatAlpha();
        // Requires full opacity first, so the 0.6 * comparison below measures dimming rather than
        // an already transparent pixel.
        ASSERT_GT(full, 0.95f);
        EXPECT_NEAR(dimmed.getPixelAt(point.x, point.y).getFloatAlpha(), 0.6f * full, 0.02f);
        EXPECT_NEAR(disabled.getPixelAt(point.x, point.y).getFloatAlpha(), 0.6f * full, 0.02f);
    }
}
