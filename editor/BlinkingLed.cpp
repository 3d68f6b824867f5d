#include "editor/BlinkingLed.h"

#include "lookandfeel/TarnLNF.h"

namespace
{
// Lit, dim and unlit lamp per colour; green and red have no dim lamp, and the colours from blue on share
// the teal dim and unlit lamps.
struct LampImages
{
    const char* on;
    const char* dim;
    const char* off;
};

constexpr LampImages lampsByColour[BlinkingLed::numColors] = {
    {"lamp_on_green_png", nullptr, "lamp_off_green_png"},
    {"lamp_on_red_png", nullptr, "lamp_off_red_png"},
    {"lamp_on_amber_png", "lamp_dim_amber_png", "lamp_off_amber_png"},
    {"lamp_on_blue_png", "lamp_dim_teal_png", "lamp_off_teal_png"},
    {"lamp_on_cyan_png", "lamp_dim_teal_png", "lamp_off_teal_png"},
    {"lamp_on_purple_png", "lamp_dim_teal_png", "lamp_off_teal_png"},
    {"lamp_on_magenta_png", "lamp_dim_teal_png", "lamp_off_teal_png"},
    {"lamp_on_lightblue_png", "lamp_dim_teal_png", "lamp_off_teal_png"},
};

juce::Image lamp(const char* resourceName)
{
    return resourceName != nullptr ? TarnLNF::loadImageResource(resourceName) : juce::Image();
}
} // namespace

BlinkingLed::BlinkingLed() : juce::ImageComponent("BlinkingLed")
{
    for (int colour = 0; colour < numColors; ++colour)
    {
        onImages[colour] = lamp(lampsByColour[colour].on);
        dimImages[colour] = lamp(lampsByColour[colour].dim);
        offImages[colour] = lamp(lampsByColour[colour].off);
    }
    darkImage = lamp("lamp_dark_png");
    setLedColor(ledBlue);
}

BlinkingLed::~BlinkingLed() = default;

// setImage repaints only when the picture changes, so a meter holding a steady reading costs nothing.

void BlinkingLed::setLedColor(LedColors colour)
{
    ledColor = colour;
    onImage = onImages[colour];
    dimImage = dimImages[colour];
    offImage = offImages[colour];

    // A blink takes the new colour at its next step.
    if (const auto* still = stillImageFor(ledState))
        setImage(*still);
}

void BlinkingLed::setLedState(LedStates state)
{
    if (state == ledState)
        return;
    ledState = state;

    if (state == ledBlink)
        startTimer(juce::jmax(1, static_cast<int>(blinkPeriodMs)));
    else if (const auto* still = stillImageFor(state))
        setImage(*still);
    else
        setImage(onImage);
}

const juce::Image* BlinkingLed::stillImageFor(LedStates state) const
{
    switch (state)
    {
        case ledOff:
            return &offImage;
        case ledOn:
            return &onImage;
        case ledDark:
            return &darkImage;
        case ledDim:
            return &dimImage;
        case ledBlink:
        default:
            return nullptr;
    }
}

void BlinkingLed::timerCallback()
{
    if (ledState != ledBlink)
    {
        stopTimer();
        return;
    }
    if (blinkPhase <= 0)
    {
        setImage(onImage);
        blinkPhase = 1;
    }
    else
    {
        setImage(offImage);
        blinkPhase = 0;
    }
}
