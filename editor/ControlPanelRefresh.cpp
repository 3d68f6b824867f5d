/*
 * Pulls the processor's state back into the main view and works out which controls apply.
 * update_UI reloads every knob and switch without notifications and refreshes the sub-panels,
 * presets and mode lists. It then either locks the view for side send or re-enables the gate
 * controls and hands over to update_dependant_UI. update_dependant_UI also runs on its own after a
 * filter switch or slot change. It derives labels and enabled states from the filter parameters
 * and the two gate modes, and reapplies the side-send lock-out last so that it overrides the
 * enabling done before it.
 */
#include "editor/ControlPanel.h"

namespace
{
// A switch shows on only for a normalised value of 1.0: the value is truncated, as it always has been.
bool shownOn(float normalisedValue) { return static_cast<int>(normalisedValue) != 0; }

// Used for enabling only: a value of 0.7 leaves the switch drawn off by shownOn, yet enables its
// knob here.
bool isOn(float normalisedValue) { return normalisedValue > 0.5f; }

// Only types 1 to 3 have their own text; 0 or any other value falls through to the default label.
const char* filterLabelText(int filterType)
{
    switch (filterType)
    {
        case 1:
            return "LP FILTER";
        case 2:
            return "HP FILTER";
        case 3:
            return "Nt FILTER";
        default:
            return "BP FILTER";
    }
}

void enable(std::initializer_list<juce::Component*> components, bool enabled)
{
    for (auto* component : components)
        component->setEnabled(enabled);
}
} // namespace

void ControlPanel::update_UI()
{
    reloadKnobs();
    reloadSwitches();
    advancedPanel->update_UI();
    weightPanel->update_UI();
    // The W button shows only when there are more than two main input channels.
    weightsButton->setVisible(audioProcessor.getMainBusNumInputChannels() > 2);
    updateUserPresets();

    const int openMode = audioProcessor.gateOpenMode;
    const int closeMode = audioProcessor.gateCloseMode;
    showModeAndSlot(*openModeCombo, *openSideChannelCombo, *openChannelLabel, openMode,
                    audioProcessor.side_chan_open);
    showModeAndSlot(*closeModeCombo, *closeSideChannelCombo, *closeChannelLabel, closeMode,
                    audioProcessor.side_chan_close);

    // Returning here skips both the re-enabling and update_dependant_UI, so on this call the
    // filter labels and the advanced panel's dependants keep their previous state.
    if (openMode == gateModeSideSend || closeMode == gateModeSideSend)
    {
        lockOutForSideSend();
        return;
    }
    // Re-enables the controls that a side-send lock-out disables; update_dependant_UI then
    // disables those that do not apply to the current modes.
    enable({thresholdSlider.get(), releaseSlider.get(), attackSlider.get(), sustainSlider.get(),
            closeLevelSlider.get(), hysteresisSlider.get(), openFilterToggle.get(), openListenToggle.get(),
            closeFilterToggle.get(), closeListenToggle.get()},
           true);
    update_dependant_UI();
}

void ControlPanel::reloadKnobs()
{
    const auto& settings = audioProcessor.gateSettings;
    // Knob values come from two sources: gateSettings already in display units, or normalised
    // paramValues scaled here. For example, attack is 0.25 * 4000 = 1000, hysteresis is (0.5 - 1)
    // * 60 = -30, and a filter value of 0.05 * 20000 = 1000.
    const auto normalised = [this](int index)
    { return static_cast<float>(audioProcessor.paramValues[index]); };
    const struct
    {
        juce::Slider* knob;
        float value;
    } knobs[] = {
        {thresholdSlider.get(), settings.thresholdDb},
        {releaseSlider.get(), settings.releaseMs},
        {attackSlider.get(), normalised(1) * 4000.0f},
        {sustainSlider.get(), settings.sustainMs},
        {closeLevelSlider.get(), settings.offLevelDb},
        {sustainLevelSlider.get(), settings.sustainLevelDb},
        {decaySlider.get(), settings.decayMs},
        {hysteresisSlider.get(), (normalised(7) - 1.0f) * 60.0f},
        {openFilterFreqSlider.get(), normalised(10) * 20000.0f},
        {closeFilterFreqSlider.get(), normalised(15) * 20000.0f},
    };
    // Sets values without notification, so sliderValueChanged does not fire and the reload is not
    // sent back to the processor as an edit.
    for (const auto& entry : knobs)
        entry.knob->setValue(entry.value, juce::dontSendNotification);
}

void ControlPanel::reloadSwitches()
{
    // Parameter switches are read through shownOn, whereas the close-above switch reads its
    // processor field directly.
    openFilterToggle->setToggleState(shownOn(audioProcessor.getParameter(9)), juce::dontSendNotification);
    closeFilterToggle->setToggleState(shownOn(audioProcessor.getParameter(14)), juce::dontSendNotification);
    openListenToggle->setToggleState(shownOn(audioProcessor.getParameter(11)), juce::dontSendNotification);
    closeListenToggle->setToggleState(shownOn(audioProcessor.getParameter(16)), juce::dontSendNotification);
    closeAboveToggle->setToggleState(audioProcessor.gateClosesAboveThreshold != 0,
                                     juce::dontSendNotification);
}

// The slot list is selected with an asynchronous notification, so that its handler writes the slot back
// once the list shows it.
void ControlPanel::showModeAndSlot(ComboBox_IgnoreKeys& modeCombo, ComboBox_IgnoreKeys& slotCombo,
                                   juce::Label& slotLabel, int mode, int slot)
{
    const bool exchanges = mode == gateModeSideSend || mode == gateModeSideReceive;
    // Only the exchange modes use a slot, so the list and its label show just for them. The ID is
    // slot + 1, the inverse of comboBoxChanged's id - 1.
    slotCombo.setVisible(exchanges);
    slotLabel.setVisible(exchanges);
    if (exchanges)
        slotCombo.setSelectedId(slot + 1, juce::sendNotificationAsync);

    // Sets the mode silently, and only when it differs, so comboBoxChanged does not re-run the
    // mode setup for a value the processor already holds.
    if (modeCombo.getSelectedId() != mode)
        modeCombo.setSelectedId(mode, juce::dontSendNotification);
}

// While this instance only publishes its input, none of its gate settings act; the processor keeps them.
void ControlPanel::lockOutForSideSend()
{
    // Only the knob's display is set to 0 here.
    thresholdSlider->setValue(0.0, juce::dontSendNotification);
    enable({thresholdSlider.get(), releaseSlider.get(), attackSlider.get(), sustainSlider.get(),
            closeLevelSlider.get(), hysteresisSlider.get(), openFilterFreqSlider.get(),
            openListenToggle.get()},
           false);
    openListenToggle->setToggleState(false, juce::dontSendNotification);
    // These three switches are both disabled and drawn off, just as the open listen switch is in
    // the two calls above.
    for (auto* toggle : {openFilterToggle.get(), closeListenToggle.get(), closeFilterToggle.get()})
    {
        toggle->setEnabled(false);
        toggle->setToggleState(false, juce::dontSendNotification);
    }
}

void ControlPanel::update_dependant_UI()
{
    // Rounds the normalised filter parameter to a type. For example, 0.2 gives 0.2 * 10 + 0.5 =
    // 2.5, truncated to 2 and the HP label, while 0.3 gives 3 and the Nt label.
    const int filterType = static_cast<int>(audioProcessor.paramValues[12] * 10.0f + 0.5f);
    // Both filters share the one type parameter, so both labels get the same text.
    const auto filterText = juce::translate(filterLabelText(filterType));
    openFilterLabel->setText(filterText, juce::dontSendNotification);
    closeFilterLabel->setText(filterText, juce::dontSendNotification);

    const bool openFilterOn = isOn(audioProcessor.getParameter(9));
    const bool closeFilterOn = isOn(audioProcessor.getParameter(14));
    enable({openFilterFreqSlider.get(), openListenToggle.get(), openListenLabel.get()}, openFilterOn);
    enable({closeFilterFreqSlider.get(), closeListenToggle.get(), closeListenLabel.get()}, closeFilterOn);

    const int open = audioProcessor.gateOpenMode;
    const int close = audioProcessor.gateCloseMode;
    const bool closeTriggeredOrShaped = close == gateModeMidi || close == gateModeADSR;
    // A close detector counts as separate when the two modes differ, or when both receive from the
    // exchange on different slots, such as Side Receive on slots 0 and 2.
    const bool separateCloseDetector =
        open != close ||
        (open == gateModeSideReceive && audioProcessor.side_chan_open != audioProcessor.side_chan_close);
    // Only a separate close detector that MIDI or ADSR closing does not drive has its own
    // threshold.
    const bool closeThreshold = !closeTriggeredOrShaped && separateCloseDetector;

    hysteresisLabel->setText(closeThreshold ? "CLOSE THRESH" : "HYSTERESIS", juce::dontSendNotification);
    enable({closeAboveToggle.get(), closeAboveLabel.get()}, closeThreshold);
    // Off while it does not apply; once it applies again it shows what the gate does.
    closeAboveToggle->setToggleState(closeThreshold && audioProcessor.gateClosesAboveThreshold != 0,
                                     juce::dontSendNotification);

    // MIDI opening needs no threshold, and decay and sustain level apply only to ADSR closing.
    enable({thresholdSlider.get(), thresholdLabel.get()}, open != gateModeMidi);
    enable({hysteresisSlider.get(), hysteresisLabel.get()}, !closeTriggeredOrShaped);
    enable({decaySlider.get(), sustainLevelSlider.get(), decayLabel.get(), sustainLevelLabel.get()},
           close == gateModeADSR);

    // The rules above know nothing of side send; keep its lock-out when they run while it is chosen (after a
    // slot is picked, for instance), so the locked knobs never come back to life showing a fake 0 dB.
    if (open == gateModeSideSend || close == gateModeSideSend)
        lockOutForSideSend();

    advancedPanel->update_dependant_UI();
}
