#pragma once

#include <juce_graphics/juce_graphics.h>

namespace marlquent
{
// A typeface made straight from TrueType data in memory with FreeType, glyph by glyph as text needs them,
// with the same outlines, advances and kerning as the framework's own FreeType typeface. Unlike that one it
// does not first open every font file of the system to list the installed families: on a desktop with many
// fonts that listing alone made the first opening of the editor slow. The data must outlive the typeface.
// Returns null when FreeType cannot read the data.
juce::Typeface::Ptr createEmbeddedTypeface(const void* fontData, size_t fontDataSize);
} // namespace marlquent
