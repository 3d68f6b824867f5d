#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <optional>

namespace marlquent::testing
{
// Components and images need the message manager, not a display: snapshots render offscreen.
class GuiTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

inline juce::Image snapshotOf(juce::Component& component)
{
    return component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
}

// Mean of the (unpremultiplied) pixels in a small square, weighted by their alpha.
inline juce::Colour averageColour(const juce::Image& image, juce::Point<int> centre, int halfSize = 0)
{
    double r = 0, g = 0, b = 0, a = 0;
    int count = 0;

    for (int y = centre.y - halfSize; y <= centre.y + halfSize; ++y)
        for (int x = centre.x - halfSize; x <= centre.x + halfSize; ++x)
        {
            const auto pixel = image.getPixelAt(x, y);
            const auto alpha = pixel.getFloatAlpha();
            r += pixel.getFloatRed() * alpha;
            g += pixel.getFloatGreen() * alpha;
            b += pixel.getFloatBlue() * alpha;
            a += alpha;
            ++count;
        }

    if (a <= 0.0)
        return juce::Colours::transparentBlack;

    return juce::Colour::fromFloatRGBA(static_cast<float>(r / a), static_cast<float>(g / a),
                                       static_cast<float>(b / a), static_cast<float>(a / count));
}

// A ring of LED segments as text, segment 0 first: "." unlit and `lit` for segments firstLit to lastLit.
inline juce::String ring(int firstLit, int lastLit, const char* lit)
{
    juce::String text;
    for (int i = 0; i < 27; ++i)
        text << (i >= firstLit && i <= lastLit ? lit : ".");
    return text;
}

// Angle of the knob's white indicator dot around the centre of `area`, in degrees clockwise from straight up;
// none when fewer than `minimumPixels` dot pixels are found.
inline std::optional<double> whiteDotAngle(const juce::Image& image, juce::Rectangle<int> area,
                                           int minimumPixels)
{
    double sumX = 0, sumY = 0;
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt(x, y);
            if (pixel.getAlpha() > 200 && juce::jmin(pixel.getRed(), pixel.getGreen(), pixel.getBlue()) > 215)
            {
                sumX += x + 0.5;
                sumY += y + 0.5;
                ++count;
            }
        }

    if (count < minimumPixels)
        return std::nullopt;

    const auto centre = area.toDouble().getCentre();
    return juce::radiansToDegrees(std::atan2(sumX / count - centre.x, centre.y - sumY / count));
}

inline float colourDistance(juce::Colour x, juce::Colour y)
{
    const auto dr = x.getFloatRed() - y.getFloatRed();
    const auto dg = x.getFloatGreen() - y.getFloatGreen();
    const auto db = x.getFloatBlue() - y.getFloatBlue();
    const auto da = x.getFloatAlpha() - y.getFloatAlpha();
    return std::sqrt(dr * dr + dg * dg + db * db + da * da);
}
} // namespace marlquent::testing
