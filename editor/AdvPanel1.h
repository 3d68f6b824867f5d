#pragma once

#include "editor/ParameterGestures.h"
#include "editor/ProportionalLayout.h"
#include "lookandfeel/ForcePopupsInParentWindow.h"
#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <map>
#include <memory>

// The settings the main view has no room for: lookahead, the detector filters' type and Q, and every MIDI
// setting. The controls hold nothing of their own: every edit goes straight into the processor, and the
// reloads copy the processor back without notifications. The main panel keeps it hidden and shows it on
// ADVANCED.
class AdvancedPanel1 : public juce::Component,
                       public juce::Slider::Listener,
                       public juce::ComboBox::Listener,
                       public juce::Button::Listener
{
public:
    explicit AdvancedPanel1(MarlquentAudioProcessor&);
    ~AdvancedPanel1() override;

    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void modifierKeysChanged(const juce::ModifierKeys&) override;
    void resized() override;

    void sliderValueChanged(juce::Slider*) override;
    void sliderDragStarted(juce::Slider*) override;
    void sliderDragEnded(juce::Slider*) override;
    void comboBoxChanged(juce::ComboBox*) override;
    void buttonClicked(juce::Button*) override;

    // Copies every processor value into its control.
    void update_UI();
    // Refills the four first-data-byte lists for the chosen commands and shows what belongs to them.
    void update_dependant_UI();

    static constexpr int designWidth = 700;
    static constexpr int designHeight = 440;

    // A child and its bounds as fractions of the panel's size.
    struct ChildPlacement
    {
        juce::Component* child;
        marlquent::Fractions fractions;
    };
    // Every child in declaration order, which is also the order of the panel's children.
    std::array<ChildPlacement, 40> placements() const;

    // Appends the six MIDI commands a trigger or a send can use, with their status bytes as ids.
    static void fillMidiCommandItems(juce::ComboBox&);
    // Note names "C 0" (id 13, note 12) to "G 9" (id 128, note 127): item id - 1 is the note number.
    static void fillNoteNameItems(juce::ComboBox*);
    // The numbers 0 to 127 with ids 1 to 128.
    static void fillNumberItems(juce::ComboBox&);
    // Status bytes whose first data byte is a note number.
    static bool isNoteCommand(int cmd);

private:
    MarlquentAudioProcessor& audioProcessor;
    // Before the children: a knob deleted during its drag still ends its gesture here.
    ParameterGestures gestures{audioProcessor};
    std::map<juce::Label*, float> baseFontHeights;

    // The host parameter a knob drives, or -1.
    int knobParameterIndex(const juce::Slider*) const;

public:
    // The children are public so that tests and the main view's tests can drive them as a user would.
    std::unique_ptr<juce::Label> versionLabel;
    std::unique_ptr<juce::Label> lookaheadLabel;
    std::unique_ptr<juce::Slider> lookaheadSlider;
    std::unique_ptr<juce::ComboBox> filterTypeCombo;
    std::unique_ptr<juce::Label> filtersLabel;
    std::unique_ptr<juce::Slider> qSlider;
    std::unique_ptr<juce::Label> qLabel;
    std::unique_ptr<juce::Label> madeWithLabel;
    std::unique_ptr<juce::ComboBox> progChangeModeCombo;
    std::unique_ptr<juce::Label> progChangeModeLabel;
    std::unique_ptr<juce::Label> midiChannelLabel;
    std::unique_ptr<juce::ComboBox> midiChannelCombo;
    std::unique_ptr<juce::Label> gateOpenLabel;
    std::unique_ptr<juce::ComboBox> gateOpenCmdCombo;
    std::unique_ptr<juce::ComboBox> gateOpenData1Combo;
    std::unique_ptr<juce::Label> gateCloseLabel;
    std::unique_ptr<juce::ComboBox> gateCloseCmdCombo;
    std::unique_ptr<juce::ComboBox> gateCloseData1Combo;
    std::unique_ptr<juce::Label> gateOpenData1Label;
    std::unique_ptr<juce::Label> gateCloseData1Label;
    std::unique_ptr<juce::ComboBox> gateOpenRangeCombo;
    std::unique_ptr<juce::ComboBox> gateCloseRangeCombo;
    std::unique_ptr<juce::Label> useVelocityLabel;
    std::unique_ptr<juce::ToggleButton> useVelocityToggle;
    std::unique_ptr<juce::ToggleButton> ccEnableToggle;
    std::unique_ptr<juce::Label> ccEnableLabel;
    std::unique_ptr<juce::ComboBox> openSendCmdCombo;
    std::unique_ptr<juce::Label> openSendLabel;
    std::unique_ptr<juce::ComboBox> openSendData1Combo;
    std::unique_ptr<juce::ComboBox> openSendData2Combo;
    std::unique_ptr<juce::ComboBox> openSendChanCombo;
    std::unique_ptr<juce::Label> openSendChanLabel;
    std::unique_ptr<juce::ComboBox> closeSendCmdCombo;
    std::unique_ptr<juce::Label> closeSendLabel;
    std::unique_ptr<juce::ComboBox> closeSendData1Combo;
    std::unique_ptr<juce::ComboBox> closeSendData2Combo;
    std::unique_ptr<juce::ComboBox> closeSendChanCombo;
    std::unique_ptr<juce::Label> closeSendChanLabel;
    std::unique_ptr<juce::ToggleButton> dawMidiToggle;
    std::unique_ptr<juce::Label> dawMidiLabel;

private:
    // Must outlive filterTypeCombo, which draws with it.
    std::unique_ptr<ForcePopupsInParentWindow> filterTypeLookAndFeel;

    // Construction
    std::unique_ptr<juce::Label> makeLabel(const char* text, float fontHeight, juce::Justification);
    std::unique_ptr<juce::ComboBox> makeList(const char* textWhenNothingSelected);
    std::unique_ptr<juce::Slider> makeSlider(double minimum, double maximum, double step);
    std::unique_ptr<juce::ToggleButton> makeToggle();
    void makeSendRow(std::unique_ptr<juce::ComboBox>& cmd, std::unique_ptr<juce::Label>& label,
                     std::unique_ptr<juce::ComboBox>& data1, std::unique_ptr<juce::ComboBox>& data2,
                     std::unique_ptr<juce::ComboBox>& chan, std::unique_ptr<juce::Label>& chanLabel);
    void fillGeneratedLists();
    void releaseChildrenInOrder();

    // Settings
    struct DataByteList
    {
        juce::ComboBox* list;
        const midiGateSettings_t& record;
        juce::Label* label;          // trigger rows only
        juce::ComboBox* comparisons; // trigger rows only
    };
    std::array<DataByteList, 4> dataByteLists() const;
    void refillDataByteList(const DataByteList&);
    bool storeCommand(juce::ComboBox*, int id);
    bool storeIdMinusOne(juce::ComboBox*, int id);
    void storeProgramChangeMode(int mode);
    void storeProgramChangeChannel(int id);
    void setCcReceive(int state);
    void setDawMidi(int state);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AdvancedPanel1)
};
