// The presets list and the preset-name dialog end to end: picks in the list, the dialog's buttons, and the
// preset files on disk (in the test's own temporary home).

#include "EditorTestSupport.h"
#include "PresetMenuTestSupport.h"
#include "editor/PresetMenuBuilder.h"
#include "support/ProcessorFixture.h"
#include "support/StateHelpers.h"

using namespace marlquent::test;

namespace
{
class PresetsMenu : public PresetFolderTest
{
protected:
    void SetUp() override
    {
        PresetFolderTest::SetUp();
        processor = std::make_unique<MarlquentAudioProcessor>();
        open = std::make_unique<OpenEditor>(*processor);
        panel().stopTimer();
    }
    void TearDown() override
    {
        open.reset();
        processor.reset();
        PresetFolderTest::TearDown();
    }

    ControlPanel& panel() { return open->panel(); }
    TextEditPanel& dialog() { return *panel().textEditPanel; }
    juce::ComboBox& list() { return *panel().presetsCombo; }
    juce::String outline() { return menuOutline(*list().getRootMenu()); }

    void pick(int itemId)
    {
        list().setSelectedId(itemId, juce::sendNotificationSync);
        runMessageLoop(20); // the processor's refresh after a load
    }

    void clickInDialog(juce::Button& button)
    {
        button.triggerClick();
        runMessageLoop(30);
    }

    // "Add preset", a name typed, OK.
    void addPreset(const juce::String& name)
    {
        pick(marlquent::presets::addPresetId);
        dialog().nameEditor->setText(name);
        clickInDialog(*dialog().okButton);
    }

    void moveThreshold(double db) { panel().thresholdSlider->setValue(db, juce::sendNotificationSync); }

    juce::File presetFile(const juce::String& name)
    {
        return localPresetFolder().getChildFile(name + ".json");
    }

    // The threshold a fresh instance gets from a file's state.
    static float thresholdStoredIn(const juce::File& file)
    {
        MarlquentAudioProcessor reader;
        applyStateText(reader, file.loadFileAsString().toStdString());
        return reader.gateSettings.thresholdDb;
    }

    bool messageShown()
    {
        return panel().presetNameMessage != nullptr && panel().presetNameMessage->isVisible() &&
               panel().presetNameMessage->getMessage().isNotEmpty();
    }

    std::unique_ptr<MarlquentAudioProcessor> processor;
    std::unique_ptr<OpenEditor> open;
};
} // namespace

TEST_F(PresetsMenu, AddPresetNamesANewPresetThroughTheDialog)
{
    EXPECT_EQ(outline(), "Add preset=1 Save as Default=3 ---");
    EXPECT_EQ(list().getText(), "");

    pick(marlquent::presets::addPresetId);
    EXPECT_TRUE(dialog().isVisible());
    EXPECT_EQ(dialog().nameEditor->getText(), "my best preset ever");
    EXPECT_EQ(dialog().cloudStatusLabel->getText(), "iCloud disabled");

    moveThreshold(-30.0);
    dialog().nameEditor->setText("drums:kick");
    clickInDialog(*dialog().okButton);

    EXPECT_FALSE(dialog().isVisible());
    ASSERT_TRUE(presetFile("drums:kick").existsAsFile());
    EXPECT_FLOAT_EQ(thresholdStoredIn(presetFile("drums:kick")), -30.0f);
    EXPECT_TRUE(presetFile("drums:kick").loadFileAsString().contains("\"drums:kick\""));
    EXPECT_EQ(outline(), "Add preset=1 Save as Default=3 Remove preset=4 --- drums{kick=6}");
    EXPECT_EQ(list().getText(), "kick");

    // The next "Add preset" proposes a copy of the current preset; grouped names nest further.
    pick(marlquent::presets::addPresetId);
    EXPECT_EQ(dialog().nameEditor->getText(), "kick+");
    dialog().nameEditor->setText("drums:toms:floor");
    clickInDialog(*dialog().okButton);
    addPreset("pads");
    EXPECT_EQ(outline(),
              "Add preset=1 Save as Default=3 Remove preset=4 --- drums{kick=6 toms{floor=7}} pads=8");
    EXPECT_EQ(list().getText(), "pads");
}

TEST_F(PresetsMenu, CancelWritesNothingAndRestoresTheList)
{
    addPreset("bass");
    pick(marlquent::presets::addPresetId);
    dialog().nameEditor->setText("other");
    dialog().madeByEditor->setText("me");
    clickInDialog(*dialog().cancelButton);

    EXPECT_FALSE(dialog().isVisible());
    EXPECT_FALSE(presetFile("other").exists());
    EXPECT_EQ(list().getText(), "bass");
    EXPECT_EQ(dialog().madeByEditor->getText(), "me"); // kept for the next time
}

// Only the first opening proposes a name; with no current preset a typed name stays for the next one.
TEST_F(PresetsMenu, ANameTypedWithoutACurrentPresetIsKeptForTheNextOpening)
{
    pick(marlquent::presets::addPresetId);
    EXPECT_EQ(dialog().nameEditor->getText(), "my best preset ever");
    dialog().nameEditor->setText("other");
    clickInDialog(*dialog().cancelButton);

    pick(marlquent::presets::addPresetId);
    EXPECT_EQ(dialog().nameEditor->getText(), "other");
}

TEST_F(PresetsMenu, RefusedNamesKeepTheDialogOpenWithAReasonAndWriteNothing)
{
    addPreset("bass");
    const auto filesBefore = localPresetFolder().getNumberOfChildFiles(juce::File::findFilesAndDirectories);
    const auto namesBefore = processor->userPresetNames;

    for (const char* name : {"MarlquentDefault", "marlquentdefault", "a/b", "..\\up", ""})
    {
        SCOPED_TRACE(name);
        pick(marlquent::presets::addPresetId);
        dialog().nameEditor->setText(name);
        clickInDialog(*dialog().okButton);

        EXPECT_TRUE(dialog().isVisible());
        EXPECT_TRUE(messageShown());
        EXPECT_EQ(localPresetFolder().getNumberOfChildFiles(juce::File::findFilesAndDirectories),
                  filesBefore);
        EXPECT_EQ(processor->userPresetNames, namesBefore);
        EXPECT_FALSE(localPresetFolder().getChildFile("MarlquentDefault.json").exists());

        clickInDialog(*dialog().cancelButton);
        EXPECT_FALSE(dialog().isVisible());
        EXPECT_FALSE(messageShown());
    }

    // A good name after a refused one is taken and clears the reason.
    pick(marlquent::presets::addPresetId);
    dialog().nameEditor->setText("a/b");
    clickInDialog(*dialog().okButton);
    dialog().nameEditor->setText("ab");
    clickInDialog(*dialog().okButton);
    EXPECT_FALSE(dialog().isVisible());
    EXPECT_FALSE(messageShown());
    EXPECT_TRUE(presetFile("ab").existsAsFile());
}

TEST_F(PresetsMenu, ModifiedPresetIsStarredAndSavePresetWritesIt)
{
    addPreset("drums:snare");
    moveThreshold(-12.0);
    runMessageLoop(30); // the processor asks for a refresh on the first change after a preset

    EXPECT_EQ(outline(),
              "Add preset=1 Save preset=2 Save as Default=3 Remove preset=4 --- drums{* snare *=6}");
    EXPECT_EQ(list().getText(), "* snare *");

    pick(marlquent::presets::addPresetId);
    EXPECT_EQ(dialog().nameEditor->getText(), "* snare *+");
    clickInDialog(*dialog().cancelButton);

    pick(marlquent::presets::savePresetId);
    EXPECT_FLOAT_EQ(thresholdStoredIn(presetFile("drums:snare")), -12.0f);
    EXPECT_EQ(processor->presetModified, 0);
    EXPECT_EQ(outline(), "Add preset=1 Save as Default=3 Remove preset=4 --- drums{snare=6}");
    EXPECT_EQ(list().getText(), "snare");
}

TEST_F(PresetsMenu, SaveAsDefaultIsWhatTheNextInstanceStartsWith)
{
    addPreset("bass");
    moveThreshold(-42.0);
    pick(marlquent::presets::saveAsDefaultId);

    const auto defaults = localPresetFolder().getChildFile("MarlquentDefault.json");
    ASSERT_TRUE(defaults.existsAsFile());
    EXPECT_EQ(processor->currentUserPresetIndex, -1);
    EXPECT_EQ(processor->currentUserPreset, "");
    EXPECT_EQ(outline(), "Add preset=1 Save as Default=3 --- bass=6");
    EXPECT_EQ(list().getSelectedId(), 0);

    MarlquentAudioProcessor next;
    EXPECT_FLOAT_EQ(next.gateSettings.thresholdDb, -42.0f);
    EXPECT_EQ(next.userPresetNames, std::set<juce::String>{"bass"}); // the default file is never listed
}

TEST_F(PresetsMenu, RemovePresetDeletesTheCurrentPresetsFile)
{
    addPreset("bass");
    addPreset("lead");
    ASSERT_TRUE(presetFile("lead").existsAsFile());

    pick(marlquent::presets::removePresetId);
    EXPECT_FALSE(presetFile("lead").exists());
    EXPECT_TRUE(presetFile("bass").existsAsFile());
    EXPECT_EQ(outline(), "Add preset=1 Save as Default=3 --- bass=6");
    EXPECT_EQ(list().getSelectedId(), 0);
}

TEST_F(PresetsMenu, PickingAPresetLoadsIt)
{
    moveThreshold(-20.0);
    addPreset("drums:kick");
    moveThreshold(-40.0);
    addPreset("pads");

    pick(6); // kick, inside its group
    EXPECT_EQ(processor->currentUserPreset, "drums:kick");
    EXPECT_FLOAT_EQ(processor->gateSettings.thresholdDb, -20.0f);
    EXPECT_EQ(list().getText(), "kick");
    EXPECT_DOUBLE_EQ(panel().thresholdSlider->getValue(), -20.0);

    // A listed preset whose file has gone: the list goes back to the preset still current.
    presetFile("pads").deleteFile();
    pick(7);
    EXPECT_EQ(processor->currentUserPreset, "drums:kick");
    EXPECT_EQ(list().getText(), "kick");
}

TEST_F(PresetsMenu, DialogOpensAboveAnOpenAdvancedPanel)
{
    panel().advancedButton->triggerClick();
    runMessageLoop(30);
    ASSERT_TRUE(panel().advancedPanel->isVisible());

    pick(marlquent::presets::addPresetId);
    const auto dialogIndex = panel().getIndexOfChildComponent(&dialog());
    EXPECT_GT(dialogIndex, panel().getIndexOfChildComponent(panel().advancedPanel.get()));
    EXPECT_GT(dialogIndex, panel().getIndexOfChildComponent(panel().overlayLabel.get()));
    EXPECT_TRUE(panel().advancedPanel->isVisible());
}
