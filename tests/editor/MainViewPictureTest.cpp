// Renders the main view offscreen into PNGs for reviewers and the README, and checks what a user sees
// first: the banner with the title, the background and the divider lines.
// The files go to $MARLQUENT_GALLERY_DIR if set, else to "gallery" in the build folder.

#include "EditorTestSupport.h"
#include "support/GalleryFiles.h"

using namespace marlquent::test;

namespace
{
int brightPixelsIn(const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt(x, y).getPerceivedBrightness() > 0.9f)
                ++count;
    return count;
}

using MainViewPicture = EditorTest;
} // namespace

TEST_F(MainViewPicture, RendersAt800x600And1000x750)
{
    // A typical setting: filter on for opening, separate close detector.
    processor.setParameter(9, 1.0f);
    processor.gateCloseMode = gateModeMultiMono;
    panel().update_UI();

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
}
