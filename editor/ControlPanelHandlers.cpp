/*
 * Routes every edit of the main view's knobs, switches and lists to the processor. Knobs and the
 * four parameter switches are found by scanning two tables of member pointers, and their values
 * reach the processor through the gestures object as a parameter index and a normalised value. The
 * remaining buttons and lists either write processor fields directly or show panels, then re-run
 * the panel's refresh methods so that dependent controls follow.
 */
#include "editor/ControlPanel.h"
#include "editor/PluginEditor.h"
#include "platform/HelpDocument.h"

#include <algorithm>

// The controls' callbacks: every user edit of the main view goes to the processor here.

namespace
{
using Knob = std::unique_ptr<juce::Slider> ControlPanel::*;
using Toggle = std::unique_ptr<juce::ToggleButton> ControlPanel::*;

// Pairs a slider member of ControlPanel with the processor parameter index it edits; the table is
// searched by pointer identity and the first match wins.
struct KnobParameter
{
    Knob knob;
    int parameterIndex;
};

const KnobParameter knobParameters[] = {
    {&ControlPanel::thresholdSlider, 0},       {&ControlPanel::attackSlider, 1},
    {&ControlPanel::decaySlider, 2},           {&ControlPanel::sustainLevelSlider, 3},
    {&ControlPanel::sustainSlider, 4},         {&ControlPanel::releaseSlider, 5},
    {&ControlPanel::closeLevelSlider, 6},      {&ControlPanel::hysteresisSlider, 7},
    {&ControlPanel::openFilterFreqSlider, 10}, {&ControlPanel::closeFilterFreqSlider, 15},
};

struct ToggleParameter
{
    Toggle toggle;
    int parameterIndex;
    bool changesEnabling; // a filter switch enables its frequency knob and listen switch
};

const ToggleParameter toggleParameters[] = {
    {&ControlPanel::openFilterToggle, 9, true},
    {&ControlPanel::openListenToggle, 11, false},
    {&ControlPanel::closeFilterToggle, 14, true},
    {&ControlPanel::closeListenToggle, 16, false},
};

// ADVANCED and W each show their own panel over the dimmed main view; at most one is shown. The other
// button is switched off without notification: its own "off" steps would hide the overlay again.
void switchHiddenPanel(juce::Label& overlay, juce::Component& panel, bool on, juce::Component& otherPanel,
                       juce::Button& otherButton)
{
    overlay.setVisible(on);
    panel.setVisible(on);
    // Switching off hides only the overlay and this panel, leaving the other panel and its button
    // as they are.
    if (!on)
        return;
    otherPanel.setVisible(false);
    otherButton.setToggleState(false, juce::dontSendNotification);
}

// While a detector sends, the processor clears stale exchange codes on this period.
constexpr int processorTimerMs = 100;
} // namespace

// Scans knobParameters for the slider's pointer and returns -1 for any slider that is not listed.
int ControlPanel::knobParameterIndex(const juce::Slider* slider) const
{
    for (const auto& entry : knobParameters)
        if ((this->*entry.knob).get() == slider)
            return entry.parameterIndex;
    return -1;
}

void ControlPanel::sliderValueChanged(juce::Slider* slider)
{
    const int index = knobParameterIndex(slider);
    // Unlisted sliders are ignored here, while the two drag callbacks below pass the -1 on to
    // gestures unchanged.
    if (index >= 0)
        gestures.set(index, static_cast<float>(slider->getValue()));
}

void ControlPanel::sliderDragStarted(juce::Slider* slider) { gestures.begin(knobParameterIndex(slider)); }

void ControlPanel::sliderDragEnded(juce::Slider* slider) { gestures.end(knobParameterIndex(slider)); }

void ControlPanel::buttonClicked(juce::Button* button)
{
    const bool on = button->getToggleState();

    // Parameter switches are checked first and return at once, so they never reach the button
    // chain below.
    for (const auto& entry : toggleParameters)
        if ((this->*entry.toggle).get() == button)
        {
            // Writes exactly 1.0 or 0.0, which shownOn and isOn read back as on and off.
            gestures.set(entry.parameterIndex, on ? 1.0f : 0.0f);
            if (entry.changesEnabling)
                update_dependant_UI();
            return;
        }

    // This switch is a processor field rather than an indexed parameter, so it does not go through
    // gestures.
    if (button == closeAboveToggle.get())
        audioProcessor.gateClosesAboveThreshold = on ? 1 : 0;
    else if (button == advancedButton.get())
        switchHiddenPanel(*overlayLabel, *advancedPanel, on, *weightPanel, *weightsButton);
    else if (button == weightsButton.get())
        switchHiddenPanel(*overlayLabel, *weightPanel, on, *advancedPanel, *advancedButton);
    else if (button == helpButton.get())
        marlquent::openHelpDocument();
    else if (button == logoButton.get())
        marlquent::openHomePage();
}

void ControlPanel::comboBoxChanged(juce::ComboBox* list)
{
    const int id = list->getSelectedId();

    if (list == openSideChannelCombo.get() || list == closeSideChannelCombo.get())
    {
        // Which processor field gets written depends on which list fired; both lists share the
        // rest of this branch.
        auto& slot = list == openSideChannelCombo.get() ? audioProcessor.side_chan_open
                                                        : audioProcessor.side_chan_close;
        // List IDs are slot + 1 (see showModeAndSlot). ID 3 gives slot 2, and ID 0 (nothing
        // selected) clamps to slot 0.
        slot = std::max(0, id - 1);
        audioProcessor.prepareSideChainSlotsInUse();
        update_dependant_UI();
    }
    else if (list == openModeCombo.get() || list == closeModeCombo.get())
    {
        // Nothing selected is no mode; the lists never report it for a user's pick.
        if (id <= 0)
            return;
        auto& mode = list == openModeCombo.get() ? audioProcessor.gateOpenMode : audioProcessor.gateCloseMode;
        const bool exchangeMode = id == gateModeSideSend || id == gateModeSideReceive;
        // In the standalone build, Side Send or Side Receive is stored as gateModeSum. update_UI
        // below then moves the list to that stored mode.
        const int value = audioProcessor.isStandaloneBuild() && exchangeMode ? gateModeSum : id;
        mode = value;
        audioProcessor.prepareSideChainSlotsInUse();
        // Only the sending mode starts the processor's timer here.
        if (value == gateModeSideSend)
            audioProcessor.startTimer(processorTimerMs);
        if (value == gateModeMidi)
            audioProcessor.enableMidiReceive();
        // Asks the editor to refresh itself later, but only if the processor's active editor is
        // the plug-in editor.
        if (auto* editor = dynamic_cast<MarlquentAudioProcessorEditor*>(audioProcessor.getActiveEditor()))
            editor->triggerAsyncUpdate();
        update_UI();
    }
    else if (list == presetsCombo.get())
    {
        presetPicked();
    }
}
