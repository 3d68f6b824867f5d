// The main panel as built: children and their order, hidden panels, knobs, lists by build, keys, timer.

#include "EditorTestSupport.h"

using namespace marlquent::test;

namespace
{
using MainPanel = EditorTest;

// Collects the list's (id, text) pairs in menu order. Separators have no item id and are not
// counted as items, so they are left out here and found by separatorPositions.
std::vector<std::pair<int, juce::String>> itemsOf(juce::ComboBox& list)
{
    std::vector<std::pair<int, juce::String>> items;
    for (int i = 0; i < list.getNumItems(); ++i)
        items.emplace_back(list.getItemId(i), list.getItemText(i));
    return items;
}

// The separators' places in a list, counted in items before them.
std::vector<int> separatorPositions(juce::ComboBox& list)
{
    // Each separator is recorded as the number of items before it. For example, {2} in the mode
    // lists means a separator between "sum" and "midi".
    std::vector<int> positions;
    int items = 0;
    for (juce::PopupMenu::MenuItemIterator it(*list.getRootMenu()); it.next();)
        if (it.getItem().isSeparator)
            positions.push_back(items);
        else
            ++items;
    return positions;
}
} // namespace

TEST_F(MainPanel, ChildrenStackInCreationOrderWithTheHiddenPanelsOnTop)
{
    auto& p = panel();
    // The children are stacked in creation order, and later children are painted on top. The
    // overlay label, the advanced panel and the weight panel are the last three children (72 to
    // 74), so they cover everything else.
    ASSERT_EQ(p.getNumChildComponents(), 75);
    EXPECT_EQ(p.getChildComponent(0), p.thresholdLabel.get());
    EXPECT_EQ(p.getChildComponent(6), p.meterLed8.get());
    EXPECT_EQ(p.getChildComponent(60), p.textEditPanel.get());
    EXPECT_EQ(p.getChildComponent(71), p.weightsButton.get());
    EXPECT_EQ(p.getChildComponent(72), p.overlayLabel.get());
    EXPECT_EQ(p.getChildComponent(73), p.advancedPanel.get());
    EXPECT_EQ(p.getChildComponent(74), p.weightPanel.get());

    for (auto* hidden : std::initializer_list<juce::Component*>{p.overlayLabel.get(), p.advancedPanel.get(),
                                                                p.weightPanel.get(), p.textEditPanel.get()})
        EXPECT_FALSE(hidden->isVisible()) << hidden->getName();
    // The panel sits at the origin and is 800x600.
    EXPECT_EQ(p.getBounds(), juce::Rectangle<int>(0, 0, 800, 600));
    EXPECT_EQ(p.overlayLabel->findColour(juce::Label::backgroundColourId), juce::Colour(0x807d6432));
}

TEST_F(MainPanel, MeterLedsAreReachedByThresholdIndex)
{
    auto& p = panel();
    // meterLeds points at the panel's LED members and is indexed by threshold index, from 0
    // (meterLed1) to 19 (meterLed80).
    EXPECT_EQ(p.meterLeds[0]->get(), p.meterLed1.get());
    EXPECT_EQ(p.meterLeds[6]->get(), p.meterLed8.get());
    EXPECT_EQ(p.meterLeds[19]->get(), p.meterLed80.get());
    for (auto* led : p.meterLeds)
        EXPECT_EQ((*led)->getLedColor(), BlinkingLed::ledAmber);
    EXPECT_EQ(p.gateOpenLed->getLedColor(), BlinkingLed::ledGreen);
    EXPECT_EQ(p.gateCloseLed->getLedColor(), BlinkingLed::ledRed);
    EXPECT_EQ(p.openSideChainLed->getLedColor(), BlinkingLed::ledBlue);
}

TEST_F(MainPanel, PresetDialogIsWiredAndHidden)
{
    auto& dialog = *panel().textEditPanel;
    EXPECT_EQ(dialog.getName(), "new component");
    // A closed dialog lays out no text: its first proposal goes in when it first opens (checked with the
    // presets list's "Add preset").
    EXPECT_TRUE(dialog.nameEditor->isEmpty());
    // onResult is set, so the dialog has somewhere to send its result.
    EXPECT_TRUE(static_cast<bool>(dialog.onResult));
    EXPECT_EQ(dialog.getBounds(), juce::Rectangle<int>(267, 141, 351, 302));
}

TEST_F(MainPanel, TheTwentyMillisecondTimerRuns)
{
    EXPECT_TRUE(panel().isTimerRunning());
    EXPECT_EQ(panel().getTimerInterval(), 20);
}

TEST_F(MainPanel, KnobsCarryTheirRangesStepsAndDoubleClickValues)
{
    auto& p = panel();
    const struct
    {
        juce::Slider* knob;
        const char* name;
        double minimum, maximum, interval;
        bool returnsToZero;
        int focusOrder;
    } knobs[] = {
        {p.thresholdSlider.get(), "right_is_zero_slider", -60, 0, 0.1, false, 0},
        {p.releaseSlider.get(), "release slider", 1, 4000, 1, false, 1},
        {p.attackSlider.get(), "attack slider", 0, 4000, 0.1, false, 1},
        {p.sustainSlider.get(), "ratio slider", 1, 4000, 1, false, 1},
        {p.closeLevelSlider.get(), "right_is_zero_slider", -100, 0, 0.1, true, 1},
        {p.hysteresisSlider.get(), "right_is_zero_slider", -60, 0, 0.1, true, 1},
        {p.openFilterFreqSlider.get(), "lookahead slider", 50, 20000, 1, false, 1},
        {p.closeFilterFreqSlider.get(), "lookahead slider", 50, 20000, 1, false, 1},
        {p.sustainLevelSlider.get(), "right_is_zero_slider", -40, 0, 0.1, false, 1},
        {p.decaySlider.get(), "lookahead slider", 0, 4000, 1, false, 1},
    };
    for (const auto& k : knobs)
    {
        SCOPED_TRACE(k.knob->getName() + " " + juce::String(k.minimum));
        EXPECT_EQ(k.knob->getName(), k.name);
        EXPECT_EQ(k.knob->getMinimum(), k.minimum);
        EXPECT_EQ(k.knob->getMaximum(), k.maximum);
        EXPECT_EQ(k.knob->getInterval(), k.interval);
        EXPECT_EQ(k.knob->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ(k.knob->getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_EQ(k.knob->isDoubleClickReturnEnabled(), k.returnsToZero);
        EXPECT_EQ(k.knob->getExplicitFocusOrder(), k.focusOrder);
    }

    // A value beyond a knob's range is limited and snapped to its step.
    p.openFilterFreqSlider->setValue(25000.0, juce::dontSendNotification);
    // 25000 is above the maximum of 20000, so it is limited to 20000. Likewise, 0.4 is below the
    // release knob's minimum of 1 and becomes 1.0.
    EXPECT_EQ(p.openFilterFreqSlider->getValue(), 20000.0);
    p.releaseSlider->setValue(0.4, juce::dontSendNotification);
    EXPECT_EQ(p.releaseSlider->getValue(), 1.0);
}

TEST_F(MainPanel, ButtonsToggleOnlyWhereTheyShould)
{
    auto& p = panel();
    EXPECT_TRUE(p.advancedButton->getClickingTogglesState());
    EXPECT_TRUE(p.weightsButton->getClickingTogglesState());
    EXPECT_FALSE(p.helpButton->getClickingTogglesState());
    EXPECT_FALSE(p.logoButton->getClickingTogglesState());
    EXPECT_EQ(p.advancedButton->getButtonText(), "ADVANCED");
    EXPECT_EQ(p.weightsButton->getButtonText(), "W");
    EXPECT_EQ(p.helpButton->getButtonText(), "?");

    // The logo shows the title image, the same at rest, under the mouse and pressed.
    const auto title = p.logoButton->getNormalImage();
    // The title image is 452x80, and the same image is used for the normal, mouse-over and pressed
    // states.
    EXPECT_EQ(title.getWidth(), 452);
    EXPECT_EQ(title.getHeight(), 80);
    EXPECT_EQ(p.logoButton->getOverImage(), title);
    EXPECT_EQ(p.logoButton->getDownImage(), title);
}

struct ModeListCase
{
    const char* name;
    juce::AudioProcessor::WrapperType wrapper;
    std::vector<std::pair<int, juce::String>> openItems;
    std::vector<std::pair<int, juce::String>> closeItems;
};

// googletest uses PrintTo to name a parameter value in its output, so failures show the build name
// rather than raw bytes.
static void PrintTo(const ModeListCase& c, std::ostream* out) { *out << c.name; }

class MainPanelModeLists : public ::testing::TestWithParam<ModeListCase>
{
};

TEST_P(MainPanelModeLists, OfferTheExchangeModesOnlyInAPluginHost)
{
    const auto& c = GetParam();
    auto processor = makeProcessorAs(c.wrapper);
    OpenEditor open(*processor);

    EXPECT_EQ(itemsOf(*open.panel().openModeCombo), c.openItems);
    EXPECT_EQ(itemsOf(*open.panel().closeModeCombo), c.closeItems);
    // Both mode lists have a single separator, after their second item.
    EXPECT_EQ(separatorPositions(*open.panel().openModeCombo), std::vector<int>{2});
    EXPECT_EQ(separatorPositions(*open.panel().closeModeCombo), std::vector<int>{2});
    for (auto* list : {open.panel().openSideChannelCombo.get(), open.panel().closeSideChannelCombo.get()})
    {
        // Each slot list has 16 items; its first id is 1 and its last text is "16".
        ASSERT_EQ(list->getNumItems(), 16);
        EXPECT_EQ(list->getItemId(0), 1);
        EXPECT_EQ(list->getItemText(15), "16");
    }
}

// Only the VST3 build offers ids 6 and 7 (side send and side receive). Id 4 (ADSR) appears only in
// the close list, in both builds.
INSTANTIATE_TEST_SUITE_P(
    Builds, MainPanelModeLists,
    ::testing::Values(
        ModeListCase{
            "Vst3",
            juce::AudioProcessor::wrapperType_VST3,
            {{1, "multi-mono"}, {2, "sum"}, {3, "midi"}, {5, "side"}, {6, "side send"}, {7, "side receive"}},
            {{1, "multi-mono"},
             {2, "sum"},
             {3, "midi"},
             {4, "ADSR"},
             {5, "side"},
             {6, "side send"},
             {7, "side receive"}}},
        ModeListCase{"Standalone",
                     juce::AudioProcessor::wrapperType_Standalone,
                     {{1, "multi-mono"}, {2, "sum"}, {3, "midi"}, {5, "side"}},
                     {{1, "multi-mono"}, {2, "sum"}, {3, "midi"}, {4, "ADSR"}, {5, "side"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainPanel, KeysAreNeverConsumedByTheMainViewOrItsLists)
{
    auto& p = panel();
    // Down and up arrows, return, space and command-A.
    const juce::KeyPress keys[] = {juce::KeyPress(juce::KeyPress::downKey),
                                   juce::KeyPress(juce::KeyPress::upKey),
                                   juce::KeyPress(juce::KeyPress::returnKey), juce::KeyPress(' '),
                                   juce::KeyPress('a', juce::ModifierKeys::commandModifier, 0)};
    for (auto* list : {p.openModeCombo.get(), p.closeModeCombo.get(), p.openSideChannelCombo.get(),
                       p.closeSideChannelCombo.get(), p.presetsCombo.get()})
    {
        const auto selected = list->getSelectedId();
        for (const auto& key : keys)
        {
            SCOPED_TRACE(list->getName() + " " + key.getTextDescription());
            // Returning false hands the key on to the parent. The list's selection must stay the
            // same and no popup may open.
            EXPECT_FALSE(list->keyPressed(key));
            EXPECT_EQ(list->getSelectedId(), selected);
            EXPECT_FALSE(list->isPopupActive());
        }
    }
    for (const auto& key : keys)
    {
        // The panel itself and the hidden preset dialog also refuse every one of these keys.
        EXPECT_FALSE(p.keyPressed(key));
        EXPECT_FALSE(p.textEditPanel->keyPressed(key));
    }
}
