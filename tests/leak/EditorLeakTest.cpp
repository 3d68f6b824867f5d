// Opening, using and closing the editor again and again, as a host does, leaves nothing behind. This binary
// is built only with the address sanitizer: LeakSanitizer checks the heap when the process ends and fails the
// run for every block nothing points to any more. The expectations here only make sure each step really ran.

#include "editor/EditorTestSupport.h"
#include "editor/PresetMenuBuilder.h"
#include "support/ProcessorFixture.h"

using namespace marlquent::test;

namespace
{
// Eight main channels, so that the main view offers the channel weights (W) too.
class EditorLeaks : public ProcessorFixture
{
protected:
    void SetUp() override { processor = makePrepared(48000.0, 512, 8, 1); }

    static void click(juce::Button& button)
    {
        button.triggerClick(); // delivered by the message loop, as a user's click is
        runMessageLoop(30);
    }

    static void resizeAndRefresh(MarlquentAudioProcessorEditor& editor)
    {
        for (const auto& size : {juce::Point<int>{1000, 750}, {640, 480}, {1600, 300}, {800, 600}})
            editor.setSize(size.x, size.y);
        editor.getControlPanel().update_UI();
        const auto picture = editor.createComponentSnapshot(editor.getLocalBounds());
        EXPECT_EQ(picture.getWidth(), 800);
    }

    static void openAndCloseThePanels(ControlPanel& panel)
    {
        click(*panel.advancedButton);
        EXPECT_TRUE(panel.advancedPanel->isVisible());
        ASSERT_TRUE(panel.weightsButton->isVisible());
        click(*panel.weightsButton);
        EXPECT_TRUE(panel.weightPanel->isVisible());
        EXPECT_FALSE(panel.advancedPanel->isVisible());
        const auto picture = panel.createComponentSnapshot(panel.getLocalBounds());
        EXPECT_TRUE(picture.isValid());
        click(*panel.weightsButton);
        EXPECT_FALSE(panel.weightPanel->isVisible());
    }

    // "Add preset" with a refused name first (the dialog then makes its message line), then a good one, which
    // is loaded back from the list. Once the preset exists, the dialog asks, and a second OK replaces it.
    static void addAndLoadAPreset(ControlPanel& panel, bool presetExists)
    {
        auto& list = *panel.presetsCombo;
        auto& dialog = *panel.textEditPanel;
        list.setSelectedId(marlquent::presets::addPresetId, juce::sendNotificationSync);
        EXPECT_TRUE(dialog.isVisible());
        dialog.nameEditor->setText("no/slash");
        click(*dialog.okButton);
        EXPECT_NE(panel.presetNameMessage, nullptr);
        dialog.nameEditor->setText("Leak check");
        click(*dialog.okButton);
        if (presetExists)
        {
            EXPECT_TRUE(dialog.isVisible());
            click(*dialog.okButton);
        }
        EXPECT_FALSE(dialog.isVisible());

        // The preset just written is selected; a pick of it loads it only from another selection.
        list.setSelectedId(0, juce::dontSendNotification);
        list.setSelectedId(marlquent::presets::firstPresetId, juce::sendNotificationSync);
        runMessageLoop(30);
        EXPECT_EQ(panel.audioProcessor.currentUserPreset, "Leak check");
    }
};
} // namespace

TEST_F(EditorLeaks, OpeningUsingAndClosingTheEditorLeavesNothingBehind)
{
    for (int opening = 0; opening < 3; ++opening)
    {
        SCOPED_TRACE("opening " + std::to_string(opening + 1));
        OpenEditor open(*processor);
        ASSERT_NE(open.editor, nullptr);
        resizeAndRefresh(*open.editor);
        openAndCloseThePanels(open.panel());
        addAndLoadAPreset(open.panel(), opening > 0);
        runMessageLoop(50);                // meter and LED timers tick
        open.editor->triggerAsyncUpdate(); // a refresh still pending when the host closes the editor
        open.close();
        EXPECT_EQ(processor->getActiveEditor(), nullptr);
    }
    runMessageLoop(50);
}
