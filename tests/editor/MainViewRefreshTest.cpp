// update_UI and update_dependant_UI: controls reloaded from a restored state, and the enabling and
// relabelling rules for the mode combinations and filter switches that change them.

#include "EditorTestSupport.h"
#include "support/ProcessorFixture.h"

using namespace marlquent::test;

namespace
{
using MainViewRefresh = EditorTest;

// Values in plugin_params are normalised and read by index. In the tests below, 9 and 14 are the
// open and close filter switches (here 1.0 and 0.7), 11 and 16 are the listen switches (1.0 and
// 0.0), and 12 is the filter type; 0.1 is shown as "LP FILTER". The test expects the knobs back in
// display units, for example Threshold -30 and Attack 10.
const char* const restoredState = R"({
  "side_chan_open": 3,
  "side_chan_close": 9,
  "gateOpenMode": 1,
  "gateCloseMode": 5,
  "gateClosesAboveThreshold": 1,
  "currentUserPreset": "",
  "plugin_params": [0.5, 0.0025, 0.25, 0.5, 0.1, 0.05, 0.4, 0.9, 0.0, 1.0, 0.05, 1.0, 0.1, 0.2, 0.7, 0.1, 0.0]
})";

// Writes the processor's mode and slot fields directly and refreshes nothing. The panel only shows
// them after update_UI or update_dependant_UI runs. Both slots default to 0 for modes that
// exchange nothing.
void setModes(MarlquentAudioProcessor& processor, int open, int close, int slotOpen = 0, int slotClose = 0)
{
    processor.gateOpenMode = open;
    processor.gateCloseMode = close;
    processor.side_chan_open = slotOpen;
    processor.side_chan_close = slotClose;
}
} // namespace

TEST_F(MainViewRefresh, RestoredStateReachesEveryControl)
{
    // Lets the freshly opened editor finish its own first refresh, so it cannot arrive later and
    // overwrite the restored values.
    runMessageLoop(20);
    applyStateText(processor, restoredState);
    // The restored state reaches the panel through the message loop, so the test waits for the
    // threshold to read -30 instead of checking at once. The ASSERT stops the test if it never
    // does.
    ASSERT_TRUE(runMessageLoopUntil([&] { return panel().thresholdSlider->getValue() == -30.0; }));

    auto& p = panel();
    // Each row pairs a knob with the value it must show; the field name is printed when the row
    // fails.
    const struct
    {
        const char* field;
        juce::Slider* knob;
        double shown;
    } knobs[] = {
        {"Threshold", p.thresholdSlider.get(), -30.0},
        {"Attack", p.attackSlider.get(), 10.0},
        {"DecayTime", p.decaySlider.get(), 1000.0},
        {"SustainLevel", p.sustainLevelSlider.get(), -20.0},
        {"Sustain", p.sustainSlider.get(), 400.0},
        {"Release", p.releaseSlider.get(), 200.0},
        {"OffLevel", p.closeLevelSlider.get(), -60.0},
        {"Hysteresis", p.hysteresisSlider.get(), -6.0},
        {"BPFilterFreq", p.openFilterFreqSlider.get(), 1000.0},
        {"BPFilterGateCloseFreq", p.closeFilterFreqSlider.get(), 2000.0},
    };
    // The 1e-6 margin absorbs the rounding from a normalised value to its display unit.
    for (const auto& k : knobs)
        EXPECT_NEAR(k.knob->getValue(), k.shown, 1e-6) << k.field;

    // The close filter switch is stored as 0.7 but must show off, because only a full 1.0 shows on
    // (see the switches table further down).
    const struct
    {
        const char* field;
        juce::Button* toggle;
        bool on;
    } toggles[] = {
        {"BPFilterOn 1.0", p.openFilterToggle.get(), true},
        {"open listen 1.0", p.openListenToggle.get(), true},
        {"BPFilterGateCloseOn 0.7 shows off", p.closeFilterToggle.get(), false},
        {"close listen 0.0", p.closeListenToggle.get(), false},
        {"gateClosesAboveThreshold", p.closeAboveToggle.get(), true},
    };
    for (const auto& t : toggles)
        EXPECT_EQ(t.toggle->getToggleState(), t.on) << t.field;

    // The restored mode numbers must come back as the selected ids of the two mode combos.
    EXPECT_EQ(p.openModeCombo->getSelectedId(), gateModeMultiMono);
    EXPECT_EQ(p.closeModeCombo->getSelectedId(), gateModeSide);
    EXPECT_EQ(p.openFilterLabel->getText(), "LP FILTER");
    EXPECT_EQ(p.closeFilterLabel->getText(), "LP FILTER");
    // 0.7 counts as on for the enabling rules while the switch shows off.
    EXPECT_TRUE(p.closeFilterFreqSlider->isEnabled());
    // Both controls are enabled because 0.7 counts as on for enabling, even though the switch
    // itself shows off.
    EXPECT_TRUE(p.closeListenToggle->isEnabled());
    // Nothing went back to the processor.
    EXPECT_EQ(processor.gateClosesAboveThreshold, 1);
    EXPECT_NEAR(processor.getParameter(14), 0.7f, 1e-6);
}

// One row per open and close mode pair, with slots for the receive modes, the hysteresis label
// expected and which groups of controls must be enabled.
struct ModeCase
{
    const char* name;
    int open, close, slotOpen, slotClose;
    const char* hysteresisText;
    bool closeAbove, threshold, hysteresis, decayAndSustainLevel;
};

// In every row, close-above is enabled exactly when the label reads "CLOSE THRESH", that is when
// closing is judged apart from opening. For example, receive on slots 4 and 4 gives "HYSTERESIS",
// while slots 4 and 5 give "CLOSE THRESH". Hysteresis is off for ADSR and MIDI closing, threshold
// is off only for MIDI opening, and decay and sustain level are on only for ADSR closing.
const ModeCase modeCases[] = {
    {"SumWithMultiMono", gateModeSum, gateModeMultiMono, 0, 0, "CLOSE THRESH", true, true, true, false},
    {"BothSum", gateModeSum, gateModeSum, 0, 0, "HYSTERESIS", false, true, true, false},
    {"ReceiveSameSlot", gateModeSideReceive, gateModeSideReceive, 4, 4, "HYSTERESIS", false, true, true,
     false},
    {"ReceiveOtherSlots", gateModeSideReceive, gateModeSideReceive, 4, 5, "CLOSE THRESH", true, true, true,
     false},
    {"CloseAdsr", gateModeSum, gateModeADSR, 0, 0, "HYSTERESIS", false, true, false, true},
    {"CloseMidi", gateModeSum, gateModeMidi, 0, 0, "HYSTERESIS", false, true, false, false},
    {"OpenMidi", gateModeMidi, gateModeSum, 0, 0, "CLOSE THRESH", true, false, true, false},
    {"SideWithSum", gateModeSide, gateModeSum, 0, 0, "CLOSE THRESH", true, true, true, false},
};

// Lets gtest print a failing parameter by its name instead of as raw bytes.
static void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class MainViewModeRules : public EditorTest, public ::testing::WithParamInterface<ModeCase>
{
};

TEST_P(MainViewModeRules, EnableAndRelabelByTheModes)
{
    const auto& c = GetParam();
    auto& p = panel();
    // Close-above is switched on before every row, so rows that disable it prove the switch is
    // shown off while the stored value stays 1, which the check below confirms.
    processor.gateClosesAboveThreshold = 1;
    setModes(processor, c.open, c.close, c.slotOpen, c.slotClose);
    p.update_UI();

    EXPECT_EQ(p.hysteresisLabel->getText(), c.hysteresisText);
    EXPECT_EQ(p.closeAboveToggle->isEnabled(), c.closeAbove);
    EXPECT_EQ(p.closeAboveLabel->isEnabled(), c.closeAbove);
    // The switch's shown state follows its enabled state: disabled means shown off.
    EXPECT_EQ(p.closeAboveToggle->getToggleState(), c.closeAbove); // shown off while disabled
    EXPECT_EQ(processor.gateClosesAboveThreshold, 1);
    EXPECT_EQ(p.thresholdSlider->isEnabled(), c.threshold);
    EXPECT_EQ(p.thresholdLabel->isEnabled(), c.threshold);
    EXPECT_EQ(p.hysteresisSlider->isEnabled(), c.hysteresis);
    EXPECT_EQ(p.hysteresisLabel->isEnabled(), c.hysteresis);
    // Decay and sustain level, with their labels, are enabled together or not at all.
    for (juce::Component* c2 : {static_cast<juce::Component*>(p.decaySlider.get()),
                                static_cast<juce::Component*>(p.sustainLevelSlider.get()),
                                static_cast<juce::Component*>(p.decayLabel.get()),
                                static_cast<juce::Component*>(p.sustainLevelLabel.get())})
        EXPECT_EQ(c2->isEnabled(), c.decayAndSustainLevel);

    // The slot combos are only visible when a detector sends or receives.
    const bool openExchanges = c.open == gateModeSideSend || c.open == gateModeSideReceive;
    const bool closeExchanges = c.close == gateModeSideSend || c.close == gateModeSideReceive;
    EXPECT_EQ(p.openSideChannelCombo->isVisible(), openExchanges);
    EXPECT_EQ(p.openChannelLabel->isVisible(), openExchanges);
    EXPECT_EQ(p.closeSideChannelCombo->isVisible(), closeExchanges);
    EXPECT_EQ(p.openModeCombo->getSelectedId(), c.open);
    EXPECT_EQ(p.closeModeCombo->getSelectedId(), c.close);
    // Slot combo ids are the slot plus one, so slot 4 is selected as id 5.
    if (openExchanges)
        EXPECT_EQ(p.openSideChannelCombo->getSelectedId(), c.slotOpen + 1);
}

// The row name becomes the test name, for example Modes/MainViewModeRules.ReceiveSameSlot/0.
INSTANTIATE_TEST_SUITE_P(Modes, MainViewModeRules, ::testing::ValuesIn(modeCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct SideSendCase
{
    const char* name;
    int open, close;
};

static void PrintTo(const SideSendCase& c, std::ostream* out) { *out << c.name; }

class MainViewSideSend : public EditorTest, public ::testing::WithParamInterface<SideSendCase>
{
};

// While either detector only sends, the gate's own settings are locked and shown off; the processor keeps
// them, and leaving the mode shows them again.
TEST_P(MainViewSideSend, LocksTheGateControlsUntilTheModeIsLeft)
{
    const auto& c = GetParam();
    auto& p = panel();
    // All four filter and listen switches and a threshold of -20 are set first, so the lock-out
    // has values to hide and the return to sum has values to show.
    for (const int index : {9, 11, 14, 16})
        processor.setParameter(index, 1.0f);
    processor.setParameterValue(0, -20.0f);
    setModes(processor, c.open, c.close);
    p.update_UI();

    // While locked, the slider shows 0, but the processor still holds -20.
    EXPECT_EQ(p.thresholdSlider->getValue(), 0.0);
    EXPECT_NEAR(static_cast<float>(processor.gateSettings.thresholdDb), -20.0f, 1e-4);
    for (juce::Component* locked : {static_cast<juce::Component*>(p.thresholdSlider.get()),
                                    static_cast<juce::Component*>(p.releaseSlider.get()),
                                    static_cast<juce::Component*>(p.attackSlider.get()),
                                    static_cast<juce::Component*>(p.sustainSlider.get()),
                                    static_cast<juce::Component*>(p.closeLevelSlider.get()),
                                    static_cast<juce::Component*>(p.hysteresisSlider.get()),
                                    static_cast<juce::Component*>(p.openFilterFreqSlider.get())})
        EXPECT_FALSE(locked->isEnabled()) << locked->getName();
    // The filter and listen switches are disabled and shown off.
    for (auto* toggle : {p.openFilterToggle.get(), p.openListenToggle.get(), p.closeFilterToggle.get(),
                         p.closeListenToggle.get()})
    {
        EXPECT_FALSE(toggle->isEnabled());
        EXPECT_FALSE(toggle->getToggleState());
    }
    // None of them were written back: each parameter stays at 1.0.
    for (const int index : {9, 11, 14, 16})
        EXPECT_EQ(processor.getParameter(index), 1.0f) << index;

    // The dependent rules (run again when a slot is picked) keep the lock-out.
    p.update_dependant_UI();
    EXPECT_FALSE(p.thresholdSlider->isEnabled());
    EXPECT_FALSE(p.openListenToggle->isEnabled());
    EXPECT_EQ(p.thresholdSlider->getValue(), 0.0);

    // Leaving the send mode for sum/sum brings back the threshold of -20, the filter switch and
    // its frequency knob.
    setModes(processor, gateModeSum, gateModeSum);
    p.update_UI();
    EXPECT_NEAR(p.thresholdSlider->getValue(), -20.0, 1e-6);
    EXPECT_TRUE(p.thresholdSlider->isEnabled());
    EXPECT_TRUE(p.openFilterToggle->getToggleState());
    EXPECT_TRUE(p.openFilterFreqSlider->isEnabled());
}

// One case for each detector that can be the one that only sends.
INSTANTIATE_TEST_SUITE_P(Modes, MainViewSideSend,
                         ::testing::Values(SideSendCase{"OpenSends", gateModeSideSend, gateModeSum},
                                           SideSendCase{"CloseSends", gateModeSum, gateModeSideSend}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainViewRefresh, CloseAboveShowsTheGateAgainOnceItApplies)
{
    auto& p = panel();
    // Slots 1 and 2 differ, so close-above applies and shows on after the full refresh.
    setModes(processor, gateModeSideReceive, gateModeSideReceive, 1, 2);
    processor.gateClosesAboveThreshold = 1;
    p.update_UI();
    ASSERT_TRUE(p.closeAboveToggle->getToggleState());

    // A slot change reruns only the dependent rules: same slots hide the switch, other slots bring it back.
    processor.side_chan_close = 1;
    // With both detectors on slot 1, the dependent rules alone hide the switch.
    p.update_dependant_UI();
    EXPECT_FALSE(p.closeAboveToggle->getToggleState());
    processor.side_chan_close = 2;
    p.update_dependant_UI();
    EXPECT_TRUE(p.closeAboveToggle->isEnabled());
    EXPECT_TRUE(p.closeAboveToggle->getToggleState());
    // The stored close-above flag stays 1 through both slot changes.
    EXPECT_EQ(processor.gateClosesAboveThreshold, 1);
}

TEST_F(MainViewRefresh, FilterSwitchesAndTypeDriveTheFilterControls)
{
    auto& p = panel();
    // Values 0.0 and 0.5 neither show on nor enable, 0.7 enables without showing on, and only 1.0
    // does both.
    const struct
    {
        float filterOn;
        bool shownOn, controlsEnabled;
    } switches[] = {{0.0f, false, false}, {0.5f, false, false}, {0.7f, false, true}, {1.0f, true, true}};
    for (const auto& s : switches)
    {
        SCOPED_TRACE(s.filterOn);
        // Open and close switches get the same value, so both halves of the panel are checked in
        // one pass.
        processor.setParameter(9, s.filterOn);
        processor.setParameter(14, s.filterOn);
        p.update_UI();
        EXPECT_EQ(p.openFilterToggle->getToggleState(), s.shownOn);
        EXPECT_EQ(p.closeFilterToggle->getToggleState(), s.shownOn);
        for (juce::Component* c : {static_cast<juce::Component*>(p.openFilterFreqSlider.get()),
                                   static_cast<juce::Component*>(p.openListenToggle.get()),
                                   static_cast<juce::Component*>(p.openListenLabel.get()),
                                   static_cast<juce::Component*>(p.closeFilterFreqSlider.get()),
                                   static_cast<juce::Component*>(p.closeListenToggle.get()),
                                   static_cast<juce::Component*>(p.closeListenLabel.get())})
            EXPECT_EQ(c->isEnabled(), s.controlsEnabled);
    }

    // Type 0.0 gives BP, 0.1 LP, 0.2 HP and 0.3 Nt; 1.0 gives BP again.
    const struct
    {
        float type;
        const char* text;
    } types[] = {{0.0f, "BP FILTER"},
                 {0.1f, "LP FILTER"},
                 {0.2f, "HP FILTER"},
                 {0.3f, "Nt FILTER"},
                 {1.0f, "BP FILTER"}};
    for (const auto& t : types)
    {
        // Parameter 12 is the filter type; update_dependant_UI alone is enough to relabel both
        // filters.
        processor.setParameter(12, t.type);
        p.update_dependant_UI();
        EXPECT_EQ(p.openFilterLabel->getText(), t.text) << t.type;
        EXPECT_EQ(p.closeFilterLabel->getText(), t.text) << t.type;
    }
}

TEST_F(MainViewRefresh, WeightsButtonShowsAboveTwoMainInputChannels)
{
    const struct
    {
        juce::AudioChannelSet main;
        bool visible;
    } layouts[] = {{juce::AudioChannelSet::stereo(), false},
                   {juce::AudioChannelSet::mono(), false},
                   {juce::AudioChannelSet::quadraphonic(), true},
                   {juce::AudioChannelSet::create7point1(), true}};
    for (const auto& l : layouts)
    {
        SCOPED_TRACE(l.main.getDescription());
        // The main input and output are changed together. The ASSERT stops the test if the
        // processor refuses the layout.
        auto layout = processor.getBusesLayout();
        layout.inputBuses.getReference(0) = l.main;
        layout.outputBuses.getReference(0) = l.main;
        ASSERT_TRUE(processor.setBusesLayout(layout));
        panel().update_UI();
        EXPECT_EQ(panel().weightsButton->isVisible(), l.visible);
    }
}

TEST_F(MainViewRefresh, SlotListsFollowTheStoredSlotsAndModeListsKeepTheirSelection)
{
    auto& p = panel();
    // Slots 6 and 11 must be selected as ids 7 and 12.
    setModes(processor, gateModeSideReceive, gateModeSideReceive, 6, 11);
    p.update_UI();
    EXPECT_EQ(p.openSideChannelCombo->getSelectedId(), 7);
    EXPECT_EQ(p.closeSideChannelCombo->getSelectedId(), 12);

    // A mode that the list does not offer leaves it without a visible selection.
    auto standalone = makeProcessorAs(juce::AudioProcessor::wrapperType_Standalone);
    // The modes are set before the editor is built, so its first refresh is the one that meets a
    // mode the standalone list leaves out.
    setModes(*standalone, gateModeSideSend, gateModeSum);
    OpenEditor open(*standalone);
    // Nothing is selected, so the id is 0 and the shown text is empty.
    EXPECT_EQ(open.panel().openModeCombo->getSelectedId(), 0);
    EXPECT_EQ(open.panel().openModeCombo->getText(), "");
}
