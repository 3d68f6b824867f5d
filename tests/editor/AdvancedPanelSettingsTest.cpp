/*
 * Works AdvancedPanel1's controls as a user would and checks where each choice lands in
 * MarlquentAudioProcessor. A choice can go to parameters, atomic fields, the four MIDI gate
 * records or, for three settings, the user defaults. SetUp clears the fake system MIDI state and
 * the defaults file, zeroes midi_receive_from_DAW before making the panel, and attaches a
 * HostListener. That listener records each parameter change the processor reports. A parameterised
 * table covers how each list's ids map to stored values. Later tests cover MIDI reception and
 * reloading every control from restored state. They also cover the note-name lists, which follow
 * each record's command.
 */
#include "PanelTestSupport.h"
#include "editor/AdvPanel1.h"
#include "platform/UserDefaults.h"
#include "support/MidiTestSupport.h"
#include "support/StateHelpers.h"

#include <functional>
#include <optional>

using namespace marlquent;
using namespace marlquent::test;

namespace
{
using ListField = std::unique_ptr<juce::ComboBox> AdvancedPanel1::*;
using Read = std::function<float(MarlquentAudioProcessor&)>;

class AdvancedPanelSettings : public PanelFixture<AdvancedPanel1>
{
protected:
    // Starting with no defaults file is what lets the list-choice test expect the file to be
    // absent after settings that write no defaults.
    void SetUp() override
    {
        sysmidi::testing::reset();
        UserDefaults::storeFile().deleteFile();
        PanelFixture::SetUp();
        // These tests start from the system's MIDI sources, whatever a new instance listens to on this
        // platform.
        processor->midi_receive_from_DAW = 0;
        // The panel is made only after the field is zeroed, so it is built against system-MIDI
        // reception.
        makePanel();
        // host collects every parameter change the processor reports; tests compare the recorded
        // indices.
        processor->addListener(&host);
    }

    void TearDown() override
    {
        // Detached first, so nothing the fixture's teardown triggers reaches host.
        processor->removeListener(&host);
        PanelFixture::TearDown();
        // Pending deliveries finish before reset, so none from this test runs against the next
        // test's sources or counters.
        sysmidi::testing::waitForDeliveries();
        sysmidi::testing::reset();
        deliverNotifications();
    }

    // What a user's choice does: the list reports it at once, as a click on an item does.
    void choose(ListField list, int id) { ((*panel).*list)->setSelectedId(id, juce::sendNotificationSync); }
    // Each call flips the current state, so two calls return the toggle to where it began.
    void click(juce::ToggleButton& toggle)
    {
        toggle.setToggleState(!toggle.getToggleState(), juce::sendNotificationSync);
    }

    HostListener host;
};

// field reads the stored value as float, so ints and parameters share one EXPECT_FLOAT_EQ.
struct ListCase
{
    const char* name;
    ListField list;
    int id;
    Read field;
    float expected;
    const char* userDefaultsKey; // nullptr: no user-defaults write
};

// GoogleTest uses this to name a failing row instead of dumping its bytes.
void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name; }

// The value is read when the lambda runs, after the choice, not when the table is built.
Read parameter(int index)
{
    return [index](MarlquentAudioProcessor& p) { return p.paramValues[index].load(); };
}

// Takes a pointer to an atomic member of the processor and loads it as float.
template<typename Field> Read field(Field MarlquentAudioProcessor::*member)
{
    return [member](MarlquentAudioProcessor& p) { return static_cast<float>((p.*member).load()); };
}

// Two member pointers pick a record inside the processor and then a field of that record, so one
// helper serves all four gate records.
Read recordField(midiGateSettings_t MarlquentAudioProcessor::*record,
                 RelaxedAtomic<int32_t> midiGateSettings_t::*member)
{
    return [record, member](MarlquentAudioProcessor& p)
    { return static_cast<float>(((p.*record).*member).load()); };
}

using P = MarlquentAudioProcessor;
using S = midiGateSettings_t;
using A = AdvancedPanel1;

// Command lists store the id, the program-change channel id - 2, every other list id - 1.
const ListCase listCases[] = {
    {"LowpassSetsFilterTypeOne", &A::filterTypeCombo, 2, parameter(12), 0.1f, nullptr},
    {"NotchSetsFilterTypeThree", &A::filterTypeCombo, 4, parameter(12), 0.3f, nullptr},
    {"ProgramChangeOff", &A::progChangeModeCombo, 1, field(&P::midi_progr_change_mode), 0,
     "kAppPrefMidiProgChangeMode"},
    {"ProgramChangeByName", &A::progChangeModeCombo, 3, field(&P::midi_progr_change_mode), 2,
     "kAppPrefMidiProgChangeMode"},
    {"ChannelAllIsMinusOne", &A::midiChannelCombo, 1, field(&P::midi_progr_change_channel), -1,
     "kAppPrefMidiChannel"},
    {"ChannelOneIsZero", &A::midiChannelCombo, 2, field(&P::midi_progr_change_channel), 0,
     "kAppPrefMidiChannel"},
    {"ChannelSixteenIsFifteen", &A::midiChannelCombo, 17, field(&P::midi_progr_change_channel), 15,
     "kAppPrefMidiChannel"},
    {"OpenTriggerCommandIsTheStatusByte", &A::gateOpenCmdCombo, 0xB0,
     recordField(&P::midi_open_gate_settings, &S::cmd), 0xB0, nullptr},
    {"CloseTriggerCommandIsTheStatusByte", &A::gateCloseCmdCombo, 0xE0,
     recordField(&P::midi_close_gate_settings, &S::cmd), 0xE0, nullptr},
    {"OpenSendOffIsOne", &A::openSendCmdCombo, 1, recordField(&P::midi_open_gate_send_settings, &S::cmd), 1,
     nullptr},
    {"CloseSendNoteOff", &A::closeSendCmdCombo, 0x80, recordField(&P::midi_close_gate_send_settings, &S::cmd),
     0x80, nullptr},
    {"OpenTriggerNumber", &A::gateOpenData1Combo, 61, recordField(&P::midi_open_gate_settings, &S::data1), 60,
     nullptr},
    {"CloseTriggerNumberZero", &A::gateCloseData1Combo, 1,
     recordField(&P::midi_close_gate_settings, &S::data1), 0, nullptr},
    {"OpenTriggerGreaterThan", &A::gateOpenRangeCombo, 3, recordField(&P::midi_open_gate_settings, &S::range),
     2, nullptr},
    {"CloseTriggerLessThan", &A::gateCloseRangeCombo, 2, recordField(&P::midi_close_gate_settings, &S::range),
     1, nullptr},
    {"OpenSendSecondByte", &A::openSendData2Combo, 128,
     recordField(&P::midi_open_gate_send_settings, &S::data2), 127, nullptr},
    {"CloseSendSecondByte", &A::closeSendData2Combo, 1,
     recordField(&P::midi_close_gate_send_settings, &S::data2), 0, nullptr},
    {"OpenSendChannelSixteen", &A::openSendChanCombo, 16,
     recordField(&P::midi_open_gate_send_settings, &S::chan), 15, nullptr},
    {"CloseSendChannelOne", &A::closeSendChanCombo, 1,
     recordField(&P::midi_close_gate_send_settings, &S::chan), 0, nullptr},
};

// Joins the settings fixture with the table parameter so each row runs in a fresh fixture.
class AdvancedPanelListChoice : public AdvancedPanelSettings, public ::testing::WithParamInterface<ListCase>
{
};
} // namespace

TEST_P(AdvancedPanelListChoice, StoresItsValueWhereItBelongs)
{
    const auto& c = GetParam();
    ((*panel).*c.list)->setSelectedId(0, juce::dontSendNotification);
    // ComboBox reports only a changed selection, and the silent clear just before makes this a
    // real change. Without it, a list already showing c.id would write nothing.
    choose(c.list, c.id);

    // Worked rows: Notch id 4 stores parameter 12 as 0.3; open trigger id 61 stores data1 60;
    // channel id 1 stores -1.
    EXPECT_FLOAT_EQ(c.field(*processor), c.expected);
    if (c.userDefaultsKey != nullptr)
    {
        // The defaults hold the same integer as the processor, for example 15 for channel id 17.
        EXPECT_EQ(UserDefaults::integerForKey(c.userDefaultsKey), static_cast<int>(c.expected));
    }
    else
    {
        // Relies on SetUp having deleted the file, so any write by this choice would create it.
        EXPECT_FALSE(UserDefaults::storeFile().existsAsFile())
            << "only three settings reach the user defaults";
    }
}

// Row names become test names, so each must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(EveryList, AdvancedPanelListChoice, ::testing::ValuesIn(listCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(AdvancedPanelSettings, TheFilterTypeAndTheKnobsGoThroughTheParametersToTheHost)
{
    choose(&A::filterTypeCombo, 2);
    panel->lookaheadSlider->setValue(5.0, juce::sendNotificationSync);
    panel->qSlider->setValue(3.0, juce::sendNotificationSync);

    // Lookahead 5.0 reaches parameter 8 as 5.0 / 20 = 0.25, and Q 3.0 reaches parameter 13 as 0.3.
    EXPECT_FLOAT_EQ(processor->paramValues[8].load(), 0.25f);
    EXPECT_FLOAT_EQ(processor->lookaheadMs.load(), 5.0f);
    EXPECT_FLOAT_EQ(processor->paramValues[13].load(), 0.3f);
    std::vector<int> indices;
    for (const auto& change : host.parameterChanges)
        indices.push_back(change.index);
    // One host notification per control, in the order the three controls were changed.
    EXPECT_EQ(indices, (std::vector<int>{12, 8, 13}));
}

// Id 1 (stored 0) leaves reception off and midiWrapper null. Id 2 (stored 1) creates the wrapper,
// connects the added source and stores 1 in the defaults.
TEST_F(AdvancedPanelSettings, ProgramChangeModesTurnReceptionOnOnlyWhenTheyListen)
{
    const auto keys = sysmidi::testing::addExternalSource("Keys", "Keys");
    choose(&A::progChangeModeCombo, 1);
    EXPECT_EQ(processor->midiWrapper, nullptr) << "\"Off\" does not enable reception";

    choose(&A::progChangeModeCombo, 2);
    ASSERT_NE(processor->midiWrapper, nullptr);
    EXPECT_TRUE(sysmidi::testing::isConnected(processor->midiWrapper->inPort, keys));
    EXPECT_EQ(UserDefaults::integerForKey("kAppPrefMidiProgChangeMode"), 1);
}

// The velocity toggle edits only the open trigger's option. The CC toggle stores its mode in the
// processor and the defaults, and turning it on starts reception.
TEST_F(AdvancedPanelSettings, TogglesStoreOneOrZero)
{
    const auto keys = sysmidi::testing::addExternalSource("Keys", "Keys");

    click(*panel->useVelocityToggle);
    EXPECT_EQ(processor->midi_open_gate_settings.option.load(), 1);
    click(*panel->useVelocityToggle);
    EXPECT_EQ(processor->midi_open_gate_settings.option.load(), 0);
    EXPECT_EQ(processor->midi_close_gate_settings.option.load(), 0) << "no control edits the close option";

    click(*panel->ccEnableToggle);
    EXPECT_EQ(processor->midi_CC_receive_mode.load(), 1);
    EXPECT_EQ(UserDefaults::integerForKey("kAppPrefMidiCCReceiveMode"), 1);
    ASSERT_NE(processor->midiWrapper, nullptr);
    const auto port = processor->midiWrapper->inPort;
    EXPECT_TRUE(sysmidi::testing::isConnected(port, keys));

    click(*panel->ccEnableToggle);
    EXPECT_EQ(processor->midi_CC_receive_mode.load(), 0);
    EXPECT_EQ(UserDefaults::integerForKey("kAppPrefMidiCCReceiveMode"), 0);
    EXPECT_TRUE(sysmidi::testing::isConnected(port, keys)) << "turning CC off disconnects nothing";
}

// Both sources connect first through the MIDI gate mode, so the toggle has real connections to
// drop.
TEST_F(AdvancedPanelSettings, DawMidiDisconnectsEverySourceAndSystemMidiReconnects)
{
    const auto keys = sysmidi::testing::addExternalSource("Keys", "Keys");
    const auto pads = sysmidi::testing::addExternalSource("Pads", "Pads");
    processor->gateOpenMode = gateModeMidi;
    processor->enableMidiReceive();
    ASSERT_NE(processor->midiWrapper, nullptr);
    const auto port = processor->midiWrapper->inPort;
    ASSERT_TRUE(sysmidi::testing::isConnected(port, keys));
    ASSERT_TRUE(sysmidi::testing::isConnected(port, pads));

    click(*panel->dawMidiToggle);
    EXPECT_EQ(processor->midi_receive_from_DAW.load(), 1);
    EXPECT_FALSE(sysmidi::testing::isConnected(port, keys));
    EXPECT_FALSE(sysmidi::testing::isConnected(port, pads));
    EXPECT_TRUE(processor->midiWrapper->connectedSources.empty());
    EXPECT_EQ(processor->midiWrapper->inPort, port) << "the wrapper and its port stay";

    // MIDI from the system no longer reaches the gate.
    processor->midi_open_gate_settings.cmd = 0x90;
    processor->midi_open_gate_settings.data1 = 60;
    // The packet is note on 0x90, note 60, velocity 100, which matches the trigger set just above.
    // Only the dropped connection can keep midiOpenCount at 0.
    sysmidi::testing::playFromSource(keys, packetListOf({{0x90, 60, 100}}));
    // Waiting first means the count is read after the delivery has had its chance to run.
    sysmidi::testing::waitForDeliveries();
    EXPECT_EQ(processor->midiOpenCount.load(), 0);

    click(*panel->dawMidiToggle);
    EXPECT_EQ(processor->midi_receive_from_DAW.load(), 0);
    EXPECT_TRUE(sysmidi::testing::isConnected(port, keys));
    EXPECT_TRUE(sysmidi::testing::isConnected(port, pads));
    sysmidi::testing::playFromSource(keys, packetListOf({{0x90, 60, 100}}));
    sysmidi::testing::waitForDeliveries();
    EXPECT_EQ(processor->midiOpenCount.load(), 1);
}

// CC reception is on only long enough to create the wrapper. It is switched off while DAW MIDI is
// on, so turning DAW MIDI off finds no function listening and reconnects no source.
TEST_F(AdvancedPanelSettings, SystemMidiStaysOffWhenNoMidiFunctionIsOn)
{
    const auto keys = sysmidi::testing::addExternalSource("Keys", "Keys");
    processor->midi_CC_receive_mode = 1;
    processor->enableMidiReceive();
    const auto port = processor->midiWrapper->inPort;
    click(*panel->dawMidiToggle);
    processor->midi_CC_receive_mode = 0;

    click(*panel->dawMidiToggle);
    EXPECT_FALSE(sysmidi::testing::isConnected(port, keys));
    EXPECT_TRUE(processor->midiWrapper->connectedSources.empty());
}

TEST_F(AdvancedPanelSettings, DawMidiWithoutAWrapperCreatesNone)
{
    // With no wrapper present, the toggle only stores the flag.
    click(*panel->dawMidiToggle);
    EXPECT_EQ(processor->midi_receive_from_DAW.load(), 1);
    EXPECT_EQ(processor->midiWrapper, nullptr);
}

TEST_F(AdvancedPanelSettings, AChannelIdBeyondSixteenIsIgnored)
{
    // Id 5 stores channel 3 (5 - 2). The later id 18 is beyond the sixteen channels, so both the
    // processor and the defaults keep 3.
    choose(&A::midiChannelCombo, 5);
    panel->midiChannelCombo->addItem("17", 18);
    choose(&A::midiChannelCombo, 18);
    EXPECT_EQ(processor->midi_progr_change_channel.load(), 3);
    EXPECT_EQ(UserDefaults::integerForKey("kAppPrefMidiChannel"), 3);
}

TEST_F(AdvancedPanelSettings, ANotificationWithoutASelectionWritesNothing)
{
    processor->midi_open_gate_settings.data1 = 40;
    // Id 0 means no selection; applying the id - 1 rule would have written -1, but data1 keeps 40.
    panel->gateOpenData1Combo->setSelectedId(0, juce::sendNotificationSync);
    EXPECT_EQ(processor->midi_open_gate_settings.data1.load(), 40);
}

//==================================================================================================
// Reloading

namespace
{
// Collects item texts in list order so whole lists can be compared.
std::vector<juce::String> itemTexts(const juce::ComboBox& list)
{
    std::vector<juce::String> texts;
    for (int i = 0; i < list.getNumItems(); ++i)
        texts.push_back(list.getItemText(i));
    return texts;
}
} // namespace

// Settings are built on a second processor, serialised, and applied to the fixture's processor.
// The panel then reloads, and every control must show the restored value.
TEST_F(AdvancedPanelSettings, UpdateUiReloadsEveryControlFromARestoredState)
{
    auto source = std::make_unique<MarlquentAudioProcessor>();
    source->setParameterValue(8, 7.5f);
    source->setParameterValue(12, 2.0f);
    source->setParameterValue(13, 3.0f);
    source->midi_progr_change_mode = 2;
    source->midi_progr_change_channel = 9;
    source->midi_CC_receive_mode = 1;
    source->midi_receive_from_DAW = 1;
    auto& openTrigger = source->midi_open_gate_settings;
    openTrigger.cmd = 0xB0, openTrigger.data1 = 74, openTrigger.range = 2, openTrigger.option = 1;
    auto& closeTrigger = source->midi_close_gate_settings;
    closeTrigger.cmd = 0x80, closeTrigger.data1 = 60, closeTrigger.range = 1;
    auto& openSend = source->midi_open_gate_send_settings;
    openSend.cmd = 0x90, openSend.data1 = 61, openSend.data2 = 100, openSend.chan = 3;
    auto& closeSend = source->midi_close_gate_send_settings;
    closeSend.cmd = 0xD0, closeSend.data1 = 5, closeSend.data2 = 0, closeSend.chan = 15;
    const auto state = stateTextOf(*source);

    applyStateText(*processor, state);
    panel->update_UI();
    panel->update_dependant_UI();

    EXPECT_DOUBLE_EQ(panel->lookaheadSlider->getValue(), 7.5);
    // Filter type 2 shows as item id 3, "Highpass".
    EXPECT_EQ(panel->filterTypeCombo->getText(), "Highpass");
    EXPECT_NEAR(panel->qSlider->getValue(), 3.0, 1e-6);
    EXPECT_EQ(panel->progChangeModeCombo->getText(), "Name");
    // Channel 9 shows as "10", since ids run one above the channel number.
    EXPECT_EQ(panel->midiChannelCombo->getText(), "10");
    EXPECT_TRUE(panel->ccEnableToggle->getToggleState());
    EXPECT_TRUE(panel->dawMidiToggle->getToggleState());

    EXPECT_EQ(panel->gateOpenCmdCombo->getText(), "CC");
    EXPECT_EQ(panel->gateOpenData1Combo->getText(), "74");
    EXPECT_EQ(panel->gateOpenData1Label->getText(), "CONTROLLER");
    EXPECT_FALSE(panel->gateOpenRangeCombo->isVisible());
    // The open range stored 2 is selected as id 3 even while the CC command hides the list.
    EXPECT_EQ(panel->gateOpenRangeCombo->getSelectedId(), 3);
    EXPECT_TRUE(panel->useVelocityToggle->getToggleState());

    EXPECT_EQ(panel->gateCloseCmdCombo->getText(), "Note Off");
    // Under Note Off the close trigger shows names, so 60 reads "C 4". The close send uses 0xD0,
    // so its 5 stays a number.
    EXPECT_EQ(panel->gateCloseData1Combo->getText(), "C 4");
    EXPECT_EQ(panel->gateCloseData1Label->getText(), "NOTE");
    EXPECT_TRUE(panel->gateCloseRangeCombo->isVisible());
    EXPECT_EQ(panel->gateCloseRangeCombo->getText(), "<");

    EXPECT_EQ(panel->openSendCmdCombo->getText(), "Note On");
    EXPECT_EQ(panel->openSendData1Combo->getText(), "C# 4");
    EXPECT_EQ(panel->openSendData2Combo->getText(), "100");
    EXPECT_EQ(panel->openSendChanCombo->getText(), "4");
    EXPECT_EQ(panel->closeSendCmdCombo->getText(), "Channel Pressure");
    EXPECT_EQ(panel->closeSendData1Combo->getText(), "5");
    EXPECT_EQ(panel->closeSendData2Combo->getText(), "0");
    EXPECT_EQ(panel->closeSendChanCombo->getText(), "16");

    // Reloading sends nothing back: the host heard of no parameter and nothing moved.
    const auto changesBefore = host.parameterChanges.size();
    panel->update_UI();
    panel->update_dependant_UI();
    EXPECT_EQ(host.parameterChanges.size(), changesBefore);
    EXPECT_EQ(stateTextOf(*processor), state);
}

// Shows that a value list swaps between 128 numbers and note names as its record's command
// changes. Under AfterTouch it holds 116 names for values 12 to 127 (ids 13 to 128).
TEST_F(AdvancedPanelSettings, NoteNameListsFollowTheChosenCommand)
{
    processor->midi_open_gate_settings.cmd = 0xB0;
    processor->midi_open_gate_settings.data1 = 7;
    panel->update_UI();
    panel->update_dependant_UI();
    EXPECT_EQ(panel->gateOpenData1Combo->getNumItems(), 128);
    EXPECT_EQ(panel->gateOpenData1Combo->getText(), "7");

    choose(&A::gateOpenCmdCombo, 0xA0); // AfterTouch
    EXPECT_EQ(panel->gateOpenData1Label->getText(), "NOTE");
    EXPECT_TRUE(panel->gateOpenRangeCombo->isVisible());
    const auto names = itemTexts(*panel->gateOpenData1Combo);
    ASSERT_EQ(names.size(), 116u);
    EXPECT_EQ(names.front(), "C 0");
    EXPECT_EQ(names[1], "C# 0");
    EXPECT_EQ(names.back(), "G 9");
    EXPECT_EQ(panel->gateOpenData1Combo->getItemId(0), 13);
    EXPECT_EQ(panel->gateOpenData1Combo->getItemId(115), 128) << "no name stands for a value above 127";
    EXPECT_EQ(panel->gateOpenData1Combo->getSelectedId(), 0) << "note 7 has no name";
    // Value 7 is below the first name, so the list shows nothing while data1 itself is left alone.
    EXPECT_EQ(panel->gateOpenData1Combo->getText(), "");

    // Id 61 is value 60, "C 4" in the name list.
    choose(&A::gateOpenData1Combo, 61);
    EXPECT_EQ(processor->midi_open_gate_settings.data1.load(), 60);
    EXPECT_EQ(panel->gateOpenData1Combo->getText(), "C 4");

    choose(&A::gateOpenCmdCombo, 0xB0); // CC
    EXPECT_EQ(panel->gateOpenData1Label->getText(), "CONTROLLER");
    EXPECT_FALSE(panel->gateOpenRangeCombo->isVisible());
    EXPECT_EQ(panel->gateOpenData1Combo->getNumItems(), 128);
    // Back under CC the list is numeric again and reselects the stored 60.
    EXPECT_EQ(panel->gateOpenData1Combo->getText(), "60");

    choose(&A::openSendCmdCombo, 0x90);
    EXPECT_EQ(panel->openSendData1Combo->getNumItems(), 116);
    // OFF at id 1 brings back the 128 numeric items, and the command stores 1.
    choose(&A::openSendCmdCombo, 1); // OFF
    EXPECT_EQ(panel->openSendData1Combo->getNumItems(), 128);
    EXPECT_EQ(processor->midi_open_gate_send_settings.cmd.load(), 1);
}

TEST_F(AdvancedPanelSettings, OneCommandChangeRebuildsAndReselectsAllFourLists)
{
    panel->update_dependant_UI();
    processor->midi_close_gate_settings.data1 = 69;
    processor->midi_open_gate_send_settings.data1 = 3;
    processor->midi_close_gate_send_settings.cmd = 0x90;
    processor->midi_close_gate_send_settings.data1 = 72;

    // Changing one command rebuilds all four value lists, and each reselects its own stored value
    // under its own record's command. Close trigger 69 reads "A 4", and the close send under 0x90
    // reads 72 as "C 5".
    choose(&A::gateOpenCmdCombo, 0xD0);

    EXPECT_EQ(panel->gateCloseData1Combo->getText(), "A 4");
    EXPECT_EQ(panel->openSendData1Combo->getText(), "3");
    EXPECT_EQ(panel->closeSendData1Combo->getNumItems(), 116);
    EXPECT_EQ(panel->closeSendData1Combo->getText(), "C 5");
}

TEST_F(AdvancedPanelSettings, FilterTypeReloadsFromItsNormalisedValue)
{
    struct Case
    {
        float normalised;
        int id;
    };
    // 0.14 and 0.16 sit either side of 0.15. 0.16 selecting id 3 shows the value is rounded to the
    // nearest tenth, not truncated.
    const Case cases[] = {{0.0f, 1}, {0.1f, 2}, {0.14f, 2}, {0.16f, 3}, {0.3f, 4}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.normalised);
        processor->setParameter(12, c.normalised);
        panel->update_UI();
        EXPECT_EQ(panel->filterTypeCombo->getSelectedId(), c.id);
    }
}

// A stored value with no matching item leaves its list unselected rather than picking a neighbour.
// Here that covers type 9, command 0xC0, close command 1 and range 7 (id 8). Nothing is written
// back to the processor.
TEST_F(AdvancedPanelSettings, StoredValuesWithoutAnItemLeaveTheirListEmpty)
{
    processor->setParameter(12, 0.9f); // type 9 has no item
    processor->midi_open_gate_settings.cmd = 0xC0;
    processor->midi_close_gate_settings.cmd = 1;
    processor->midi_close_gate_settings.range = 7;
    panel->update_UI();
    panel->update_dependant_UI();

    EXPECT_EQ(panel->filterTypeCombo->getSelectedId(), 0);
    EXPECT_EQ(panel->gateOpenCmdCombo->getSelectedId(), 0);
    EXPECT_EQ(panel->gateOpenCmdCombo->getText(), "");
    EXPECT_EQ(panel->gateCloseCmdCombo->getSelectedId(), 0);
    EXPECT_EQ(panel->gateCloseRangeCombo->getSelectedId(), 0);
    EXPECT_EQ(processor->midi_open_gate_settings.cmd.load(), 0xC0) << "nothing is written back";
}
