// User actions on the main view, made through the framework's own calls, and what reaches the processor,
// the host and the panel.

#include "../platform/SystemOpenerTestSupport.h"
#include "EditorTestSupport.h"
#include "platform/HelpDocument.h"
#include "support/ProcessorFixture.h"

using namespace marlquent::test;

namespace
{
using Knob = std::unique_ptr<juce::Slider> ControlPanel::*;
using Toggle = std::unique_ptr<juce::ToggleButton> ControlPanel::*;

// triggerClick only posts the click, so the message loop is run afterwards; without this, the
// panel's button callback would not have run when the test checks its effects.
void click(juce::Button& button)
{
    button.triggerClick(); // posts the click to the message loop, as a mouse click does
    runMessageLoop(30);
}

// Registers a HostListener on the processor so each test can see which parameter changes are
// reported to the host, and removes it again in TearDown.
class MainViewActions : public EditorTest
{
protected:
    void SetUp() override
    {
        panel().stopTimer(); // the meter tick plays no part here
        processor.addListener(&host);
    }
    void TearDown() override { processor.removeListener(&host); }

    HostListener host;
};

// One knob to drive: the panel member that holds it, the value typed in, the parameter index it
// must write, and the normalised value expected there and in the host report.
struct KnobCase
{
    const char* knob;
    Knob member;
    double value;
    int parameterIndex;
    float normalised;
};

// The expected values follow the knob's range in a straight line for the threshold, level and time
// knobs. For example, threshold -30 on -60..0 gives 0.5, and attack 100 on 0..4000 gives 0.025.
// The filter frequency values do not follow this pattern.
const KnobCase knobCases[] = {
    {"threshold", &ControlPanel::thresholdSlider, -30.0, 0, 0.5f},
    {"attack", &ControlPanel::attackSlider, 100.0, 1, 0.025f},
    {"decay", &ControlPanel::decaySlider, 400.0, 2, 0.1f},
    {"sustain level", &ControlPanel::sustainLevelSlider, -20.0, 3, 0.5f},
    {"sustain (hold)", &ControlPanel::sustainSlider, 1000.0, 4, 0.25f},
    {"release", &ControlPanel::releaseSlider, 2000.0, 5, 0.5f},
    {"close level", &ControlPanel::closeLevelSlider, -50.0, 6, 0.5f},
    {"hysteresis", &ControlPanel::hysteresisSlider, -6.0, 7, 0.9f},
    {"open filter frequency", &ControlPanel::openFilterFreqSlider, 5000.0, 10, 0.25f},
    {"close filter frequency", &ControlPanel::closeFilterFreqSlider, 10000.0, 15, 0.5f},
    // A typed value is limited to the knob's range before the processor sees it.
    {"frequency beyond the range", &ControlPanel::openFilterFreqSlider, 25000.0, 10, 1.0f},
};
} // namespace

TEST_F(MainViewActions, KnobsSetTheirParametersAndTellTheHost)
{
    for (const auto& c : knobCases)
    {
        SCOPED_TRACE(c.knob);
        // Cleared for each case, so the size check counts only the report made for this knob.
        host.parameterChanges.clear();
        (panel().*c.member)->setValue(c.value, juce::sendNotificationSync);

        // sendNotificationSync runs the panel's slider callback before setValue returns, so the
        // processor and the host report can be checked at once, without running the message loop.
        EXPECT_NEAR(processor.getParameter(c.parameterIndex), c.normalised, 1e-6f);
        ASSERT_EQ(host.parameterChanges.size(), 1u);
        EXPECT_EQ(host.parameterChanges[0].index, c.parameterIndex);
        EXPECT_NEAR(host.parameterChanges[0].value, c.normalised, 1e-6f);
    }
    // The processor's own settings hold plain values rather than normalised ones, for example -30
    // dB for the threshold and 2000 ms for the release.
    EXPECT_FLOAT_EQ(processor.gateSettings.thresholdDb, -30.0f);
    EXPECT_FLOAT_EQ(processor.gateSettings.releaseMs, 2000.0f);
}

TEST_F(MainViewActions, FilterAndListenSwitchesSetTheirParameters)
{
    struct Case
    {
        const char* what;
        Toggle toggle;
        int parameterIndex;
        Knob frequencyKnob; // enabled exactly while its filter is on
        int filterIndex;    // a listen switch is offered only while its filter is on
    };
    // The listen switches have no frequency knob (nullptr). Their filterIndex names the filter
    // parameter, 9 or 14, that must be on before the switch is offered.
    const Case cases[] = {
        {"open filter", &ControlPanel::openFilterToggle, 9, &ControlPanel::openFilterFreqSlider, 9},
        {"open listen", &ControlPanel::openListenToggle, 11, nullptr, 9},
        {"close filter", &ControlPanel::closeFilterToggle, 14, &ControlPanel::closeFilterFreqSlider, 14},
        {"close listen", &ControlPanel::closeListenToggle, 16, nullptr, 14},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A filter switch starts with its filter off (0). A listen switch first has its filter
        // turned on (1). update_UI then brings the controls into line with these values.
        processor.setParameter(c.filterIndex, c.filterIndex == c.parameterIndex ? 0.0f : 1.0f);
        panel().update_UI();
        // Two clicks per switch: the first must set the parameter to 1 and the second back to 0,
        // each reported to the host exactly once.
        for (const float expected : {1.0f, 0.0f})
        {
            host.parameterChanges.clear();
            click(*(panel().*c.toggle));
            EXPECT_EQ(processor.getParameter(c.parameterIndex), expected);
            ASSERT_EQ(host.parameterChanges.size(), 1u);
            EXPECT_EQ(host.parameterChanges[0].index, c.parameterIndex);
            EXPECT_EQ(host.parameterChanges[0].value, expected);
            if (c.frequencyKnob != nullptr)
            {
                // A filter's frequency knob is enabled exactly when its filter parameter is 1.
                EXPECT_EQ((panel().*c.frequencyKnob)->isEnabled(), expected > 0.5f);
            }
        }
    }
}

TEST_F(MainViewActions, CloseAboveSwitchWritesTheFlagOnlyAndTellsNoHost)
{
    processor.gateCloseMode = gateModeMultiMono; // separate detectors: the switch is offered
    panel().update_UI();
    ASSERT_TRUE(panel().closeAboveToggle->isEnabled());

    click(*panel().closeAboveToggle);
    EXPECT_EQ(processor.gateClosesAboveThreshold, 1);
    click(*panel().closeAboveToggle);
    EXPECT_EQ(processor.gateClosesAboveThreshold, 0);
    // Both clicks write the flag straight to the processor, and neither click reaches the host
    // listener.
    EXPECT_TRUE(host.parameterChanges.empty());
}

TEST_F(MainViewActions, ModeListsWriteTheModesAndStartWhatTheModeNeeds)
{
    // The processor's timer must be idle before any mode is chosen, so the checks below show which
    // mode starts it.
    ASSERT_FALSE(processor.isTimerRunning());

    // "side receive" shows the slot list at once and does not start the processor's timer.
    panel().closeModeCombo->setSelectedId(gateModeSideReceive, juce::sendNotificationSync);
    EXPECT_EQ(processor.gateCloseMode, gateModeSideReceive);
    EXPECT_TRUE(panel().closeSideChannelCombo->isVisible());
    EXPECT_FALSE(processor.isTimerRunning());

    // "side send" starts the timer that clears stale exchange codes, every 100 ms.
    panel().openModeCombo->setSelectedId(gateModeSideSend, juce::sendNotificationSync);
    EXPECT_EQ(processor.gateOpenMode, gateModeSideSend);
    EXPECT_TRUE(processor.isTimerRunning());
    EXPECT_EQ(processor.getTimerInterval(), 100);
    EXPECT_FALSE(panel().thresholdSlider->isEnabled()); // the view was refreshed at once

    // "midi" switches reception from the system's MIDI sources on, when DAW MIDI is off.
    ASSERT_EQ(processor.midiWrapper, nullptr);
    // With DAW MIDI switched off, choosing the midi open mode must create the midiWrapper that
    // receives from the system's MIDI sources.
    processor.midi_receive_from_DAW = 0;
    panel().openModeCombo->setSelectedId(gateModeMidi, juce::sendNotificationSync);
    EXPECT_EQ(processor.gateOpenMode, gateModeMidi);
    EXPECT_NE(processor.midiWrapper, nullptr);
    EXPECT_TRUE(processor.isTimerRunning()); // nothing stops it

    // Choosing ADSR as the close mode enables the decay knob at once.
    panel().closeModeCombo->setSelectedId(gateModeADSR, juce::sendNotificationSync);
    EXPECT_EQ(processor.gateCloseMode, gateModeADSR);
    EXPECT_TRUE(panel().decaySlider->isEnabled());
}

TEST_F(MainViewActions, ModeChangeAlsoAsksTheEditorForARefresh)
{
    // Pending messages are drained first, so refreshes already queued are counted in `before`.
    runMessageLoop(30);
    const int before = open.editor->refreshCount();
    panel().openModeCombo->setSelectedId(gateModeSide, juce::sendNotificationSync);
    // The editor's refresh comes through the message loop. It shows only after the loop has run,
    // and exactly once per mode change.
    runMessageLoop(30);
    EXPECT_EQ(open.editor->refreshCount(), before + 1);
}

TEST_F(MainViewActions, SlotListsStoreTheSlotNumber)
{
    processor.gateOpenMode = gateModeSideReceive;
    processor.gateCloseMode = gateModeSideReceive;
    panel().update_UI();
    runMessageLoop(30); // the lists announce their first selection asynchronously

    // Slot list ids run from 1 to 16, and the processor stores the id minus one: 16 gives 15 and 3
    // gives 2.
    panel().closeSideChannelCombo->setSelectedId(16, juce::sendNotificationSync);
    EXPECT_EQ(processor.side_chan_close, 15);
    EXPECT_EQ(panel().hysteresisLabel->getText(), "CLOSE THRESH"); // the enabling rules ran

    panel().openSideChannelCombo->setSelectedId(3, juce::sendNotificationSync);
    EXPECT_EQ(processor.side_chan_open, 2);
    // Clearing the selection with id 0 leaves side_chan_open at 0.
    panel().openSideChannelCombo->setSelectedId(0, juce::sendNotificationSync);
    EXPECT_EQ(processor.side_chan_open, 0);
}

// These controls are not the panel's own. Passing them straight to its callbacks must leave the
// parameters, the open mode, the close-above flag and the overlay as they were. Each control is
// first given a non-default value, so a callback that read it would have something to write.
TEST_F(MainViewActions, ForeignControlsChangeNothing)
{
    juce::Slider slider;
    juce::ToggleButton toggle;
    juce::ComboBox list;
    slider.setValue(5.0);
    toggle.setToggleState(true, juce::dontSendNotification);
    list.addItem("x", 6);
    list.setSelectedId(6);

    panel().sliderValueChanged(&slider);
    panel().buttonClicked(&toggle);
    panel().comboBoxChanged(&list);
    EXPECT_TRUE(host.parameterChanges.empty());
    EXPECT_EQ(processor.gateOpenMode, gateModeSum);
    EXPECT_EQ(processor.gateClosesAboveThreshold, 0);
    EXPECT_FALSE(panel().overlayLabel->isVisible());
}

TEST(MainViewStandalone, ExchangeModesAreStoredAsSum)
{
    // The wrapper type applies only to the processor built next. It is reset at once, so later
    // processors in the test run are not built as standalone.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    MarlquentAudioProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    OpenEditor open(processor);
    auto& modes = *open.panel().openModeCombo;

    // The standalone lists do not offer the exchange modes; an id that reaches the callback anyway is "sum".
    modes.addItem("side send", gateModeSideSend);
    // The id is added to the list by hand so it can be selected. The callback stores "sum"
    // instead, and no exchange timer starts.
    modes.setSelectedId(gateModeSideSend, juce::sendNotificationSync);
    EXPECT_EQ(processor.gateOpenMode, gateModeSum);
    EXPECT_FALSE(processor.isTimerRunning());
}

namespace
{
// Which of the two hidden panels shows, as the user sees the switch: "none", "advanced" or "weights".
std::string panelSwitchState(ControlPanel& panel)
{
    const bool advanced = panel.advancedPanel->isVisible();
    const bool weights = panel.weightPanel->isVisible();
    // When both panels are shown or both are hidden, only one case is valid: both hidden, the
    // overlay hidden and neither button down. Both shown is always reported as "inconsistent".
    if (advanced == weights)
        return !advanced && !panel.overlayLabel->isVisible() && !panel.advancedButton->getToggleState() &&
                       !panel.weightsButton->getToggleState()
                   ? "none"
                   : "inconsistent";
    auto& shownButton = advanced ? *panel.advancedButton : *panel.weightsButton;
    auto& otherButton = advanced ? *panel.weightsButton : *panel.advancedButton;
    // When one panel is shown, the state is valid only if the overlay is visible, that panel's
    // button is down and the other button is up.
    const bool consistent =
        panel.overlayLabel->isVisible() && shownButton.getToggleState() && !otherButton.getToggleState();
    return consistent ? (advanced ? "advanced" : "weights") : "inconsistent";
}
} // namespace

TEST_F(MainViewActions, AdvancedAndWeightsButtonsSwitchTheHiddenPanels)
{
    struct Step
    {
        const char* press;
        const char* state;
    };
    // The two buttons act as exclusive toggles. Pressing the other button switches from one panel
    // to the other, and pressing the shown panel's button again hides both panels.
    const Step steps[] = {
        {"W", "weights"},         {"ADVANCED", "advanced"}, {"ADVANCED", "none"},
        {"ADVANCED", "advanced"}, {"W", "weights"},         {"W", "none"},
        {"W", "weights"},         {"ADVANCED", "advanced"}, {"ADVANCED", "none"},
    };
    EXPECT_EQ(panelSwitchState(panel()), "none");
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.press);
        click(juce::String(step.press) == "W" ? *panel().weightsButton : *panel().advancedButton);
        EXPECT_EQ(panelSwitchState(panel()), step.state);
    }
}

namespace
{
// Fixture for the help and logo buttons. TearDown clears the overridden binary path and deletes
// the temporary folder before the base fixture removes the host listener.
class HelpAndLogo : public MainViewActions
{
protected:
    void TearDown() override
    {
        marlquent::testing::setBinaryForHelpLookup({});
        bundles.deleteRecursively();
        MainViewActions::TearDown();
    }

    // A VST3 bundle installed under a folder whose name a shell would run.
    juce::File installBundleWithManual()
    {
        // The folder name contains shell substitution, backquotes and both kinds of quote. The
        // help test expects the opener to receive the manual's full path unchanged, as a single
        // argument.
        const auto contents = bundles.getChildFile("plug-ins $(touch pwned) `touch pwned2` \"x\" 'y'")
                                  .getChildFile("Marlquent.vst3/Contents");
        const auto manual = contents.getChildFile("Resources/MarlquentHelp.pdf");
        manual.getParentDirectory().createDirectory();
        manual.replaceWithText("%PDF-1.4\n");
        // Help lookup is pointed at a binary under Contents/x86_64-linux. The manual is then
        // expected to be found in the same bundle, under Contents/Resources.
        marlquent::testing::setBinaryForHelpLookup(contents.getChildFile("x86_64-linux/Marlquent.so"));
        return manual;
    }

    // createTempFile only picks an unused name. The folder is created when the manual's parent
    // directories are created.
    juce::File bundles = juce::File::createTempFile("marlquent-bundles");
};
} // namespace

TEST_F(HelpAndLogo, HelpButtonOpensTheManualOfTheBundle)
{
    const StubOpener opener;
    const auto manual = installBundleWithManual();
    click(*panel().helpButton);
    EXPECT_EQ(opener.waitForArguments(), juce::StringArray(manual.getFullPathName()));
    // The help button is not left in the down state after the click.
    EXPECT_FALSE(panel().helpButton->getToggleState());
}

TEST_F(HelpAndLogo, HelpButtonWithoutAManualDoesNothing)
{
    const StubOpener opener;
    // The binary is placed in an LV2 folder with no manual in it. The 200 ms run gives any posted
    // open request time to happen before the check that none did.
    marlquent::testing::setBinaryForHelpLookup(bundles.getChildFile("Marlquent.lv2/Marlquent.so"));
    click(*panel().helpButton);
    runMessageLoop(200);
    EXPECT_FALSE(opener.ran());
}

TEST_F(HelpAndLogo, LogoOpensTheHomePageUnchanged)
{
    const StubOpener opener;
    click(*panel().logoButton);
    // The home page address must reach the opener exactly as returned.
    EXPECT_EQ(opener.waitForArguments(), juce::StringArray(marlquent::homePageAddress()));
}
