// The panel's 20 ms tick on its LEDs: meter, gate-event flashes and side-chain status, from the processor's
// fields. The tick is called directly, one call per period.

#include "EditorTestSupport.h"

using namespace marlquent::test;

namespace
{
class GainMeter : public EditorTest
{
protected:
    // The panel's timer is stopped so ticks come only from tick(), which makes every tick count in
    // these tests exact.
    void SetUp() override { panel().stopTimer(); }

    void tick(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            panel().timerCallback();
    }

    // Meter LEDs, 1 dB first: "#" on, "~" dim, "." off, "?" anything else.
    std::string meterRow()
    {
        std::string row;
        // meterLeds holds pointers to the LEDs' holders, hence the double dereference; its order
        // is the meter's, 1 dB first.
        for (auto* led : panel().meterLeds)
        {
            const auto state = (*led)->getLedState();
            row += state == BlinkingLed::ledOn    ? '#'
                   : state == BlinkingLed::ledDim ? '~'
                   : state == BlinkingLed::ledOff ? '.'
                                                  : '?';
        }
        return row;
    }

    // A block is seen only as a change of processBlockCount between ticks.
    void newBlock() { ++processor.processBlockCount; }
};
} // namespace

TEST_F(GainMeter, ShowsTheReadingAndGoesDarkWhenAudioStops)
{
    processor.gainReductionDb = 7.5f;
    newBlock();
    // 7.5 dB lights the six LEDs up to 6 dB and dims the 8 dB one, which is half a dB above it.
    tick();
    EXPECT_EQ(meterRow(), "######~.............");

    // Ten ticks without a block leave the reading; the 11th zeroes it and the meter goes dark at once.
    tick(10);
    EXPECT_EQ(meterRow(), "######~.............");
    EXPECT_FLOAT_EQ(processor.gainReductionDb, 7.5f);
    tick();
    // The 11th tick writes zero into the processor's own reading, not only into the LEDs.
    EXPECT_EQ(processor.gainReductionDb, 0.0f);
    EXPECT_EQ(meterRow(), "....................");

    processor.gainReductionDb = 80.0f;
    newBlock();
    // A new block after the zeroing lets a reading of 80 dB light all 20 LEDs again.
    tick();
    EXPECT_EQ(meterRow(), "####################");
}

TEST_F(GainMeter, GateLedsFlashOnEventsAndOnOpening)
{
    // The editor has just opened: both LEDs count as triggered for their first ticks.
    tick();
    EXPECT_EQ(panel().gateOpenLed->getLedState(), BlinkingLed::ledOn);
    EXPECT_EQ(panel().gateCloseLed->getLedState(), BlinkingLed::ledOn);
    // Three more ticks reach the third tick after the first one, when both opening flashes end.
    tick(3);
    EXPECT_EQ(panel().gateOpenLed->getLedState(), BlinkingLed::ledOff);
    EXPECT_EQ(panel().gateCloseLed->getLedState(), BlinkingLed::ledOff);

    processor.gateCloseCount += 3; // several closings between two ticks: one flash
    tick();
    EXPECT_EQ(panel().gateCloseLed->getLedState(), BlinkingLed::ledOn);
    EXPECT_EQ(panel().gateOpenLed->getLedState(), BlinkingLed::ledOff);
    // The LED stays lit for two more ticks and goes dark on the third after the change.
    tick(2);
    EXPECT_EQ(panel().gateCloseLed->getLedState(), BlinkingLed::ledOn);
    tick();
    EXPECT_EQ(panel().gateCloseLed->getLedState(), BlinkingLed::ledOff);
}

TEST_F(GainMeter, SideChainLedsFollowModeAndStatus)
{
    struct Case
    {
        const char* what;
        int openMode, openStatus, closeMode, closeStatus;
        bool openShown;
        BlinkingLed::LedColors openColour;
        BlinkingLed::LedStates openState;
        bool closeShown;
        BlinkingLed::LedColors closeColour;
        BlinkingLed::LedStates closeState;
    };
    using L = BlinkingLed;
    // In the leftover-send-code row, status 5 in receive mode keeps the blink set by the
    // stepped-back row before it, so row order matters.
    const Case cases[] = {
        {"send, nothing sent", 6, 0, 2, 0, true, L::ledBlue, L::ledOff, false, L::ledBlue, L::ledOff},
        {"send, sent", 6, 5, 6, 0, true, L::ledBlue, L::ledOn, false, L::ledBlue, L::ledOff},
        {"send, full queue", 6, 7, 2, 0, true, L::ledAmber, L::ledOn, false, L::ledBlue, L::ledOff},
        {"receive, exact / shorter", 7, 1, 7, 8, true, L::ledBlue, L::ledOn, true, L::ledRed, L::ledOn},
        {"receive, stepped back", 7, 3, 7, 2, true, L::ledAmber, L::ledBlink, true, L::ledAmber, L::ledOn},
        {"receive, leftover send code keeps the state", 7, 5, 7, 0, true, L::ledBlue, L::ledBlink, true,
         L::ledBlue, L::ledOff},
        {"modes left: both dark and hidden", 2, 5, 4, 1, false, L::ledBlue, L::ledOff, false, L::ledBlue,
         L::ledOff},
    };
    // All rows run in turn on one panel, so each row starts from the LED states the row before
    // left.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        processor.gateOpenMode = c.openMode;
        processor.gateCloseMode = c.closeMode;
        processor.sideChainStatusOpen = c.openStatus;
        processor.sideChainStatusClose = c.closeStatus;
        tick();
        auto& openLed = *panel().openSideChainLed;
        auto& closeLed = *panel().closeSideChainLed;
        EXPECT_EQ(openLed.isVisible(), c.openShown);
        EXPECT_EQ(openLed.getLedState(), c.openState);
        // Colour is checked only for a shown LED; a hidden one's colour is not part of the
        // expected look.
        if (c.openShown)
        {
            EXPECT_EQ(openLed.getLedColor(), c.openColour);
        }
        EXPECT_EQ(closeLed.isVisible(), c.closeShown);
        EXPECT_EQ(closeLed.getLedState(), c.closeState);
        if (c.closeShown)
        {
            EXPECT_EQ(closeLed.getLedColor(), c.closeColour);
        }
    }
}

// Five ticks take the gate LEDs past their opening flash, which ends on the fourth, so only the
// steady reading and status remain.
TEST_F(GainMeter, ASteadyReadingChangesNoImage)
{
    processor.gainReductionDb = 12.0f;
    processor.gateOpenMode = gateModeSideReceive;
    processor.sideChainStatusOpen = 8;
    newBlock();
    tick(5); // past the opening flash

    // Every LED keeps its image: no tick after this changes one.
    std::vector<juce::Image> shown;
    for (auto* led : panel().meterLeds)
        shown.push_back((*led)->getImage());
    shown.push_back(panel().openSideChainLed->getImage());
    newBlock();
    tick();
    size_t i = 0;
    // juce::Image equality compares the shared image data, so equal here means each LED kept the
    // very same image object rather than drawing a new one.
    for (auto* led : panel().meterLeds)
        EXPECT_EQ((*led)->getImage(), shown[i++]);
    EXPECT_EQ(panel().openSideChainLed->getImage(), shown[i]);
}
