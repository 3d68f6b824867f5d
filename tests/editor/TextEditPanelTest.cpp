// The preset-name dialog: its result callback, its editing rules, its layout and fonts.

#include "editor/TextEditPanel.h"

#include <gtest/gtest.h>

namespace
{
// Holds what the result callback last delivered; calls counts the deliveries, so a second report
// would show as 2, and result starts at -1 so a missing report cannot pass for Cancel's 0.
struct Result
{
    int calls = 0;
    int result = -1;
    juce::String name, madeBy, comment;
};

// Wires the panel's result callback into last and pre-fills the made-by and comment editors, so
// every case can check that both are reported unchanged.
struct Dialog
{
    Dialog()
    {
        panel.onResult = [this](TextEditPanel* from, int result, juce::String name, juce::String madeBy,
                                juce::String comment)
        {
            EXPECT_EQ(from, &panel);
            ++last.calls;
            // The count is bumped first and then carried into the new aggregate, because this
            // assignment replaces every field of last; the brace order must follow Result's field
            // order.
            last = {last.calls, result, name, madeBy, comment};
        };
        panel.madeByEditor->setText("Ann");
        panel.commentEditor->setText("for drums");
    }

    TextEditPanel panel;
    Result last;
};
} // namespace

TEST(TextEditPanel, OkAndCancelReportTheirResultWithTheTexts)
{
    // On Cancel the typed name is reported as empty while made-by and comment are still reported;
    // OK with an empty name is not refused here and reports result 1.
    const struct
    {
        const char* name;
        const char* typed;
        bool ok;
        int result;
        const char* reportedName;
    } cases[] = {{"Ok", "kick tight", true, 1, "kick tight"},
                 {"OkWithEmptyName", "", true, 1, ""},
                 {"Cancel", "kick tight", false, 0, ""}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh dialog per case, so the call count and texts of one case cannot leak into the
        // next.
        Dialog dialog;
        dialog.panel.nameEditor->setText(c.typed);
        (c.ok ? dialog.panel.okButton : dialog.panel.cancelButton)->triggerClick();
        // Runs the message loop for 20 ms, so the checks also hold if the dialog delivers its
        // result asynchronously.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);

        EXPECT_EQ(dialog.last.calls, 1);
        EXPECT_EQ(dialog.last.result, c.result);
        EXPECT_EQ(dialog.last.name, c.reportedName);
        EXPECT_EQ(dialog.last.madeBy, "Ann");
        EXPECT_EQ(dialog.last.comment, "for drums");
        // The dialog leaves hiding and clearing to its owner.
        EXPECT_EQ(dialog.panel.madeByEditor->getText(), "Ann");
    }
}

TEST(TextEditPanel, ReturnStartsANewLineOnlyInTheComment)
{
    TextEditPanel panel;
    EXPECT_FALSE(panel.nameEditor->isMultiLine());
    EXPECT_FALSE(panel.nameEditor->getReturnKeyStartsNewLine());
    EXPECT_FALSE(panel.madeByEditor->getReturnKeyStartsNewLine());
    EXPECT_TRUE(panel.commentEditor->isMultiLine());
    EXPECT_TRUE(panel.commentEditor->getReturnKeyStartsNewLine());

    const juce::KeyPress returnKey(juce::KeyPress::returnKey);
    panel.nameEditor->setText("kick");
    panel.nameEditor->moveCaretToEnd();
    // Return is sent straight to each editor with the caret at the end: the name stays "kick",
    // while the comment gains a newline.
    panel.nameEditor->keyPressed(returnKey);
    EXPECT_EQ(panel.nameEditor->getText(), "kick");
    panel.commentEditor->setText("line");
    panel.commentEditor->moveCaretToEnd();
    panel.commentEditor->keyPressed(returnKey);
    EXPECT_EQ(panel.commentEditor->getText(), "line\n");

    for (auto* label : {panel.cloudStatusLabel.get(), panel.madeByLabel.get(), panel.commentLabel.get()})
    {
        EXPECT_FALSE(label->isEditableOnSingleClick());
        EXPECT_FALSE(label->isEditableOnDoubleClick());
    }
    // The panel itself does not consume Return, so the key stays free for its parents.
    EXPECT_FALSE(panel.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
}

// The panel scales with its size: 700 x 600 doubles every rectangle of 350 x 300, and 175 x 150
// halves them. The comment's top stays at two thirds of the height (302 gives 201). One pixel more
// width moves OK right by one and widens the name and comment, while Cancel stays at x 168. The
// label font is 7.5 at half size but stays at 14 at double size.
TEST(TextEditPanel, LaysOutByFractionsAndShrinksLabelFontsOnly)
{
    TextEditPanel panel;
    // Three base heights, one for each of the three labels whose fonts are checked below.
    EXPECT_EQ(panel.baseFontHeights.size(), 3u);

    const struct
    {
        int width, height;
        juce::Rectangle<int> name, ok, cancel, comment;
        float labelHeight;
    } cases[] = {
        {350, 300, {16, 8, 312, 34}, {256, 56, 72, 32}, {168, 56, 72, 32}, {16, 200, 312, 72}, 14.0f},
        {351, 302, {16, 8, 313, 34}, {257, 56, 72, 32}, {168, 56, 72, 32}, {16, 201, 313, 72}, 14.0f},
        {175, 150, {8, 4, 156, 17}, {128, 28, 36, 16}, {84, 28, 36, 16}, {8, 100, 156, 36}, 7.5f},
        {349, 300, {16, 8, 311, 34}, {255, 56, 72, 32}, {168, 56, 72, 32}, {16, 200, 311, 72}, 14.46f},
        {700, 600, {32, 16, 624, 68}, {512, 112, 144, 64}, {336, 112, 144, 64}, {32, 400, 624, 144}, 14.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height));
        // The same panel is resized case after case, so each layout must follow from the current
        // size alone.
        panel.setSize(c.width, c.height);
        EXPECT_EQ(panel.nameEditor->getBounds(), c.name);
        EXPECT_EQ(panel.okButton->getBounds(), c.ok);
        EXPECT_EQ(panel.cancelButton->getBounds(), c.cancel);
        EXPECT_EQ(panel.commentEditor->getBounds(), c.comment);
        for (auto* label : {panel.cloudStatusLabel.get(), panel.madeByLabel.get(), panel.commentLabel.get()})
            EXPECT_NEAR(label->getFont().getHeight(), c.labelHeight, 0.01f);
    }
}

TEST(TextEditPanel, PaintsItsDarkBackground)
{
    TextEditPanel panel;
    // The snapshot is taken at the panel's default size; pixel (2, 2) lies near the corner, where
    // only the background is painted.
    const auto picture = panel.createComponentSnapshot(panel.getLocalBounds());
    EXPECT_EQ(picture.getPixelAt(2, 2), juce::Colour(0xff1c1c1c));
}
