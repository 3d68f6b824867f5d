/*
 * Builds images from embedded PNG data whose pixels are decoded only on first use. readRgbaHeader
 * checks the PNG signature and the IHDR chunk and returns the width and height, but only when the
 * colour type carries alpha. deferredPngImage then wraps the data in a DeferredPngPixelData of
 * that size. Every pixel call on that object goes through pixels(), which decodes once and
 * forwards to the decoded image's own pixel data. Data that fails the header checks is instead
 * loaded at once by the framework's loader.
 */
#include "DeferredPngImage.h"

#include <mutex>
#include <optional>

namespace marlquent
{
namespace
{
struct PngHeader
{
    int width = 0;
    int height = 0;
};

juce::uint32 readBigEndian32(const juce::uint8* bytes)
{
    return (juce::uint32(bytes[0]) << 24) | (juce::uint32(bytes[1]) << 16) | (juce::uint32(bytes[2]) << 8) |
           juce::uint32(bytes[3]);
}

// The signature, then the IHDR chunk: length, "IHDR", width, height, bit depth, colour type.
std::optional<PngHeader> readRgbaHeader(const void* data, size_t size)
{
    static constexpr juce::uint8 signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Byte layout: 8 signature bytes, then 4 of chunk length, 4 of "IHDR", 4 of width, 4 of
    // height, 1 of bit depth and 1 of colour type at offset 25, so 26 bytes reach everything read
    // here.
    constexpr size_t headerEnd = 26;
    constexpr juce::uint8 colourTypeGreyAlpha = 4;
    constexpr juce::uint8 colourTypeRgba = 6;

    if (data == nullptr || size < headerEnd)
        return std::nullopt;

    const auto* bytes = static_cast<const juce::uint8*>(data);
    if (std::memcmp(bytes, signature, sizeof(signature)) != 0 || std::memcmp(bytes + 12, "IHDR", 4) != 0)
        return std::nullopt;

    const auto width = readBigEndian32(bytes + 16);
    const auto height = readBigEndian32(bytes + 20);
    const auto colourType = bytes[25];
    // A zero side or one above 32768 is refused, which also keeps the later cast to int positive.
    constexpr juce::uint32 largestSide = 1u << 15;

    if (width == 0 || height == 0 || width > largestSide || height > largestSide)
        return std::nullopt;
    if (colourType != colourTypeRgba && colourType != colourTypeGreyAlpha)
        return std::nullopt;

    return PngHeader{static_cast<int>(width), static_cast<int>(height)};
}

class DeferredPngPixelData : public juce::ImagePixelData
{
public:
    // Keeps only the pointer and size; the PNG bytes are not copied.
    DeferredPngPixelData(const void* data, size_t size, PngHeader header)
        : juce::ImagePixelData(juce::Image::ARGB, header.width, header.height), pngData(data), pngSize(size)
    {
    }

    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
    {
        return pixels().createLowLevelContext();
    }

    Ptr clone() override { return pixels().clone(); }

    std::unique_ptr<juce::ImageType> createType() const override { return pixels().createType(); }

    void initialiseBitmapData(juce::Image::BitmapData& bitmap, int x, int y,
                              juce::Image::BitmapData::ReadWriteMode mode) override
    {
        pixels().initialiseBitmapData(bitmap, x, y, mode);
    }

private:
    // std::call_once makes concurrent first reads decode exactly once; every later call returns
    // the same decoded pixels.
    juce::ImagePixelData& pixels() const
    {
        std::call_once(decodeOnce, [this] { decoded = decode(); });
        return *decoded.getPixelData();
    }

    // Undecodable data shows as a transparent picture of the promised size, so drawing it draws nothing.
    juce::Image decode() const
    {
        auto image = juce::ImageFileFormat::loadFrom(pngData, pngSize);
        // The decoded size must match the size already given to the base class, or callers would
        // read outside the promised bitmap.
        if (image.isValid() && image.getWidth() == width && image.getHeight() == height)
            return image.convertedToFormat(juce::Image::ARGB);

        return juce::Image(juce::Image::ARGB, width, height, true);
    }

    const void* const pngData;
    const size_t pngSize;
    mutable std::once_flag decodeOnce;
    mutable juce::Image decoded;
};
} // namespace

juce::Image deferredPngImage(const void* pngData, size_t pngSize)
{
    if (const auto header = readRgbaHeader(pngData, pngSize))
        return juce::Image(new DeferredPngPixelData(pngData, pngSize, *header));

    // Data with no alpha or a malformed header is decoded now; if the loader fails, the result is
    // an invalid image.
    return juce::ImageFileFormat::loadFrom(pngData, pngSize);
}
} // namespace marlquent
