// BlinkingLed: which lamp each colour and state shows, and the blink timer that starts and stops itself.

#include "editor/BlinkingLed.h"
#include "lookandfeel/TarnLNF.h"

#include <gtest/gtest.h>

namespace
{
// Loads a lamp by resource name through the look-and-feel. juce::Image equality compares the
// shared pixel data, so the EXPECT_EQ checks below pass only when the LED holds the very image
// this lookup returns; the last test checks that a repeated lookup gives the same pixel data.
juce::Image lamp(const char* name) { return TarnLNF::loadImageResource(name); }

// One row per LED colour: the resource names of its lit, dim and off lamps, and the expected
// colour at the centre of the lit lamp.
struct LampCase
{
    BlinkingLed::LedColors colour;
    const char* on;
    const char* dim; // nullptr: no dim lamp
    const char* off;
    juce::Colour centreOfLit; // the lit lamp's colour at its centre pixel
};

// Blue, cyan, purple, magenta and light blue share the teal dim and off lamps. Amber has its own
// dim lamp, and green and red have none, so their dim state is expected to show an empty image.
const LampCase lampCases[] = {
    {BlinkingLed::ledGreen, "lamp_on_green_png", nullptr, "lamp_off_green_png", juce::Colour(118, 251, 62)},
    {BlinkingLed::ledRed, "lamp_on_red_png", nullptr, "lamp_off_red_png", juce::Colour(252, 78, 70)},
    {BlinkingLed::ledAmber, "lamp_on_amber_png", "lamp_dim_amber_png", "lamp_off_amber_png",
     juce::Colour(251, 183, 66)},
    {BlinkingLed::ledBlue, "lamp_on_blue_png", "lamp_dim_teal_png", "lamp_off_teal_png",
     juce::Colour(62, 167, 251)},
    {BlinkingLed::ledCyan, "lamp_on_cyan_png", "lamp_dim_teal_png", "lamp_off_teal_png",
     juce::Colour(62, 243, 251)},
    {BlinkingLed::ledPurple, "lamp_on_purple_png", "lamp_dim_teal_png", "lamp_off_teal_png",
     juce::Colour(177, 62, 251)},
    {BlinkingLed::ledMagenta, "lamp_on_magenta_png", "lamp_dim_teal_png", "lamp_off_teal_png",
     juce::Colour(246, 62, 251)},
    {BlinkingLed::ledLightBlue, "lamp_on_lightblue_png", "lamp_dim_teal_png", "lamp_off_teal_png",
     juce::Colour(62, 210, 251)},
};

// Sum of the absolute red, green and blue differences, with alpha ignored. For example,
// (118,251,62) against (120,248,60) gives 2 + 3 + 2 = 7, which is inside the limit of 12 used
// below.
int colourDistance(juce::Colour a, juce::Colour b)
{
    return std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) +
           std::abs(a.getBlue() - b.getBlue());
}
} // namespace

// A default-constructed LED is named "BlinkingLed", is in the on state, shows the lit blue lamp
// and has no timer running.
TEST(BlinkingLed, ANewLedShowsTheLitBlueLamp)
{
    BlinkingLed led;
    EXPECT_EQ(led.getName(), "BlinkingLed");
    EXPECT_EQ(led.getLedState(), BlinkingLed::ledOn);
    EXPECT_EQ(led.getImage(), lamp("lamp_on_blue_png"));
    EXPECT_FALSE(led.isTimerRunning());
}

// Each colour is checked against each state, with the colour set before the state and again after
// it. A dim state for a colour without a dim lamp expects an invalid (default) juce::Image, and
// the cast value 7 stands for a state outside the named ones, which is expected to show the lit
// lamp.
TEST(BlinkingLed, EveryColourAndStateShowsItsLamp)
{
    for (const auto& c : lampCases)
    {
        SCOPED_TRACE(c.on);
        const struct
        {
            BlinkingLed::LedStates state;
            juce::Image shown;
        } states[] = {{BlinkingLed::ledOn, lamp(c.on)},
                      {BlinkingLed::ledOff, lamp(c.off)},
                      {BlinkingLed::ledDim, c.dim != nullptr ? lamp(c.dim) : juce::Image()},
                      {BlinkingLed::ledDark, lamp("lamp_dark_png")},
                      {static_cast<BlinkingLed::LedStates>(7), lamp(c.on)}};
        // A fresh LED is used for each order, so nothing left over from an earlier step can affect
        // the image being checked.
        for (const auto& s : states)
        {
            // Colour first, then state, and the other way round: both end on the same lamp.
            BlinkingLed colourFirst;
            colourFirst.setLedColor(c.colour);
            colourFirst.setLedState(s.state);
            EXPECT_EQ(colourFirst.getImage(), s.shown) << "state " << s.state;

            BlinkingLed stateFirst;
            stateFirst.setLedState(s.state);
            stateFirst.setLedColor(c.colour);
            if (s.state != 7) // any other state value keeps the image it showed when the colour changes
                EXPECT_EQ(stateFirst.getImage(), s.shown) << "state " << s.state;
        }
    }
}

// Each lit lamp must be 48x48 and, at its centre pixel (24,24), lie within a distance of 12 of the
// colour in the table. Only the width of the off lamps is checked.
TEST(BlinkingLed, LampsAre48x48WithTheirColourAtTheCentre)
{
    for (const auto& c : lampCases)
    {
        SCOPED_TRACE(c.on);
        const auto lit = lamp(c.on);
        ASSERT_TRUE(lit.isValid());
        EXPECT_EQ(lit.getWidth(), 48);
        EXPECT_EQ(lit.getHeight(), 48);
        EXPECT_LE(colourDistance(lit.getPixelAt(24, 24), c.centreOfLit), 12);
        EXPECT_EQ(lamp(c.off).getWidth(), 48);
    }
    // Three further lamps are checked only at their centre pixel: the dark lamp, the red off lamp
    // and the amber dim lamp.
    EXPECT_LE(colourDistance(lamp("lamp_dark_png").getPixelAt(24, 24), juce::Colour(6, 6, 6)), 12);
    EXPECT_LE(colourDistance(lamp("lamp_off_red_png").getPixelAt(24, 24), juce::Colour(14, 4, 4)), 12);
    EXPECT_LE(colourDistance(lamp("lamp_dim_amber_png").getPixelAt(24, 24), juce::Colour(246, 162, 58)), 12);
}

// Drives the blink by calling timerCallback directly, so each step is checked without waiting on
// the real 500 ms timer.
TEST(BlinkingLed, BlinkAlternatesOnItsOwnTimerAndStopsItself)
{
    BlinkingLed led;
    led.setLedColor(BlinkingLed::ledAmber);
    led.setLedState(BlinkingLed::ledBlink);
    EXPECT_TRUE(led.isTimerRunning());
    EXPECT_EQ(led.getTimerInterval(), 500);
    EXPECT_EQ(led.getImage(), lamp("lamp_on_amber_png")); // unchanged until the first tick

    // Each tick flips the phase. The first tick shows the lit lamp, which amber already showed,
    // and the second shows the off lamp.
    led.timerCallback();
    EXPECT_EQ(led.getImage(), lamp("lamp_on_amber_png"));
    led.timerCallback();
    EXPECT_EQ(led.getImage(), lamp("lamp_off_amber_png"));

    // A colour change during a blink shows at the next step.
    led.setLedColor(BlinkingLed::ledRed);
    // While blinking, a colour change does not replace the image at once; the new colour appears
    // only at the next tick.
    EXPECT_EQ(led.getImage(), lamp("lamp_off_amber_png"));
    led.timerCallback();
    EXPECT_EQ(led.getImage(), lamp("lamp_on_red_png"));

    // Leaving the blink shows the new state at once; the timer stops at its next tick.
    led.setLedState(BlinkingLed::ledOff);
    EXPECT_EQ(led.getImage(), lamp("lamp_off_red_png"));
    // Leaving the blink does not stop the timer itself; the next tick finds the state is no longer
    // blink and stops it, keeping the off lamp.
    EXPECT_TRUE(led.isTimerRunning());
    led.timerCallback();
    EXPECT_FALSE(led.isTimerRunning());
    EXPECT_EQ(led.getImage(), lamp("lamp_off_red_png"));

    // A later blink continues with the phase where the last one stopped (lit shown last).
    led.setLedState(BlinkingLed::ledBlink);
    // The last tick before leaving showed the lit lamp, so the first tick of the new blink shows
    // the off lamp.
    led.timerCallback();
    EXPECT_EQ(led.getImage(), lamp("lamp_off_red_png"));
}

TEST(BlinkingLed, SettingTheSameStateChangesNothing)
{
    BlinkingLed led;
    led.setLedState(BlinkingLed::ledBlink);
    // The timer is stopped by hand so that the second, identical setLedState call shows whether it
    // would start the timer again.
    led.stopTimer();
    led.setLedState(BlinkingLed::ledBlink);
    EXPECT_FALSE(led.isTimerRunning()); // not started again

    BlinkingLed dimGreen;
    // Green has no dim lamp, so the dim state leaves the LED with an invalid image.
    dimGreen.setLedColor(BlinkingLed::ledGreen);
    dimGreen.setLedState(BlinkingLed::ledDim);
    EXPECT_FALSE(dimGreen.getImage().isValid());
}

TEST(BlinkingLed, TheBlinkTimerRunsOnTheMessageLoop)
{
    BlinkingLed led;
    // Switching to off first puts the off teal lamp on screen. The loop then runs the real message
    // loop for up to 2 s until a genuine timer tick brings back the lit blue lamp.
    led.setLedState(BlinkingLed::ledOff);
    led.setLedState(BlinkingLed::ledBlink);
    const auto off = lamp("lamp_off_teal_png");
    const auto lit = lamp("lamp_on_blue_png");
    const auto end = juce::Time::getMillisecondCounter() + 2000;
    while (led.getImage() != lit && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    EXPECT_EQ(led.getImage(), lit);
    // The off and lit lamps differ, so reaching the lit lamp proves that a tick ran.
    EXPECT_NE(off, lit);

    // Leaving the blink leaves the timer running until its next real tick. The loop waits up to 2
    // s for that tick to stop it.
    led.setLedState(BlinkingLed::ledOn);
    const auto stopBy = juce::Time::getMillisecondCounter() + 2000;
    while (led.isTimerRunning() && juce::Time::getMillisecondCounter() < stopBy)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    EXPECT_FALSE(led.isTimerRunning());
}

TEST(BlinkingLed, LampsAreDecodedOncePerProcess)
{
    const auto first = lamp("lamp_on_amber_png");
    // Unused cached images are released between the two loads. The second load must still give the
    // same pixel data as the first.
    juce::ImageCache::releaseUnusedImages();
    const auto later = lamp("lamp_on_amber_png");
    EXPECT_EQ(first.getPixelData(), later.getPixelData()); // the same decoded pixels, not a second decode
}
