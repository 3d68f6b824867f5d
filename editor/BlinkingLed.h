#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// An image LED: one of a few pre-drawn lamps chosen by a colour and a state, blinking by itself on its own
// timer.
class BlinkingLed : public juce::ImageComponent, public juce::Timer
{
public:
    enum LedStates : int32_t
    {
        ledOff = 0,
        ledOn = 1,
        ledBlink = 2,
        ledDark = 3,
        ledDim = 4
    };

    enum LedColors : int32_t
    {
        ledGreen = 0,
        ledRed = 1,
        ledAmber = 2,
        ledBlue = 3,
        ledCyan = 4,
        ledPurple = 5,
        ledMagenta = 6,
        ledLightBlue = 7
    };

    static constexpr int numColors = 8;

    BlinkingLed();
    ~BlinkingLed() override;

    void setLedColor(LedColors colour);
    void setLedState(LedStates state);
    void timerCallback() override;

    LedStates getLedState() const noexcept { return ledState; }
    LedColors getLedColor() const noexcept { return ledColor; }

private:
    // The image of a state that shows one picture; none for a blink or an unknown state.
    const juce::Image* stillImageFor(LedStates state) const;

    LedStates ledState = ledOn;
    LedColors ledColor = ledBlue;
    juce::Image onImage;
    juce::Image dimImage;
    juce::Image offImage;
    juce::Image darkImage;
    juce::Image onImages[numColors];
    juce::Image dimImages[numColors];
    juce::Image offImages[numColors];
    int32_t blinkPhase = 0;
    int32_t blinkPeriodMs = 500;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BlinkingLed)
};
