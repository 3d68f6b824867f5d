#include "processor/JsonWriter.h"
#include "processor/StateText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using marlquent::jsonNumber;
using marlquent::toJsonText;

TEST(JsonWriter, NumberForms)
{
    struct Case
    {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {-3.0, "-3.0"},
        {0.5, "0.5"},
        {0.1, "0.1"},
        {static_cast<double>(0.1f), "0.100000001490116"},    // 15 decimals, not the 16 a full double needs
        {static_cast<double>(0.0015f), "0.001500000013039"}, // rounded at the 15th decimal
        {123456.75, "123456.75"},
        {1.0e6, "1.0e6"},
        {2.5e7, "2.5e7"},
        {1.0e-6, "1.0e-6"},
        {-1.25e-7, "-1.25e-7"},
        {1.0e-5, "1.0e-5"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(jsonNumber(c.value), c.text);
    }
}

// Where the framework's own form already fits in 15 decimals (one and above, and the exponent forms) the two
// writers must agree to the byte.
TEST(JsonWriter, NumbersMatchTheFrameworkFormWhereItHasAtMost15Decimals)
{
    std::mt19937_64 random(1234);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-12, 12);
    std::uniform_int_distribution<int> sign(0, 1);
    for (int i = 0; i < 20000; ++i)
    {
        const int power = exponent(random);
        if (power >= -5 && power < 0)
            continue; // below one the framework prints up to 20 decimals
        const double value = (sign(random) != 0 ? -1.0 : 1.0) * mantissa(random) * std::pow(10.0, power);
        ASSERT_EQ(jsonNumber(value), juce::var(value).toString().toStdString()) << value;
    }
}

TEST(JsonWriter, NumbersBelowOneReadBackWithinTheirLastDecimal)
{
    std::mt19937 random(99);
    std::uniform_real_distribution<float> unit(1.0e-5f, 1.0f);
    for (int i = 0; i < 20000; ++i)
    {
        const double value = unit(random);
        const auto text = jsonNumber(value);
        const auto decimals = text.size() - text.find('.') - 1;
        ASSERT_LE(decimals, 15u) << text;
        ASSERT_NEAR(std::stod(text), value, 0.6e-15) << text; // half a unit of the 15th decimal, plus parsing
        ASSERT_EQ(static_cast<float>(std::stod(text)), static_cast<float>(value)) << text;
    }
}

TEST(JsonWriter, StringsStayUtf8WithOnlyQuotesBackslashesAndControlsEscaped)
{
    const auto name = juce::String::fromUTF8("a\"b\\c/\n\t\r\x01 B\xc3\xa4sse \xe2\x98\x83 \xf0\x9f\x8e\xb8");
    EXPECT_EQ(toJsonText(name),
              "\"a\\\"b\\\\c/\\n\\t\\r\\u0001 B\xc3\xa4sse \xe2\x98\x83 \xf0\x9f\x8e\xb8\"");
}

TEST(JsonWriter, LayoutIsOneEntryPerLineWithCrLfAndTwoSpaceIndent)
{
    juce::DynamicObject::Ptr inner(new juce::DynamicObject());
    juce::DynamicObject::Ptr outer(new juce::DynamicObject());
    outer->setProperty("z", 1);
    outer->setProperty("list", juce::Array<juce::var>{juce::var(0.5), juce::var(true), juce::var()});
    outer->setProperty("empty", juce::Array<juce::var>{});
    outer->setProperty("inner", juce::var(inner.get()));
    outer->setProperty("a", "x");

    EXPECT_EQ(toJsonText(juce::var(outer.get())), "{\r\n"
                                                  "  \"z\": 1,\r\n"
                                                  "  \"list\": [\r\n"
                                                  "    0.5,\r\n"
                                                  "    true,\r\n"
                                                  "    null\r\n"
                                                  "  ],\r\n"
                                                  "  \"empty\": [],\r\n"
                                                  "  \"inner\": {\r\n"
                                                  "  },\r\n"
                                                  "  \"a\": \"x\"\r\n"
                                                  "}");
}

TEST(JsonWriter, TheFrameworkParserReadsBackWhatIsWritten)
{
    juce::DynamicObject::Ptr object(new juce::DynamicObject());
    const auto name = juce::String::fromUTF8("Pr\xc3\xa9set \"1\"\\\x02");
    object->setProperty("name", name);
    object->setProperty("big", static_cast<juce::int64>(1) << 40);
    object->setProperty("values", juce::Array<juce::var>{juce::var(-2.5e-9), juce::var(0.3f)});

    const auto parsed =
        juce::JSON::parse(juce::String::fromUTF8(toJsonText(juce::var(object.get())).c_str()));
    EXPECT_EQ(parsed["name"].toString(), name);
    EXPECT_EQ(static_cast<juce::int64>(parsed["big"]), static_cast<juce::int64>(1) << 40);
    EXPECT_DOUBLE_EQ(static_cast<double>(parsed["values"][0]), -2.5e-9);
    EXPECT_EQ(static_cast<float>(static_cast<double>(parsed["values"][1])), 0.3f);
}

// A string can hold bytes that are not UTF-8: the framework keeps a name from the file system or a "\ud800"
// escape as it came. The text written must still be UTF-8 that the state reader takes, a lone surrogate must
// read back to the very same string and a pair as the character it encodes.
TEST(JsonWriter, StringsThatAreNotUtf8StillGiveReadableText)
{
    struct Case
    {
        const char* label;
        const char* bytes;
        const char* written;
        const char* readBack; // nullptr where the bytes cannot be kept
    } cases[] = {
        {"lone high surrogate", "a\xed\xa0\x80z", "\"a\\ud800z\"", "a\xed\xa0\x80z"},
        {"lone low surrogate", "\xed\xbf\xbf", "\"\\udfff\"", "\xed\xbf\xbf"},
        // The escaped pair stands for the one character it encodes, which reads back as UTF-8.
        {"surrogate pair as two characters", "\xed\xa0\xbd\xed\xb8\x80", "\"\\ud83d\\ude00\"",
         "\xf0\x9f\x98\x80"},
        {"Latin-1", "Caf\xe9", "\"Caf\xef\xbf\xbd\"", nullptr},
        {"byte that starts nothing", "x\xff", "\"x\xef\xbf\xbd\"", nullptr},
        {"cut-off sequence", "\xe2\x98", "\"\xef\xbf\xbd\xef\xbf\xbd\"", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const juce::String name(juce::CharPointer_UTF8(c.bytes)); // the bytes as they are, undecoded
        ASSERT_EQ(std::string(name.toRawUTF8()), c.bytes);

        juce::DynamicObject::Ptr object(new juce::DynamicObject());
        object->setProperty("name", name);
        const auto text = toJsonText(juce::var(object.get()));
        EXPECT_EQ(toJsonText(name), c.written);
        EXPECT_TRUE(marlquent::isValidUtf8(text.data(), text.size()));

        const auto read = marlquent::StateText::parse(text.data(), static_cast<int>(text.size()), {"name"});
        ASSERT_EQ(read.kind, marlquent::StateText::Kind::object);
        ASSERT_NE(read.find("name"), nullptr);
        if (c.readBack != nullptr)
        {
            EXPECT_EQ(std::string(read.find("name")->toString().toRawUTF8()), c.readBack);
        }
    }
}
