#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A line inside the preset-name dialog that says why a name was not taken. It is a child of the dialog, so it
// shows and hides with it, and keeps the dialog's free band under the buttons at any dialog size. It draws
// its own text rather than being a label, so that the dialog's label-font scaling leaves it alone.
class PresetNameMessage : public juce::Component
{
public:
    PresetNameMessage();

    // An empty text hides the line.
    void setMessage(const juce::String& text);
    const juce::String& getMessage() const noexcept { return message; }

    void paint(juce::Graphics&) override;
    void parentHierarchyChanged() override;
    void parentSizeChanged() override;

private:
    void placeInParent();

    juce::String message;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetNameMessage)
};
