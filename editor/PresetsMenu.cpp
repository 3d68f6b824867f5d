#include "editor/ControlPanel.h"
#include "editor/PresetMenuBuilder.h"
#include "editor/PresetNameMessage.h"
#include "editor/PresetNameRules.h"
#include "platform/Diagnostics.h"
#include "platform/FileReplace.h"

// The presets list (commands and the user's presets, grouped by ":") and the preset-name dialog's result.

using namespace marlquent::presets;

namespace
{
const char* const defaultPresetFileName = "MarlquentDefault.json";
} // namespace

void ControlPanel::updateUserPresets()
{
    fillPresetsList(*presetsCombo, audioProcessor.userPresetNames, audioProcessor.currentUserPresetIndex,
                    audioProcessor.presetModified != 0, &panelLookAndFeel);
}

void ControlPanel::add_groups_2_menu(int index, juce::String name, juce::PopupMenu* menu)
{
    addGroupedPreset(*menu, firstPresetId + index, name, &panelLookAndFeel);
}

void ControlPanel::presetPicked()
{
    const int id = presetsCombo->getSelectedId();
    switch (id)
    {
        case addPresetId:
            showPresetNameDialog();
            break;
        case savePresetId:
            if (audioProcessor.currentUserPreset.isNotEmpty())
            {
                audioProcessor.writeUserPreset(audioProcessor.currentUserPreset);
                updateUserPresets();
            }
            break;
        case saveAsDefaultId:
            saveStateAsDefault();
            updateUserPresets();
            break;
        case removePresetId:
            if (audioProcessor.currentUserPresetIndex >= 0)
            {
                audioProcessor.removeUserPreset(
                    audioProcessor.getUserPresetName(audioProcessor.currentUserPresetIndex));
                updateUserPresets();
            }
            break;
        default:
            // A successful load refreshes the whole view through the processor's state restore.
            if (id >= firstPresetId &&
                audioProcessor.loadUserPreset(audioProcessor.getUserPresetName(id - firstPresetId)) != 0)
                updateUserPresets();
            break;
    }
}

void ControlPanel::showPresetNameDialog()
{
    // The first proposal goes in only now: laying out text in the field's default font loads the system's
    // fonts, which a dialog that is never opened does not need.
    if (!presetNameDialogOpened)
        textEditPanel->nameEditor->setText("my best preset ever");
    presetNameDialogOpened = true;

    const int current = audioProcessor.currentUserPresetIndex;
    if (current >= 0)
        textEditPanel->nameEditor->setText(proposedCopyName(*presetsCombo, current));
    textEditPanel->cloudStatusLabel->setText(
        juce::translate(audioProcessor.iCloudActive != 0 ? "iCloud enabled" : "iCloud disabled"),
        juce::dontSendNotification);
    replacementConfirmedFor.clear();
    showPresetNameProblem({});
    textEditPanel->setVisible(true);
    // The advanced and weights panels lie above the dialog; opened under one of them it could not be seen.
    if (advancedPanel->isVisible() || weightPanel->isVisible())
        textEditPanel->toFront(false);
}

// The default file is written like a preset: to a temporary file renamed into place.
void ControlPanel::saveStateAsDefault()
{
    const auto file = audioProcessor.getPresetDir(0).getChildFile(defaultPresetFileName);
    if (!file.existsAsFile() && file.create().failed())
    {
        marlquent::logNotice("\nMarlquent default file : %s could NOT be created !!!!\n",
                             file.getFullPathName().toRawUTF8());
        return;
    }

    juce::MemoryBlock state;
    audioProcessor.getStateInformation(state);
    if (!marlquent::replaceFileContent(file, state.getData(), state.getSize()))
    {
        marlquent::logNotice("\nMarlquent default file : %s could not be written, previous content kept\n",
                             file.getFullPathName().toRawUTF8());
        return;
    }
    audioProcessor.currentUserPresetIndex = -1;
    audioProcessor.currentUserPreset = {};
}

// The dialog stays open, saying why, until a name is taken and written: nothing else changes before that.
void ControlPanel::presetNameDialogResult(TextEditPanel* dialog, int result, juce::String name, juce::String,
                                          juce::String)
{
    if (result == 1 && !savePresetNamedInDialog(name))
        return;
    showPresetNameProblem({});
    updateUserPresets();
    dialog->setVisible(false);
}

// An existing preset is replaced only on a second OK with the same name; any other answer in between asks
// again. Whether the name counts as taken is decided by its file too, so that a name listed another way
// (with or without ".local") never replaces a file unasked.
bool ControlPanel::savePresetNamedInDialog(const juce::String& name)
{
    if (const auto problem = presetNameProblem(name); problem.isNotEmpty())
    {
        replacementConfirmedFor.clear();
        showPresetNameProblem(problem);
        return false;
    }
    const bool taken = audioProcessor.userPresetNames.count(name) != 0 ||
                       juce::File(audioProcessor.getFullPathOfPreset(name)).exists();
    if (taken && replacementConfirmedFor != name)
    {
        replacementConfirmedFor = name;
        showPresetNameProblem(juce::translate("This name exists: OK again replaces it, Cancel keeps both."));
        return false;
    }
    if (!audioProcessor.writeUserPreset(name))
    {
        showPresetNameProblem(juce::translate("The preset could not be saved under this name."));
        return false;
    }
    return true;
}

void ControlPanel::showPresetNameProblem(const juce::String& text)
{
    if (presetNameMessage == nullptr)
    {
        if (text.isEmpty())
            return;
        presetNameMessage = std::make_unique<PresetNameMessage>();
        textEditPanel->addChildComponent(*presetNameMessage);
    }
    presetNameMessage->setMessage(text);
}
