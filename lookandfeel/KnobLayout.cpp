/*
 * Pure geometry for rotary knobs, shared by the drawing code. layoutKnob sizes the knob area and
 * the LED cells from the slider's width and height. knobFrameIndex chooses a frame, and
 * ledRingPattern decides how each of the 27 segments is lit. ledSegmentAngle reads a table built
 * once on first use, which is the only state.
 */
#include "KnobLayout.h"

namespace marlquent
{
namespace
{
// The middle of segments 0..26, with 13 on each side.
constexpr int segmentAtTop = 13;

// Accumulated in single precision, one step after the other, so that segment 13 lands straight up.
std::array<float, ledRingSegmentCount> makeSegmentAngles()
{
    std::array<float, ledRingSegmentCount> angles{};
    auto angle = -2.5132742f;

    for (auto& a : angles)
    {
        a = angle;
        angle += 0.19332878f;
    }
    return angles;
}

// Indices are clamped to the ring, so callers may pass out-of-range bounds; first > last lights
// nothing.
void light(LedRingPattern& pattern, int first, int last, SegmentLight how)
{
    for (int i = juce::jmax(0, first); i <= juce::jmin(last, ledRingSegmentCount - 1); ++i)
        pattern[static_cast<size_t>(i)] = how;
}

LedRingPattern midIsZeroPattern(float p)
{
    LedRingPattern pattern{};
    pattern.fill(SegmentLight::off);

    if (p >= 0.5f)
    {
        // E.g. p = 0.75: m = int(0.25 × 27) = 6, lighting segments 13..19; p = 1 gives m = 13,
        // lighting 13..26.
        const auto m = static_cast<int>((p - 0.5f) * ledRingSegmentCount);
        light(pattern, segmentAtTop, segmentAtTop + m, SegmentLight::on);
    }
    else
    {
        // E.g. p = 0.25: k = 6, so segments 7..13 show as negative; p = 0 gives k = 13, i.e.
        // 0..13.
        const auto k = static_cast<int>((0.5f - p) * ledRingSegmentCount);
        light(pattern, segmentAtTop - juce::jmin(k, segmentAtTop), segmentAtTop, SegmentLight::negative);
    }
    return pattern;
}
} // namespace

KnobLayout layoutKnob(int width, int height)
{
    KnobLayout layout;
    // Narrow sliders shrink everything; from 82 px on the knob keeps its natural size.
    layout.scale = width <= 81 ? static_cast<float>(width) / 108.0f : 1.0f;
    layout.useSmallFrames = width < 90;

    // E.g. scale 0.5 gives top 6; side is the smaller of the height left below that and the width,
    // and the square is centred horizontally.
    const auto top = static_cast<int>(12.0f * layout.scale + 0.5f);
    const auto side = juce::jmin(height - top, width);
    layout.knobArea = {(width - side) / 2, top, side, side};

    layout.ledWidth = static_cast<int>(11.0f * layout.scale + 0.5f);
    layout.ledHeight = static_cast<int>(18.0f * layout.scale + 0.5f);
    layout.ringCentre = {static_cast<float>(width) * 0.5f,
                         static_cast<float>(side) * 0.5f + static_cast<float>(top)};
    return layout;
}

int knobFrameIndex(float proportionalPosition, int frameCount)
{
    if (frameCount <= 0)
        return -1;

    // E.g. 55 frames at p = 0.5 give int(54 × 0.5) = 27; jlimit keeps positions outside 0..1 on
    // the first or last frame.
    return juce::jlimit(0, frameCount - 1,
                        static_cast<int>(static_cast<float>(frameCount - 1) * proportionalPosition));
}

float ledSegmentAngle(int segment)
{
    // The static local is built once and thread-safely on first call; segment must lie in 0..26.
    static const auto angles = makeSegmentAngles();
    return angles[static_cast<size_t>(segment)];
}

LedRingPattern ledRingPattern(const juce::String& sliderName, float proportionalPosition)
{
    if (sliderName == "mid_is_zero_slider")
        return midIsZeroPattern(proportionalPosition);

    // p = 1 gives 27, so the default pattern lights 0..26 and p = 0 lights none. For the
    // right-is-zero pattern, p = 0 lights all segments and p = 1 lights none.
    const auto pointer = static_cast<int>(proportionalPosition * ledRingSegmentCount);
    const auto rightIsZero = sliderName == "right_is_zero_slider";

    LedRingPattern pattern{};
    pattern.fill(SegmentLight::off);
    if (rightIsZero)
        light(pattern, pointer, ledRingSegmentCount - 1, SegmentLight::on);
    else
        light(pattern, 0, pointer - 1, SegmentLight::on);
    return pattern;
}
} // namespace marlquent
