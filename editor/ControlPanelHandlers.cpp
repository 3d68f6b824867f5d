#include "editor/ControlPanel.h"

// The controls' callbacks; the main view does not yet act on user edits.

void ControlPanel::comboBoxChanged(juce::ComboBox*) {}

void ControlPanel::sliderValueChanged(juce::Slider*) {}

void ControlPanel::buttonClicked(juce::Button*) {}
