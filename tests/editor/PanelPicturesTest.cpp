// Renders the advanced and the channel-weights panel on their own, for reviewers: "advanced-panel.png" and
// "weight-panel.png" in the gallery folder.

#include "PanelTestSupport.h"
#include "editor/AdvPanel1.h"
#include "editor/WeightPanel.h"
#include "support/GateHarness.h"

using namespace marlquent::test;

namespace
{
// Share of pixels that differ from the panel's background: text, knobs and lists are drawn.
float drawnShare(const juce::Image& image)
{
    // The panel background colour; any pixel of another colour counts as drawn.
    const auto background = juce::Colour(0xff2c2c30);
    int drawn = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            drawn += image.getPixelAt(x, y) != background ? 1 : 0;
    // Drawn pixels over all pixels. For example, 24,000 drawn of 480,000 gives 0.05, which the
    // tests require the share to exceed.
    return static_cast<float>(drawn) / static_cast<float>(image.getWidth() * image.getHeight());
}
} // namespace

TEST(PanelPictures, AdvancedPanelWithNoteTriggers)
{
    MarlquentAudioProcessor processor;
    processor.midi_open_gate_settings.cmd = 0x90;
    processor.midi_open_gate_settings.data1 = 60;
    processor.midi_close_gate_settings.cmd = 0xB0;
    processor.midi_close_gate_settings.data1 = 64;
    processor.midi_open_gate_send_settings.cmd = 0x90;
    processor.setParameterValue(8, 5.0f);
    TarnLNF_Yellow lookAndFeel;
    AdvancedPanel1 panel(processor);
    panel.setLookAndFeel(&lookAndFeel);
    // Fills the panel's lists from the settings above before the snapshot is taken.
    panel.update_dependant_UI();

    const auto image = snapshotOf(panel);
    EXPECT_GT(drawnShare(image), 0.05f);
    const auto file = galleryFile("advanced-panel.png");
    EXPECT_TRUE(writePng(image, file)) << file.getFullPathName();
    // Clears the look-and-feel before it is destroyed, so the panel no longer refers to it.
    panel.setLookAndFeel(nullptr);
}

TEST(PanelPictures, WeightPanelOnEightChannels)
{
    GateHarness gate(8);
    for (int c = 0; c < 8; ++c)
        gate->channel_weights[c] = std::pow(10.0f, -3.0f * static_cast<float>(c) / 20.0f);
    TarnLNF_Yellow lookAndFeel;
    WeightPanel panel(*gate);
    panel.setLookAndFeel(&lookAndFeel);

    const auto image = snapshotOf(panel);
    EXPECT_GT(drawnShare(image), 0.05f);
    const auto file = galleryFile("weight-panel.png");
    EXPECT_TRUE(writePng(image, file)) << file.getFullPathName();
    panel.setLookAndFeel(nullptr);
}
