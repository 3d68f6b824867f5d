// The presets list and the preset-name dialog end to end: picks in the list, the dialog's buttons, and the
// preset files on disk (in the test's own temporary home).

#include "EditorTestSupport.h"
#include "PresetMenuTestSupport.h"
#include "editor/PresetMenuBuilder.h"
#include "support/ProcessorFixture.h"
#include "support/StateHelpers.h"

#include <functional>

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

// Save A at -10 dB and B at -20 dB, load A, set -30 dB, "Add preset" "B": the dialog asks first, Cancel keeps
// both presets as they were, and a second OK replaces B, which is then the current preset, unmarked.
TEST_F(PresetsMenu, AddPresetOverAnExistingNameAsksFirstAndThenMakesItCurrent)
{
    moveThreshold(-10.0);
    addPreset("A");
    moveThreshold(-20.0);
    addPreset("B");
    pick(6); // A
    moveThreshold(-30.0);
    runMessageLoop(30);

    addPreset("B");
    EXPECT_TRUE(dialog().isVisible());
    ASSERT_TRUE(messageShown());
    EXPECT_TRUE(panel().presetNameMessage->getMessage().contains("exists"));
    EXPECT_FLOAT_EQ(thresholdStoredIn(presetFile("B")), -20.0f);
    clickInDialog(*dialog().cancelButton);
    EXPECT_FLOAT_EQ(thresholdStoredIn(presetFile("B")), -20.0f);
    EXPECT_EQ(processor->currentUserPreset, "A");
    EXPECT_EQ(list().getText(), "* A *");

    // Asked about B, the user types another existing name: that one is asked about too.
    addPreset("B");
    dialog().nameEditor->setText("A");
    clickInDialog(*dialog().okButton);
    EXPECT_TRUE(dialog().isVisible());
    EXPECT_FLOAT_EQ(thresholdStoredIn(presetFile("A")), -10.0f);

    dialog().nameEditor->setText("B");
    clickInDialog(*dialog().okButton);
    EXPECT_TRUE(dialog().isVisible());
    clickInDialog(*dialog().okButton);
    EXPECT_FALSE(dialog().isVisible());
    EXPECT_FALSE(messageShown());
    EXPECT_FLOAT_EQ(thresholdStoredIn(presetFile("B")), -30.0f);
    EXPECT_FLOAT_EQ(thresholdStoredIn(presetFile("A")), -10.0f);
    EXPECT_EQ(processor->currentUserPreset, "B");
    EXPECT_EQ(processor->presetModified, 0);
    EXPECT_EQ(list().getText(), "B");

    // The next time the dialog opens, an existing name is asked about again.
    addPreset("A");
    EXPECT_TRUE(dialog().isVisible());
    EXPECT_FLOAT_EQ(thresholdStoredIn(presetFile("A")), -10.0f);
}

// A folder where a preset file should be: no write can put the state there. Whatever the command, the
// edits stay marked and the list still offers to save them.
TEST_F(PresetsMenu, AFailedSaveNeverClearsTheModifiedMark)
{
    const struct
    {
        const char* name;
        const char* blockedFile;
        std::function<void()> save;
        bool dialogStaysOpen;
    } cases[] = {
        {"Add preset over an existing name", "other",
         [this]
         {
             addPreset("other");
             clickInDialog(*dialog().okButton); // the second OK, which replaces
         },
         true},
        {"Save preset", "current", [this] { pick(marlquent::presets::savePresetId); }, false},
        {"Save as Default", "MarlquentDefault", [this] { pick(marlquent::presets::saveAsDefaultId); }, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        open.reset();
        removeFolders();
        processor = std::make_unique<MarlquentAudioProcessor>();
        open = std::make_unique<OpenEditor>(*processor);
        panel().stopTimer();

        addPreset("other");
        addPreset("current");
        moveThreshold(-33.0);
        runMessageLoop(30);
        ASSERT_EQ(list().getText(), "* current *");
        const auto namesBefore = processor->userPresetNames;
        presetFile(c.blockedFile).deleteFile();
        ASSERT_TRUE(presetFile(c.blockedFile).createDirectory().wasOk());

        c.save();
        EXPECT_EQ(dialog().isVisible(), c.dialogStaysOpen);
        if (c.dialogStaysOpen)
        {
            ASSERT_TRUE(messageShown());
            EXPECT_TRUE(panel().presetNameMessage->getMessage().contains("could not be saved"));
            clickInDialog(*dialog().cancelButton);
        }

        EXPECT_EQ(processor->presetModified, 1);
        EXPECT_EQ(processor->currentUserPreset, "current");
        EXPECT_EQ(processor->userPresetNames, namesBefore);
        EXPECT_EQ(list().getText(), "* current *");
        EXPECT_TRUE(outline().contains("Save preset=2"));
    }
}

// The line that says why a name was not taken lies where nothing covers it: no other child of the dialog and
// no control of the main view stacked above the dialog overlaps it, at the sizes the panel takes.
TEST_F(PresetsMenu, TheDialogsMessageLineIsCoveredByNothing)
{
    pick(marlquent::presets::addPresetId);
    dialog().nameEditor->setText("a/b");
    clickInDialog(*dialog().okButton);
    ASSERT_TRUE(messageShown());
    const auto& line = *panel().presetNameMessage;

    for (const auto window : {juce::Point<int>{800, 600},
                              {1000, 750},
                              {960, 600},
                              {640, 480},
                              {1600, 1200},
                              {1600, 1000},
                              {853, 533},
                              {1201, 900},
                              {400, 300}})
    {
        open->editor->setSize(window.x, window.y);
        SCOPED_TRACE("panel " + panel().getBounds().toString().toStdString());
        EXPECT_GT(line.getHeight(), 0);
        for (const auto* sibling : dialog().getChildren())
            if (sibling != &line && sibling->isVisible())
                EXPECT_FALSE(sibling->getBounds().intersects(line.getBounds()))
                    << sibling->getBounds().toString().toStdString();

        const auto lineInPanel = panel().getLocalArea(&line, line.getLocalBounds());
        for (int i = panel().getIndexOfChildComponent(&dialog()) + 1; i < panel().getNumChildComponents();
             ++i)
            if (const auto* above = panel().getChildComponent(i); above->isVisible())
                EXPECT_FALSE(above->getBounds().intersects(lineInPanel))
                    << above->getName().toStdString() << " at " << above->getBounds().toString().toStdString()
                    << " over " << lineInPanel.toString().toStdString();
    }
}
