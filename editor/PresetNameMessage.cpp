#include "editor/PresetNameMessage.h"

namespace
{
// The band below the comment field, as fractions of the dialog's width and height (x, y, w, h).
constexpr float bandX = 0.0457f, bandY = 0.9133f, bandW = 0.8914f, bandH = 0.0800f;
const juce::Colour messageColour(0xffff7a66);
} // namespace

PresetNameMessage::PresetNameMessage()
{
    setName("preset name message");
    setInterceptsMouseClicks(false, false);
    setVisible(false);
}

void PresetNameMessage::setMessage(const juce::String& text)
{
    if (text == message)
        return;
    message = text;
    setVisible(message.isNotEmpty());
    setTitle(message);
    repaint();
}

void PresetNameMessage::paint(juce::Graphics& g)
{
    g.setColour(messageColour);
    g.setFont(juce::Font(static_cast<float>(getHeight()) * 0.6f, juce::Font::plain));
    g.drawFittedText(message, getLocalBounds(), juce::Justification::centredLeft, 1, 0.7f);
}

void PresetNameMessage::parentHierarchyChanged() { placeInParent(); }

void PresetNameMessage::parentSizeChanged() { placeInParent(); }

void PresetNameMessage::placeInParent()
{
    if (auto* parent = getParentComponent())
    {
        const auto width = static_cast<float>(parent->getWidth());
        const auto height = static_cast<float>(parent->getHeight());
        setBounds(juce::roundToInt(bandX * width), juce::roundToInt(bandY * height),
                  juce::roundToInt(bandW * width), juce::roundToInt(bandH * height));
    }
}
