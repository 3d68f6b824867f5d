#include "KnobLayout.h"
#include "TarnLNF.h"

namespace
{
const juce::Image& segmentImage(const TarnLNF& lnf, marlquent::SegmentLight light)
{
    switch (light)
    {
        case marlquent::SegmentLight::on:
            return lnf.ledOnImage;
        case marlquent::SegmentLight::negative:
            return lnf.ledOnNegativeImage;
        case marlquent::SegmentLight::off:
            break;
    }
    return lnf.ledOffImage;
}
} // namespace

// The knob and ring are placed from the slider's top-left corner and cover a fixed travel, whatever the
// area's position and the slider's rotary angles: the frames and the ring are drawn for exactly that travel.
void TarnLNF::drawRotarySlider(juce::Graphics& g, int, int, int width, int height,
                               float sliderPosProportional, float, float, juce::Slider& slider)
{
    if (!slider.isEnabled())
        g.setOpacity(0.6f);

    const auto layout = marlquent::layoutKnob(width, height);
    const auto& frames = layout.useSmallFrames ? smallKnobFrames : largeKnobFrames;
    const auto frameIndex = marlquent::knobFrameIndex(sliderPosProportional, static_cast<int>(frames.size()));

    if (frameIndex >= 0)
    {
        const auto& frame = frames[static_cast<size_t>(frameIndex)];
        if (frame.isValid())
            g.drawImage(frame, layout.knobArea.getX(), layout.knobArea.getY(), layout.knobArea.getWidth(),
                        layout.knobArea.getHeight(), 0, 0, frame.getWidth(), frame.getHeight());
    }

    const auto pattern = marlquent::ledRingPattern(slider.getName(), sliderPosProportional);
    // The lit segment's pixel size scales all three segment pictures alike.
    const auto& sizeReference = ledOnImage.isValid() ? ledOnImage : ledOffImage;
    if (!sizeReference.isValid())
        return;

    const auto sx = static_cast<float>(layout.ledWidth) / static_cast<float>(sizeReference.getWidth());
    const auto sy = static_cast<float>(layout.ledHeight) / static_cast<float>(sizeReference.getHeight());
    const auto centre = layout.ringCentre;

    for (int segment = 0; segment < marlquent::ledRingSegmentCount; ++segment)
    {
        const auto& image = segmentImage(*this, pattern[static_cast<size_t>(segment)]);
        if (!image.isValid())
            continue;

        const auto placement = juce::AffineTransform::scale(sx, sy)
                                   .translated(centre.x - static_cast<float>(layout.ledWidth) * 0.5f, 0.0f)
                                   .rotated(marlquent::ledSegmentAngle(segment), centre.x, centre.y);
        g.drawImageTransformed(image, placement);
    }
}
