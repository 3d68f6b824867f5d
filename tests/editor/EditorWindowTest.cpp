// The editor window: the stored size it opens at, how it fits the main panel, its limits and its refreshes.

#include "EditorTestSupport.h"
#include "support/ProcessorFixture.h"

using namespace marlquent::test;

namespace
{
struct RestoreCase
{
    const char* name;
    int storedWidth, storedHeight;
    int windowWidth, windowHeight; // the size the window opens at
    int storedAfterWidth, storedAfterHeight;
};

const RestoreCase restoreCases[] = {
    {"FirstOpening", 0, 0, 800, 600, 800, 600},   {"Smaller", 640, 480, 640, 480, 640, 480},
    {"DesignSize", 800, 600, 800, 600, 800, 600}, {"Enlarged", 1000, 750, 800, 600, 800, 600},
    {"TooLow", 800, 30, 800, 600, 800, 600},      {"TooNarrow", 30, 600, 800, 600, 800, 600},
    {"SmallestRestored", 41, 41, 41, 41, 41, 30}, {"BelowRestoreMinimum", 40, 30, 800, 600, 800, 600},
    {"Negative", -640, 480, 800, 600, 800, 600},
};

// Lets gtest print a failing case by its name instead of its bytes.
void PrintTo(const RestoreCase& c, std::ostream* out) { *out << c.name; }

class EditorRestore : public ::testing::TestWithParam<RestoreCase>
{
};

TEST_P(EditorRestore, OpensAtTheStoredSizeOnlyWithinTheRestoreRange)
{
    const auto& c = GetParam();
    MarlquentAudioProcessor processor;
    // Set before OpenEditor creates the editor, so opening reads them.
    processor.pluginResizedW = c.storedWidth;
    processor.pluginResizedH = c.storedHeight;

    OpenEditor open(processor);
    EXPECT_EQ(open.editor->getWidth(), c.windowWidth);
    EXPECT_EQ(open.editor->getHeight(), c.windowHeight);
    EXPECT_EQ(processor.pluginResizedW, c.storedAfterWidth);
    EXPECT_EQ(processor.pluginResizedH, c.storedAfterHeight);
}

// The case name becomes the test's name suffix, so names must stay unique identifiers.
INSTANTIATE_TEST_SUITE_P(StoredSizes, EditorRestore, ::testing::ValuesIn(restoreCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FitCase
{
    int windowWidth, windowHeight;
    juce::Rectangle<int> panel;
};

// Between the ratios 4/3 and 1.6 the panel fills the window; outside them it is centred with bars, and the
// half pixel of an odd offset is cut off.
const FitCase fitCases[] = {
    {800, 600, {0, 0, 800, 600}},  {1000, 600, {20, 0, 960, 600}},   {999, 600, {19, 0, 960, 600}},
    {600, 600, {0, 75, 600, 450}}, {1600, 1200, {0, 0, 1600, 1200}}, {1600, 1000, {0, 0, 1600, 1000}},
    {40, 40, {0, 5, 40, 30}},      {960, 600, {0, 0, 960, 600}},     {640, 1200, {0, 360, 640, 480}},
    {1600, 40, {768, 0, 64, 40}},
};
} // namespace

// One editor is resized through every row. Worked rows: 1000 × 600 is wider than 1.6, so the panel
// is 600 × 1.6 = 960 wide at offset (1000 − 960) / 2 = 20; at 999 the offset 19.5 becomes 19. The
// stored size follows the panel, so 1000 × 600 stores 960 × 600.
TEST(EditorWindow, FitsThePanelAndStoresItsSize)
{
    MarlquentAudioProcessor processor;
    OpenEditor open(processor);

    for (const auto& c : fitCases)
    {
        SCOPED_TRACE(juce::String(c.windowWidth) + " x " + juce::String(c.windowHeight));
        open.editor->setSize(c.windowWidth, c.windowHeight);
        EXPECT_EQ(open.panel().getBounds(), c.panel);
        EXPECT_EQ(processor.pluginResizedW, c.panel.getWidth());
        EXPECT_EQ(processor.pluginResizedH, c.panel.getHeight());
    }
}

// Each side is clamped on its own: 1700 × 300 becomes 1600 × 300, so the limits hold the size
// without keeping an aspect ratio.
TEST(EditorWindow, ResizingIsHeldBetween40x40And1600x1200)
{
    MarlquentAudioProcessor processor;
    OpenEditor open(processor);
    auto& editor = *open.editor;

    EXPECT_TRUE(editor.isResizable());
    const struct
    {
        juce::Rectangle<int> asked;
        int width, height;
    } cases[] = {{{0, 0, 10, 10}, 40, 40},
                 {{0, 0, 3000, 3000}, 1600, 1200},
                 {{0, 0, 1000, 750}, 1000, 750},
                 {{0, 0, 1700, 300}, 1600, 300}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.asked.toString());
        editor.setBoundsConstrained(c.asked);
        EXPECT_EQ(editor.getWidth(), c.width);
        EXPECT_EQ(editor.getHeight(), c.height);
    }
}

TEST(EditorWindow, PaintsBlackBarsBesideThePanel)
{
    MarlquentAudioProcessor processor;
    OpenEditor open(processor);
    // At 1000 × 600 the panel spans x = 20 to 980, so x = 5 and 995 fall in the bars and 500 on
    // the panel.
    open.editor->setSize(1000, 600);

    const auto picture = open.editor->createComponentSnapshot(open.editor->getLocalBounds());
    EXPECT_EQ(picture.getPixelAt(5, 300), juce::Colours::black);
    EXPECT_EQ(picture.getPixelAt(995, 300), juce::Colours::black);
    EXPECT_EQ(picture.getPixelAt(500, 300), juce::Colour(0xff2c2c30)); // the panel's background
}

TEST(EditorWindow, RefreshReloadsThePanel)
{
    MarlquentAudioProcessor processor;
    OpenEditor open(processor);
    runMessageLoop(20);

    processor.setParameter(0, 0.5f); // threshold -30 dB, from the host
    EXPECT_TRUE(runMessageLoopUntil([&] { return open.panel().thresholdSlider->getValue() == -30.0; }));
}

TEST(EditorWindow, AParameterSetOnTheAudioThreadReachesThePanelThroughItsTimer)
{
    MarlquentAudioProcessor processor;
    OpenEditor open(processor);
    runMessageLoop(20);

    std::thread([&] { processor.setParameter(0, 0.5f); }).join(); // as a host's audio thread would
    // The thread is joined first, so an update posted from it would already show as pending here.
    EXPECT_FALSE(open.editor->isUpdatePending());                 // nothing posted from that thread
    EXPECT_TRUE(runMessageLoopUntil([&] { return open.panel().thresholdSlider->getValue() == -30.0; }));
}
