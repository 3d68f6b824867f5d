/*
 * Builds the main view's children in a fixed stacking order, wires every control to the panel as
 * its listener, fills the channel, mode and presets lists, and later deletes the children again in
 * that same order. The constructor runs its steps in a set order: children first, then the
 * look-and-feel, list contents and hidden panels, then the design size, font heights and LED
 * colours, and only then the first refresh and the 20 ms timer. Helpers in the unnamed namespace
 * make each kind of control the same way, so a new control needs one line in createChildren and
 * its name in deleteChildrenInCreationOrder.
 */
#include "editor/ControlPanel.h"
#include "editor/PanelLabel.h"

#include "editor/ProportionalLayout.h"

#include <BinaryData.h>

namespace
{
// Everything makeKnob needs for one rotary knob; the brace lists in createChildren fill the fields
// in declaration order.
struct KnobSpec
{
    const char* name;
    double minimum, maximum, interval;
    double skew; // 0: linear
    // True gives the knob explicit focus order 1; the threshold knob is the only one that sets it
    // false.
    bool takesFocus;
};

// A fold over the comma operator, which runs left to right, so the first argument is reset first;
// an empty pack does nothing.
template<typename... Owners> void resetInOrder(Owners&... owners) { (owners.reset(), ...); }
} // namespace

// meterLeds holds the addresses of the LED members, not the LEDs, so it can be filled before
// createChildren makes them; its order follows meterThresholds, so index 6 is meterLed8, which
// lights at 8 dB.
ControlPanel::ControlPanel(MarlquentAudioProcessor& processor)
    : audioProcessor(processor), meterLeds{&meterLed1,  &meterLed2,  &meterLed3,  &meterLed4,  &meterLed5,
                                           &meterLed6,  &meterLed8,  &meterLed10, &meterLed12, &meterLed15,
                                           &meterLed20, &meterLed25, &meterLed30, &meterLed35, &meterLed40,
                                           &meterLed48, &meterLed56, &meterLed64, &meterLed72, &meterLed80}
{
    // Every later step dereferences the children, so they must exist first.
    createChildren();
    setLookAndFeel(&panelLookAndFeel);
    // With these set, each click flips the button's on state, which draws with the on colour from
    // makeTextButton.
    weightsButton->setClickingTogglesState(true);
    advancedButton->setClickingTogglesState(true);
    completeChannelLists();
    // A double-click puts these two knobs back to 0, the top of their ranges.
    closeLevelSlider->setDoubleClickReturnValue(true, 0.0);
    hysteresisSlider->setDoubleClickReturnValue(true, 0.0);
    // Added after createChildren, so these hidden panels stack above every main child.
    createHiddenPanels();

    // The title image keeps its proportions and rescales with the button; the fully transparent
    // overlay colours add no tint.
    logoButton->setImages(false, true, true, TarnLNF::loadImageResource("title_png"), 1.0f,
                          juce::Colour(0x00000000), {}, 1.0f, juce::Colour(0x00000000), {}, 1.0f,
                          juce::Colour(0x00000000), 0.0f);

    // Kept hidden until needed; the dialog's result comes back through presetNameDialogResult.
    textEditPanel->setVisible(false);
    textEditPanel->onResult = [this](TextEditPanel* dialog, int result, juce::String name,
                                     juce::String madeBy, juce::String comment)
    { presetNameDialogResult(dialog, result, name, madeBy, comment); };

    // Appends the build-dependent modes below the separator that makeModeList put in.
    completeModeLists();
    setSize(designWidth, designHeight);
    // At the design size the overlay is 800 by 520, covering everything below y 80.
    overlayLabel->setBounds(0, 80, getWidth(), getHeight() - 80);
    // Taken only now, once every label exists and the panel has its design size.
    baseFontHeights = marlquent::labelFontHeightsOf(*this);

    // Every meter LED lights amber; the gate LEDs are green for open and red for close.
    for (auto* led : meterLeds)
        (*led)->setLedColor(BlinkingLed::ledAmber);
    gateOpenLed->setLedColor(BlinkingLed::ledGreen);
    gateCloseLed->setLedColor(BlinkingLed::ledRed);

    update_UI();
    // Starts the 20 ms tick last, once every child and panel exists and the first refresh has run.
    startTimer(20);
}

// The look-and-feel goes first, so no child draws with it while the children go.
ControlPanel::~ControlPanel()
{
    setLookAndFeel(nullptr);
    // Children go in creation order, rather than the reverse order in which the members themselves
    // would be destroyed.
    deleteChildrenInCreationOrder();
}

// Returning false passes every key on to the parent, as ComboBox_IgnoreKeys does for its lists.
bool ControlPanel::keyPressed(const juce::KeyPress&) { return false; }

void ControlPanel::modifierKeysChanged(const juce::ModifierKeys&) {}

//======================================================================================================
// Construction steps

namespace
{
// Makes, shows and wires one rotary knob that drags either way, with an editable text box below it
// and the panel as its listener.
void makeKnob(ControlPanel& panel, std::unique_ptr<juce::Slider>& knob, const KnobSpec& spec)
{
    knob = std::make_unique<juce::Slider>(spec.name);
    panel.addAndMakeVisible(*knob);
    // A knob with order 1 comes before components that have no explicit order in keyboard
    // traversal.
    if (spec.takesFocus)
        knob->setExplicitFocusOrder(1);
    knob->setRange(spec.minimum, spec.maximum, spec.interval);
    knob->setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    knob->setTextBoxStyle(juce::Slider::TextBoxBelow, false, 50, 16);
    knob->addListener(&panel);
    // A skew below 1 gives more travel to low values: with 0.35 on 1 to 4000 the knob's halfway
    // point is about 553, and with 0.2 on 50 to 20000 about 673. False keeps the curve one-sided
    // rather than symmetric about the centre.
    if (spec.skew > 0.0)
        knob->setSkewFactor(spec.skew, false);
}

void makeLabel(ControlPanel& panel, std::unique_ptr<juce::Label>& label, const char* text, float height,
               juce::Justification justification)
{
    label = marlquent::makePanelLabel(panel, text, height, justification);
}

// Makes a list whose text cannot be typed into; the caller adds the items and their ids
// afterwards.
void makeList(ControlPanel& panel, std::unique_ptr<ComboBox_IgnoreKeys>& list, const char* name,
              const char* textWhenNothingSelected)
{
    list = std::make_unique<ComboBox_IgnoreKeys>(name);
    panel.addAndMakeVisible(*list);
    list->setEditableText(false);
    list->setJustificationType(juce::Justification::centredLeft);
    list->setTextWhenNothingSelected(juce::translate(textWhenNothingSelected));
    list->setTextWhenNoChoicesAvailable(juce::translate("(no choices)"));
    list->addListener(&panel);
}

// Both mode lists start with the two detector modes every build offers; the rest follow later.
void makeModeList(ControlPanel& panel, std::unique_ptr<ComboBox_IgnoreKeys>& list)
{
    makeList(panel, list, "mixmode combo", "");
    list->addItem(juce::translate("multi-mono"), gateModeMultiMono);
    list->addItem(juce::translate("sum"), gateModeSum);
    // The separator divides these two modes from the ones completeModeLists appends later.
    list->addSeparator();
}

void makeLed(ControlPanel& panel, std::unique_ptr<BlinkingLed>& led)
{
    // Each LED starts with BlinkingLed's default blue; the constructor recolours the meter and
    // gate LEDs afterwards.
    led = std::make_unique<BlinkingLed>();
    panel.addAndMakeVisible(*led);
    led->setName("new component");
}

void makeTextButton(ControlPanel& panel, std::unique_ptr<juce::TextButton>& button, const char* name,
                    const char* text)
{
    button = std::make_unique<juce::TextButton>(name);
    panel.addAndMakeVisible(*button);
    button->setButtonText(juce::translate(text));
    button->addListener(&panel);
    // Transparent when off; when on, black at alpha 0x19, about ten percent opacity.
    button->setColour(juce::TextButton::buttonColourId, juce::Colour(0x00000000));
    button->setColour(juce::TextButton::buttonOnColourId, juce::Colour(0x19000000));
}

void makeToggle(ControlPanel& panel, std::unique_ptr<juce::ToggleButton>& toggle)
{
    toggle = std::make_unique<juce::ToggleButton>("sat button");
    panel.addAndMakeVisible(*toggle);
    // The toggle has no text of its own; its captions are separate labels such as openFilterLabel.
    toggle->setButtonText({});
    toggle->addListener(&panel);
}

constexpr auto centred = juce::Justification::centred;
constexpr auto centredLeft = juce::Justification::centredLeft;
constexpr auto centredRight = juce::Justification::centredRight;
} // namespace

// Creation order is stacking order, with later children on top, and deleteChildrenInCreationOrder
// must list the same names in the same order. The meter LEDs are made in this scattered order, not
// in threshold order.
void ControlPanel::createChildren()
{
    auto& panel = *this;
    makeLabel(panel, thresholdLabel, "THRESHOLD", 17, centred);
    makeList(panel, openSideChannelCombo, "new combo box1", "");
    makeModeList(panel, openModeCombo);
    // Threshold runs from -60 to 0 in steps of 0.1 with a linear curve, and it alone stays out of
    // the explicit focus order.
    makeKnob(panel, thresholdSlider, {"right_is_zero_slider", -60, 0, 0.1, 0, false});
    makeKnob(panel, releaseSlider, {"release slider", 1, 4000, 1, 0.35, true});
    makeKnob(panel, attackSlider, {"attack slider", 0, 4000, 0.1, 0.2, true});
    for (auto* led : {&meterLed8, &meterLed6, &meterLed5, &meterLed4, &meterLed3, &meterLed2, &meterLed10,
                      &meterLed1, &meterLed12, &meterLed15})
        makeLed(panel, *led);
    makeLabel(panel, releaseLabel, "RELEASE", 17, centred);
    makeLabel(panel, attackLabel, "ATTACK", 17, centred);
    makeLabel(panel, openModeLabel, "OPEN MODE", 16, centredLeft);
    for (auto* led : {&meterLed20, &meterLed25, &meterLed30, &meterLed35, &meterLed40})
        makeLed(panel, *led);
    makeKnob(panel, sustainSlider, {"ratio slider", 1, 4000, 1, 0.35, true});
    makeKnob(panel, closeLevelSlider, {"right_is_zero_slider", -100, 0, 0.1, 0, true});
    makeLabel(panel, sustainLabel, "SUSTAIN", 17, centred);
    makeLabel(panel, closeLevelLabel, "CLOSE LEVEL", 17, centred);
    for (auto* led : {&meterLed48, &meterLed56, &meterLed64, &meterLed72, &meterLed80})
        makeLed(panel, *led);
    makeLabel(panel, meterScaleLabel15, "15", 14, centredLeft);
    makeLabel(panel, meterScaleLabel80, "80", 14, centredLeft);
    makeLabel(panel, meterScaleLabel5, "5", 14, centredLeft);
    makeLabel(panel, meterScaleLabel40, "40", 14, centredLeft);
    makeKnob(panel, hysteresisSlider, {"right_is_zero_slider", -60, 0, 0.1, 0, true});
    makeLabel(panel, hysteresisLabel, "HYSTERESIS", 17, centred);
    makeTextButton(panel, advancedButton, "adv btn", "ADVANCED");
    // Both filter knobs run from 50 to 20000 in whole steps, with a 0.2 skew that gives the low
    // end most of the turn.
    makeKnob(panel, openFilterFreqSlider, {"lookahead slider", 50, 20000, 1, 0.2, true});
    makeToggle(panel, openFilterToggle);
    makeToggle(panel, openListenToggle);
    makeLabel(panel, openFilterLabel, "BP FILTER", 12, centredLeft);
    makeLabel(panel, openListenLabel, "LISTEN", 12, centredLeft);

    // The logo is an ImageButton, so no helper makes it; its images are set in the constructor.
    logoButton = std::make_unique<juce::ImageButton>("MarlquentBtn");
    addAndMakeVisible(*logoButton);
    logoButton->setButtonText(juce::translate("new button"));
    logoButton->addListener(this);

    makeTextButton(panel, helpButton, "btn", "?");
    makeList(panel, presetsCombo, "presets_combo", "Presets");
    // Item ids start at 1, since a list id of 0 means nothing is selected; id 1 is the save
    // command, not a preset.
    presetsCombo->addItem(juce::translate("Save Preset"), 1);
    presetsCombo->addItem(juce::translate("preset 1"), 2);
    presetsCombo->addItem(juce::translate("preset 2"), 3);
    makeLabel(panel, openChannelLabel, "CHANNEL", 12, centredLeft);
    makeLed(panel, openSideChainLed);
    makeList(panel, closeSideChannelCombo, "new combo box1", "");
    makeModeList(panel, closeModeCombo);
    makeLabel(panel, closeModeLabel, "CLOSE MODE", 16, centredLeft);
    makeKnob(panel, closeFilterFreqSlider, {"lookahead slider", 50, 20000, 1, 0.2, true});
    makeToggle(panel, closeFilterToggle);
    makeToggle(panel, closeListenToggle);
    makeLabel(panel, closeFilterLabel, "BP FILTER", 12, centredLeft);
    makeLabel(panel, closeListenLabel, "LISTEN", 12, centredLeft);
    makeLabel(panel, closeChannelLabel, "CHANNEL", 12, centredLeft);
    makeLed(panel, closeSideChainLed);

    // Shown here, but the constructor hides it right after createHiddenPanels.
    textEditPanel = std::make_unique<TextEditPanel>();
    addAndMakeVisible(*textEditPanel);
    textEditPanel->setName("new component");

    makeLed(panel, gateOpenLed);
    makeLed(panel, gateCloseLed);
    makeLabel(panel, gateOpenTriggeredLabel, "GATE OPEN\nTRIGGERED", 12, centred);
    makeLabel(panel, gateCloseTriggeredLabel, "GATE CLOSE\nTRIGGERED", 12, centred);
    makeToggle(panel, closeAboveToggle);
    makeLabel(panel, closeAboveLabel, "CLOSE WHEN > T", 12, centredRight);
    makeKnob(panel, sustainLevelSlider, {"right_is_zero_slider", -40, 0, 0.1, 0, true});
    makeKnob(panel, decaySlider, {"lookahead slider", 0, 4000, 1, 0.3, true});
    makeLabel(panel, decayLabel, "DECAY TIME", 12, centredLeft);
    makeLabel(panel, sustainLevelLabel, "SUSTAIN LEVEL", 12, centredLeft);
    makeTextButton(panel, weightsButton, "btn", "W");
}

// The slot lists are filled in turn, item by item, as they always have been.
void ControlPanel::completeChannelLists()
{
    for (int slot = 1; slot <= 16; ++slot)
    {
        // Ids equal the slot numbers, 1 to 16, so a selected id reads back directly as a slot.
        openSideChannelCombo->addItem(juce::String(slot), slot);
        closeSideChannelCombo->addItem(juce::String(slot), slot);
    }
}

void ControlPanel::createHiddenPanels()
{
    // addChildComponent adds these hidden, unlike the addAndMakeVisible children above.
    overlayLabel = std::make_unique<juce::Label>(juce::String(), juce::String());
    addChildComponent(*overlayLabel);
    // Alpha 0x80 leaves the overlay about half transparent over the controls beneath it.
    overlayLabel->setColour(juce::Label::backgroundColourId, juce::Colour(0x807d6432));

    advancedPanel = std::make_unique<AdvancedPanel1>(audioProcessor);
    addChildComponent(*advancedPanel);
    // Each panel keeps its own width and gets 5 extra pixels of height; the weights panel sits 70
    // pixels lower than the advanced one.
    advancedPanel->setBounds(45, 70, advancedPanel->getWidth(), advancedPanel->getHeight() + 5);

    weightPanel = std::make_unique<WeightPanel>(audioProcessor);
    addChildComponent(*weightPanel);
    weightPanel->setBounds(45, 140, weightPanel->getWidth(), weightPanel->getHeight() + 5);
}

// The side-chain exchange between instances needs a plug-in host; a standalone application has no peers.
void ControlPanel::completeModeLists()
{
    // Every wrapper type except standalone counts as a plug-in host here.
    const bool offersExchange = audioProcessor.wrapperType != juce::AudioProcessor::wrapperType_Standalone;

    // The open list has no ADSR mode; only the close list offers it.
    openModeCombo->addItem(juce::translate("midi"), gateModeMidi);
    openModeCombo->addItem(juce::translate("side"), gateModeSide);
    if (offersExchange)
    {
        openModeCombo->addItem(juce::translate("side send"), gateModeSideSend);
        openModeCombo->addItem(juce::translate("side receive"), gateModeSideReceive);
    }

    closeModeCombo->addItem(juce::translate("midi"), gateModeMidi);
    closeModeCombo->addItem(juce::translate("ADSR"), gateModeADSR);
    closeModeCombo->addItem(juce::translate("side"), gateModeSide);
    if (offersExchange)
    {
        closeModeCombo->addItem(juce::translate("side send"), gateModeSideSend);
        closeModeCombo->addItem(juce::translate("side receive"), gateModeSideReceive);
    }
}

void ControlPanel::deleteChildrenInCreationOrder()
{
    // Same order as createChildren; a child added there must also be named here, or it is deleted
    // later by member destruction.
    resetInOrder(
        thresholdLabel, openSideChannelCombo, openModeCombo, thresholdSlider, releaseSlider, attackSlider,
        meterLed8, meterLed6, meterLed5, meterLed4, meterLed3, meterLed2, meterLed10, meterLed1, meterLed12,
        meterLed15, releaseLabel, attackLabel, openModeLabel, meterLed20, meterLed25, meterLed30, meterLed35,
        meterLed40, sustainSlider, closeLevelSlider, sustainLabel, closeLevelLabel, meterLed48, meterLed56,
        meterLed64, meterLed72, meterLed80, meterScaleLabel15, meterScaleLabel80, meterScaleLabel5,
        meterScaleLabel40, hysteresisSlider, hysteresisLabel, advancedButton, openFilterFreqSlider,
        openFilterToggle, openListenToggle, openFilterLabel, openListenLabel, logoButton, helpButton,
        presetsCombo, openChannelLabel, openSideChainLed, closeSideChannelCombo, closeModeCombo,
        closeModeLabel, closeFilterFreqSlider, closeFilterToggle, closeListenToggle, closeFilterLabel,
        closeListenLabel, closeChannelLabel, closeSideChainLed, textEditPanel, gateOpenLed, gateCloseLed,
        gateOpenTriggeredLabel, gateCloseTriggeredLabel, closeAboveToggle, closeAboveLabel,
        sustainLevelSlider, decaySlider, decayLabel, sustainLevelLabel, weightsButton);
}
