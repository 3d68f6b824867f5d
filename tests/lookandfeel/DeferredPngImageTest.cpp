/*
 * Checks that marlquent::deferredPngImage yields the same image as decoding the PNG data at once,
 * for every embedded resource whose name ends in "_png". It also checks that a copy of such an
 * image can be drawn on without touching the shared picture, and that bytes which are not a PNG
 * give an invalid image. samePixels compares raw pixel rows, and pngOf re-encodes an image so that
 * whole contents can be compared as bytes.
 */
#include "lookandfeel/DeferredPngImage.h"
#include "LookAndFeelTestSupport.h"

#include <BinaryData.h>

using DeferredPngImage = marlquent::testing::GuiTest;

namespace
{
// Images with different bounds or pixel formats never match.
bool samePixels(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
        return false;

    const juce::Image::BitmapData left(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData right(b, juce::Image::BitmapData::readOnly);
    // Only width times pixel stride bytes are compared on each row, so any padding at the end of a
    // line is ignored.
    const auto rowBytes = static_cast<size_t>(a.getWidth() * left.pixelStride);

    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp(left.getLinePointer(y), right.getLinePointer(y), rowBytes) != 0)
            return false;
    return true;
}

// The PNG encoding serves as a byte fingerprint of an image's full contents.
juce::MemoryBlock pngOf(const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(image, out);
    return out.getMemoryBlock();
}
} // namespace

// Whatever is drawn from an embedded picture must be what decoding it at once would have drawn.
TEST_F(DeferredPngImage, EveryEmbeddedPictureMatchesItsDirectDecoding)
{
    int pictures = 0;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const juce::String name(BinaryData::namedResourceList[i]);
        if (!name.endsWith("_png"))
            continue;
        SCOPED_TRACE(name);
        ++pictures;

        int size = 0;
        const auto* data = BinaryData::getNamedResource(name.toRawUTF8(), size);
        const auto direct = juce::ImageFileFormat::loadFrom(data, static_cast<size_t>(size));
        const auto deferred = marlquent::deferredPngImage(data, static_cast<size_t>(size));

        ASSERT_TRUE(deferred.isValid());
        EXPECT_EQ(deferred.getWidth(), direct.getWidth());
        EXPECT_EQ(deferred.getHeight(), direct.getHeight());
        EXPECT_TRUE(deferred.hasAlphaChannel());
        EXPECT_TRUE(samePixels(deferred, direct));
        // A copy of the deferred image must carry the same pixels as direct decoding.
        EXPECT_TRUE(samePixels(deferred.createCopy(), direct));
    }
    // Fails if no resource ended in "_png", so the loop cannot pass without checking anything.
    EXPECT_GT(pictures, 0);
}

TEST_F(DeferredPngImage, DrawingIntoACopyLeavesTheSharedPictureAlone)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource("led_on_png", size);
    const auto shared = marlquent::deferredPngImage(data, static_cast<size_t>(size));
    const auto before = pngOf(shared);

    auto copy = shared.createCopy();
    juce::Graphics(copy).fillAll(juce::Colours::red);

    // The shared image still encodes to the same bytes after the copy is filled, so the copy has
    // pixel data of its own.
    EXPECT_EQ(pngOf(shared), before);
    EXPECT_EQ(copy.getPixelAt(11, 18).getARGB(), juce::Colours::red.getARGB());
}

TEST_F(DeferredPngImage, DataThatIsNoPictureGivesNothingToDraw)
{
    // 36 is the length of the text without its terminating zero.
    const juce::MemoryBlock notAPicture("not a picture at all, just some text", 36);

    EXPECT_FALSE(marlquent::deferredPngImage(notAPicture.getData(), notAPicture.getSize()).isValid());
    // A null pointer with a size of zero also gives an invalid image.
    EXPECT_FALSE(marlquent::deferredPngImage(nullptr, 0).isValid());
}
