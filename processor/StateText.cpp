#include "processor/StateText.h"

#include <cstring>
#include <limits>

namespace marlquent
{

namespace
{
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// How long a digit run may be, judged by what stands before it: the decimals of a fraction are read safely,
// an exponent's digits and an integer part are not.
size_t longestAllowedRun(const char* bytes, size_t runStart)
{
    size_t before = runStart;
    if (before > 0 && (bytes[before - 1] == '+' || bytes[before - 1] == '-'))
        --before;
    if (before == 0)
        return maxIntegerDigits;
    const char previous = bytes[before - 1];
    if (previous == '.')
        return std::numeric_limits<size_t>::max();
    if (previous == 'e' || previous == 'E')
        return maxExponentDigits;
    return maxIntegerDigits;
}
} // namespace

bool isSafeForFrameworkParser(const char* bytes, size_t length)
{
    int depth = 0;
    char openQuote = 0; // the parser takes strings in single quotes as well as double ones
    for (size_t i = 0; i < length; ++i)
    {
        const char c = bytes[i];
        if (openQuote != 0)
        {
            if (c == '\\')
                ++i;
            else if (c == openQuote)
                openQuote = 0;
        }
        else if (c == '"' || c == '\'')
        {
            openQuote = c;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxStateNesting)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
        {
            --depth;
        }
        else if (isDigit(c))
        {
            size_t runEnd = i;
            while (runEnd < length && isDigit(bytes[runEnd]))
                ++runEnd;
            if (runEnd - i > longestAllowedRun(bytes, i))
                return false;
            i = runEnd - 1;
        }
    }
    return true;
}

StateText StateText::parse(const void* data, int sizeInBytes)
{
    StateText result;
    if (data == nullptr || sizeInBytes <= 0)
        return result;

    const auto* bytes = static_cast<const char*>(data);
    const auto* firstZero = static_cast<const char*>(std::memchr(bytes, 0, static_cast<size_t>(sizeInBytes)));
    const auto length = static_cast<size_t>(firstZero != nullptr ? firstZero - bytes : sizeInBytes);
    if (length == 0)
        return result;

    result.kind = Kind::unreadable;
    if (!isValidUtf8(bytes, length) || !isSafeForFrameworkParser(bytes, length))
        return result;

    juce::var parsed;
    const auto text = juce::String::fromUTF8(bytes, static_cast<int>(length));
    if (juce::JSON::parse(text, parsed).failed() || parsed.getDynamicObject() == nullptr)
        return result;

    result.kind = Kind::object;
    result.object = parsed;
    return result;
}

} // namespace marlquent
