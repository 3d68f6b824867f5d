/*
 * Holds the dialog's reason text and shows itself only while that text is non-empty. It places
 * itself in the band the TextEditPanel reports, each time its parent changes or is resized.
 */
#include "editor/PresetNameMessage.h"
#include "editor/TextEditPanel.h"

namespace
{
const juce::Colour messageColour(0xffff7a66);
// The dialog's labels are 14 high at its design size; the line is no larger, and fills its band below that.
constexpr float largestFontHeight = 14.0f;
constexpr float fontShareOfBand = 0.85f;
} // namespace

PresetNameMessage::PresetNameMessage()
{
    setName("preset name message");
    // Clicks pass through to the dialog beneath the line.
    setInterceptsMouseClicks(false, false);
    setVisible(false);
}

void PresetNameMessage::setMessage(const juce::String& text)
{
    // An unchanged text costs no repaint or title update.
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
    // Example: a 10 px band gives 8.5; a 20 px band is held at 14.
    const auto fontHeight = juce::jmin(largestFontHeight, static_cast<float>(getHeight()) * fontShareOfBand);
    g.setFont(juce::Font(fontHeight, juce::Font::plain));
    // One line, squeezed down to 70 % of its width before it is cut short.
    g.drawFittedText(message, getLocalBounds(), juce::Justification::centredLeft, 1, 0.7f);
}

void PresetNameMessage::parentHierarchyChanged() { placeInParent(); }

void PresetNameMessage::parentSizeChanged() { placeInParent(); }

void PresetNameMessage::placeInParent()
{
    // Under any other parent the bounds stay as they are.
    if (auto* dialog = dynamic_cast<TextEditPanel*>(getParentComponent()))
        setBounds(dialog->nameMessageArea());
}
