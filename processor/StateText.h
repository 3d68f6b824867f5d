#pragma once

#include "processor/Utf8Text.h"

#include <juce_core/juce_core.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace marlquent
{

// A state text as it arrives from a host chunk or a preset file: any bytes at all.
struct StateText
{
    enum class Kind
    {
        empty,     // no bytes before the first zero byte
        object,    // a JSON object, whose wanted keys are in `values`
        unreadable // not UTF-8, not JSON, nested too deep, or not an object at the top level
    };

    Kind kind = Kind::empty;
    // The values of the top-level keys that were asked for, the last one where a key repeats. Objects
    // inside them come without their keys: nothing in a state reads below the top level's arrays. A string
    // holding a zero character comes as its bytes (a juce::MemoryBlock), since a juce::String would end at
    // the zero.
    std::vector<std::pair<std::string, juce::var>> values;

    // The value of a kept key, or nullptr when the text does not hold it.
    const juce::var* find(std::string_view key) const;

    // Reads the text in one pass, keeping only the top-level keys named in `keysToKeep`: a text costs the
    // same per byte whatever keys it holds, and the keys nobody reads take no memory.
    static StateText parse(const void* data, int sizeInBytes,
                           const std::vector<std::string_view>& keysToKeep = {});
};

// The reader recurses once per level of nesting (a real state has two): a text nested deeper than this is
// unreadable, so that no text can exhaust the stack of the thread that restores it.
constexpr int maxStateNesting = 32;

} // namespace marlquent
