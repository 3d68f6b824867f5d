/*
 * Builds the advanced panel's forty children, places them by fractions of the panel's size, paints
 * its divider lines and deletes the children in declaration order. The constructor creates every
 * child through the make helpers, which add it as a visible child and register the panel as its
 * listener, so each user edit reaches the listener methods in the settings code. The lists are
 * filled before update_UI runs, because selecting an id needs its item to exist already. resized
 * places every child from placements() and rescales the label fonts from the heights taken at
 * design size. The destructor deletes the children before the look and feel that filterTypeCombo
 * draws with.
 */
#include "editor/AdvPanel1.h"
#include "editor/PanelLabel.h"

#include "editor/ProportionalLayout.h"
#include "editor/VersionText.h"

#include <tuple>

namespace
{
const auto centred = juce::Justification::centred;
const auto centredLeft = juce::Justification::centredLeft;
const auto centredRight = juce::Justification::centredRight;

// Item ids must not be 0, because a ComboBox keeps 0 to mean that nothing is selected.
struct ListItem
{
    const char* text;
    int id;
};

// Items are appended in the order given, and each text goes through juce::translate first.
void addItems(juce::ComboBox& list, std::initializer_list<ListItem> items)
{
    for (const auto& item : items)
        list.addItem(juce::translate(item.text), item.id);
}

// "1" to "16", the first with the given id.
void addChannelItems(juce::ComboBox& list, int firstId)
{
    // Ids run from firstId to firstId + 15. With firstId 2, as in the program-change channel list,
    // channel 1 gets id 2 because "All" holds id 1. With firstId 1, as in the send lists, channel
    // 1 gets id 1, which storeIdMinusOne stores as 0.
    for (int channel = 1; channel <= 16; ++channel)
        list.addItem(juce::translate(juce::String(channel)), firstId + channel - 1);
}
} // namespace

// Children are created in declaration order, which is also the order that placements() and
// releaseChildrenInOrder() list them in.
AdvancedPanel1::AdvancedPanel1(MarlquentAudioProcessor& processor) : audioProcessor(processor)
{
    versionLabel = makeLabel("", 11.0f, centredRight);
    lookaheadLabel = makeLabel("LOOKAHEAD", 14.0f, centred);
    // The lookahead knob runs from 0 to 20 in steps of 0.1. Its value goes to host parameter 8
    // through the gestures in sliderValueChanged.
    lookaheadSlider = makeSlider(0.0, 20.0, 0.1);
    filterTypeCombo = makeList("Type");
    addItems(*filterTypeCombo, {{"Bandpass", 1}, {"Lowpass", 2}, {"Highpass", 3}, {"Notch", 4}});
    filtersLabel = makeLabel("FILTERS", 16.0f, centredLeft);
    qSlider = makeSlider(0.1, 10.0, 0.1);
    // A skew below 1 gives more of the knob's travel to the low end of the 0.1 to 10 range.
    qSlider->setSkewFactor(0.4, false);
    qLabel = makeLabel("Q", 14.0f, centredLeft);
    madeWithLabel = makeLabel("made with Juce", 11.0f, centredRight);
    progChangeModeCombo = makeList("Type");
    addItems(*progChangeModeCombo, {{"Off", 1}, {"Index", 2}, {"Name", 3}});
    progChangeModeLabel = makeLabel("MIDI PROGRAM CHANGE MODE", 14.0f, centredLeft);
    midiChannelLabel = makeLabel("MIDI CHANNEL", 14.0f, centredLeft);
    midiChannelCombo = makeList("Type");
    // "All" takes id 1 and channels 1 to 16 take ids 2 to 17. storeProgramChangeChannel subtracts
    // 2, so "All" is stored as -1.
    midiChannelCombo->addItem(juce::translate("All"), 1);
    addChannelItems(*midiChannelCombo, 2);
    gateOpenLabel = makeLabel("MIDI GATE OPEN", 14.0f, centredRight);
    gateOpenCmdCombo = makeList("Command");
    gateOpenData1Combo = makeList("Note");
    gateCloseLabel = makeLabel("MIDI GATE CLOSE", 14.0f, centredRight);
    gateCloseCmdCombo = makeList("Command");
    gateCloseData1Combo = makeList("Note");
    gateOpenData1Label = makeLabel("CONTROLLER", 14.0f, centredRight);
    gateCloseData1Label = makeLabel("CONTROLLER\n", 14.0f, centredRight);
    gateOpenRangeCombo = makeList("");
    // The comparisons "=", "<" and ">" have ids 1 to 3 and are stored as 0 to 2.
    addItems(*gateOpenRangeCombo, {{"=", 1}, {"<", 2}, {">", 3}});
    gateCloseRangeCombo = makeList("");
    addItems(*gateCloseRangeCombo, {{"=", 1}, {"<", 2}, {">", 3}});
    useVelocityLabel = makeLabel("USE VELOCITY", 14.0f, centredRight);
    useVelocityToggle = makeToggle();
    ccEnableToggle = makeToggle();
    ccEnableLabel = makeLabel("CC ENABLE", 14.0f, centredLeft);
    makeSendRow(openSendCmdCombo, openSendLabel, openSendData1Combo, openSendData2Combo, openSendChanCombo,
                openSendChanLabel);
    makeSendRow(closeSendCmdCombo, closeSendLabel, closeSendData1Combo, closeSendData2Combo,
                closeSendChanCombo, closeSendChanLabel);
    dawMidiToggle = makeToggle();
    dawMidiLabel = makeLabel("DAW MIDI", 14.0f, centredLeft);

    // This runs before update_UI. Otherwise update_UI would select ids in command and number lists
    // that are still empty.
    fillGeneratedLists();

    // The panel owns this look and feel, and the destructor deletes it only after the children.
    filterTypeLookAndFeel = std::make_unique<ForcePopupsInParentWindow>();
    filterTypeCombo->setLookAndFeel(filterTypeLookAndFeel.get());

    // The font heights are read at the design size, so every later resized pass scales from a 700
    // × 440 base.
    setSize(designWidth, designHeight);
    baseFontHeights = marlquent::labelFontHeightsOf(*this);
    versionLabel->setText(marlquent::versionText(), juce::dontSendNotification);

    // update_UI writes without notifications, so loading the processor's values does not call the
    // listeners back and nothing is written into the processor.
    update_UI();
}

AdvancedPanel1::~AdvancedPanel1()
{
    // The children go first: filterTypeCombo must not outlive the look and feel it draws with, and
    // the font-height map holds pointers to these labels.
    releaseChildrenInOrder();
    baseFontHeights.clear();
    filterTypeLookAndFeel.reset();
}

void AdvancedPanel1::releaseChildrenInOrder()
{
    // std::tie holds references to the forty unique_ptr members themselves, so resetting through
    // it deletes the children.
    auto children =
        std::tie(versionLabel, lookaheadLabel, lookaheadSlider, filterTypeCombo, filtersLabel, qSlider,
                 qLabel, madeWithLabel, progChangeModeCombo, progChangeModeLabel, midiChannelLabel,
                 midiChannelCombo, gateOpenLabel, gateOpenCmdCombo, gateOpenData1Combo, gateCloseLabel,
                 gateCloseCmdCombo, gateCloseData1Combo, gateOpenData1Label, gateCloseData1Label,
                 gateOpenRangeCombo, gateCloseRangeCombo, useVelocityLabel, useVelocityToggle, ccEnableToggle,
                 ccEnableLabel, openSendCmdCombo, openSendLabel, openSendData1Combo, openSendData2Combo,
                 openSendChanCombo, openSendChanLabel, closeSendCmdCombo, closeSendLabel, closeSendData1Combo,
                 closeSendData2Combo, closeSendChanCombo, closeSendChanLabel, dawMidiToggle, dawMidiLabel);
    // The comma fold runs left to right, so the children are deleted in the order listed.
    std::apply([](auto&... child) { (child.reset(), ...); }, children);
}

// Each entry pairs a child with four fractions that boundsAt scales by the panel's width and
// height. At the 700 × 440 design size, 0.0455 × 440 is about 20 px and 0.0546 × 440 is about 24
// px, the heights of most labels and lists. Entries must keep declaration order, and the array
// size must stay equal to the number of children.
std::array<AdvancedPanel1::ChildPlacement, 40> AdvancedPanel1::placements() const
{
    return {{
        {versionLabel.get(), {0.6971f, 0.9455f, 0.2743f, 0.0455f}},
        {lookaheadLabel.get(), {0.4686f, 0.5614f, 0.1371f, 0.0455f}},
        {lookaheadSlider.get(), {0.4800f, 0.6523f, 0.1257f, 0.2182f}},
        {filterTypeCombo.get(), {0.0457f, 0.7364f, 0.1829f, 0.0546f}},
        {filtersLabel.get(), {0.0457f, 0.5614f, 0.0914f, 0.0659f}},
        {qSlider.get(), {0.2857f, 0.6477f, 0.1214f, 0.2114f}},
        {qLabel.get(), {0.3257f, 0.5614f, 0.0343f, 0.0455f}},
        {madeWithLabel.get(), {0.0114f, 0.9455f, 0.1143f, 0.0455f}},
        {progChangeModeCombo.get(), {0.7200f, 0.6182f, 0.1714f, 0.0546f}},
        {progChangeModeLabel.get(), {0.7086f, 0.5614f, 0.2400f, 0.0455f}},
        {midiChannelLabel.get(), {0.7086f, 0.7000f, 0.1014f, 0.0455f}},
        {midiChannelCombo.get(), {0.8229f, 0.6977f, 0.0786f, 0.0546f}},
        {gateOpenLabel.get(), {0.0114f, 0.0636f, 0.1486f, 0.0455f}},
        {gateOpenCmdCombo.get(), {0.1829f, 0.0636f, 0.1371f, 0.0546f}},
        {gateOpenData1Combo.get(), {0.1829f, 0.1409f, 0.1257f, 0.0546f}},
        {gateCloseLabel.get(), {0.5143f, 0.0636f, 0.1486f, 0.0432f}},
        {gateCloseCmdCombo.get(), {0.6857f, 0.0636f, 0.1371f, 0.0523f}},
        {gateCloseData1Combo.get(), {0.6857f, 0.1409f, 0.1257f, 0.0523f}},
        {gateOpenData1Label.get(), {0.0229f, 0.1409f, 0.1371f, 0.0455f}},
        {gateCloseData1Label.get(), {0.5143f, 0.1409f, 0.1486f, 0.0432f}},
        {gateOpenRangeCombo.get(), {0.3429f, 0.0636f, 0.0686f, 0.0546f}},
        {gateCloseRangeCombo.get(), {0.8457f, 0.0636f, 0.0686f, 0.0523f}},
        {useVelocityLabel.get(), {0.0343f, 0.2273f, 0.1257f, 0.0455f}},
        {useVelocityToggle.get(), {0.1829f, 0.2091f, 0.0571f, 0.0909f}},
        {ccEnableToggle.get(), {0.8229f, 0.7614f, 0.0557f, 0.0909f}},
        {ccEnableLabel.get(), {0.7086f, 0.7818f, 0.1014f, 0.0455f}},
        {openSendCmdCombo.get(), {0.1829f, 0.3432f, 0.1371f, 0.0546f}},
        {openSendLabel.get(), {0.0571f, 0.3432f, 0.1029f, 0.0455f}},
        {openSendData1Combo.get(), {0.3314f, 0.3432f, 0.0914f, 0.0546f}},
        {openSendData2Combo.get(), {0.3314f, 0.4273f, 0.0914f, 0.0546f}},
        {openSendChanCombo.get(), {0.1829f, 0.4273f, 0.0800f, 0.0546f}},
        {openSendChanLabel.get(), {0.0343f, 0.4273f, 0.1257f, 0.0455f}},
        {closeSendCmdCombo.get(), {0.6900f, 0.3318f, 0.1371f, 0.0546f}},
        {closeSendLabel.get(), {0.5643f, 0.3318f, 0.1029f, 0.0455f}},
        {closeSendData1Combo.get(), {0.8386f, 0.3318f, 0.0914f, 0.0546f}},
        {closeSendData2Combo.get(), {0.8386f, 0.4159f, 0.0914f, 0.0546f}},
        {closeSendChanCombo.get(), {0.6900f, 0.4159f, 0.0800f, 0.0546f}},
        {closeSendChanLabel.get(), {0.5429f, 0.4159f, 0.1257f, 0.0455f}},
        {dawMidiToggle.get(), {0.8229f, 0.8455f, 0.0557f, 0.0909f}},
        {dawMidiLabel.get(), {0.7086f, 0.8636f, 0.1014f, 0.0455f}},
    }};
}

std::unique_ptr<juce::Label> AdvancedPanel1::makeLabel(const char* text, float fontHeight,
                                                       juce::Justification justification)
{
    return marlquent::makePanelLabel(*this, text, fontHeight, justification);
}

// The list is not editable, so the only way to change its selection is to pick an existing item,
// and each pick reaches comboBoxChanged.
std::unique_ptr<juce::ComboBox> AdvancedPanel1::makeList(const char* textWhenNothingSelected)
{
    auto list = std::make_unique<juce::ComboBox>("new combo box");
    addAndMakeVisible(*list);
    list->setEditableText(false);
    list->setJustificationType(centredLeft);
    list->setTextWhenNothingSelected(juce::translate(textWhenNothingSelected));
    list->addListener(this);
    return list;
}

std::unique_ptr<juce::Slider> AdvancedPanel1::makeSlider(double minimum, double maximum, double step)
{
    auto slider = std::make_unique<juce::Slider>("lookahead slider");
    addAndMakeVisible(*slider);
    // Both knobs share focus order 1. Each text box below its knob is 50 × 14 pixels.
    slider->setExplicitFocusOrder(1);
    slider->setRange(minimum, maximum, step);
    slider->setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    slider->setTextBoxStyle(juce::Slider::TextBoxBelow, false, 50, 14);
    slider->addListener(this);
    return slider;
}

// The six children of one MIDI SEND block, in declaration order.
void AdvancedPanel1::makeSendRow(std::unique_ptr<juce::ComboBox>& cmd, std::unique_ptr<juce::Label>& label,
                                 std::unique_ptr<juce::ComboBox>& data1,
                                 std::unique_ptr<juce::ComboBox>& data2,
                                 std::unique_ptr<juce::ComboBox>& chan,
                                 std::unique_ptr<juce::Label>& chanLabel)
{
    // The send's first-data-byte list starts with a single "A0" item (id 1), and
    // refillDataByteList replaces it once a command is stored. The channel list gives ids 1 to 16,
    // which are stored as channels 0 to 15.
    cmd = makeList("Command");
    label = makeLabel("MIDI SEND", 14.0f, centredRight);
    data1 = makeList("Note");
    addItems(*data1, {{"A0", 1}});
    data2 = makeList("Note");
    chan = makeList("Type");
    addChannelItems(*chan, 1);
    chanLabel = makeLabel("TO CHANNEL", 13.0f, centredRight);
}

// The toggle has no text of its own, because a separate label beside it names it.
std::unique_ptr<juce::ToggleButton> AdvancedPanel1::makeToggle()
{
    auto toggle = std::make_unique<juce::ToggleButton>("new toggle button");
    addAndMakeVisible(*toggle);
    toggle->setButtonText({});
    toggle->addListener(this);
    return toggle;
}

// Each list is cleared before it is filled, so calling this again does not add the same ids twice.
// Trigger command lists get only the six commands. Send lists get "OFF" first. The trigger
// first-data-byte lists and the send second-data-byte lists get the numbers 0 to 127.
void AdvancedPanel1::fillGeneratedLists()
{
    for (auto* list : {gateOpenCmdCombo.get(), gateCloseCmdCombo.get()})
    {
        list->clear(juce::dontSendNotification);
        fillMidiCommandItems(*list);
    }
    for (auto* list : {openSendCmdCombo.get(), closeSendCmdCombo.get()})
    {
        list->clear(juce::dontSendNotification);
        // Id 1 cannot clash with a command id, because every status byte used is 0x80 (128) or
        // above. storeCommand stores it as cmd 1.
        list->addItem("OFF", 1);
        fillMidiCommandItems(*list);
    }
    for (auto* list : {gateOpenData1Combo.get(), gateCloseData1Combo.get(), openSendData2Combo.get(),
                       closeSendData2Combo.get()})
    {
        list->clear(juce::dontSendNotification);
        fillNumberItems(*list);
    }
}

// Each pass scales from the heights the constructor gave, so shrinking and growing never compound.
void AdvancedPanel1::resized()
{
    const auto width = static_cast<float>(getWidth());
    const auto height = static_cast<float>(getHeight());
    for (const auto& placement : placements())
        placement.child->setBounds(marlquent::boundsAt(placement.fractions, width, height));
    // Label fonts are scaled from baseFontHeights and not from their current heights, so scaling
    // does not compound over repeated passes.
    marlquent::scaleLabelFonts(*this, baseFontHeights, designWidth, designHeight);
}

void AdvancedPanel1::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff2c2c30));
    // Alpha 0x1a is 26 of 255, about ten percent white, for the divider lines.
    g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x1a)));

    // Divider coordinates are given at design size and scaled separately on each axis. At 1400 ×
    // 880, sx = sy = 2, so the vertical line at x = 350 is drawn at x = 700.
    const float sx = static_cast<float>(getWidth()) / static_cast<float>(designWidth);
    const float sy = static_cast<float>(getHeight()) / static_cast<float>(designHeight);
    struct Divider
    {
        float x1, y1, x2, y2;
    };
    // Under the MIDI rows, between the open and close columns, and on either side of the lookahead knob.
    constexpr Divider dividers[] = {
        {20, 230, 680, 230}, {350, 20, 350, 190}, {296, 260, 296, 370}, {460, 260, 460, 370}};
    for (const auto& line : dividers)
        g.drawLine(line.x1 * sx, line.y1 * sy, line.x2 * sx, line.y2 * sy, 2.0f);
}

// Returning false leaves every key press to the parent components.
bool AdvancedPanel1::keyPressed(const juce::KeyPress&) { return false; }

void AdvancedPanel1::modifierKeysChanged(const juce::ModifierKeys&) {}
