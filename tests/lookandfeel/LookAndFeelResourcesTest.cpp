/*
 * Checks the decoded pictures and font that both look-and-feel variants load. It checks each
 * image's size, alpha and transparent corner, and that each knob frame shows its dot at the
 * expected angle. It checks the colours of the lit LED pictures, and that both variants use one
 * decoded copy of each image except the two lit pictures, whose colour differs. Destroying one
 * instance must leave the other's pictures and font intact, and a later instance must find the
 * same shared data. GuiTest supplies the JUCE GUI initialisation that images and fonts need.
 */
#include "LookAndFeelTestSupport.h"
#include "lookandfeel/TarnLNF_Yellow.h"

using namespace marlquent::testing;

namespace
{
using LookAndFeelResources = GuiTest;

// ASSERT_TRUE returns only from this helper, so an invalid image skips its size checks while the
// calling test goes on with the next image.
void expectImage(const juce::Image& image, int width, int height)
{
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), width);
    EXPECT_EQ(image.getHeight(), height);
    EXPECT_TRUE(image.hasAlphaChannel());
    // The pictures stand on a transparent ground.
    EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0);
}

bool sharesPixels(const juce::Image& a, const juce::Image& b)
{
    // Only non-null, identical pixel data counts as shared, so two invalid images never look
    // shared.
    return a.getPixelData() != nullptr && a.getPixelData() == b.getPixelData();
}
} // namespace

TEST_F(LookAndFeelResources, EveryImageDecodesAtItsSize)
{
    const ForcePopupsInParentWindow blue;
    const TarnLNF_Yellow amber;

    // Both variants go through the common TarnLNF base and must meet the same expectations.
    for (const auto* lnf : std::initializer_list<const TarnLNF*>{&blue, &amber})
    {
        expectImage(lnf->toggleOnImage, 108, 108);
        expectImage(lnf->toggleOffImage, 108, 108);
        expectImage(lnf->ledOnImage, 22, 36);
        expectImage(lnf->ledOnNegativeImage, 22, 36);
        expectImage(lnf->ledOffImage, 22, 36);

        // Asserted first so the loops below cannot pass by checking fewer frames; 55 matches the
        // frame count used in the knobFrameIndex tests.
        ASSERT_EQ(lnf->largeKnobFrames.size(), 55u);
        ASSERT_EQ(lnf->smallKnobFrames.size(), 55u);
        for (const auto& frame : lnf->largeKnobFrames)
            expectImage(frame, 168, 168);
        for (const auto& frame : lnf->smallKnobFrames)
            expectImage(frame, 136, 136);
    }
}

// Frame 0 at lower left (-135 degrees), frame 27 straight up, frame 54 at lower right, 5 degrees apart.
TEST_F(LookAndFeelResources, EveryKnobFrameShowsTheDotAtItsAngle)
{
    const ForcePopupsInParentWindow lnf;

    for (const auto* frames : {&lnf.largeKnobFrames, &lnf.smallKnobFrames})
        for (size_t i = 0; i < frames->size(); ++i)
        {
            SCOPED_TRACE((frames == &lnf.largeKnobFrames ? "large frame " : "small frame ") +
                         juce::String(i));
            // Searches the whole frame and needs at least 20 dot pixels; the angle must fall
            // within 2 degrees of -135 + 5i.
            const auto angle = whiteDotAngle((*frames)[i], (*frames)[i].getBounds(), 20);
            ASSERT_TRUE(angle.has_value());
            EXPECT_NEAR(*angle, -135.0 + 5.0 * static_cast<double>(i), 2.0);
        }
}

TEST_F(LookAndFeelResources, LitPicturesHaveTheirColours)
{
    const ForcePopupsInParentWindow blue;
    const TarnLNF_Yellow amber;
    // The centres of the 22 x 36 segment picture and of the 108 x 108 toggle picture.
    const auto segmentCentre = juce::Point<int>(11, 18);
    const auto ledCentre = juce::Point<int>(54, 54);

    const auto blueSegment = blue.ledOnImage.getPixelAt(segmentCentre.x, segmentCentre.y);
    const auto cyanSegment = blue.ledOnNegativeImage.getPixelAt(segmentCentre.x, segmentCentre.y);
    const auto amberSegment = amber.ledOnImage.getPixelAt(segmentCentre.x, segmentCentre.y);
    const auto unlitSegment = blue.ledOffImage.getPixelAt(segmentCentre.x, segmentCentre.y);

    // Channels are compared with margins rather than exact values: blue must lead red by over 60
    // and green by over 40.
    EXPECT_GT(blueSegment.getBlue(), blueSegment.getRed() + 60);
    EXPECT_GT(blueSegment.getBlue(), blueSegment.getGreen() + 40);
    EXPECT_GT(cyanSegment.getGreen(), cyanSegment.getRed() + 60);
    // The negative segment must carry clearly more green than the positive one, which tells cyan
    // from blue.
    EXPECT_GT(cyanSegment.getGreen(), blueSegment.getGreen() + 40);
    EXPECT_GT(amberSegment.getRed(), amberSegment.getBlue() + 60);
    EXPECT_LT(unlitSegment.getBrightness(), 0.25f);

    const auto blueLed = blue.toggleOnImage.getPixelAt(ledCentre.x, ledCentre.y);
    const auto amberLed = amber.toggleOnImage.getPixelAt(ledCentre.x, ledCentre.y);
    const auto unlitLed = blue.toggleOffImage.getPixelAt(ledCentre.x, ledCentre.y);
    EXPECT_GT(blueLed.getBlue(), blueLed.getRed() + 60);
    EXPECT_GT(amberLed.getRed(), amberLed.getBlue() + 60);
    EXPECT_LT(unlitLed.getBrightness(), 0.3f);
    // The unlit toggle is dark and leans no more to blue than to red.
    EXPECT_GE(unlitLed.getRed(), unlitLed.getBlue());
}

TEST_F(LookAndFeelResources, InstancesShareDecodedImagesAndTypeface)
{
    auto amber = std::make_unique<TarnLNF_Yellow>();
    const ForcePopupsInParentWindow blue;

    for (size_t i = 0; i < 55; ++i)
    {
        EXPECT_TRUE(sharesPixels(amber->largeKnobFrames[i], blue.largeKnobFrames[i])) << i;
        EXPECT_TRUE(sharesPixels(amber->smallKnobFrames[i], blue.smallKnobFrames[i])) << i;
    }
    EXPECT_TRUE(sharesPixels(amber->toggleOffImage, blue.toggleOffImage));
    EXPECT_TRUE(sharesPixels(amber->ledOnNegativeImage, blue.ledOnNegativeImage));
    EXPECT_TRUE(sharesPixels(amber->ledOffImage, blue.ledOffImage));

    // The lit pictures carry each variant's own colour, so they must be separate data.
    EXPECT_FALSE(sharesPixels(amber->toggleOnImage, blue.toggleOnImage));
    EXPECT_FALSE(sharesPixels(amber->ledOnImage, blue.ledOnImage));

    // Obtained without an instance, and every font checked below must point at this same typeface.
    const auto typeface = TarnLNF::getRobotoMediumTypeface();
    ASSERT_NE(typeface, nullptr);
    EXPECT_TRUE(typeface->getName().containsIgnoreCase("Roboto"));
    EXPECT_EQ(amber->mainFont.getTypefacePtr(), typeface);
    EXPECT_EQ(blue.mainFont.getTypefacePtr(), typeface);
    EXPECT_EQ(blue.textBoxFont.getTypefacePtr(), typeface);
    EXPECT_FLOAT_EQ(blue.mainFont.getHeight(), 17.0f);
    EXPECT_FLOAT_EQ(blue.textBoxFont.getHeight(), 14.0f);

    // Losing one instance must not take anything away from the other.
    const auto frameBefore = blue.largeKnobFrames[27].createCopy();
    // Measured through the typeface's glyphs, so the same width afterwards shows the font still
    // works, not just that its pointer survived.
    const auto widthBefore = blue.mainFont.getStringWidthFloat("Threshold");
    // Destroys the amber instance while blue stays alive.
    amber.reset();

    EXPECT_EQ(TarnLNF::getRobotoMediumTypeface(), typeface);
    EXPECT_EQ(blue.mainFont.getTypefacePtr(), typeface);
    EXPECT_FLOAT_EQ(blue.mainFont.getStringWidthFloat("Threshold"), widthBefore);
    EXPECT_GT(widthBefore, 0.0f);
    ASSERT_TRUE(blue.largeKnobFrames[27].isValid());
    // Compares every 7th pixel in both directions against the deep copy taken before the reset.
    for (int y = 0; y < frameBefore.getHeight(); y += 7)
        for (int x = 0; x < frameBefore.getWidth(); x += 7)
            ASSERT_EQ(blue.largeKnobFrames[27].getPixelAt(x, y).getARGB(),
                      frameBefore.getPixelAt(x, y).getARGB());

    // A later instance still finds the same typeface and decoded pictures.
    const TarnLNF_Yellow later;
    EXPECT_EQ(later.mainFont.getTypefacePtr(), typeface);
    EXPECT_TRUE(sharesPixels(later.largeKnobFrames[27], blue.largeKnobFrames[27]));
}
