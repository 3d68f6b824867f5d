#include "editor/ControlPanel.h"
#include "editor/GainMeterRules.h"

// The 20 ms tick of the gain-reduction meter and the status LEDs. Every LED call does nothing when its
// colour or state does not change, so a steady reading repaints nothing.

namespace
{
using namespace marlquent::meter;

BlinkingLed::LedStates ledState(Light light)
{
    constexpr BlinkingLed::LedStates states[] = {BlinkingLed::ledOff, BlinkingLed::ledOn,
                                                 BlinkingLed::ledBlink, BlinkingLed::ledDim};
    return states[static_cast<int>(light)];
}

BlinkingLed::LedColors ledColour(Hue hue)
{
    constexpr BlinkingLed::LedColors colours[] = {BlinkingLed::ledGreen, BlinkingLed::ledRed,
                                                  BlinkingLed::ledAmber, BlinkingLed::ledBlue};
    return colours[static_cast<int>(hue)];
}

// The colour goes first, so a LED that starts to blink or turns red shows its new colour at once.
void showStatus(BlinkingLed& led, const StatusLook& look)
{
    if (!look.visible)
    {
        led.setLedState(BlinkingLed::ledOff);
        led.setVisible(false);
        return;
    }
    led.setLedColor(ledColour(look.hue));
    if (look.light)
        led.setLedState(ledState(*look.light));
    led.setVisible(true);
}

void showFlash(BlinkingLed& led, FlashStep step)
{
    if (step.lightUp)
        led.setLedState(BlinkingLed::ledOn);
    if (step.goDark)
        led.setLedState(BlinkingLed::ledOff);
}
} // namespace

void ControlPanel::timerCallback()
{
    auto& processor = audioProcessor;
    if (processor.takeEditorRefreshRequest())
        update_UI();

    if (audioStoppedOnTick(processor.processBlockCount, lastBlockCount, staleTicks))
        processor.gainReductionDb = 0.0f;

    const float reductionDb = processor.gainReductionDb;
    for (int i = 0; i < numMeterLeds; ++i)
        (*meterLeds[i])
            ->setLedState(ledState(meterLight(reductionDb, meterThresholds[static_cast<size_t>(i)])));

    showStatus(*openSideChainLed, openSideChainLook(processor.gateOpenMode, processor.sideChainStatusOpen));
    showStatus(*closeSideChainLed,
               closeSideChainLook(processor.gateCloseMode, processor.sideChainStatusClose));

    showFlash(*gateOpenLed, gateFlashOnTick(processor.gateOpenCount, lastOpenCount, openLedTicks));
    showFlash(*gateCloseLed, gateFlashOnTick(processor.gateCloseCount, lastCloseCount, closeLedTicks));
}
