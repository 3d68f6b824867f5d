/*
 * Turns a juce::var tree into indented JSON text with CRLF line ends. toJsonText wraps the output
 * string in a Writer, and write dispatches on the var's type, recursing into arrays and objects
 * with the indent two spaces deeper per level. Strings are copied byte by byte so the output stays
 * well-formed UTF-8. Doubles go through jsonNumber, which picks fixed or scientific notation by
 * magnitude, caps the decimals at maxDecimalPlaces and trims trailing zeros; values that are not
 * finite become null.
 */
#include "processor/JsonWriter.h"

#include "processor/Utf8Text.h"

#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>

namespace marlquent
{
namespace
{
constexpr const char* lineEnd = "\r\n";
constexpr int indentStep = 2;
constexpr const char* replacementCharacter = "\xef\xbf\xbd"; // U+FFFD

std::string printDouble(double value, int decimals, bool scientific)
{
    std::ostringstream text;
    // The classic locale keeps the decimal point a '.' and drops digit grouping, whatever the
    // global locale is.
    text.imbue(std::locale::classic());
    text.setf(scientific ? std::ios_base::scientific : std::ios_base::fixed, std::ios_base::floatfield);
    text.precision(decimals);
    text << value;
    return text.str();
}

// Drops the trailing zeros of the decimals (keeping one), the "+" and the leading zeros of the exponent, and
// an exponent of zero altogether.
std::string shortenNumber(const std::string& printed)
{
    const auto exponentAt = printed.find_first_of("eE");
    auto mantissa = printed.substr(0, exponentAt);
    const auto dot = mantissa.find('.');
    if (dot != std::string::npos)
    {
        auto lastKept = mantissa.find_last_not_of('0');
        // When only zeros follow the dot, one is kept: "1.000" keeps up to the dot, steps one past
        // it and becomes "1.0".
        if (lastKept == dot)
            ++lastKept;
        mantissa.erase(lastKept + 1);
    }
    if (exponentAt == std::string::npos)
        return mantissa;

    const auto exponent = printed.substr(exponentAt + 1);
    const bool negative = !exponent.empty() && exponent[0] == '-';
    // "+03" has its first kept digit at index 2, so "1.2500e+03" becomes "1.25e3"; "+00" has none
    // and the exponent is dropped.
    const auto firstDigit = exponent.find_first_not_of("+-0");
    if (firstDigit == std::string::npos)
        return mantissa;
    return mantissa + "e" + (negative ? "-" : "") + exponent.substr(firstDigit);
}

// Decimals that show a double's full precision at its magnitude.
int decimalsForMagnitude(double magnitude)
{
    // One more decimal per decade below 1 and one fewer per decade above it, so 0.05 gets 17
    // decimals and 123.4 gets 13.
    if (magnitude < 1.0)
    {
        if (magnitude >= 1.0e-1)
            return 16;
        if (magnitude >= 1.0e-2)
            return 17;
        if (magnitude >= 1.0e-3)
            return 18;
        if (magnitude >= 1.0e-4)
            return 19;
        return 20;
    }
    if (magnitude < 1.0e1)
        return 15;
    if (magnitude < 1.0e2)
        return 14;
    if (magnitude < 1.0e3)
        return 13;
    if (magnitude < 1.0e4)
        return 12;
    if (magnitude < 1.0e5)
        return 11;
    return 10;
}

class Writer
{
public:
    Writer(std::string& destination, int maxDecimals) : out(destination), maxDecimalPlaces(maxDecimals) {}

    void write(const juce::var& value, int indent)
    {
        // Ints and int64s both print through int64. Anything that is no string, bool, number,
        // array or object becomes null.
        if (value.isString())
            writeString(value.toString());
        else if (value.isBool())
            out += static_cast<bool>(value) ? "true" : "false";
        else if (value.isInt() || value.isInt64())
            out += std::to_string(static_cast<juce::int64>(value));
        else if (value.isDouble())
            out += jsonNumber(static_cast<double>(value), maxDecimalPlaces);
        else if (const auto* array = value.getArray())
            writeArray(*array, indent);
        else if (auto* object = value.getDynamicObject())
            writeObject(*object, indent);
        else
            out += "null";
    }

private:
    // The text always comes out as well-formed UTF-8, which the state reader insists on. A string may hold
    // a surrogate (the framework keeps one from a "\ud800" escape or from a file name in another encoding):
    // it is written as the same escape, which reads back to the same string. Bytes that form no character
    // at all cannot be kept and become U+FFFD.
    void writeString(const juce::String& text)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.toRawUTF8());
        const auto length = std::strlen(text.toRawUTF8());
        out += '"';
        for (size_t i = 0; i < length;)
        {
            if (bytes[i] < 0x80)
            {
                writeAsciiCharacter(bytes[i]);
                ++i;
            }
            else if (const auto character = decodeUtf8Character(bytes + i, length - i); character.length > 0)
            {
                out.append(reinterpret_cast<const char*>(bytes + i), character.length);
                i += character.length;
            }
            else if (const auto surrogate = decodeUtf8Character(bytes + i, length - i, true);
                     surrogate.length > 0)
            {
                writeUnicodeEscape(surrogate.codePoint);
                i += surrogate.length;
            }
            else
            {
                // Only one byte is replaced and the scan goes on at the next one, so each
                // following byte that starts no character gets its own U+FFFD.
                out += replacementCharacter;
                ++i;
            }
        }
        out += '"';
    }

    void writeAsciiCharacter(unsigned char byte)
    {
        switch (byte)
        {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                if (byte < 0x20)
                    writeUnicodeEscape(byte);
                else
                    out += static_cast<char>(byte);
                break;
        }
    }

    void writeUnicodeEscape(uint32_t codePoint)
    {
        static constexpr char hexDigits[] = "0123456789abcdef";
        out += "\\u";
        // Writes four lowercase hex digits, top nibble first; control bytes and surrogates both
        // fit in 16 bits.
        for (int shift = 12; shift >= 0; shift -= 4)
            out += hexDigits[(codePoint >> shift) & 0x0f];
    }

    void writeArray(const juce::Array<juce::var>& array, int indent)
    {
        out += '[';
        // An empty array stays "[]" on one line, while an empty object below still gets a line
        // break between its braces.
        if (!array.isEmpty())
        {
            out += lineEnd;
            for (int i = 0; i < array.size(); ++i)
            {
                spaces(indent + indentStep);
                write(array.getReference(i), indent + indentStep);
                // A comma follows each element but the last.
                out += i < array.size() - 1 ? "," : "";
                out += lineEnd;
            }
            spaces(indent);
        }
        out += ']';
    }

    void writeObject(juce::DynamicObject& object, int indent)
    {
        const auto& properties = object.getProperties();
        out += '{';
        out += lineEnd;
        for (int i = 0; i < properties.size(); ++i)
        {
            spaces(indent + indentStep);
            writeString(properties.getName(i).toString());
            out += ": ";
            write(properties.getValueAt(i), indent + indentStep);
            out += i < properties.size() - 1 ? "," : "";
            out += lineEnd;
        }
        spaces(indent);
        out += '}';
    }

    void spaces(int count) { out.append(static_cast<size_t>(count), ' '); }

    std::string& out;
    const int maxDecimalPlaces;
};
} // namespace

std::string jsonNumber(double value, int maxDecimalPlaces)
{
    if (!std::isfinite(value))
        return "null";

    const double magnitude = std::abs(value);
    // A magnitude of exactly 1e-5 or 1e6 also goes to scientific, as does zero:
    // "0.000000000000000e+00" shortens to "0.0".
    if (magnitude >= 1.0e6 || magnitude <= 1.0e-5)
        return shortenNumber(printDouble(value, std::min(15, maxDecimalPlaces), true));

    // A whole number inside the fixed range keeps one decimal, so 42 prints "42.0"; the int cast
    // cannot overflow because the magnitude is below 1e6.
    if (static_cast<double>(static_cast<int>(value)) == value)
        return printDouble(value, 1, false);

    // 0.1 prints as "0.1000000000000000" at 16 decimals and shortens to "0.1".
    return shortenNumber(
        printDouble(value, std::min(decimalsForMagnitude(magnitude), maxDecimalPlaces), false));
}

std::string toJsonText(const juce::var& value, int maxDecimalPlaces)
{
    std::string text;
    // The temporary Writer holds a reference to text, which outlives it because the Writer ends
    // with this statement.
    Writer(text, maxDecimalPlaces).write(value, 0);
    return text;
}

} // namespace marlquent
