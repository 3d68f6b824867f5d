#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace marlquent
{
// Where a rotary knob and its LED ring go inside a slider area of a given size.
struct KnobLayout
{
    float scale = 1.0f;
    bool useSmallFrames = false;
    juce::Rectangle<int> knobArea;
    int ledWidth = 0;
    int ledHeight = 0;
    juce::Point<float> ringCentre;
};

KnobLayout layoutKnob(int width, int height);

// Frame shown for a proportional position; the last frame appears only at the very maximum.
int knobFrameIndex(float proportionalPosition, int frameCount);

constexpr int ledRingSegmentCount = 27;

enum class SegmentLight
{
    off,
    on,
    negative
};

using LedRingPattern = std::array<SegmentLight, ledRingSegmentCount>;

// Angle of a segment in radians from straight up, clockwise positive.
float ledSegmentAngle(int segment);

// The lit segments depend on the slider's component name: "right_is_zero_slider" lights from the pointer to
// the right end, "mid_is_zero_slider" from the top towards the pointer, any other name from the left end.
LedRingPattern ledRingPattern(const juce::String& sliderName, float proportionalPosition);
} // namespace marlquent
