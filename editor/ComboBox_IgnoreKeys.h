#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A list that never takes a key press, so keys typed while it has the focus go on to the host.
class ComboBox_IgnoreKeys : public juce::ComboBox
{
public:
    explicit ComboBox_IgnoreKeys(const juce::String& componentName);

    bool keyPressed(const juce::KeyPress&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ComboBox_IgnoreKeys)
};
