// What the advanced panel's controls write into the processor, and how they are reloaded from it.

#include "editor/AdvPanel1.h"

#include "platform/UserDefaults.h"

namespace
{
using marlquent::UserDefaults;

// The keys under which the program-change mode, program-change channel and CC-receive mode are
// also saved in the user defaults.
const char* const progChangeModeKey = "kAppPrefMidiProgChangeMode";
const char* const midiChannelKey = "kAppPrefMidiChannel";
const char* const ccReceiveModeKey = "kAppPrefMidiCCReceiveMode";

// Indexed by (note - 12) % 12, so note 12 is "C 0" and note 60 is "C 4": i = 48, 48 % 12 = 0 and
// 48 / 12 = 4.
const char* const noteNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
constexpr int firstNamedNote = 12; // notes 0 to 11 have no name in the lists
constexpr int lastNote = 127;

int toggleState(const juce::Button* button) { return button->getToggleState() ? 1 : 0; }
} // namespace

// Each id equals the command's status byte (0x80 to 0xE0), so storeCommand stores the id unchanged
// and update_UI can select the list by cmd directly.
void AdvancedPanel1::fillMidiCommandItems(juce::ComboBox& list)
{
    struct Command
    {
        const char* name;
        int status;
    };
    constexpr Command commands[] = {{"Note On", 0x90},    {"Note Off", 0x80},         {"CC", 0xB0},
                                    {"AfterTouch", 0xA0}, {"Channel Pressure", 0xD0}, {"PitchWeel", 0xE0}};
    for (const auto& command : commands)
        list.addItem(command.name, command.status);
}

// Ids are note + 1, the same as in the number lists, so a stored data1 selects the same value
// whichever way the list is filled. Notes 0 to 11 have no item here. Example: note 127 gives i =
// 115, 115 % 12 = 7 ("G") and 115 / 12 = 9, so "G 9" with id 128.
void AdvancedPanel1::fillNoteNameItems(juce::ComboBox* list)
{
    list->clear(juce::dontSendNotification);
    for (int note = firstNamedNote; note <= lastNote; ++note)
    {
        const int i = note - firstNamedNote;
        list->addItem(juce::String::formatted("%s %d", noteNames[i % 12], i / 12), note + 1);
    }
}

// This does not clear the list. Every caller clears it first.
void AdvancedPanel1::fillNumberItems(juce::ComboBox& list)
{
    for (int number = 0; number <= lastNote; ++number)
        list.addItem(juce::String(number), number + 1);
}

// Note Off, Note On and polyphonic aftertouch: the three commands whose first data byte is a note
// number.
bool AdvancedPanel1::isNoteCommand(int cmd) { return cmd == 0x80 || cmd == 0x90 || cmd == 0xA0; }

//==================================================================================================
int AdvancedPanel1::knobParameterIndex(const juce::Slider* slider) const
{
    // The host parameter indices of the two knobs. For any other slider the -1 is passed on
    // unchanged to the gestures.
    if (slider == lookaheadSlider.get())
        return 8;
    if (slider == qSlider.get())
        return 13;
    return -1;
}

void AdvancedPanel1::sliderValueChanged(juce::Slider* slider)
{
    const int index = knobParameterIndex(slider);
    if (index >= 0)
        gestures.set(index, static_cast<float>(slider->getValue()));
}

void AdvancedPanel1::sliderDragStarted(juce::Slider* slider) { gestures.begin(knobParameterIndex(slider)); }

void AdvancedPanel1::sliderDragEnded(juce::Slider* slider) { gestures.end(knobParameterIndex(slider)); }

// Command lists are matched before storeIdMinusOne, so a command is stored as its status byte and
// not as id - 1. Storing a command also rebuilds the four first-data-byte lists for it.
void AdvancedPanel1::comboBoxChanged(juce::ComboBox* list)
{
    const int id = list->getSelectedId();
    // A list left without a selection is no user's choice; storing id - 1 would write -1.
    if (id == 0)
        return;

    if (list == filterTypeCombo.get())
        gestures.set(12, static_cast<float>(id - 1));
    else if (list == progChangeModeCombo.get())
        storeProgramChangeMode(id - 1);
    else if (list == midiChannelCombo.get())
        storeProgramChangeChannel(id);
    else if (storeCommand(list, id))
        update_dependant_UI();
    else
        storeIdMinusOne(list, id);
}

// The command lists store the status byte itself (1 for a send's "OFF").
bool AdvancedPanel1::storeCommand(juce::ComboBox* list, int id)
{
    // Only the command lists are matched here. Any other list returns false and falls through to
    // storeIdMinusOne.
    const std::pair<juce::ComboBox*, midiGateSettings_t*> commandLists[] = {
        {gateOpenCmdCombo.get(), &audioProcessor.midi_open_gate_settings},
        {gateCloseCmdCombo.get(), &audioProcessor.midi_close_gate_settings},
        {openSendCmdCombo.get(), &audioProcessor.midi_open_gate_send_settings},
        {closeSendCmdCombo.get(), &audioProcessor.midi_close_gate_send_settings}};
    for (const auto& [commandList, record] : commandLists)
        if (commandList == list)
        {
            record->cmd = id;
            return true;
        }
    return false;
}

bool AdvancedPanel1::storeIdMinusOne(juce::ComboBox* list, int id)
{
    auto& p = audioProcessor;
    // Every list here has ids one above the stored value. For example, ">" (id 3) stores range 2,
    // and send channel "1" (id 1) stores chan 0. A list with no entry in this table changes
    // nothing.
    const std::pair<juce::ComboBox*, marlquent::RelaxedAtomic<int32_t>*> fields[] = {
        {gateOpenData1Combo.get(), &p.midi_open_gate_settings.data1},
        {gateCloseData1Combo.get(), &p.midi_close_gate_settings.data1},
        {openSendData1Combo.get(), &p.midi_open_gate_send_settings.data1},
        {closeSendData1Combo.get(), &p.midi_close_gate_send_settings.data1},
        {gateOpenRangeCombo.get(), &p.midi_open_gate_settings.range},
        {gateCloseRangeCombo.get(), &p.midi_close_gate_settings.range},
        {openSendData2Combo.get(), &p.midi_open_gate_send_settings.data2},
        {closeSendData2Combo.get(), &p.midi_close_gate_send_settings.data2},
        {openSendChanCombo.get(), &p.midi_open_gate_send_settings.chan},
        {closeSendChanCombo.get(), &p.midi_close_gate_send_settings.chan}};
    for (const auto& [fieldList, field] : fields)
        if (fieldList == list)
        {
            *field = id - 1;
            return true;
        }
    return false;
}

// The user defaults are written first: the standalone build reads them at its next start.
void AdvancedPanel1::storeProgramChangeMode(int mode)
{
    // Every mode except Off (0) also turns on MIDI receiving.
    audioProcessor.midi_progr_change_mode = mode;
    UserDefaults::setIntegerForKey(progChangeModeKey, mode);
    if (mode != 0)
        audioProcessor.enableMidiReceive();
}

void AdvancedPanel1::storeProgramChangeChannel(int id)
{
    // Ids 1 to 17 store -1 to 15, so "All" becomes -1 and channel 1 becomes 0. Any larger id is
    // ignored.
    constexpr int lastChannelId = 17;
    if (id > lastChannelId)
        return;
    audioProcessor.midi_progr_change_channel = id - 2;
    UserDefaults::setIntegerForKey(midiChannelKey, id - 2);
}

void AdvancedPanel1::buttonClicked(juce::Button* button)
{
    // Only the open trigger has a velocity option, which is stored as 0 or 1.
    const int state = toggleState(button);
    if (button == useVelocityToggle.get())
        audioProcessor.midi_open_gate_settings.option = state;
    else if (button == ccEnableToggle.get())
        setCcReceive(state);
    else if (button == dawMidiToggle.get())
        setDawMidi(state);
}

void AdvancedPanel1::setCcReceive(int state)
{
    audioProcessor.midi_CC_receive_mode = state;
    UserDefaults::setIntegerForKey(ccReceiveModeKey, state);
    if (state == 1)
        audioProcessor.enableMidiReceive();
}

// Host MIDI and the system's sources exclude each other, so the same message never acts twice.
void AdvancedPanel1::setDawMidi(int state)
{
    // Turning host MIDI off reconnects the system's sources only when some MIDI function is on.
    audioProcessor.midi_receive_from_DAW = state;
    if (state == 1)
        audioProcessor.disconnectMidiSources();
    else if (audioProcessor.isMidiFunctionOn())
        audioProcessor.enableMidiReceive();
}

//==================================================================================================
void AdvancedPanel1::update_UI()
{
    auto& p = audioProcessor;
    // Every control here is set without notifications, so no listener runs and nothing is written
    // back into the processor.
    const auto none = juce::dontSendNotification;

    lookaheadSlider->setValue(p.lookaheadMs.load(), none);
    // The stored value is scaled by ten and rounded to the nearest whole number before the one is
    // added. For example, 0.2 gives 0.2 × 10 + 0.5 = 2.5, which truncates to 2, so id 3
    // ("Highpass") is selected.
    filterTypeCombo->setSelectedId(static_cast<int>(p.paramValues[12].load() * 10.0f + 0.5f) + 1, none);
    // The knob shows ten times the stored value, so 0.07 appears as 0.7.
    qSlider->setValue(10.0f * p.paramValues[13].load(), none);
    // Channel -1 selects id 1 ("All"), and channel 0 selects id 2 (channel 1).
    midiChannelCombo->setSelectedId(p.midi_progr_change_channel + 2, none);
    progChangeModeCombo->setSelectedId(p.midi_progr_change_mode + 1, none);

    gateOpenCmdCombo->setSelectedId(p.midi_open_gate_settings.cmd, none);
    gateOpenData1Combo->setSelectedId(p.midi_open_gate_settings.data1 + 1, none);
    gateOpenRangeCombo->setSelectedId(p.midi_open_gate_settings.range + 1, none);
    useVelocityToggle->setToggleState(p.midi_open_gate_settings.option != 0, none);

    gateCloseCmdCombo->setSelectedId(p.midi_close_gate_settings.cmd, none);
    gateCloseData1Combo->setSelectedId(p.midi_close_gate_settings.data1 + 1, none);
    gateCloseRangeCombo->setSelectedId(p.midi_close_gate_settings.range + 1, none);

    const std::tuple<const midiGateSettings_t&, juce::ComboBox*, juce::ComboBox*, juce::ComboBox*,
                     juce::ComboBox*>
        sends[] = {{p.midi_open_gate_send_settings, openSendCmdCombo.get(), openSendData1Combo.get(),
                    openSendData2Combo.get(), openSendChanCombo.get()},
                   {p.midi_close_gate_send_settings, closeSendCmdCombo.get(), closeSendData1Combo.get(),
                    closeSendData2Combo.get(), closeSendChanCombo.get()}};
    // The two send records fill their four lists the same way: cmd unchanged, and the other values
    // plus one.
    for (const auto& [record, cmd, data1, data2, chan] : sends)
    {
        cmd->setSelectedId(record.cmd, none);
        data1->setSelectedId(record.data1 + 1, none);
        data2->setSelectedId(record.data2 + 1, none);
        chan->setSelectedId(record.chan + 1, none);
    }

    ccEnableToggle->setToggleState(p.midi_CC_receive_mode != 0, none);
    dawMidiToggle->setToggleState(p.midi_receive_from_DAW != 0, none);
}

// Only the trigger rows have a label that names the data byte and a comparison list. The send rows
// pass nullptr for both.
std::array<AdvancedPanel1::DataByteList, 4> AdvancedPanel1::dataByteLists() const
{
    auto& p = audioProcessor;
    return {{{gateOpenData1Combo.get(), p.midi_open_gate_settings, gateOpenData1Label.get(),
              gateOpenRangeCombo.get()},
             {gateCloseData1Combo.get(), p.midi_close_gate_settings, gateCloseData1Label.get(),
              gateCloseRangeCombo.get()},
             {openSendData1Combo.get(), p.midi_open_gate_send_settings, nullptr, nullptr},
             {closeSendData1Combo.get(), p.midi_close_gate_send_settings, nullptr, nullptr}}};
}

void AdvancedPanel1::update_dependant_UI()
{
    for (const auto& entry : dataByteLists())
        refillDataByteList(entry);
}

void AdvancedPanel1::refillDataByteList(const DataByteList& entry)
{
    // Note commands get note names and every other command gets plain numbers. Both use the same
    // ids, and clearing the list first drops its old selection.
    const bool notes = isNoteCommand(entry.record.cmd);
    if (notes)
    {
        fillNoteNameItems(entry.list);
    }
    else
    {
        entry.list->clear(juce::dontSendNotification);
        fillNumberItems(*entry.list);
    }
    if (entry.label != nullptr)
        entry.label->setText(notes ? "NOTE" : "CONTROLLER", juce::dontSendNotification);
    // The comparison list is shown only for note commands.
    if (entry.comparisons != nullptr)
        entry.comparisons->setVisible(notes);
    // The stored byte is selected again after refilling, with no notification. For example, data1
    // 60 selects id 61, shown as "C 4" for a note command or as "60" otherwise.
    entry.list->setSelectedId(entry.record.data1 + 1, juce::dontSendNotification);
}
