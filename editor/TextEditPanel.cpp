/*
 * The preset-name dialog: three text editors, OK and Cancel buttons and three labels, placed at
 * fixed fractions of its size with label fonts shrunk below its design size. It listens to its own
 * buttons and reports the pressed one through onResult. nameMessageArea gives the band between the
 * buttons and the Made By label, where PresetNameMessage draws.
 */
#include "editor/TextEditPanel.h"
#include "editor/PanelLabel.h"

#include "editor/ProportionalLayout.h"

namespace
{
using marlquent::Fractions;

constexpr float labelHeight = 14.0f;

std::unique_ptr<juce::TextEditor> makeEditor(juce::Component& parent, bool multiLine)
{
    auto editor = std::make_unique<juce::TextEditor>("text editor");
    parent.addAndMakeVisible(*editor);
    // One flag sets multi-line and word-wrap together; only the comment editor takes Return as a
    // new line, so the other two stay single-line.
    editor->setMultiLine(multiLine, multiLine);
    editor->setReturnKeyStartsNewLine(multiLine);
    editor->setReadOnly(false);
    editor->setScrollbarsShown(true);
    editor->setCaretVisible(true);
    editor->setPopupMenuEnabled(true);
    editor->setText({});
    return editor;
}

std::unique_ptr<juce::TextButton> makeButton(juce::Component& parent, const char* text,
                                             juce::Button::Listener& listener)
{
    auto button = std::make_unique<juce::TextButton>("new button");
    parent.addAndMakeVisible(*button);
    button->setButtonText(juce::translate(text));
    button->addListener(&listener);
    // A fully transparent fill, so only the look-and-feel's outline and text show.
    button->setColour(juce::TextButton::buttonColourId, juce::Colour(0x00ffffff));
    return button;
}

std::unique_ptr<juce::Label> makeLabel(juce::Component& parent, const char* text)
{
    return marlquent::makePanelLabel(parent, text, labelHeight, juce::Justification::centredLeft);
}
} // namespace

TextEditPanel::TextEditPanel()
{
    nameEditor = makeEditor(*this, false);
    okButton = makeButton(*this, "OK", *this);
    cancelButton = makeButton(*this, "Cancel", *this);
    // A starting text only; the panel writes the real status each time it opens the dialog.
    cloudStatusLabel = makeLabel(*this, "iCloud enabled");
    madeByEditor = makeEditor(*this, false);
    madeByLabel = makeLabel(*this, "Made By :");
    commentEditor = makeEditor(*this, true);
    commentLabel = makeLabel(*this, "Comment :");

    // setSize runs resized while the table is still empty; at design size nothing is shrunk, so no
    // font changes.
    setSize(designWidth, designHeight);
    // Recorded after all three labels exist and before any shrinking, so each one keeps its base
    // height of 14.
    baseFontHeights = marlquent::labelFontHeightsOf(*this);
}

// Children go in the order they were made; the callback and the font table after them.
TextEditPanel::~TextEditPanel()
{
    // Each child is reset explicitly, because the component only lists its children and does not
    // own them.
    nameEditor.reset();
    okButton.reset();
    cancelButton.reset();
    cloudStatusLabel.reset();
    madeByEditor.reset();
    madeByLabel.reset();
    commentEditor.reset();
    commentLabel.reset();
}

void TextEditPanel::paint(juce::Graphics& g)
{
    g.fillAll(backgroundColour);
    g.fillAll(backgroundColour.withAlpha(static_cast<juce::uint8>(0x99)));
}

// Returning false passes every key press on to other key listeners and the parents.
bool TextEditPanel::keyPressed(const juce::KeyPress&) { return false; }

void TextEditPanel::modifierKeysChanged(const juce::ModifierKeys&) {}

void TextEditPanel::resized()
{
    // Each entry is x, y, w, h as fractions of the dialog; at 700 by 300 the OK button lands at
    // 512, 56, 144, 32.
    const struct
    {
        juce::Component* child;
        Fractions at;
    } layout[] = {
        {nameEditor.get(), {0.0457f, 0.0267f, 0.8914f, 0.1133f}},
        {okButton.get(), {0.7314f, 0.1867f, 0.2057f, 0.1067f}},
        {cancelButton.get(), {0.4800f, 0.1867f, 0.2057f, 0.1067f}},
        {cloudStatusLabel.get(), {0.0686f, 0.1867f, 0.3657f, 0.1067f}},
        {madeByEditor.get(), {0.0457f, 0.4267f, 0.8914f, 0.1200f}},
        {madeByLabel.get(), {0.0686f, 0.3467f, 0.2514f, 0.0800f}},
        {commentEditor.get(), {0.0457f, 0.6667f, 0.8914f, 0.2400f}},
        {commentLabel.get(), {0.0686f, 0.5867f, 0.2743f, 0.0800f}},
    };
    const auto width = static_cast<float>(getWidth());
    const auto height = static_cast<float>(getHeight());
    for (const auto& entry : layout)
        entry.child->setBounds(marlquent::boundsAt(entry.at, width, height));

    marlquent::scaleLabelFonts(*this, baseFontHeights, designWidth, designHeight);
}

juce::Rectangle<int> TextEditPanel::nameMessageArea() const
{
    // At 300 high the buttons end at 88 and the Made By label starts at 104, so the band is 16
    // high and its font is 13.6.
    const int top = juce::jmax(okButton->getBottom(), cancelButton->getBottom());
    // jmax keeps the height at 0 rather than negative when the label overlaps the buttons.
    return {nameEditor->getX(), top, nameEditor->getWidth(), juce::jmax(0, madeByLabel->getY() - top)};
}

void TextEditPanel::buttonClicked(juce::Button* button)
{
    // With no callback set, clicks do nothing.
    if (!onResult)
        return;
    // OK reports 1 with the typed name; Cancel reports 0 with an empty name, and both pass the
    // Made By and Comment texts.
    if (button == okButton.get())
        onResult(this, 1, nameEditor->getText(), madeByEditor->getText(), commentEditor->getText());
    else if (button == cancelButton.get())
        onResult(this, 0, {}, madeByEditor->getText(), commentEditor->getText());
}
