#pragma once

#include <optional>

// What the main view's meter and status LEDs show, as plain rules on the processor's readings, so they can
// be checked without a panel. The panel's 20 ms timer applies them to its LEDs.
namespace marlquent::meter
{

enum class Light
{
    off,
    on,
    blink,
    dim
};

enum class Hue
{
    green,
    red,
    amber,
    blue
};

// A meter LED by the gain reduction and its threshold (ControlPanel::meterThresholds): a reading at or above
// the threshold lights the LED, within half a dB below it dims it; anything lower,
// NaN included, leaves it off.
Light meterLight(float reductionDb, float thresholdDb);

// Ticks without a new block after which the reading counts as stale and is zeroed.
inline constexpr int staleTicksBeforeZeroing = 10;

// One timer tick of the stale-audio watch over the processor's block counter. Returns whether the gain
// reduction must be written to 0 on this tick (the 11th unchanged tick and every one after it).
bool audioStoppedOnTick(int blockCount, int& lastBlockCount, int& staleTicks);

// One timer tick of a gate-event LED. A changed event count lights it for three timer periods; a further
// change while it is lit starts the count again.
struct FlashStep
{
    bool lightUp = false;
    bool goDark = false;
};
FlashStep gateFlashOnTick(int eventCount, int& lastEventCount, int& ticksLeft);

// A side-chain status LED: its colour, its state (none: left as it is) and whether it is shown.
struct StatusLook
{
    Hue hue = Hue::blue;
    std::optional<Light> light;
    bool visible = false;

    bool operator==(const StatusLook& other) const
    {
        return hue == other.hue && light == other.light && visible == other.visible;
    }
};

// The LED beside OPEN MODE, by the open mode and the exchange status code of the opening detector.
StatusLook openSideChainLook(int openMode, int status);
// The LED beside CLOSE MODE, by the close mode and the exchange status code of the closing detector.
StatusLook closeSideChainLook(int closeMode, int status);

} // namespace marlquent::meter
