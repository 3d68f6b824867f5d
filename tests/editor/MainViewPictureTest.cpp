// Renders the main view offscreen into PNGs for reviewers and the README, as a user sees it while audio
// plays: the view has run its 20 ms ticks on a processor fed with noise, and the picture is taken just after
// a burst opened the gate. It checks the banner with the title, the background and the divider lines, and
// that the LEDs show that moment rather than the all-lit state the view is built in. The files go to
// $MARLQUENT_GALLERY_DIR if set, else to "gallery" in the build folder.

#include "EditorTestSupport.h"
#include "support/GalleryFiles.h"
#include "support/GateHarness.h"

using namespace marlquent::test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 480;             // 10 ms
constexpr int blocksPerTick = 2;           // the view's 20 ms timer
constexpr float thresholdDb = -40.0f;      // the band-pass filter lets a part of the noise's level through
constexpr float closeThresholdDb = -50.0f; // the close detector's own level, between the noise and the bursts
constexpr float attackMs = 50.0f;          // slow enough that the meter is caught on its way down

int brightPixelsIn(const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt(x, y).getPerceivedBrightness() > 0.9f)
                ++count;
    return count;
}

int meterLedsIn(ControlPanel& panel, BlinkingLed::LedStates state)
{
    int count = 0;
    for (auto* led : panel.meterLeds)
        count += (*led)->getLedState() == state ? 1 : 0;
    return count;
}

// A typical setting: filter on for opening, a separate close detector, a slow attack.
class MainViewPicture : public ::testing::Test
{
protected:
    MainViewPicture()
    {
        gate->setParameter(9, 1.0f);
        gate->setParameterValue(0, thresholdDb);
        gate->setParameterValue(1, attackMs);
        gate->setParameterValue(7, closeThresholdDb);
        gate->gateCloseMode = gateModeMultiMono;
        panel().update_UI();
        panel().stopTimer(); // ticked by the audio below, every 20 ms of it
        int blocks = 0;
        gate.afterBlock = [this, blocks](MarlquentAudioProcessor&) mutable
        {
            if (++blocks % blocksPerTick == 0 && !caught)
                tick();
        };
    }

    ControlPanel& panel() { return open.panel(); }

    // One tick of the view; the picture's moment is the tick after the one that lit the gate-open LED.
    void tick()
    {
        const int opensBefore = panel().lastOpenCount;
        panel().timerCallback();
        ticksAfterOpening = panel().lastOpenCount != opensBefore ? 0 : ticksAfterOpening + 1;
        caught = gate->gateOpenCount > 0 && ticksAfterOpening == 1;
    }

    GateHarness gate{2, 0, blockSize, sampleRate};
    OpenEditor open{*gate};
    int ticksAfterOpening = 0;
    bool caught = false;
};
} // namespace

TEST_F(MainViewPicture, RendersAt800x600And1000x750WhileABurstOpensTheGate)
{
    const int quiet = static_cast<int>(sampleRate * 0.4);
    const int burst = static_cast<int>(sampleRate * 0.2);
    gate.runMono(concat({noise(-60.0f, quiet, 3), noise(-10.0f, burst, 5)}));
    ASSERT_TRUE(caught) << "the burst never opened the gate";

    for (const auto size : {juce::Point<int>(800, 600), juce::Point<int>(1000, 750)})
    {
        SCOPED_TRACE(size.toString());
        open.editor->setSize(size.x, size.y);
        const auto picture = open.editor->createComponentSnapshot(open.editor->getLocalBounds(), true, 1.0f);
        ASSERT_EQ(picture.getWidth(), size.x);
        ASSERT_TRUE(writePng(
            picture, galleryFile("main-view-" + juce::String(size.x) + "x" + juce::String(size.y) + ".png")));

        const auto sx = size.x / 800.0f;
        const auto sy = size.y / 600.0f;
        const auto at = [&](float x, float y)
        { return juce::Point<int>(juce::roundToInt(x * sx), juce::roundToInt(y * sy)); };
        EXPECT_EQ(picture.getPixelAt(at(5, 5).x, at(5, 5).y), juce::Colour(0xff7d6432)) << "banner";
        EXPECT_EQ(picture.getPixelAt(at(20, 300).x, at(20, 300).y), juce::Colour(0xff2c2c30)) << "background";
        EXPECT_NE(picture.getPixelAt(at(420, 210).x, at(420, 210).y), juce::Colour(0xff2c2c30)) << "divider";
        EXPECT_GT(brightPixelsIn(picture, panel().logoButton->getBounds()), 50) << "title";
    }

    // What the ticks left: the gate has just opened, the meter is on its way down, and in "sum" and
    // "multi-mono" no side-chain status is shown.
    EXPECT_EQ(panel().gateOpenLed->getLedState(), BlinkingLed::ledOn);
    EXPECT_EQ(panel().gateCloseLed->getLedState(), BlinkingLed::ledOff);
    EXPECT_GT(meterLedsIn(panel(), BlinkingLed::ledOn), 0);
    EXPECT_GT(meterLedsIn(panel(), BlinkingLed::ledOff), 0);
    EXPECT_FALSE(panel().openSideChainLed->isVisible());
    EXPECT_FALSE(panel().closeSideChainLed->isVisible());
}
