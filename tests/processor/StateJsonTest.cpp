#include "editor/PluginEditor.h"
#include "platform/UserDefaults.h"
#include "processor/MidiControl.h"
#include "processor/StateText.h"
#include "processor/Utf8Text.h"
#include "support/GateHarness.h"
#include "support/ProcessorFixture.h"
#include "support/StateHelpers.h"

#include <cmath>
#include <limits>

using namespace marlquent;
using namespace marlquent::test;

namespace
{
juce::var parse(const std::string& text) { return juce::JSON::parse(juce::String::fromUTF8(text.c_str())); }

juce::StringArray keysOf(const std::string& text)
{
    juce::StringArray keys;
    const auto parsed = parse(text);
    if (auto* object = parsed.getDynamicObject())
        for (const auto& property : object->getProperties())
            keys.add(property.name.toString());
    return keys;
}

// Gives every field of the state a value other than the one a new processor has.
void setEveryStateField(MarlquentAudioProcessor& p)
{
    p.side_chan_open = 4;
    p.side_chan_close = 15;
    p.gateOpenMode = gateModeSideReceive;
    p.gateCloseMode = gateModeADSR;
    p.gateClosesAboveThreshold = 1;
    p.currentUserPreset = juce::String::fromUTF8("B\xc3\xa4sse \"live\" \xe2\x98\x83");
    const float params[NUM_PARAMS] = {0.25f, 0.125f, 0.3f, 0.9f, 0.01f, 0.5f, 0.75f, 0.6f, 0.1f,
                                      1.0f,  0.33f,  1.0f, 0.4f, 0.7f,  1.0f, 0.2f,  0.0f};
    for (int i = 0; i < NUM_PARAMS; ++i)
        p.setParameter(i, params[i]);
    p.midi_progr_change_channel = 7;
    p.midi_progr_change_mode = 2;
    p.midi_CC_receive_mode = 1;
    p.midi_receive_from_DAW = 1;
    p.midi_open_gate_settings.cmd = 0xB0;
    p.midi_open_gate_settings.data1 = 64;
    p.midi_open_gate_settings.range = 1;
    p.midi_open_gate_settings.option = 1;
    p.midi_close_gate_settings.cmd = 0xA0;
    p.midi_close_gate_settings.data1 = 5;
    p.midi_close_gate_settings.range = 3;
    p.midi_close_gate_settings.option = 1;
    p.midi_open_gate_send_settings.cmd = 0x90;
    p.midi_open_gate_send_settings.data1 = 60;
    p.midi_open_gate_send_settings.data2 = 100;
    p.midi_open_gate_send_settings.chan = 9;
    p.midi_close_gate_send_settings.cmd = 0x80;
    p.midi_close_gate_send_settings.data1 = 61;
    p.midi_close_gate_send_settings.data2 = 3;
    p.midi_close_gate_send_settings.chan = 15;
    p.pluginResizedW = 640;
    p.pluginResizedH = 480;
    for (int i = 0; i < MAX_CHANNELS; ++i)
        p.channel_weights[i] = 1.0f / static_cast<float>(i + 2);
}

struct MidiReceiveSettings
{
    int channel, programChangeMode, ccMode, fromDaw;
    bool operator==(const MidiReceiveSettings& o) const
    {
        return channel == o.channel && programChangeMode == o.programChangeMode && ccMode == o.ccMode &&
               fromDaw == o.fromDaw;
    }
};

MidiReceiveSettings midiReceiveOf(const MarlquentAudioProcessor& p)
{
    return {p.midi_progr_change_channel, p.midi_progr_change_mode, p.midi_CC_receive_mode,
            p.midi_receive_from_DAW};
}

// A state whose member "later" holds a value nested so that the text has `levels` levels, its own object
// counted.
std::string stateNestedTo(int levels)
{
    std::string value = "1";
    for (int level = 1; level < levels; ++level)
        value = "[" + value + "]";
    return R"({"gateOpenMode": 5, "later": )" + value + R"(, "side_chan_open": 3})";
}

juce::String loadGolden(const char* name)
{
    return juce::File(MARLQUENT_TEST_SOURCE_DIR)
        .getChildFile("processor/golden")
        .getChildFile(name)
        .loadFileAsString();
}
} // namespace

//======================================================================================================

TEST(StateJson, DefaultProcessorWritesTheGoldenText)
{
    MarlquentAudioProcessor processor;
    juce::MemoryBlock block;
    processor.getStateInformation(block);

    const auto golden = loadGolden("default-state.json").toStdString();
    ASSERT_FALSE(golden.empty());
    // Every byte of the text and nothing more: no terminating zero, no final line end.
    EXPECT_EQ(std::string(static_cast<const char*>(block.getData()), block.getSize()), golden);
}

TEST(StateJson, RoundTripKeepsEveryFieldInEachBuild)
{
    for (const auto type :
         {juce::AudioProcessor::wrapperType_Undefined, juce::AudioProcessor::wrapperType_VST3,
          juce::AudioProcessor::wrapperType_Standalone})
    {
        SCOPED_TRACE(juce::AudioProcessor::getWrapperTypeDescription(type));
        auto source = makeProcessorAs(type);
        setEveryStateField(*source);
        const auto text = stateTextOf(*source);

        auto target = makeProcessorAs(type);
        const auto midiBefore = midiReceiveOf(*target);
        applyStateText(*target, text);

        EXPECT_EQ(stateTextOf(*target), text);
        EXPECT_EQ(target->currentUserPreset, source->currentUserPreset);
        EXPECT_EQ(target->side_chan_open, 4);
        EXPECT_EQ(target->gateCloseMode, gateModeADSR);
        EXPECT_EQ(target->midi_close_gate_send_settings.chan, 15);
        EXPECT_EQ(target->presetModified, 0);
        for (int i = 0; i < NUM_PARAMS; ++i)
            EXPECT_EQ(target->paramValues[i], source->paramValues[i]) << "parameter " << i;
        for (int i = 0; i < MAX_CHANNELS; ++i)
            EXPECT_EQ(target->channel_weights[i], source->channel_weights[i]) << "weight " << i;

        const auto keys = keysOf(text);
        const bool standalone = type == juce::AudioProcessor::wrapperType_Standalone;
        EXPECT_EQ(keys.size(), standalone ? 26 : 30);
        EXPECT_EQ(keys.contains("midi_progr_change_mode"), !standalone);
        const auto expectedMidi = standalone ? midiBefore : midiReceiveOf(*source);
        EXPECT_TRUE(midiReceiveOf(*target) == expectedMidi);
    }
}

TEST(StateJson, StandaloneIgnoresTheMidiReceiveKeysOfAPluginText)
{
    MarlquentAudioProcessor plugin;
    setEveryStateField(plugin);
    const auto text = stateTextOf(plugin);

    UserDefaults::setIntegerForKey("kAppPrefMidiProgChangeMode", 0);
    UserDefaults::setIntegerForKey("kAppPrefMidiCCReceiveMode", 0);
    auto standalone = makeProcessorAs(juce::AudioProcessor::wrapperType_Standalone);
    const auto before = midiReceiveOf(*standalone);
    applyStateText(*standalone, text);

    EXPECT_TRUE(midiReceiveOf(*standalone) == before);
    EXPECT_EQ(UserDefaults::integerForKey("kAppPrefMidiProgChangeMode"), 0);
    EXPECT_EQ(UserDefaults::integerForKey("kAppPrefMidiCCReceiveMode"), 0);
    EXPECT_EQ(standalone->gateOpenMode, gateModeSideReceive); // the rest of the text applies
}

TEST(StateJson, PluginReaderStoresBothMidiModesInTheUserDefaults)
{
    MarlquentAudioProcessor processor;
    applyStateText(
        processor,
        R"({"midi_progr_change_mode": 2, "midi_CC_receive_mode": 1, "midi_progr_change_channel": 3})");
    EXPECT_EQ(UserDefaults::integerForKey("kAppPrefMidiProgChangeMode"), 2);
    EXPECT_EQ(UserDefaults::integerForKey("kAppPrefMidiCCReceiveMode"), 1);
    EXPECT_EQ(processor.midi_progr_change_channel, 3);

    applyStateText(processor, "{}");
    EXPECT_EQ(UserDefaults::integerForKey("kAppPrefMidiProgChangeMode"), 0);
    EXPECT_EQ(UserDefaults::integerForKey("kAppPrefMidiCCReceiveMode"), 0);
}

TEST(StateJson, ChannelWeightsAreWrittenOnlyWhenOneDiffers)
{
    struct Case
    {
        const char* what;
        float weight;
        bool written;
    } cases[] = {
        {"all 1.0", 1.0f, false},
        {"one just above 1.0", std::nextafter(1.0f, 2.0f), true},
        {"one 0.0", 0.0f, true},
        {"one NaN", std::numeric_limits<float>::quiet_NaN(), true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        MarlquentAudioProcessor processor;
        processor.channel_weights[7] = c.weight;
        const auto text = stateTextOf(processor);
        const auto weights = parse(text)["channel_weights"];
        ASSERT_EQ(weights.isArray(), c.written);
        if (c.written)
        {
            EXPECT_EQ(weights.size(), MAX_CHANNELS);
        }
    }
}

TEST(StateJson, NanWeightIsWrittenAsNullAndReadsBackAsTheNeutralWeight)
{
    MarlquentAudioProcessor source;
    source.channel_weights[3] = std::numeric_limits<float>::quiet_NaN();
    source.channel_weights[4] = 0.5f;
    const auto text = stateTextOf(source);
    EXPECT_NE(text.find("    null,\r\n"), std::string::npos);
    EXPECT_EQ(text.find("nan"), std::string::npos);

    MarlquentAudioProcessor target;
    applyStateText(target, text);
    EXPECT_EQ(target.channel_weights[3], 1.0f);
    EXPECT_EQ(target.channel_weights[4], 0.5f);
}

TEST(StateJson, ReadingATextWithoutWeightsResetsThem)
{
    MarlquentAudioProcessor source;
    const auto text = stateTextOf(source);
    MarlquentAudioProcessor target;
    for (auto& weight : target.channel_weights)
        weight = 0.25f;
    applyStateText(target, text);
    for (const auto& weight : target.channel_weights)
        EXPECT_EQ(weight, 1.0f);
}

TEST(StateJson, EmptyOrKeylessTextResetsToTheReaderDefaults)
{
    const std::string emptyWithGarbage("\0{\"gateOpenMode\": 5}", 20);
    struct Case
    {
        const char* what;
        const void* data;
        int size;
    } cases[] = {
        {"null pointer", nullptr, 10},
        {"zero bytes", "{}", 0},
        {"zero byte first", emptyWithGarbage.data(), static_cast<int>(emptyWithGarbage.size())},
        {"empty object", "{}", 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        MarlquentAudioProcessor processor;
        setEveryStateField(processor);
        const auto params =
            std::vector<float>(std::begin(processor.paramValues), std::end(processor.paramValues));
        processor.setStateInformation(c.data, c.size);

        EXPECT_EQ(processor.side_chan_open, 0);
        EXPECT_EQ(processor.side_chan_close, 0);
        EXPECT_EQ(processor.gateOpenMode, 2);
        EXPECT_EQ(processor.gateCloseMode, 2);
        EXPECT_EQ(processor.gateClosesAboveThreshold, 0);
        // DAW MIDI takes what a new instance has: on where the system's MIDI reaches no device.
        EXPECT_TRUE(midiReceiveOf(processor) == (MidiReceiveSettings{0, 0, 0, dawMidiByDefault()}));
        const midiGateSettings_t* records[] = {&processor.midi_open_gate_settings,
                                               &processor.midi_close_gate_settings};
        EXPECT_EQ(records[0]->cmd, 144);
        EXPECT_EQ(records[1]->cmd, 128);
        for (const auto* record : records)
        {
            EXPECT_EQ(record->data1, 0);
            EXPECT_EQ(record->range, 2);
            EXPECT_EQ(record->option, 0);
        }
        EXPECT_EQ(processor.midi_open_gate_send_settings.cmd, 1);
        EXPECT_EQ(processor.midi_open_gate_send_settings.data1, 36);
        EXPECT_EQ(processor.midi_open_gate_send_settings.data2, 64);
        EXPECT_EQ(processor.midi_open_gate_send_settings.chan, 0);
        EXPECT_EQ(processor.midi_close_gate_send_settings.data2, 0);
        EXPECT_EQ(processor.pluginResizedW, 0);
        EXPECT_EQ(processor.pluginResizedH, 0);
        for (const auto& weight : processor.channel_weights)
            EXPECT_EQ(weight, 1.0f);
        // The current values stay: parameters are applied again and the preset name is kept.
        EXPECT_EQ(processor.currentUserPreset, juce::String::fromUTF8("B\xc3\xa4sse \"live\" \xe2\x98\x83"));
        for (int i = 0; i < NUM_PARAMS; ++i)
            EXPECT_EQ(processor.paramValues[i], params[static_cast<size_t>(i)]);
    }
}

TEST(StateJson, SingleKeysAndShortArrays)
{
    MarlquentAudioProcessor processor;
    processor.setParameter(5, 0.5f);
    applyStateText(processor,
                   R"({"side_chan_open": 5, "plugin_params": [0.125, 0.25], "channel_weights": [0.5]})");
    EXPECT_EQ(processor.side_chan_open, 4);
    EXPECT_EQ(processor.side_chan_close, 0);
    EXPECT_EQ(processor.paramValues[0], 0.125f);
    EXPECT_EQ(processor.paramValues[1], 0.25f);
    EXPECT_EQ(processor.paramValues[5], 0.5f); // not in the short array: kept
    EXPECT_EQ(processor.channel_weights[0], 0.5f);
    EXPECT_EQ(processor.channel_weights[1], 1.0f);
}

TEST(StateJson, UnlistedPresetNameKeepsTheIndex)
{
    MarlquentAudioProcessor processor;
    processor.userPresetNames = {"A", "B", "C"};
    processor.currentUserPresetIndex = 0;
    applyStateText(processor, R"({"currentUserPreset": "C"})");
    EXPECT_EQ(processor.currentUserPresetIndex, 2);
    applyStateText(processor, R"({"currentUserPreset": "Z"})");
    EXPECT_EQ(processor.currentUserPreset, "Z");
    EXPECT_EQ(processor.currentUserPresetIndex, 2);
}

// Text from a host chunk or a preset file is outside input: values the processor could not use are refused
// field by field, and the rest of the text still applies.
TEST(StateJson, ValuesOutOfRangeOrOfTheWrongTypeFallBack)
{
    MarlquentAudioProcessor processor;
    processor.setParameter(2, 0.5f);
    processor.setParameter(3, 0.5f);
    applyStateText(processor, R"({
        "side_chan_open": 17, "side_chan_close": -3, "gateOpenMode": 99, "gateCloseMode": "5",
        "plugin_params": [2.5, -1, "0.75", 1e999, null, [1], 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 9],
        "channel_weights": [-1, 1e999, "0.25", 3e38, 0],
        "midi_open_gate_settings_cmd": 1e300, "pluginResizedW": [800], "currentUserPreset": {"a": 1},
        "midi_open_gate_send_settings_data1": 128, "midi_open_gate_send_settings_data2": -1,
        "midi_close_gate_send_settings_data1": 1e300, "midi_close_gate_send_settings_data2": 127
    })");
    EXPECT_EQ(processor.side_chan_open, 0);
    EXPECT_EQ(processor.side_chan_close, 0);
    EXPECT_EQ(processor.gateOpenMode, 2);
    EXPECT_EQ(processor.gateCloseMode, 5);
    EXPECT_EQ(processor.paramValues[0], 1.0f);
    EXPECT_EQ(processor.paramValues[1], 0.0f);
    EXPECT_EQ(processor.paramValues[2], 0.75f);
    EXPECT_EQ(processor.paramValues[3], 0.5f); // infinity keeps the current value
    EXPECT_EQ(processor.paramValues[4], 0.0f); // null reads as 0 like any other non-number
    EXPECT_EQ(processor.paramValues[16], 0.5f);
    EXPECT_EQ(processor.channel_weights[0], 1.0f);
    EXPECT_EQ(processor.channel_weights[1], 1.0f);
    EXPECT_EQ(processor.channel_weights[2], 0.25f);
    EXPECT_EQ(processor.channel_weights[3], 3e38f);
    EXPECT_EQ(processor.channel_weights[4], 0.0f);
    EXPECT_EQ(processor.midi_open_gate_settings.cmd, std::numeric_limits<int>::max());
    EXPECT_EQ(processor.pluginResizedW, 0);
    EXPECT_EQ(processor.currentUserPreset, "");
    EXPECT_EQ(processor.midi_open_gate_send_settings.data1, 127); // data bytes stay below 0x80
    EXPECT_EQ(processor.midi_open_gate_send_settings.data2, 0);
    EXPECT_EQ(processor.midi_close_gate_send_settings.data1, 127);
    EXPECT_EQ(processor.midi_close_gate_send_settings.data2, 127);
    EXPECT_EQ(processor.gateSettings.lookaheadSamples, 480); // 0.5 x 20 ms at 48 kHz, not a runaway value
}

// Code 4 (ADSR) shapes the closing only: as an open mode it would keep the gate shut for good.
TEST(StateJson, OpenModeFourReadsAsAMissingKey)
{
    GateHarness gate(1, 0, 256);
    gate->setParameter(0, 0.0f); // threshold -60 dB
    gate->setParameter(1, 0.0f); // no attack
    applyStateText(*gate, R"({"gateOpenMode": 4, "gateCloseMode": 4, "plugin_params": [0, 0]})");
    EXPECT_EQ(gate->gateOpenMode, gateModeSum);
    EXPECT_EQ(gate->gateCloseMode, gateModeADSR);

    const auto output = gate.runMono(constant(0.5f, 1024));
    EXPECT_EQ(gate->gateOpenCount, 1);
    EXPECT_NEAR(toDb(output[512]), toDb(0.5f), 0.01f);
}

// A host chunk that cannot be read (cut short, not UTF-8, nested too deep, not an object) must not leave the
// instance in its old modes, such as a "side send" that goes on feeding other instances: it resets whatever
// an empty text resets, and says so in the log.
TEST(StateJson, AnUnreadableHostTextResetsLikeAnEmptyOne)
{
    const auto prepared = [](MarlquentAudioProcessor& p)
    {
        setEveryStateField(p);
        p.gateOpenMode = gateModeSideSend;
        p.presetModified = 1;
    };
    MarlquentAudioProcessor saved;
    prepared(saved);
    const auto whole = stateTextOf(saved);
    const auto cutShort = whole.substr(0, whole.size() / 2);
    const std::string deep(100000, '[');
    const std::string notUtf8 = "{\"gateOpenMode\": 5, \"currentUserPreset\": \"\xff\xfe\"}";
    const std::string overlong = "{\"gateOpenMode\": 5, \"currentUserPreset\": \"\xc0\xaf\"}";
    const std::string cases[] = {cutShort,
                                 deep,
                                 stateNestedTo(maxStateNesting + 1),
                                 notUtf8,
                                 overlong,
                                 "not json at all",
                                 "[1, 2, 3]",
                                 "42",
                                 "\"text\"",
                                 "   ",
                                 "{\"a\" 1}",
                                 "{\"side_chan_open\": 3,",
                                 R"({"a": 1e})",
                                 R"({"a": 1e+})",
                                 R"({"a": 1.2.3})",
                                 R"({"a": .5})",
                                 R"({"a": +1})",
                                 R"({"a": -})",
                                 R"({"a": 0x10})",
                                 R"({"a": Infinity})",
                                 R"({"a": NaN})",
                                 R"({"a": "\u12"})",
                                 R"({"a": "\ud83d\u12"})"};

    MarlquentAudioProcessor reset;
    prepared(reset);
    applyStateText(reset, "");
    const auto resetText = stateTextOf(reset);
    ASSERT_NE(resetText, whole);

    for (const auto& text : cases)
    {
        SCOPED_TRACE(text.substr(0, 40));
        MarlquentAudioProcessor processor;
        prepared(processor);
        DiagnosticCapture log;

        applyStateText(processor, text);

        EXPECT_EQ(processor.gateOpenMode, gateModeSum);
        EXPECT_EQ(stateTextOf(processor), resetText);
        EXPECT_EQ(processor.presetModified, 0);
        EXPECT_EQ(log.count(DiagnosticChannel::logNotice, "state text could not be read"), 1);
    }
}

// A later version may add keys holding any JSON value: a 64-bit number, a string with a zero character, an
// empty key. The text is still the session's state, and the keys this version knows must apply.
TEST(StateJson, ValidJsonUnderUnknownKeysIsReadAndDropped)
{
    const char* members[] = {
        R"("later_name": "a\u0000b")",
        R"("later_\u0000": 7)",
        R"("": 1)",
        R"("later_table": {"": [], "inner": {"": "\u0000"}})",
        R"("later_count": 1234567890123456789)",
        R"("later_id": 18446744073709551615)",
        R"("later_ids": [-123456789012345678901234567890, 9223372036854775808])",
        R"("later_gain": 1e99999)",
        R"("later_gain": -2.5E-100000)",
        R"("later_gain": 0.5e+00001)",
        R"("later_gain": 1e-99999999999999999999999)",
    };
    for (const auto* member : members)
    {
        SCOPED_TRACE(member);
        MarlquentAudioProcessor processor;
        DiagnosticCapture log;

        applyStateText(processor,
                       std::string(R"({"gateOpenMode": 5, )") + member + R"(, "side_chan_open": 3})");

        EXPECT_EQ(processor.gateOpenMode, gateModeSide);
        EXPECT_EQ(processor.side_chan_open, 2);
        EXPECT_EQ(log.count(DiagnosticChannel::logNotice, "could not be read"), 0);
    }
}

// Numbers of any length are valid JSON. Under a key the plug-in knows they are brought into range as any
// other value out of range is, and the rest of the text applies.
TEST(StateJson, NumbersOfAnyLengthUnderKnownKeysAreBroughtIntoRange)
{
    MarlquentAudioProcessor processor;
    for (int i = 0; i < 6; ++i)
        processor.setParameter(i, 0.5f);
    DiagnosticCapture log;
    applyStateText(processor, R"({
        "gateOpenMode": 123456789012345678901, "gateCloseMode": 1e99999, "side_chan_open": 4e00000,
        "side_chan_close": -99999999999999999999, "gateClosesAboveThreshold": 12345678901234567890e-19,
        "plugin_params": [123456789012345678901, -123456789012345678901, 1e99999, -1E+99999, 1e-99999,
                          2.5e-00001],
        "channel_weights": [1e99999, 1e-99999, 5e-00001, 123456789012345678901],
        "midi_open_gate_settings_cmd": 99999999999999999999, "midi_close_gate_settings_cmd": -1e99999,
        "midi_open_gate_send_settings_data1": 1e99999,
        "midi_open_gate_send_settings_data2": -123456789012345678901
    })");

    EXPECT_EQ(log.count(DiagnosticChannel::logNotice, "could not be read"), 0);
    EXPECT_EQ(processor.gateOpenMode, gateModeSum);
    EXPECT_EQ(processor.gateCloseMode, gateModeSum);
    EXPECT_EQ(processor.side_chan_open, 3);
    EXPECT_EQ(processor.side_chan_close, 0);
    EXPECT_EQ(processor.gateClosesAboveThreshold, 1);
    // Infinite parameters keep their current value; an infinite weight falls back to the neutral 1.0.
    const float params[] = {1.0f, 0.0f, 0.5f, 0.5f, 0.0f, 0.25f};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(processor.paramValues[i], params[i]) << "parameter " << i;
    const float weights[] = {1.0f, 0.0f, 0.5f, 123456789012345678901.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(processor.channel_weights[i], weights[i]) << "weight " << i;
    EXPECT_EQ(processor.midi_open_gate_settings.cmd, std::numeric_limits<int>::max());
    EXPECT_EQ(processor.midi_close_gate_settings.cmd, std::numeric_limits<int>::min());
    EXPECT_EQ(processor.midi_open_gate_send_settings.data1, 127);
    EXPECT_EQ(processor.midi_open_gate_send_settings.data2, 0);
}

// A name holding a zero character is no name a preset file can have. Cut at the zero it could name another
// preset, which "Save" would then overwrite: such a value counts as a missing name, and the rest applies.
TEST(StateJson, APresetNameHoldingAZeroCharacterKeepsTheCurrentName)
{
    MarlquentAudioProcessor processor;
    processor.userPresetNames = {"Kick", "Snare"};
    processor.currentUserPreset = "Snare";
    processor.currentUserPresetIndex = 1;
    DiagnosticCapture log;

    applyStateText(processor, R"({"currentUserPreset": "Kick\u0000/../../elsewhere", "gateOpenMode": 5})");

    EXPECT_EQ(log.count(DiagnosticChannel::logNotice, "could not be read"), 0);
    EXPECT_EQ(processor.gateOpenMode, gateModeSide);
    EXPECT_EQ(processor.currentUserPreset, "Snare");
    EXPECT_EQ(processor.currentUserPresetIndex, 1);
}

// Writers that keep their text ASCII put a character beyond U+FFFF as an escaped surrogate pair: it must
// read as that character, so that the name matches the preset file it came from. A surrogate that is not
// half of a pair stays as the framework's strings hold it.
TEST(StateJson, EscapedSurrogatesReadAsTheCharactersTheyStandFor)
{
    struct Case
    {
        const char* escaped;
        const char* bytes;
    } cases[] = {
        {R"(\ud83d\ude00 Kick)", "\xf0\x9f\x98\x80 Kick"},
        {R"(\uD83D\uDE00)", "\xf0\x9f\x98\x80"},
        {R"(\udbff\udfff)", "\xf4\x8f\xbf\xbf"},
        {R"(\ud83d\ud83d\ude00)", "\xed\xa0\xbd\xf0\x9f\x98\x80"},
        {R"(\ude00\ud83d)", "\xed\xb8\x80\xed\xa0\xbd"},
        {R"(\ud83d\u0041)", "\xed\xa0\xbd"
                            "A"},
        {R"(\ud83d\n)", "\xed\xa0\xbd\n"},
        {R"(\ud83d)", "\xed\xa0\xbd"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.escaped);
        const auto text = std::string(R"({"name": ")") + c.escaped + R"("})";
        const auto read = StateText::parse(text.data(), static_cast<int>(text.size()), {"name"});
        ASSERT_EQ(read.kind, StateText::Kind::object);
        ASSERT_NE(read.find("name"), nullptr);
        EXPECT_EQ(std::string(read.find("name")->toString().toRawUTF8()), c.bytes);
    }

    const auto name = juce::String::fromUTF8("\xf0\x9f\x98\x80 Kick");
    MarlquentAudioProcessor processor;
    processor.userPresetNames = {"A", name};
    applyStateText(processor, R"({"currentUserPreset": "\ud83d\ude00 Kick"})");
    EXPECT_EQ(processor.currentUserPreset, name);
    EXPECT_EQ(processor.currentUserPresetIndex, 1);
}

// What the reader has always taken beyond JSON itself stays readable: texts written by hand or by the
// framework's own writer hold such forms.
TEST(StateJson, FormsTakenBeyondJsonStayReadable)
{
    const char* texts[] = {
        R"({"gateOpenMode": 5, "x": 'single', "side_chan_open": 3})",
        R"({"gateOpenMode": 5, "side_chan_open": 3,})",
        R"({"gateOpenMode": 5, "plugin_params": [0.25,], "side_chan_open": 3})",
        R"({"gateOpenMode": 5, "side_chan_open": 3} and [[[ anything after)",
        R"({"gateOpenMode": 5, "x": "\a\q\'", "y": 'it\'s', "side_chan_open": 3})",
        R"({"gateOpenMode": 5., "side_chan_open": 03, "plugin_params": [- 0.25, 1.e-1]})",
        "{\"gateOpenMode\": 5, \"x\": \"tab\tand line\nend\", \"side_chan_open\": 3}",
    };
    for (const auto* text : texts)
    {
        SCOPED_TRACE(text);
        MarlquentAudioProcessor processor;
        DiagnosticCapture log;

        applyStateText(processor, text);

        EXPECT_EQ(processor.gateOpenMode, gateModeSide);
        EXPECT_EQ(processor.side_chan_open, 2);
        EXPECT_EQ(log.count(DiagnosticChannel::logNotice, "could not be read"), 0);
    }
}

// The reader recurses once per level; a real state has two. Deeper texts are refused before they could
// exhaust the stack of a host's message thread.
TEST(StateJson, NestingIsReadUpToItsLimit)
{
    MarlquentAudioProcessor processor;
    DiagnosticCapture log;
    applyStateText(processor, stateNestedTo(maxStateNesting));
    EXPECT_EQ(processor.gateOpenMode, gateModeSide);
    EXPECT_EQ(log.count(DiagnosticChannel::logNotice, "could not be read"), 0);
}

// Values a host sets beyond 0..1 are held as they arrive, so the state written afterwards holds the values in
// effect and reads back the same.
TEST(StateJson, AStateWrittenAfterOutOfRangeHostValuesReadsBackTheSame)
{
    MarlquentAudioProcessor first;
    first.setParameter(4, 2.8f);
    first.setParameter(6, 10.0f);
    first.setParameter(0, -2.0f);
    first.setParameter(13, std::numeric_limits<float>::quiet_NaN());
    const auto written = stateTextOf(first);

    MarlquentAudioProcessor second;
    applyStateText(second, written);

    EXPECT_EQ(stateTextOf(second), written);
    for (int i = 0; i < NUM_PARAMS; ++i)
        EXPECT_EQ(second.paramValues[i], first.paramValues[i]) << "parameter " << i;
    EXPECT_EQ(second.paramValues[4], 1.0f);
}

// A state of many megabytes with over a million distinct keys (a damaged or hostile session) is read in one
// pass that keeps only the keys asked for. CTest gives this suite a time limit that a reader whose cost
// grows with the square of the key count overruns many times over.
TEST(HugeState, AMillionUnknownKeysAreReadInOnePassAndTheKnownOnesApply)
{
    constexpr int unknownKeys = 1200000;
    std::string text = "{";
    text.reserve(static_cast<size_t>(unknownKeys) * 14 + 100);
    for (int k = 0; k < unknownKeys; ++k)
        text.append("\"k").append(std::to_string(k)).append("\":0,");
    text += R"("gateOpenMode": 5, "side_chan_open": 3, "plugin_params": [0.25, 0.5]})";
    ASSERT_GT(text.size(), size_t{10} << 20);

    const auto parsed = StateText::parse(text.data(), static_cast<int>(text.size()), {"gateOpenMode", "k7"});
    ASSERT_EQ(parsed.kind, StateText::Kind::object);
    EXPECT_EQ(parsed.values.size(), 2u);
    ASSERT_NE(parsed.find("k7"), nullptr);
    EXPECT_EQ(*parsed.find("k7"), juce::var(0));

    MarlquentAudioProcessor processor;
    applyStateText(processor, text);
    EXPECT_EQ(processor.gateOpenMode, gateModeSide);
    EXPECT_EQ(processor.side_chan_open, 2);
    EXPECT_EQ(processor.paramValues[0], 0.25f);
    EXPECT_EQ(processor.paramValues[1], 0.5f);
}

// A preset name may reach the processor holding a surrogate: from a host text with a "\\ud800" escape, or
// from a file whose name holds the bytes of one. Every state written afterwards must still read back whole.
TEST(StateJson, ANameWithASurrogateStillGivesStatesThatReadBack)
{
    const std::string escaped = R"({"currentUserPreset": "Kick \ud83d\ude00 \udc00", "gateOpenMode": 5})";
    const juce::String fromFileSystem(juce::CharPointer_UTF8("Snare \xed\xa0\x80"));
    for (const auto& arrival : {std::string("escape"), std::string("file name")})
    {
        SCOPED_TRACE(arrival);
        MarlquentAudioProcessor first;
        if (arrival == "escape")
            applyStateText(first, escaped);
        else
            first.currentUserPreset = fromFileSystem;
        first.setParameter(0, 0.25f);
        first.gateCloseMode = gateModeSide;

        const auto written = stateTextOf(first);
        EXPECT_TRUE(isValidUtf8(written.data(), written.size()));
        MarlquentAudioProcessor second;
        DiagnosticCapture log;
        applyStateText(second, written);

        EXPECT_EQ(log.count(DiagnosticChannel::logNotice, "could not be read"), 0);
        EXPECT_EQ(std::string(second.currentUserPreset.toRawUTF8()), first.currentUserPreset.toRawUTF8());
        EXPECT_EQ(second.paramValues[0], 0.25f);
        EXPECT_EQ(second.gateCloseMode, gateModeSide);
        EXPECT_EQ(stateTextOf(second), written);
    }
}

TEST(StateJson, ReadingAStateRefreshesAnOpenEditor)
{
    MarlquentAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
    auto* ours = dynamic_cast<MarlquentAudioProcessorEditor*>(editor.get());
    ASSERT_NE(ours, nullptr);
    runMessageLoop(20);
    const int before = ours->refreshCount();

    applyStateText(processor, "{}");
    runMessageLoop(50);
    EXPECT_GT(ours->refreshCount(), before);
    processor.editorBeingDeleted(editor.get());
}
