#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace marlquent
{
// Every fixed text label of the panels is made one way: named "new label", its text translated, a plain
// "Regular" font of the given height, not editable, and the editor colours of a label that is never edited.
// It is added to the parent and made visible; the look-and-feel draws its text.
std::unique_ptr<juce::Label> makePanelLabel(juce::Component& parent, const char* text, float fontHeight,
                                            juce::Justification justification);
} // namespace marlquent
