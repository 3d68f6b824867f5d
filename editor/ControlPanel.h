#pragma once

#include "editor/AdvPanel1.h"
#include "editor/BlinkingLed.h"
#include "editor/ComboBox_IgnoreKeys.h"
#include "editor/ParameterGestures.h"
#include "editor/PresetNameMessage.h"
#include "editor/TextEditPanel.h"
#include "editor/WeightPanel.h"
#include "lookandfeel/TarnLNF_Yellow.h"
#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <map>
#include <memory>

// The main view of the editor: knobs, mode and side-chain lists, presets menu, meter and LEDs. It owns its
// look-and-feel and the hidden advanced, channel-weights and preset-name panels, which it shows on demand.
//
// The members are spread over files by concern: ControlPanel.cpp (construction), ControlPanelLayout.cpp
// (layout and painting), ControlPanelRefresh.cpp (refresh and enabling rules), ControlPanelHandlers.cpp (the
// controls' callbacks), GainMeter.cpp (the 20 ms timer) and PresetsMenu.cpp (the presets list and dialog).
class ControlPanel : public juce::Component,
                     public juce::Timer,
                     public juce::TextEditor::Listener,
                     public juce::ComboBox::Listener,
                     public juce::Slider::Listener,
                     public juce::Button::Listener
{
public:
    explicit ControlPanel(MarlquentAudioProcessor&);
    ~ControlPanel() override;

    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void modifierKeysChanged(const juce::ModifierKeys&) override;
    void resized() override;
    void timerCallback() override;
    void comboBoxChanged(juce::ComboBox*) override;
    void sliderValueChanged(juce::Slider*) override;
    void sliderDragStarted(juce::Slider*) override;
    void sliderDragEnded(juce::Slider*) override;
    void buttonClicked(juce::Button*) override;

    void update_UI();
    void update_dependant_UI();
    void updateUserPresets();
    void add_groups_2_menu(int index, juce::String name, juce::PopupMenu* menu);
    // The preset-name dialog's result: 1 OK, 0 Cancel, then the name, made-by and comment texts.
    void presetNameDialogResult(TextEditPanel* dialog, int result, juce::String name, juce::String madeBy,
                                juce::String comment);
    // The user picked an item of the presets list: a command or a preset.
    void presetPicked();

    static constexpr int designWidth = 800;
    static constexpr int designHeight = 600;
    static constexpr int numMeterLeds = 20;
    // Gain reduction in dB at which meter LED i lights; LED 0 sits at the right end of the row.
    static constexpr std::array<float, numMeterLeds> meterThresholds{1,  2,  3,  4,  5,  6,  8,  10, 12, 15,
                                                                     20, 25, 30, 35, 40, 48, 56, 64, 72, 80};

    // Where a child of the main view sits, as fractions of the panel's width (x, w) and height (y, h).
    struct LayoutEntry
    {
        const char* name;
        juce::Component* child;
        float x, y, w, h;
    };
    // Every child that resized places by fractions, the meter LEDs included.
    std::vector<LayoutEntry> layoutTable();

    MarlquentAudioProcessor& audioProcessor;
    // Before the children: a knob deleted during its drag still ends its gesture here.
    ParameterGestures gestures{audioProcessor};
    int32_t staleTicks = 0;
    int32_t lastBlockCount = 0;
    TarnLNF_Yellow panelLookAndFeel;
    std::unique_ptr<BlinkingLed>* meterLeds[numMeterLeds];
    std::unique_ptr<AdvancedPanel1> advancedPanel;
    std::unique_ptr<WeightPanel> weightPanel;
    std::unique_ptr<juce::Label> overlayLabel;
    std::map<juce::Label*, float> baseFontHeights;
    int32_t lastOpenCount = -1;
    int32_t lastCloseCount = -1;
    int32_t openLedTicks = 0;
    int32_t closeLedTicks = 0;

    // The 72 children of the main view, in the order of their creation and stacking.
    std::unique_ptr<juce::Label> thresholdLabel;
    std::unique_ptr<ComboBox_IgnoreKeys> openSideChannelCombo;
    std::unique_ptr<ComboBox_IgnoreKeys> openModeCombo;
    std::unique_ptr<juce::Slider> thresholdSlider;
    std::unique_ptr<juce::Slider> releaseSlider;
    std::unique_ptr<juce::Slider> attackSlider;
    std::unique_ptr<BlinkingLed> meterLed8;
    std::unique_ptr<BlinkingLed> meterLed6;
    std::unique_ptr<BlinkingLed> meterLed5;
    std::unique_ptr<BlinkingLed> meterLed4;
    std::unique_ptr<BlinkingLed> meterLed3;
    std::unique_ptr<BlinkingLed> meterLed2;
    std::unique_ptr<BlinkingLed> meterLed10;
    std::unique_ptr<BlinkingLed> meterLed1;
    std::unique_ptr<BlinkingLed> meterLed12;
    std::unique_ptr<BlinkingLed> meterLed15;
    std::unique_ptr<juce::Label> releaseLabel;
    std::unique_ptr<juce::Label> attackLabel;
    std::unique_ptr<juce::Label> openModeLabel;
    std::unique_ptr<BlinkingLed> meterLed20;
    std::unique_ptr<BlinkingLed> meterLed25;
    std::unique_ptr<BlinkingLed> meterLed30;
    std::unique_ptr<BlinkingLed> meterLed35;
    std::unique_ptr<BlinkingLed> meterLed40;
    std::unique_ptr<juce::Slider> sustainSlider;
    std::unique_ptr<juce::Slider> closeLevelSlider;
    std::unique_ptr<juce::Label> sustainLabel;
    std::unique_ptr<juce::Label> closeLevelLabel;
    std::unique_ptr<BlinkingLed> meterLed48;
    std::unique_ptr<BlinkingLed> meterLed56;
    std::unique_ptr<BlinkingLed> meterLed64;
    std::unique_ptr<BlinkingLed> meterLed72;
    std::unique_ptr<BlinkingLed> meterLed80;
    std::unique_ptr<juce::Label> meterScaleLabel15;
    std::unique_ptr<juce::Label> meterScaleLabel80;
    std::unique_ptr<juce::Label> meterScaleLabel5;
    std::unique_ptr<juce::Label> meterScaleLabel40;
    std::unique_ptr<juce::Slider> hysteresisSlider;
    std::unique_ptr<juce::Label> hysteresisLabel;
    std::unique_ptr<juce::TextButton> advancedButton;
    std::unique_ptr<juce::Slider> openFilterFreqSlider;
    std::unique_ptr<juce::ToggleButton> openFilterToggle;
    std::unique_ptr<juce::ToggleButton> openListenToggle;
    std::unique_ptr<juce::Label> openFilterLabel;
    std::unique_ptr<juce::Label> openListenLabel;
    std::unique_ptr<juce::ImageButton> logoButton;
    std::unique_ptr<juce::TextButton> helpButton;
    std::unique_ptr<ComboBox_IgnoreKeys> presetsCombo;
    std::unique_ptr<juce::Label> openChannelLabel;
    std::unique_ptr<BlinkingLed> openSideChainLed;
    std::unique_ptr<ComboBox_IgnoreKeys> closeSideChannelCombo;
    std::unique_ptr<ComboBox_IgnoreKeys> closeModeCombo;
    std::unique_ptr<juce::Label> closeModeLabel;
    std::unique_ptr<juce::Slider> closeFilterFreqSlider;
    std::unique_ptr<juce::ToggleButton> closeFilterToggle;
    std::unique_ptr<juce::ToggleButton> closeListenToggle;
    std::unique_ptr<juce::Label> closeFilterLabel;
    std::unique_ptr<juce::Label> closeListenLabel;
    std::unique_ptr<juce::Label> closeChannelLabel;
    std::unique_ptr<BlinkingLed> closeSideChainLed;
    std::unique_ptr<TextEditPanel> textEditPanel;
    std::unique_ptr<BlinkingLed> gateOpenLed;
    std::unique_ptr<BlinkingLed> gateCloseLed;
    std::unique_ptr<juce::Label> gateOpenTriggeredLabel;
    std::unique_ptr<juce::Label> gateCloseTriggeredLabel;
    std::unique_ptr<juce::ToggleButton> closeAboveToggle;
    std::unique_ptr<juce::Label> closeAboveLabel;
    std::unique_ptr<juce::Slider> sustainLevelSlider;
    std::unique_ptr<juce::Slider> decaySlider;
    std::unique_ptr<juce::Label> decayLabel;
    std::unique_ptr<juce::Label> sustainLevelLabel;
    std::unique_ptr<juce::TextButton> weightsButton;

    // Why the preset-name dialog refused a name; made, inside the dialog, at the first refusal.
    std::unique_ptr<PresetNameMessage> presetNameMessage;
    bool presetNameDialogOpened = false;

private:
    // Construction steps, in the order the constructor runs them.
    void createChildren();
    void completeChannelLists();
    void createHiddenPanels();
    void completeModeLists();
    void deleteChildrenInCreationOrder();

    // Layout steps of resized.
    void placeChildren();
    void scaleFonts();
    void placePanelsAndOverlay();

    // Refresh steps of update_UI.
    void reloadKnobs();
    void reloadSwitches();
    // The host parameter a knob drives, or -1.
    int knobParameterIndex(const juce::Slider*) const;

    void showModeAndSlot(ComboBox_IgnoreKeys& modeCombo, ComboBox_IgnoreKeys& slotCombo,
                         juce::Label& slotLabel, int mode, int slot);
    void lockOutForSideSend();

    // Steps of the presets list's commands.
    void showPresetNameDialog();
    void saveStateAsDefault();
    void showPresetNameProblem(const juce::String& text);
    // Writes the preset named in the dialog; false while the dialog must stay open.
    bool savePresetNamedInDialog(const juce::String& name);

    // The existing preset's name the user has been asked about and may replace with a second OK.
    juce::String replacementConfirmedFor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ControlPanel)
};
