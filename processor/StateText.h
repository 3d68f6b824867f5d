#pragma once

#include "processor/Utf8Text.h"

#include <juce_core/juce_core.h>

namespace marlquent
{

// A state text as it arrives from a host chunk or a preset file: any bytes at all.
struct StateText
{
    enum class Kind
    {
        empty,     // no bytes before the first zero byte
        object,    // a JSON object, in `object`
        unreadable // not UTF-8, not JSON, nested too deep, or not an object at the top level
    };

    Kind kind = Kind::empty;
    juce::var object;

    static StateText parse(const void* data, int sizeInBytes);
};

// Whether the framework's JSON parser can take the text without harm. It recurses once per level of nesting
// (a real state has two), and it adds up the digits of an integer part and of an exponent in fixed-size
// integers without checking for overflow; texts outside those limits are refused before parsing.
constexpr int maxStateNesting = 32;
constexpr size_t maxIntegerDigits = 18;
constexpr size_t maxExponentDigits = 4;
bool isSafeForFrameworkParser(const char* bytes, size_t length);

} // namespace marlquent
