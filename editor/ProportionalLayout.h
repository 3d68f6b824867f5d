#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

// Shared by the panels that place their children at fixed fractions of their own size and shrink their label
// fonts below their design size.
namespace marlquent
{
struct Fractions
{
    float x, y, w, h;
};

// Each value is rounded from its own single-precision product, so a right edge is round(x W) + round(w W).
inline juce::Rectangle<int> boundsAt(const Fractions& f, float width, float height)
{
    return {juce::roundToInt(f.x * width), juce::roundToInt(f.y * height), juce::roundToInt(f.w * width),
            juce::roundToInt(f.h * height)};
}

inline juce::Font labelFont(float height)
{
    return juce::Font(height, juce::Font::plain).withTypefaceStyle("Regular");
}

// Below the design size every child label gets base x s + 0.5 (the height stays fractional); at or above it
// every recorded label gets its base height back, so fonts never grow.
void scaleLabelFonts(juce::Component& panel, const std::map<juce::Label*, float>& baseFontHeights,
                     float designWidth, float designHeight);

// The recorded font height of every label that is a direct child of panel.
std::map<juce::Label*, float> labelFontHeightsOf(juce::Component& panel);
} // namespace marlquent
