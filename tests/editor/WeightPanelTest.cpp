/*
 * Tests the panel whose sixteen knobs set the processor's channel_weights, the weights the sum
 * detector applies to each input channel. Turning a knob converts its dB value to a linear weight,
 * with the -144 dB floor mapped to exactly 0; update_UI converts back, rounding to the knob's
 * step. Other tests check that knobs are enabled only for existing main-bus inputs, that the
 * layout is fixed, that a zero weight keeps a channel from opening the gate, and that the weights
 * survive the state text.
 */
#include "editor/WeightPanel.h"
#include "PanelTestSupport.h"
#include "support/GateHarness.h"
#include "support/SignalLevel.h"
#include "support/StateHelpers.h"

using namespace marlquent;
using namespace marlquent::test;

namespace
{
class WeightPanelTest : public PanelFixture<WeightPanel>
{
protected:
    // Uses a synchronous notification, so the knob's listener has written the weight before this
    // returns.
    void turn(int knob, double db)
    {
        panel->weightSliders[static_cast<size_t>(knob)]->setValue(db, juce::sendNotificationSync);
    }
};
} // namespace

TEST_F(WeightPanelTest, KnobsWriteLinearWeights)
{
    struct Case
    {
        double db;
        float weight;
    };
    // Weights are 10^(dB/20): -6 dB gives 0.501187, -20 dB gives 0.1, and -143.9 dB gives 6.38e-8.
    // Only -144 gives exactly 0.
    const Case cases[] = {{-144.0, 0.0f}, {0.0, 1.0f}, {-6.0, 0.501187f}, {-143.9, 6.38e-8f}, {-20.0, 0.1f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.db);
        // Moving to -50 first makes every case a real change of value, so the listener runs even
        // when the knob already shows c.db.
        turn(3, -50.0);
        turn(3, c.db);
        // Relative tolerance of 0.1%; for the 0 weight the tolerance is 0, so the floor must be
        // exact.
        EXPECT_NEAR(processor->channel_weights[3].load(), c.weight, c.weight * 1e-3f);
    }
    turn(3, -144.0);
    EXPECT_EQ(processor->channel_weights[3].load(), 0.0f) << "exactly out of the sum";
    EXPECT_EQ(processor->channel_weights[2].load(), 1.0f) << "other channels keep theirs";
    // Weight changes do not mark the loaded preset as modified.
    EXPECT_EQ(processor->presetModified.load(), 0);
}

TEST_F(WeightPanelTest, KnobsShowWeightsInDbSnappedToTheirStep)
{
    struct Case
    {
        float weight;
        double shownDb;
    };
    // Shown values are 20 log10(weight) rounded to the knob's step: 0.5 gives -6.02, shown as -6,
    // and 1e-7 gives exactly -140. The 6.38e-8 written by -143.9 reads back as -144.
    const Case cases[] = {{0.0f, -144.0},     {1.0e-7f, -140.0}, {6.4e-8f, -144.0},
                          {6.38e-8f, -144.0}, {0.5f, -6.0},      {1.0f, 0.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.weight);
        processor->channel_weights[0] = c.weight;
        panel->update_UI();
        EXPECT_NEAR(panel->weightSliders[0]->getValue(), c.shownDb, 1e-9);
        EXPECT_EQ(processor->channel_weights[0].load(), c.weight) << "showing never rewrites the weight";
    }
}

TEST_F(WeightPanelTest, OnlyTheKnobsOfExistingInputChannelsAreEnabled)
{
    // With the fixture's processor only knobs 0 and 1 are enabled, one for each of its two main
    // inputs.
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(panel->weightSliders[static_cast<size_t>(k)]->isEnabled(), k < 2) << k;

    GateHarness sixteen(16);
    WeightPanel wide(*sixteen);
    for (auto* slider : wide.weightSliders)
        EXPECT_TRUE(slider->isEnabled());

    // A harness whose main bus has no input channels, as the next line asserts, so no knob is
    // enabled.
    GateHarness noMainInput(0, 2);
    ASSERT_EQ(noMainInput->getMainBusNumInputChannels(), 0);
    WeightPanel none(*noMainInput);
    for (auto* slider : none.weightSliders)
        EXPECT_FALSE(slider->isEnabled());
}

TEST_F(WeightPanelTest, FixedLayoutWhateverItsBounds)
{
    EXPECT_EQ(panel->getBounds(), juce::Rectangle<int>(0, 0, 700, 360));
    // 33 children: sixteen knobs (0 to 15), the title at 16, then sixteen channel labels numbered
    // from 1, so child 16 + 13 is the thirteenth label, reading "13" with a trailing newline.
    ASSERT_EQ(panel->getNumChildComponents(), 33);
    EXPECT_EQ(panel->weightSliders[0]->getBounds(), juce::Rectangle<int>(14, 64, 72, 84));
    EXPECT_EQ(panel->weightSliders[15]->getBounds(), juce::Rectangle<int>(616, 208, 72, 84));
    auto* title = dynamic_cast<juce::Label*>(panel->getChildComponent(16));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->getText(), "Sum Channel Weights");
    EXPECT_EQ(title->getBounds(), juce::Rectangle<int>(280, 16, 152, 24));
    auto* label13 = dynamic_cast<juce::Label*>(panel->getChildComponent(16 + 13));
    EXPECT_EQ(label13->getText(), "13\n");
    EXPECT_EQ(label13->getBounds(), juce::Rectangle<int>(384, 320, 32, 16));

    // New bounds move no child and change no font.
    panel->setBounds(45, 140, 350, 180);
    EXPECT_EQ(panel->weightSliders[15]->getBounds(), juce::Rectangle<int>(616, 208, 72, 84));
    EXPECT_FLOAT_EQ(title->getFont().getHeight(), 16.0f);
    EXPECT_FALSE(panel->keyPressed(juce::KeyPress('a')));
}

// The sum detector listens to the weighted channels: a channel at -144 dB no longer opens the gate.
TEST(WeightPanelEngine, AChannelAtTheFloorNoLongerOpensTheGate)
{
    // Two channels, with the threshold parameter at -30 dB; the second channel's weight is then
    // turned to the floor.
    GateHarness gate(2);
    gate->setParameterValue(0, -30.0f); // threshold
    WeightPanel panel(*gate);
    panel.weightSliders[1]->setValue(-144.0, juce::sendNotificationSync);

    const int quiet = 9600;
    const int loud = 19200;
    // 9600 samples of quiet noise, then 19200 of loud noise; the measurement spans the second half
    // of the loud part, after the gate has had time to react.
    const auto burst = concat({noise(-70.0f, quiet, 3), noise(-6.0f, loud, 5)});
    const auto silence = constant(0.0f, quiet + loud);
    const size_t from = quiet + loud / 2;
    const size_t to = quiet + loud;

    // The burst is on weighted channel 0 and silence on channel 1; a loss under 1 dB means the
    // gate opened.
    const auto onWeighted = gate.run({burst, silence});
    EXPECT_GT(gainDb(burst, onWeighted[0], from, to), -1.0f) << "the 0 dB channel opens the gate";

    // A new harness and panel, so no gate state from the first run carries over.
    GateHarness again(2);
    again->setParameterValue(0, -30.0f);
    WeightPanel panelAgain(*again);
    panelAgain.weightSliders[1]->setValue(-144.0, juce::sendNotificationSync);
    // Now the burst is on channel 1, whose weight is 0; the detector sums only silence, so that
    // channel is cut by more than 40 dB.
    const auto onLeftOut = again.run({silence, burst});
    EXPECT_LT(gainDb(burst, onLeftOut[1], from, to), -40.0f) << "the channel at -144 dB stays closed";
}

TEST_F(WeightPanelTest, TheStateKeepsTheWeights)
{
    turn(1, -144.0);
    turn(0, -6.0);
    const auto state = stateTextOf(*processor);
    EXPECT_NE(state.find("channel_weights"), std::string::npos);

    // A separately prepared processor, at 48000 Hz with 512-sample blocks, takes the saved state
    // text.
    auto restored = makePrepared(48000.0, 512);
    applyStateText(*restored, state);
    EXPECT_EQ(restored->channel_weights[1].load(), 0.0f);
    EXPECT_NEAR(restored->channel_weights[0].load(), 0.501187f, 1e-6f);
    // A panel built on the restored processor shows -144 and -6 without a call to update_UI.
    WeightPanel shown(*restored);
    EXPECT_DOUBLE_EQ(shown.weightSliders[1]->getValue(), -144.0);
    EXPECT_NEAR(shown.weightSliders[0]->getValue(), -6.0, 1e-9);
}
