#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>

// The small dialog in which the user names a new user preset. A hidden child of the main panel, not a window;
// the owner's onResult decides what happens on OK (1) or Cancel (0).
class TextEditPanel : public juce::Component, public juce::TextEditor::Listener, public juce::Button::Listener
{
public:
    TextEditPanel();
    ~TextEditPanel() override;

    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void modifierKeysChanged(const juce::ModifierKeys&) override;
    void resized() override;
    void buttonClicked(juce::Button*) override;

    // The free band between the buttons and "Made By :", as wide as the fields: the place for a line about
    // the name. Nothing of the dialog lies there, and it is far enough from the dialog's lower edge that none
    // of the main view's controls stacked above the dialog reach it.
    juce::Rectangle<int> nameMessageArea() const;

    static constexpr int designWidth = 350;
    static constexpr int designHeight = 300;

    std::map<juce::Label*, float> baseFontHeights;
    std::function<void(TextEditPanel*, int, juce::String, juce::String, juce::String)> onResult;
    juce::Colour backgroundColour{0xff1c1c1c};

    std::unique_ptr<juce::TextEditor> nameEditor;
    std::unique_ptr<juce::TextButton> okButton;
    std::unique_ptr<juce::TextButton> cancelButton;
    std::unique_ptr<juce::Label> cloudStatusLabel;
    std::unique_ptr<juce::TextEditor> madeByEditor;
    std::unique_ptr<juce::Label> madeByLabel;
    std::unique_ptr<juce::TextEditor> commentEditor;
    std::unique_ptr<juce::Label> commentLabel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TextEditPanel)
};
