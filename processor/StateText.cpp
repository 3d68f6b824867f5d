#include "processor/StateText.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

namespace marlquent
{

namespace
{
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isHighSurrogate(uint32_t unit) { return unit >= 0xd800 && unit <= 0xdbff; }
bool isLowSurrogate(uint32_t unit) { return unit >= 0xdc00 && unit <= 0xdfff; }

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

// The character of a \u escape as UTF-8; a surrogate that is not half of a pair becomes three bytes of its
// own, as the framework's strings hold it.
void appendUtf8(std::string& out, uint32_t codePoint)
{
    if (codePoint < 0x80)
        out += static_cast<char>(codePoint);
    else if (codePoint < 0x800)
    {
        out += static_cast<char>(0xc0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3f));
    }
    else if (codePoint < 0x10000)
    {
        out += static_cast<char>(0xe0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (codePoint & 0x3f));
    }
    else
    {
        out += static_cast<char>(0xf0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (codePoint & 0x3f));
    }
}

// A juce::String ends at a zero character: a string that holds one is kept as its bytes, so that no reader
// of a string takes it for the shorter text before the zero.
juce::var stringValue(const std::string& bytes)
{
    if (bytes.find('\0') != std::string::npos)
        return juce::var(juce::MemoryBlock(bytes.data(), bytes.size()));
    return juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size()));
}

// A number's decimal text as the nearest double, however many digits it has: one beyond the range of a
// double gives an infinity or zero. The "C" locale keeps the point a decimal point whatever locale the
// host has set.
double doubleFromDecimalText(const char* numberText)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    return strtod_l(numberText, nullptr, cLocale);
}

// The framework's JSON parser keeps an object's keys in a list that it searches at every new key, and puts
// every key name into a process-wide sorted pool: a text with many distinct keys costs the square of their
// number. This one reads every JSON text, and what that parser took beyond JSON (single-quoted strings, the
// framework's escapes, a comma before a closing bracket, anything after the closing brace left unread), in
// one pass, and builds values only for the top-level keys the caller wants. Only the text's own bytes are
// read: it need not end with a zero.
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
            if (!readString('"', &key))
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
                *into = stringValue(bytes);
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
                        if (!hexUnitAt(position, unit))
                            return false;
                        position += 4;
                        if (isHighSurrogate(unit))
                            unit = joinedWithLowSurrogate(unit);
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

    // The four hex digits of a \u escape at `at`, or false when there are not four.
    bool hexUnitAt(size_t at, uint32_t& unit) const
    {
        if (text.size() - std::min(at, text.size()) < 4)
            return false;
        unit = 0;
        for (size_t k = at; k < at + 4; ++k)
        {
            const int digit = hexDigitValue(text[k]);
            if (digit < 0)
                return false;
            unit = (unit << 4) | static_cast<uint32_t>(digit);
        }
        return true;
    }

    // A high surrogate and the escaped low one right after it stand for one character (the way writers
    // that keep their text ASCII put any character beyond U+FFFF); without one it stays on its own.
    uint32_t joinedWithLowSurrogate(uint32_t high)
    {
        uint32_t low = 0;
        if (text.substr(position, 2) != "\\u" || !hexUnitAt(position + 2, low) || !isLowSurrogate(low))
            return high;
        position += 6;
        return 0x10000 + ((high - 0xd800) << 10) + (low - 0xdc00);
    }

    size_t digitsFrom(size_t at) const
    {
        while (at < text.size() && isDigit(text[at]))
            ++at;
        return at;
    }

    // Where an exponent starting at `at` ends: `at` itself when there is none. An "e" without digits is
    // left to the enclosing array or object, which refuses it.
    size_t exponentEnd(size_t at) const
    {
        if (at >= text.size() || (text[at] != 'e' && text[at] != 'E'))
            return at;
        size_t digits = at + 1;
        if (digits < text.size() && (text[digits] == '+' || text[digits] == '-'))
            ++digits;
        const size_t end = digitsFrom(digits);
        return end > digits ? end : at;
    }

    // A number from its first digit on (a minus sign is already read), of any length. Beyond JSON's own form
    // the reader has always taken leading zeros and a point without decimals ("1."). What follows the
    // number is left to the enclosing array or object to judge.
    bool readNumber(bool negative, juce::var* into)
    {
        const size_t start = position;
        const size_t integerEnd = digitsFrom(start);
        if (integerEnd == start)
            return false;
        position = integerEnd;
        if (peek() == '.')
            position = digitsFrom(position + 1);
        position = exponentEnd(position);
        if (into != nullptr)
            *into = position == integerEnd ? integerValue(start, negative) : nearestDouble(start, negative);
        return true;
    }

    // An integer that fits 64 bits keeps its exact value; a longer one becomes the double nearest to it,
    // which the keys that read it bring into their range like any other value out of range.
    juce::var integerValue(size_t start, bool negative)
    {
        constexpr auto largest = static_cast<uint64_t>(std::numeric_limits<juce::int64>::max());
        uint64_t magnitude = 0;
        for (size_t i = start; i < position; ++i)
        {
            const auto digit = static_cast<uint64_t>(text[i] - '0');
            if (magnitude > (largest - digit) / 10)
                return nearestDouble(start, negative);
            magnitude = magnitude * 10 + digit;
        }
        const auto value =
            negative ? -static_cast<juce::int64>(magnitude) : static_cast<juce::int64>(magnitude);
        return (magnitude >> 31) != 0 ? juce::var(value) : juce::var(static_cast<int>(value));
    }

    juce::var nearestDouble(size_t start, bool negative)
    {
        // The conversion reads up to a zero byte, which the text itself need not have.
        numberText.assign(text.data() + start, position - start);
        const double value = doubleFromDecimalText(numberText.c_str());
        return negative ? -value : value;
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
    if (!isValidUtf8(bytes, length))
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
