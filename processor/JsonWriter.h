#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace marlquent
{

// Writes a value as the plug-in's JSON text: one entry per line, two spaces of indentation per level,
// CRLF line ends, strings in UTF-8 with only quotes, backslashes and control characters escaped, and numbers
// in the framework's shortest decimal form with at most `maxDecimalPlaces` decimals. Objects keep the order
// in which their properties were set. Values JSON cannot hold (infinities, NaN, functions) become null.
std::string toJsonText(const juce::var& value, int maxDecimalPlaces = 15);

// One floating-point number in that form: "1.0" for integral values, up to 15 significant decimals below
// one million, and the shortest exponent form ("1.0e-6", "2.5e7") outside 1e-5 .. 1e6.
std::string jsonNumber(double value, int maxDecimalPlaces = 15);

} // namespace marlquent
