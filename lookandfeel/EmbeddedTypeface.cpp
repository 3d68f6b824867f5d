/*
 * Makes a juce::CustomTypeface from TrueType data in memory. FreeTypeFace owns a FreeType library
 * and a face opened on that data. EmbeddedTypeface asks the face for the family, style and ascent.
 * CustomTypeface then calls loadGlyphIfPossible for each character it does not yet hold. That call
 * loads the glyph's unscaled outline and turns it into a Path in units where ascender-to-descender
 * height is 1, then adds the advance and any kerning pairs. createEmbeddedTypeface returns null
 * when the face could not be opened.
 */
#include "EmbeddedTypeface.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace marlquent
{
namespace
{
class FreeTypeFace
{
public:
    // Each failure leaves its pointer null, so the destructor frees only what was created and
    // get() reports the failure.
    FreeTypeFace(const void* data, size_t size)
    {
        if (FT_Init_FreeType(&library) != 0)
        {
            library = nullptr;
            return;
        }
        if (FT_New_Memory_Face(library, static_cast<const FT_Byte*>(data), static_cast<FT_Long>(size), 0,
                               &face) != 0)
        {
            face = nullptr;
            return;
        }
        if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0)
            FT_Set_Charmap(face, face->charmaps[0]);
    }

    // The face is released before the library that created it.
    ~FreeTypeFace()
    {
        if (face != nullptr)
            FT_Done_Face(face);
        if (library != nullptr)
            FT_Done_FreeType(library);
    }

    FT_Face get() const { return face; }

private:
    FT_Library library = nullptr;
    FT_Face face = nullptr;

    JUCE_DECLARE_NON_COPYABLE(FreeTypeFace)
};

class EmbeddedTypeface : public juce::CustomTypeface
{
public:
    explicit EmbeddedTypeface(std::unique_ptr<FreeTypeFace> ownFace) : freeType(std::move(ownFace))
    {
        const auto face = freeType->get();
        // FreeType's descender is negative, so ascender minus descender is the full height; e.g.
        // 1900 and -500 give an ascent of 1900/2400 ≈ 0.79.
        setCharacteristics(
            face->family_name, face->style_name,
            static_cast<float>(face->ascender) / static_cast<float>(face->ascender - face->descender), L' ');
    }

    bool loadGlyphIfPossible(juce::juce_wchar character) override
    {
        const auto face = freeType->get();
        const auto glyphIndex = FT_Get_Char_Index(face, static_cast<FT_ULong>(character));
        // Font units with no hinting, bitmaps or transform, so the outline is the font's own
        // design, scaled here rather than by FreeType.
        constexpr auto unscaledOutline =
            FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING;

        if (FT_Load_Glyph(face, glyphIndex, unscaledOutline) != 0 ||
            face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return false;

        // Same divisor as the ascent, so outlines, advances and kerning all share one unit of one
        // font height.
        const auto scale = 1.0f / static_cast<float>(face->ascender - face->descender);
        juce::Path shape;
        if (!appendOutline(shape, face->glyph->outline, scale))
            return false;

        addGlyph(character, shape, static_cast<float>(face->glyph->metrics.horiAdvance) * scale);
        // Kerning pairs are looked up only when the face declares kerning data.
        if ((face->face_flags & FT_FACE_FLAG_KERNING) != 0)
            addKerningAfter(character, glyphIndex);
        return true;
    }

private:
    // TrueType contours of on-curve points, quadratic control points (two in a row imply an on-curve point
    // halfway) and cubic pairs, in font units with y up; the path has y down.
    static bool appendOutline(juce::Path& shape, const FT_Outline& outline, float scaleX)
    {
        // Font y points up and Path y points down, hence the negated scale.
        const auto scaleY = -scaleX;
        const auto* contours = outline.contours;
        const auto* tags = outline.tags;
        const auto* points = outline.points;
        const auto pointAt = [&](int index)
        {
            return juce::Point<float>(scaleX * static_cast<float>(points[index].x),
                                      scaleY * static_cast<float>(points[index].y));
        };
        const auto tagAt = [&](int index) { return FT_CURVE_TAG(tags[index]); };

        for (int c = 0; c < outline.n_contours; ++c)
        {
            // contours holds the last point index of each contour, so a contour starts one past
            // the previous one's end.
            const int startPoint = c == 0 ? 0 : contours[c - 1] + 1;
            const int endPoint = contours[c];

            for (int p = startPoint; p <= endPoint; ++p)
            {
                const auto point = pointAt(p);

                if (p == startPoint)
                {
                    // A contour may begin off the curve: it then starts at its last point if that
                    // is on the curve, otherwise at the midpoint of the two off-curve points.
                    if (tagAt(p) == FT_CURVE_TAG_CONIC)
                    {
                        auto start = pointAt(endPoint);
                        if (tagAt(endPoint) != FT_CURVE_TAG_ON)
                            start = {(point.x + start.x) * 0.5f, (point.y + start.y) * 0.5f};
                        shape.startNewSubPath(start);
                    }
                    else
                    {
                        shape.startNewSubPath(point);
                    }
                }

                if (tagAt(p) == FT_CURVE_TAG_ON)
                {
                    if (p != startPoint)
                        shape.lineTo(point);
                }
                else if (tagAt(p) == FT_CURVE_TAG_CONIC)
                {
                    // The point after the last wraps to the contour's first point.
                    const int nextIndex = p == endPoint ? startPoint : p + 1;
                    auto end = pointAt(nextIndex);
                    // Two conic points in a row get an implied on-curve end halfway between them.
                    // Otherwise the next point is the on-curve end, and ++p consumes it. At the
                    // wrap, ++p passes endPoint and the loop ends.
                    if (tagAt(nextIndex) == FT_CURVE_TAG_CONIC)
                        end = {(point.x + end.x) * 0.5f, (point.y + end.y) * 0.5f};
                    else
                        ++p;
                    shape.quadraticTo(point, end);
                }
                else if (tagAt(p) == FT_CURVE_TAG_CUBIC)
                {
                    // A cubic segment needs two cubic control points followed by an on-curve
                    // point, wrapping to the start. Any other sequence rejects the whole glyph.
                    const int next1 = p + 1;
                    const int next2 = p == endPoint - 1 ? startPoint : p + 2;
                    if (p >= endPoint || tagAt(next1) != FT_CURVE_TAG_CUBIC ||
                        tagAt(next2) != FT_CURVE_TAG_ON)
                        return false;

                    shape.cubicTo(point, pointAt(next1), pointAt(next2));
                    p += 2;
                }
            }

            shape.closeSubPath();
        }
        return true;
    }

    void addKerningAfter(juce::juce_wchar character, FT_UInt glyphIndex)
    {
        const auto face = freeType->get();
        const auto height = static_cast<float>(face->ascender - face->descender);

        // Walks every character of the active charmap and records a pair for each nonzero unscaled
        // kerning. This is one full pass per loaded glyph.
        FT_UInt rightGlyphIndex = 0;
        auto rightCharCode = FT_Get_First_Char(face, &rightGlyphIndex);

        // FreeType reports glyph index 0 once the charmap is exhausted or empty.
        while (rightGlyphIndex != 0)
        {
            FT_Vector kerning;
            if (FT_Get_Kerning(face, glyphIndex, rightGlyphIndex, FT_KERNING_UNSCALED, &kerning) == 0 &&
                kerning.x != 0)
                addKerningPair(character, static_cast<juce::juce_wchar>(rightCharCode),
                               static_cast<float>(kerning.x) / height);

            rightCharCode = FT_Get_Next_Char(face, rightCharCode, &rightGlyphIndex);
        }
    }

    std::unique_ptr<FreeTypeFace> freeType;
};
} // namespace

// If the face failed, the unique_ptr frees the library when this returns.
juce::Typeface::Ptr createEmbeddedTypeface(const void* fontData, size_t fontDataSize)
{
    auto face = std::make_unique<FreeTypeFace>(fontData, fontDataSize);
    if (face->get() == nullptr)
        return nullptr;
    return new EmbeddedTypeface(std::move(face));
}
} // namespace marlquent
