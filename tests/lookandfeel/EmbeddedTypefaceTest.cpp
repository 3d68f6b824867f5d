/*
 * Checks that marlquent::createEmbeddedTypeface, built from the embedded Roboto Medium data,
 * matches the framework's own typeface made from the same bytes. It compares the name, style,
 * ascent and descent, and, for each sample string, the string width and the glyph outlines
 * serialised to bytes. Data that is not a font must give a null typeface.
 */
#include "lookandfeel/EmbeddedTypeface.h"
#include "LookAndFeelTestSupport.h"

#include <BinaryData.h>

using EmbeddedTypeface = marlquent::testing::GuiTest;

namespace
{
// Lays the text out at height 17 from the origin and joins every glyph into one path, so
// positions, advances and kerning all show up in the outline.
juce::Path outlineOf(juce::Typeface& typeface, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(juce::Font(&typeface).withHeight(17.0f), text, 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath(path);
    return path;
}

// The path is serialised to bytes so that two outlines can be compared exactly.
juce::MemoryBlock bytesOf(const juce::Path& path)
{
    juce::MemoryOutputStream out;
    path.writePathToStream(out);
    return out.getMemoryBlock();
}
} // namespace

// Text must look exactly as it did with the framework's own typeface made from the same data: outlines,
// advances, kerning and metrics.
TEST_F(EmbeddedTypeface, DrawsTheSameGlyphsAsTheFrameworksTypeface)
{
    const auto* data = BinaryData::RobotoMedium_ttf;
    const auto size = static_cast<size_t>(BinaryData::RobotoMedium_ttfSize);
    const auto ours = marlquent::createEmbeddedTypeface(data, size);
    const auto framework = juce::Typeface::createSystemTypefaceFor(data, size);
    ASSERT_NE(ours, nullptr);
    ASSERT_NE(framework, nullptr);

    EXPECT_EQ(ours->getName(), framework->getName());
    EXPECT_EQ(ours->getStyle(), framework->getStyle());
    EXPECT_EQ(ours->getAscent(), framework->getAscent());
    EXPECT_EQ(ours->getDescent(), framework->getDescent());

    // The samples include kerning pairs such as "AV" and "Ty", digits and signs, accented letters,
    // and multi-byte UTF-8 sequences given as escapes.
    for (const auto* text : {"Threshold", "AVAWAY To Ty Vo", "-48.0 dB", "my best preset ever",
                             "0123456789 %+", "Préréglage über Ångström", "\xe2\x82\xac 5 \xe2\x80\x94 x"})
    {
        const auto utf8 = juce::String::fromUTF8(text);
        SCOPED_TRACE(utf8);
        EXPECT_EQ(ours->getStringWidth(utf8), framework->getStringWidth(utf8));
        EXPECT_EQ(bytesOf(outlineOf(*ours, utf8)), bytesOf(outlineOf(*framework, utf8)));
    }
}

TEST_F(EmbeddedTypeface, DataThatIsNoFontGivesNoTypeface)
{
    // 26 is the length of the text without its terminating zero.
    const juce::MemoryBlock notAFont("not a font, just some text", 26);
    EXPECT_EQ(marlquent::createEmbeddedTypeface(notAFont.getData(), notAFont.getSize()), nullptr);
}
