#pragma once

#include <juce_graphics/juce_graphics.h>

namespace marlquent
{
// An image of embedded PNG data that knows its size and format from the file's header at once and decodes
// its pixels only when something first reads or draws them. The editor holds well over a hundred pictures
// of which one opening shows a few dozen, so the rest cost nothing until they appear.
// PNG data whose header does not promise an alpha channel is decoded at once, as the format of the result
// could not be known otherwise. The data must outlive every copy of the image.
juce::Image deferredPngImage(const void* pngData, size_t pngSize);
} // namespace marlquent
