/*
 * Checks the editor's LED rules as plain functions, without building a panel. meterLight maps a
 * reading and one LED threshold to on, dim or off, and meterRow walks
 * ControlPanel::meterThresholds so each row lines up with the panel's LEDs. audioStoppedOnTick and
 * gateFlashOnTick take their counters by reference, so each test keeps the state the panel would
 * hold between ticks and calls the rule once per tick. The side-chain rules map a mode and a
 * status code to a StatusLook of hue, light and visibility.
 */
#include "editor/GainMeterRules.h"
#include "editor/ControlPanel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace marlquent::meter;

namespace
{
// The whole meter for one reading, LED 0 (1 dB) first: "#" lit, "~" dim, "." off.
std::string meterRow(float reductionDb)
{
    std::string row;
    for (const auto threshold : ControlPanel::meterThresholds)
    {
        const auto light = meterLight(reductionDb, threshold);
        row += light == Light::on ? '#' : light == Light::dim ? '~' : '.';
    }
    return row;
}

struct MeterCase
{
    const char* what;
    float reductionDb;
    const char* row;
};

// Read off the rows: an LED is on once the reading reaches its threshold and dim when the reading
// is within half a dB below it. At 17 dB the next threshold, 20, is 3 dB away, so nothing dims;
// negative and NaN readings light nothing.
const MeterCase meterCases[] = {
    {"nothing reduced", 0.0f, "...................."},
    {"below half a dB", 0.49f, "...................."},
    {"half a dB dims the 1 dB LED", 0.5f, "~..................."},
    {"exactly at a threshold", 6.0f, "######.............."},
    {"half a dB below 8 dims it", 7.5f, "######~............."},
    {"more than half a dB below 8", 7.4f, "######.............."},
    {"17 dB shows no dim LED", 17.0f, "##########.........."},
    {"79.5 dims only the 80 dB LED", 79.5f, "###################~"},
    {"80 lights all", 80.0f, "####################"},
    {"beyond the range", 200.0f, "####################"},
    {"negative", -3.0f, "...................."},
    {"not a number", std::numeric_limits<float>::quiet_NaN(), "...................."},
};
} // namespace

TEST(GainMeterRules, ReadingsLightTheMeter)
{
    for (const auto& c : meterCases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(meterRow(c.reductionDb), c.row);
    }
}

TEST(GainMeterRules, ReadingIsZeroedFromTheEleventhTickWithoutABlock)
{
    // Both counters start at zero, so the first call with count 5 counts as a new block.
    int lastBlockCount = 0;
    int staleTicks = 0;

    EXPECT_FALSE(audioStoppedOnTick(5, lastBlockCount, staleTicks)); // a new block
    for (int tick = 1; tick <= 10; ++tick)
    {
        SCOPED_TRACE(tick);
        EXPECT_FALSE(audioStoppedOnTick(5, lastBlockCount, staleTicks));
    }
    EXPECT_TRUE(audioStoppedOnTick(5, lastBlockCount, staleTicks)); // 11th
    EXPECT_TRUE(audioStoppedOnTick(5, lastBlockCount, staleTicks)); // and every one after it

    // One new block starts the run anew.
    EXPECT_FALSE(audioStoppedOnTick(6, lastBlockCount, staleTicks));
    // After the change to 6 the stale run restarts: again ten quiet ticks, then the 11th reports
    // stopped.
    for (int tick = 1; tick <= 10; ++tick)
        EXPECT_FALSE(audioStoppedOnTick(6, lastBlockCount, staleTicks));
    EXPECT_TRUE(audioStoppedOnTick(6, lastBlockCount, staleTicks));
}

TEST(GainMeterRules, GateEventLedsFlashForThreeTicks)
{
    // The panel starts with -1 against the processor's 0, so opening the editor flashes both LEDs.
    int lastCount = -1;
    int ticksLeft = 0;
    std::string timeline;
    // Trace: -1 to 0 lights at tick 1 and goes dark at tick 4; 7 lights at tick 6, 9 relights at
    // tick 8 while still lit, so dark comes at tick 11; 8 lights again at tick 14.
    const int counts[] = {0, 0, 0, 0, 0, 7, 7, 9, 9, 9, 9, 9, 9, 8};
    for (const int count : counts)
    {
        // Timeline marks: '+' lights up, '-' goes dark, '?' both in one step, '.' neither; the
        // expected string never shows '?'.
        const auto step = gateFlashOnTick(count, lastCount, ticksLeft);
        timeline += step.lightUp ? (step.goDark ? '?' : '+') : (step.goDark ? '-' : '.');
    }
    // Lit on the change, dark on the third tick after it; a change while lit starts the count again; several
    // events between ticks (7 to 9) give one flash; a count that goes down is a change too.
    EXPECT_EQ(timeline, "+..-.+.+..-..+");
}

namespace
{
struct StatusCase
{
    const char* what;
    bool closeSide;
    int mode;
    int status;
    StatusLook look;
};

// A light of std::nullopt means the rule leaves the LED's state as it was; in receive mode 7 that
// holds for send codes 5 and 7, unknown 9 and negative codes. Rows with visible false show which
// modes hide the LED; in these rows the close side is shown only in mode 7.
const StatusCase statusCases[] = {
    {"open send, nothing sent", false, 6, 0, {Hue::blue, Light::off, true}},
    {"open send, block sent", false, 6, 5, {Hue::blue, Light::on, true}},
    {"open send, full queue", false, 6, 7, {Hue::amber, Light::on, true}},
    {"open send, a receive code", false, 6, 1, {Hue::blue, Light::off, true}},
    {"open receive, nothing", false, 7, 0, {Hue::blue, Light::off, true}},
    {"open receive, exact", false, 7, 1, {Hue::blue, Light::on, true}},
    {"open receive, half a block", false, 7, 2, {Hue::amber, Light::on, true}},
    {"open receive, stepped back", false, 7, 3, {Hue::amber, Light::blink, true}},
    {"open receive, nearest of a full queue", false, 7, 4, {Hue::amber, Light::blink, true}},
    {"open receive, shorter block", false, 7, 8, {Hue::red, Light::on, true}},
    {"open receive, leftover send code 5", false, 7, 5, {Hue::blue, std::nullopt, true}},
    {"open receive, leftover send code 7", false, 7, 7, {Hue::blue, std::nullopt, true}},
    {"open receive, unknown code", false, 7, 9, {Hue::blue, std::nullopt, true}},
    {"open receive, negative code", false, 7, -1, {Hue::blue, std::nullopt, true}},
    {"open sum", false, 2, 5, {Hue::blue, Light::off, false}},
    {"open side", false, 5, 1, {Hue::blue, Light::off, false}},
    {"close receive, exact", true, 7, 1, {Hue::blue, Light::on, true}},
    {"close receive, shorter block", true, 7, 8, {Hue::red, Light::on, true}},
    {"close send is hidden", true, 6, 5, {Hue::blue, Light::off, false}},
    {"close ADSR is hidden", true, 4, 1, {Hue::blue, Light::off, false}},
};
} // namespace

// Each field is compared on its own so a failure names the one that differs; close-side rows go
// through their own rule function.
TEST(GainMeterRules, SideChainStatusCodesChooseColourAndState)
{
    for (const auto& c : statusCases)
    {
        SCOPED_TRACE(c.what);
        const auto look =
            c.closeSide ? closeSideChainLook(c.mode, c.status) : openSideChainLook(c.mode, c.status);
        EXPECT_EQ(look.hue, c.look.hue);
        EXPECT_EQ(look.light, c.look.light);
        EXPECT_EQ(look.visible, c.look.visible);
    }
}
