// Pictures of the main view at work, for reviewers and the README: the presets menu open with grouped
// presets, the preset-name dialog refusing a name, the meter part-lit. Popup menus measure the screen they
// would open on, so these run under the virtual display of the test command and are skipped without one.

#include "EditorTestSupport.h"
#include "editor/PresetMenuBuilder.h"
#include "support/GalleryFiles.h"
#include "support/ProcessorFixture.h"

using namespace marlquent::test;

namespace
{
juce::File pictureFile(const juce::String& name) { return galleryFile(name + ".png"); }

class MainViewAtWork : public PresetFolderTest
{
protected:
    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            GTEST_SKIP() << "needs a display";
        PresetFolderTest::SetUp();
        processor = std::make_unique<MarlquentAudioProcessor>();
        for (const char* name : {"bass", "drums:kick", "drums:snare", "drums:toms:floor", "pads:warm"})
            processor->writeUserPreset(name);
        processor->loadUserPreset("drums:snare");
        processor->setParameterValue(0, -24.0f); // the loaded preset is now modified

        open = std::make_unique<OpenEditor>(*processor);
        panel().stopTimer();
        panel().update_UI();
        for (int tick = 0; tick < 5; ++tick) // past the gate LEDs' flash on opening
            panel().timerCallback();
    }
    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        runMessageLoop(50);
        open.reset();
        processor.reset();
        PresetFolderTest::TearDown();
    }

    MarlquentAudioProcessorEditor& editor() { return *open->editor; }
    ControlPanel& panel() { return open->panel(); }
    juce::Image picture() { return editor().createComponentSnapshot(editor().getLocalBounds(), true, 1.0f); }

    std::unique_ptr<MarlquentAudioProcessor> processor;
    std::unique_ptr<OpenEditor> open;
};
} // namespace

TEST_F(MainViewAtWork, PresetsMenuOpenWithGroups)
{
    const int childrenBefore = editor().getNumChildComponents();
    panel().presetsCombo->showPopup(); // opens at once; the snapshot paints it without a message loop

    // The menu opens inside the plug-in window, as a child of the editor.
    ASSERT_GT(editor().getNumChildComponents(), childrenBefore);
    auto* menu = editor().getChildComponent(editor().getNumChildComponents() - 1);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(editor().getLocalBounds().contains(menu->getBounds()));
    EXPECT_GT(menu->getHeight(), 6 * 20); // four commands, the separator and three entries
    ASSERT_TRUE(writePng(picture(), pictureFile("presets-menu-open")));
}

TEST_F(MainViewAtWork, PresetNameDialogRefusingTheDefaultsName)
{
    panel().presetsCombo->setSelectedId(marlquent::presets::addPresetId, juce::sendNotificationSync);
    auto& dialog = *panel().textEditPanel;
    ASSERT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.nameEditor->getText(), "* snare *+");
    dialog.madeByEditor->setText("Quorvin");
    dialog.commentEditor->setText("Snare with the hi-hat kept out.");
    dialog.nameEditor->setText("MarlquentDefault");
    dialog.okButton->triggerClick();
    runMessageLoop(50);

    ASSERT_NE(panel().presetNameMessage, nullptr);
    EXPECT_TRUE(panel().presetNameMessage->isVisible());
    EXPECT_TRUE(dialog.getBounds().contains(panel().presetNameMessage->getBounds() + dialog.getPosition()));
    ASSERT_TRUE(writePng(picture(), pictureFile("preset-name-dialog")));
}

TEST_F(MainViewAtWork, MeterPartLit)
{
    processor->gainReductionDb = 17.0f;
    processor->gateOpenMode = gateModeSideReceive;
    processor->sideChainStatusOpen = 2;
    ++processor->processBlockCount;
    panel().update_UI();
    runMessageLoop(30);
    panel().timerCallback();

    const auto image = picture();
    ASSERT_TRUE(writePng(image, pictureFile("meter-part-lit")));
    const auto centreOf = [&](juce::Component& child)
    {
        const auto centre = editor().getLocalArea(&child, child.getLocalBounds()).getCentre();
        return image.getPixelAt(centre.x, centre.y);
    };
    // Lit LEDs up to 15 dB, dark from 20 dB on.
    EXPECT_GT(centreOf(*panel().meterLed15).getBrightness(), 0.8f);
    EXPECT_LT(centreOf(*panel().meterLed20).getBrightness(), 0.3f);
    EXPECT_TRUE(panel().openSideChainLed->isVisible());
}
