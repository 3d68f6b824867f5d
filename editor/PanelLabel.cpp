/*
 * Builds one fixed text label and adds it to the parent as a visible child. The caller owns it
 * through the returned pointer, since the parent only lists its children.
 */
#include "editor/PanelLabel.h"

#include "editor/ProportionalLayout.h"

namespace marlquent
{
std::unique_ptr<juce::Label> makePanelLabel(juce::Component& parent, const char* text, float fontHeight,
                                            juce::Justification justification)
{
    auto label = std::make_unique<juce::Label>("new label", juce::translate(text));
    parent.addAndMakeVisible(*label);
    label->setFont(labelFont(fontHeight));
    label->setJustificationType(justification);
    label->setEditable(false, false, false);
    label->setColour(juce::TextEditor::textColourId, juce::Colours::black);
    // A fully transparent background, so the panel behind the label shows through.
    label->setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000));
    return label;
}
} // namespace marlquent
