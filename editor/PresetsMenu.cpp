#include "editor/ControlPanel.h"

// The presets list: for now the commands and the preset names, without groups or actions.

void ControlPanel::updateUserPresets()
{
    presetsCombo->clear(juce::dontSendNotification);
    presetsCombo->addItem(juce::translate("Add preset"), 1);
    presetsCombo->addItem(juce::translate("Save as Default"), 3);
    presetsCombo->addSeparator();
    int position = 0;
    for (const auto& name : audioProcessor.userPresetNames)
        presetsCombo->addItem(name, 6 + position++);
}

void ControlPanel::add_groups_2_menu(int, juce::String, juce::PopupMenu*) {}

void ControlPanel::presetNameDialogResult(TextEditPanel*, int, juce::String, juce::String, juce::String) {}
