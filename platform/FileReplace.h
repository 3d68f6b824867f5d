#pragma once

#include <juce_core/juce_core.h>

namespace marlquent
{

// Replaces a file's content as one step: the bytes go to a hidden temporary file in the same folder, which
// is flushed to disk and then renamed over the target. A failed or interrupted write leaves the old content
// in place and no temporary file behind. Returns whether the new content is in place.
bool replaceFileContent(const juce::File& target, const void* data, size_t size);

} // namespace marlquent
