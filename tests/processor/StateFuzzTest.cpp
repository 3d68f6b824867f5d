/*
 * Feeds the processor's state reader a stream of mutated texts until a time budget runs out, and
 * after each one checks that every value the audio code reads is in range and that the processor's
 * own written state parses again as an object. Texts grow by mutation from seeds: the written
 * states of two processors and small hand-made texts. Every fiftieth input starts again from the
 * next seed, so mutations do not drift forever from one ancestor. One input in ten is written to a
 * preset file and loaded by name instead of applied directly. One in twenty-five is followed by a
 * cleared audio block.
 */
#include "processor/StateText.h"
#include "support/ProcessorFixture.h"
#include "support/StateHelpers.h"

#include <cmath>
#include <cstdlib>
#include <random>

using namespace marlquent;
using namespace marlquent::test;

namespace
{
// Pieces that steer mutations toward the parser's corners: nesting, strings, escapes, long numbers, bytes
// that are not UTF-8.
const std::vector<std::string> tokens = {
    "[",
    "]",
    "{",
    "}",
    "\"",
    "'",
    "\\",
    ":",
    ",",
    "-",
    "e",
    "E",
    ".",
    "1e999",
    "-1e-999",
    "null",
    "true",
    "99999999999999999999",
    "1e99999",
    "\"plugin_params\": [",
    "\"channel_weights\": [",
    "\\u0000",
    "\\ud800",
    "\\ud83d\\ude00",
    "18446744073709551616",
    "1e-99999999999999999999",
    "\xff",
    "\xc0\xaf",
    "\xed\xa0\x80",
    "\xf4\x90\x80\x80",
    std::string(1, '\0'),
    std::string(40, '['),
};

std::string mutate(std::string text, std::mt19937& random, const std::vector<std::string>& seeds)
{
    // Draws uniformly from 0 to size - 1 and returns 0 for size 0, so an empty text never gives a
    // range whose upper end wraps around.
    auto pick = [&random](size_t size)
    { return size == 0 ? 0 : std::uniform_int_distribution<size_t>(0, size - 1)(random); };
    // One to four mutations per call, since pick(4) yields 0 to 3.
    const int steps = 1 + static_cast<int>(pick(4));
    for (int step = 0; step < steps; ++step)
    {
        // Ranges over 0 to size inclusive, so an insert may append; resizing to `at` equal to the
        // size leaves the text as it was.
        const size_t at = pick(text.size() + 1);
        switch (pick(6))
        {
            // Flips one bit of one byte.
            case 0:
                if (!text.empty())
                    text[pick(text.size())] ^= static_cast<char>(1 << pick(8));
                break;
            case 1:
                text.insert(at, tokens[pick(tokens.size())]);
                break;
            case 2:
                // Removes up to 15 characters; erase stops at the end of the text, and `at` never
                // exceeds the size.
                text.erase(at, pick(16));
                break;
            case 3:
                text.resize(at);
                break;
            case 4:
            {
                // Splices in up to 63 characters from a random point of a seed; substr cuts the
                // length at the seed's end.
                const auto& other = seeds[pick(seeds.size())];
                const size_t from = pick(other.size());
                text.insert(at, other.substr(from, pick(64)));
                break;
            }
            default:
                // Copies up to 31 characters of the text into itself; on an empty text this
                // inserts nothing.
                text.insert(at, text.substr(pick(text.size()), pick(32)));
                break;
        }
    }
    return text;
}

// What must hold after any input: the processor can still describe itself, and every value it hands to the
// audio code lies where that code expects it.
void expectUsableProcessor(MarlquentAudioProcessor& processor)
{
    for (const auto& value : processor.paramValues)
        ASSERT_TRUE(value >= 0.0f && value <= 1.0f) << value;
    for (const auto& weight : processor.channel_weights)
        ASSERT_TRUE(std::isfinite(weight.load()) && weight >= 0.0f) << weight.load();
    // Side channel numbers lie in 0 to 15, gate modes in 1 to 7.
    ASSERT_TRUE(processor.side_chan_open >= 0 && processor.side_chan_open < 16);
    ASSERT_TRUE(processor.side_chan_close >= 0 && processor.side_chan_close < 16);
    ASSERT_TRUE(processor.gateOpenMode >= 1 && processor.gateOpenMode <= 7);
    ASSERT_TRUE(processor.gateCloseMode >= 1 && processor.gateCloseMode <= 7);
    // The text it writes is one its own reader takes.
    const auto written = stateTextOf(processor);
    ASSERT_EQ(StateText::parse(written.data(), static_cast<int>(written.size())).kind,
              StateText::Kind::object)
        << written;
}

int fuzzMilliseconds()
{
    // The budget comes in whole seconds; without the variable it is 3 seconds.
    const char* configured = std::getenv("MARLQUENT_FUZZ_SECONDS");
    return configured != nullptr ? std::atoi(configured) * 1000 : 3000;
}

using StateFuzz = PresetFolderTest;
} // namespace

TEST_F(StateFuzz, ArbitraryBytesNeverBreakTheReader)
{
    MarlquentAudioProcessor full;
    full.channel_weights[2] = 0.5f;
    full.currentUserPreset = juce::String::fromUTF8("N\xc3\xa4me");
    MarlquentAudioProcessor standalone;
    const std::vector<std::string> seeds = {
        stateTextOf(full), stateTextOf(standalone), "{}",
        R"({"plugin_params": [0.5, 1e-7, 2], "channel_weights": [0.25], "side_chan_open": 3})",
        R"({"currentUserPreset": "\ud83d\ude00 \udc00 \u00e9"})"};

    auto processor = makeProcessorAs(juce::AudioProcessor::wrapperType_VST3);
    processor->prepareToPlay(48000.0, 64);
    processor->writeUserPreset("Fuzzed");
    const auto presetFile = localPresetFolder().getChildFile("Fuzzed.json");
    juce::AudioBuffer<float> audio(10, 64);
    juce::MidiBuffer midi;

    // A fixed seed repeats the mutation sequence, though how many inputs run depends on time.
    std::mt19937 random(20240611);
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(fuzzMilliseconds());
    int inputs = 0;
    for (auto text = seeds[0]; juce::Time::getMillisecondCounter() < end; ++inputs)
    {
        // Input 0 is seeds[0]; every 50th input takes seed inputs / 50, cycling through all five.
        text = (inputs % 50 == 0) ? seeds[static_cast<size_t>(inputs / 50) % seeds.size()]
                                  : mutate(text, random, seeds);
        // Texts are capped at 64 KiB.
        if (text.size() > 1 << 16)
            text.resize(1 << 16);

        if (inputs % 10 == 0)
        {
            ASSERT_TRUE(presetFile.replaceWithData(text.data(), text.size()));
            processor->loadUserPreset("Fuzzed");
        }
        else
        {
            applyStateText(*processor, text);
        }
        // Stops at the first input that breaks a rule, naming its index.
        ASSERT_NO_FATAL_FAILURE(expectUsableProcessor(*processor)) << "after input " << inputs;
        if (inputs % 25 == 0)
        {
            audio.clear();
            processor->processBlock(audio, midi);
        }
    }
    // The budget must leave room for more than 100 inputs.
    EXPECT_GT(inputs, 100);
}
