/*
 * Checks the pure layout helpers behind the rotary knob against tables of expected values.
 * layoutKnob turns a slider's width and height into a scale, a choice of frame set, a knob
 * rectangle, an LED segment size and a ring centre. knobFrameIndex maps a 0..1 position to a
 * picture frame, and ledSegmentAngle gives each segment's angle. ledRingPattern picks the lit
 * segments for a slider name and position, and its result is compared as text so a failure shows
 * the whole ring at once.
 */
#include "lookandfeel/KnobLayout.h"
#include "LookAndFeelTestSupport.h"

#include <gtest/gtest.h>

using namespace marlquent;
using marlquent::testing::ring;

namespace
{
// "." unlit, "+" lit, "-" lit in the negative colour, segment 0 first.
juce::String describe(const LedRingPattern& pattern)
{
    juce::String text;
    // Emits one character per element of the pattern, so a pattern of the wrong length also fails
    // against ring(), which always builds 27.
    for (auto light : pattern)
        text << (light == SegmentLight::on ? "+" : light == SegmentLight::negative ? "-" : ".");
    return text;
}
} // namespace

TEST(KnobLayout, PlacesKnobAndRingForSliderSizes)
{
    struct Case
    {
        int width, height;
        float scale;
        bool small;
        juce::Rectangle<int> knob;
        int ledWidth, ledHeight;
        juce::Point<float> centre;
    };

    // Ring centre x is always half the width (73 / 2 = 36.5) and y is the knob's centre (8 + 54 /
    // 2 = 35). The LED size is 11 x 18 scaled and rounded: 18 * 0.75 = 13.5 gives 14. Widths 81,
    // 82, 89 and 90 bracket the switches: scale 1.0 from 82, and no small frames from 90, where
    // the knob moves to x 1.
    const Case cases[] = {
        {103, 97, 1.0f, false, {9, 12, 85, 85}, 11, 18, {51.5f, 54.5f}},
        {73, 62, 73.0f / 108.0f, true, {9, 8, 54, 54}, 7, 12, {36.5f, 35.0f}},
        {81, 100, 0.75f, true, {0, 9, 81, 81}, 8, 14, {40.5f, 49.5f}},
        {82, 100, 1.0f, true, {0, 12, 82, 82}, 11, 18, {41.0f, 53.0f}},
        {89, 100, 1.0f, true, {0, 12, 88, 88}, 11, 18, {44.5f, 56.0f}},
        {90, 100, 1.0f, false, {1, 12, 88, 88}, 11, 18, {45.0f, 56.0f}},
    };

    for (const auto& c : cases)
    {
        // Labels failures with the size, since every row runs through the same expectations.
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height));
        const auto layout = layoutKnob(c.width, c.height);
        EXPECT_FLOAT_EQ(layout.scale, c.scale);
        EXPECT_EQ(layout.useSmallFrames, c.small);
        EXPECT_EQ(layout.knobArea, c.knob);
        EXPECT_EQ(layout.ledWidth, c.ledWidth);
        EXPECT_EQ(layout.ledHeight, c.ledHeight);
        EXPECT_FLOAT_EQ(layout.ringCentre.x, c.centre.x);
        EXPECT_FLOAT_EQ(layout.ringCentre.y, c.centre.y);
    }
}

TEST(KnobLayout, FrameFollowsPositionAndReachesLastFrameOnlyAtMaximum)
{
    EXPECT_EQ(knobFrameIndex(0.0f, 55), 0);
    // With 55 frames, 0.5 gives 27 and 0.999 only 53, consistent with truncating position * 54, so
    // frame 54 shows only at exactly 1.0.
    EXPECT_EQ(knobFrameIndex(0.5f, 55), 27);
    EXPECT_EQ(knobFrameIndex(0.999f, 55), 53);
    EXPECT_EQ(knobFrameIndex(1.0f, 55), 54);
    // With no frames there is no valid index, and -1 comes back.
    EXPECT_EQ(knobFrameIndex(0.5f, 0), -1);
}

TEST(KnobLayout, RingSpansLowerLeftToLowerRightWithTopSegmentStraightUp)
{
    // 27 segments span -144 to +144 degrees, with the middle segment 13 at 0.
    EXPECT_NEAR(juce::radiansToDegrees(ledSegmentAngle(0)), -144.0f, 1e-3f);
    EXPECT_NEAR(ledSegmentAngle(13), 0.0f, 1e-5f);
    EXPECT_NEAR(juce::radiansToDegrees(ledSegmentAngle(26)), 144.0f, 1e-3f);

    for (int i = 1; i < ledRingSegmentCount; ++i)
        EXPECT_NEAR(ledSegmentAngle(i) - ledSegmentAngle(i - 1), 0.19332878f, 1e-5f);
}

TEST(KnobLayout, LitSegmentsFollowNameAndPosition)
{
    struct Case
    {
        const char* name;
        float position;
        juce::String expected;
    };

    // The default lights from segment 0 up (0.5 lights 0..12). The name match is case sensitive,
    // so "Right_is_zero_slider" behaves as the default. "right_is_zero_slider" lights from segment
    // 26 down and nothing at 1.0. "mid_is_zero_slider" grows from 13, lit positive above 0.5 and
    // in the negative colour below, so 0.49 already shows 13 as "-".
    const Case cases[] = {
        {"", 0.0f, ring(0, -1, "+")},
        {"", 0.5f, ring(0, 12, "+")},
        {"", 0.99f, ring(0, 25, "+")},
        {"", 1.0f, ring(0, 26, "+")},
        {"Right_is_zero_slider", 0.0f, ring(0, -1, "+")},
        {"right_is_zero_slider", 0.0f, ring(0, 26, "+")},
        {"right_is_zero_slider", 0.5f, ring(13, 26, "+")},
        {"right_is_zero_slider", 0.99f, ring(26, 26, "+")},
        {"right_is_zero_slider", 1.0f, ring(0, -1, "+")},
        {"mid_is_zero_slider", 0.5f, ring(13, 13, "+")},
        {"mid_is_zero_slider", 0.49f, ring(13, 13, "-")},
        {"mid_is_zero_slider", 0.75f, ring(13, 19, "+")},
        {"mid_is_zero_slider", 0.25f, ring(7, 13, "-")},
        {"mid_is_zero_slider", 0.0f, ring(0, 13, "-")},
        {"mid_is_zero_slider", 1.0f, ring(13, 26, "+")},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String("\"") + c.name + "\" at " + juce::String(c.position));
        EXPECT_EQ(describe(ledRingPattern(c.name, c.position)), c.expected);
    }
}
