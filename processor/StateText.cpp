#include "processor/StateText.h"

#include <algorithm>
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

bool isWithinReaderLimits(const char* bytes, size_t length)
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

namespace
{
bool isWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int hexDigitValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A code unit of a \u escape as UTF-8; a surrogate half becomes three bytes of its own, as the framework's
// strings hold it.
void appendUtf8(std::string& out, uint32_t unit)
{
    if (unit < 0x80)
        out += static_cast<char>(unit);
    else if (unit < 0x800)
    {
        out += static_cast<char>(0xc0 | (unit >> 6));
        out += static_cast<char>(0x80 | (unit & 0x3f));
    }
    else
    {
        out += static_cast<char>(0xe0 | (unit >> 12));
        out += static_cast<char>(0x80 | ((unit >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (unit & 0x3f));
    }
}

// The framework's JSON parser keeps an object's keys in a list that it searches at every new key, and puts
// every key name into a process-wide sorted pool: a text with many distinct keys costs the square of their
// number. This one reads the same texts (single-quoted strings, the framework's escapes, a comma before a
// closing bracket, anything after the closing brace left unread) in one pass, and builds values only for the
// top-level keys the caller wants. Only the text's own bytes are read: it need not end with a zero.
class OnePassReader
{
public:
    OnePassReader(std::string_view textToRead, const std::vector<std::string_view>& keysToKeep)
        : text(textToRead), wanted(keysToKeep)
    {
    }

    // The top level's kept values, or false when the text is not one JSON object.
    bool readTopLevelObject(std::vector<std::pair<std::string, juce::var>>& values)
    {
        skipWhiteSpace();
        if (!take('{'))
            return false;
        return readMembers(1,
                           [this, &values](const std::string& name, int depth)
                           {
                               if (std::find(wanted.begin(), wanted.end(), name) == wanted.end())
                                   return readValue(nullptr, depth);
                               // Copied first: the keys of objects inside the value reuse its room.
                               const auto keptName = name;
                               juce::var value;
                               if (!readValue(&value, depth))
                                   return false;
                               store(values, keptName, std::move(value));
                               return true;
                           });
    }

private:
    static void store(std::vector<std::pair<std::string, juce::var>>& values, const std::string& name,
                      juce::var&& value)
    {
        for (auto& [heldName, held] : values)
            if (heldName == name)
            {
                held = std::move(value);
                return;
            }
        values.emplace_back(name, std::move(value));
    }

    bool atEnd() const { return position >= text.size(); }
    char peek() const { return atEnd() ? '\0' : text[position]; }
    bool take(char c)
    {
        if (peek() != c || atEnd())
            return false;
        ++position;
        return true;
    }
    bool takeWord(std::string_view word)
    {
        if (text.substr(position, word.size()) != word)
            return false;
        position += word.size();
        return true;
    }
    void skipWhiteSpace()
    {
        while (!atEnd() && isWhiteSpace(text[position]))
            ++position;
    }

    // The members of an object after its opening brace; readMember(key, depth) reads each value.
    template<typename ReadMember> bool readMembers(int depth, ReadMember&& readMember)
    {
        if (depth > maxStateNesting)
            return false;
        for (;;)
        {
            skipWhiteSpace();
            if (take('}'))
                return true;
            if (!take('"'))
                return false;
            key.clear();
            if (!readString('"', &key) || key.empty())
                return false;
            skipWhiteSpace();
            if (!take(':') || !readMember(key, depth + 1))
                return false;
            skipWhiteSpace();
            if (take(','))
                continue;
            if (take('}'))
                return true;
            return false;
        }
    }

    // One value; into == nullptr checks it and keeps nothing.
    bool readValue(juce::var* into, int depth)
    {
        skipWhiteSpace();
        if (atEnd())
            return false;
        const char first = text[position++];
        switch (first)
        {
            case '{':
                if (into != nullptr)
                    *into = juce::var(new juce::DynamicObject());
                return readMembers(depth, [this](const std::string&, int inner)
                                   { return readValue(nullptr, inner); });
            case '[':
                return readArray(into, depth);
            case '"':
            case '\'':
            {
                if (into == nullptr)
                    return readString(first, nullptr);
                std::string bytes;
                if (!readString(first, &bytes))
                    return false;
                *into = juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size()));
                return true;
            }
            case '-':
                skipWhiteSpace();
                return readNumber(true, into);
            case 't':
                return assign(into, true, takeWord("rue"));
            case 'f':
                return assign(into, false, takeWord("alse"));
            case 'n':
                return assign(into, juce::var(), takeWord("ull"));
            default:
                --position;
                return isDigit(first) && readNumber(false, into);
        }
    }

    static bool assign(juce::var* into, const juce::var& value, bool matched)
    {
        if (matched && into != nullptr)
            *into = value;
        return matched;
    }

    bool readArray(juce::var* into, int depth)
    {
        if (depth > maxStateNesting)
            return false;
        juce::Array<juce::var> elements;
        for (;;)
        {
            skipWhiteSpace();
            if (take(']'))
                break;
            juce::var element;
            if (!readValue(into != nullptr ? &element : nullptr, depth + 1))
                return false;
            if (into != nullptr)
                elements.add(std::move(element));
            skipWhiteSpace();
            if (take(','))
                continue;
            if (take(']'))
                break;
            return false;
        }
        if (into != nullptr)
            *into = std::move(elements);
        return true;
    }

    // The rest of a string after its opening quote; into == nullptr only checks it.
    bool readString(char quote, std::string* into)
    {
        for (;;)
        {
            if (atEnd())
                return false;
            char c = text[position++];
            if (c == quote)
                return true;
            if (c == '\\')
            {
                if (atEnd())
                    return false;
                c = text[position++];
                switch (c)
                {
                    case '"':
                    case '\'':
                    case '\\':
                    case '/':
                        break;
                    case 'a':
                        c = '\a';
                        break;
                    case 'b':
                        c = '\b';
                        break;
                    case 'f':
                        c = '\f';
                        break;
                    case 'n':
                        c = '\n';
                        break;
                    case 'r':
                        c = '\r';
                        break;
                    case 't':
                        c = '\t';
                        break;
                    case 'u':
                    {
                        uint32_t unit = 0;
                        for (int k = 0; k < 4; ++k)
                        {
                            const int digit = atEnd() ? -1 : hexDigitValue(text[position++]);
                            if (digit < 0)
                                return false;
                            unit = (unit << 4) | static_cast<uint32_t>(digit);
                        }
                        // A string cannot hold a zero character.
                        if (unit == 0)
                            return false;
                        if (into != nullptr)
                            appendUtf8(*into, unit);
                        continue;
                    }
                    default:
                        // Any other character after a backslash stands for itself.
                        --position;
                        continue;
                }
            }
            if (into != nullptr)
                *into += c;
        }
    }

    // A number from its first digit on (the sign is already read).
    bool readNumber(bool negative, juce::var* into)
    {
        const size_t start = position;
        if (atEnd() || !isDigit(text[position]))
            return false;
        // Runs of more digits than fit are refused before parsing; the limit only keeps this defined.
        constexpr juce::int64 largestBeforeDigit = std::numeric_limits<juce::int64>::max() / 10 - 1;
        juce::int64 magnitude = 0;
        for (; !atEnd() && isDigit(text[position]); ++position)
            if (magnitude < largestBeforeDigit)
                magnitude = magnitude * 10 + (text[position] - '0');

        const char next = peek();
        if (next == '.' || next == 'e' || next == 'E')
            return readFraction(start, negative, into);
        if (!atEnd() && !isWhiteSpace(next) && next != ',' && next != '}' && next != ']')
            return false;
        if (into != nullptr)
        {
            const juce::int64 value = negative ? -magnitude : magnitude;
            *into = (magnitude >> 31) != 0 ? juce::var(value) : juce::var(static_cast<int>(value));
        }
        return true;
    }

    // A number with a fraction or an exponent, converted by the framework as it always was; what follows
    // the part it takes is left to the enclosing array or object to judge.
    bool readFraction(size_t start, bool negative, juce::var* into)
    {
        size_t end = start;
        while (end < text.size() && (isDigit(text[end]) || text[end] == '.' || text[end] == 'e' ||
                                     text[end] == 'E' || text[end] == '+' || text[end] == '-'))
            ++end;
        // The framework's conversion reads up to a zero byte, which the text itself need not have.
        numberText.assign(text.data() + start, end - start);
        auto cursor = juce::CharPointer_UTF8(numberText.c_str());
        const double value = juce::CharacterFunctions::readDoubleValue(cursor);
        position = start + static_cast<size_t>(cursor.getAddress() - numberText.c_str());
        if (into != nullptr)
            *into = negative ? -value : value;
        return true;
    }

    std::string_view text;
    const std::vector<std::string_view>& wanted;
    size_t position = 0;
    std::string key;        // reused, so that keys nobody wants cost no allocation
    std::string numberText; // reused likewise
};
} // namespace

const juce::var* StateText::find(std::string_view key) const
{
    for (const auto& [name, value] : values)
        if (name == key)
            return &value;
    return nullptr;
}

StateText StateText::parse(const void* data, int sizeInBytes, const std::vector<std::string_view>& keysToKeep)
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
    if (!isValidUtf8(bytes, length) || !isWithinReaderLimits(bytes, length))
        return result;

    OnePassReader reader(std::string_view(bytes, length), keysToKeep);
    if (!reader.readTopLevelObject(result.values))
    {
        result.values.clear();
        return result;
    }
    result.kind = Kind::object;
    return result;
}

} // namespace marlquent
