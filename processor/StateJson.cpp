#include "platform/Diagnostics.h"
#include "platform/UserDefaults.h"
#include "processor/JsonWriter.h"
#include "processor/MidiControl.h"
#include "processor/PluginProcessor.h"
#include "processor/StateText.h"
#include "processor/Truncate.h"

#include <cmath>

using namespace marlquent;

namespace
{
constexpr int numSideChainSlots = 16;

// Reads the keys of a parsed state. A key that is missing, or whose value has a type that cannot stand for
// the field (an array where a number belongs, an object...), gives the caller's default.
class StateReader
{
public:
    explicit StateReader(const StateText& parsed) : text(parsed) {}

    int integer(const char* key, int missing) const
    {
        const auto value = find(key);
        if (value.isBool() || value.isInt())
            return static_cast<int>(value);
        if (value.isInt64())
            return static_cast<int>(juce::jlimit<juce::int64>(std::numeric_limits<int>::min(),
                                                              std::numeric_limits<int>::max(),
                                                              static_cast<juce::int64>(value)));
        if (value.isDouble())
            return truncateToInt(static_cast<double>(value));
        if (value.isString())
            return truncateToInt(value.toString().getDoubleValue());
        return missing;
    }

    // An integer that must lie within first..last; anything else counts as missing.
    int integerWithin(const char* key, int first, int last, int missing) const
    {
        const int value = integer(key, missing);
        return value >= first && value <= last ? value : missing;
    }

    // A MIDI data byte: a value of 0x80 or more would be sent as a status byte.
    int dataByte(const char* key, int missing) const { return juce::jlimit(0, 127, integer(key, missing)); }

    // The ADSR code only shapes the closing; a gate told to open with it would never open.
    int openMode(const char* key, int missing) const
    {
        const int value = integerWithin(key, gateModeMultiMono, gateModeSideReceive, missing);
        return value == gateModeADSR ? missing : value;
    }

    // A string holding a zero character arrives as bytes and counts as missing: cut at the zero it could be
    // another preset's name, which "Save" would then overwrite.
    juce::String string(const char* key, const juce::String& missing) const
    {
        const auto value = find(key);
        if (value.isString() || value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
            return value.toString();
        return missing;
    }

    const juce::Array<juce::var>* array(const char* key) const { return find(key).getArray(); }

private:
    juce::var find(const char* key) const
    {
        const auto* value = text.find(key);
        return value != nullptr ? *value : juce::var();
    }

    const StateText& text;
};

// Every key of the state; the text's other keys are checked for form and dropped as they are read.
const std::vector<std::string_view> stateKeys = {
    "side_chan_open",
    "side_chan_close",
    "gateOpenMode",
    "gateCloseMode",
    "gateClosesAboveThreshold",
    "currentUserPreset",
    "plugin_params",
    "midi_progr_change_channel",
    "midi_progr_change_mode",
    "midi_CC_receive_mode",
    "midi_receive_from_DAW",
    "midi_open_gate_settings_cmd",
    "midi_open_gate_settings_data1",
    "midi_open_gate_settings_range",
    "midi_open_gate_settings_option",
    "midi_close_gate_settings_cmd",
    "midi_close_gate_settings_data1",
    "midi_close_gate_settings_range",
    "midi_close_gate_settings_option",
    "midi_open_gate_send_settings_cmd",
    "midi_open_gate_send_settings_data1",
    "midi_open_gate_send_settings_data2",
    "midi_open_gate_send_settings_chan",
    "midi_close_gate_send_settings_cmd",
    "midi_close_gate_send_settings_data1",
    "midi_close_gate_send_settings_data2",
    "midi_close_gate_send_settings_chan",
    "pluginResizedW",
    "pluginResizedH",
    "channel_weights",
};

double toDouble(const juce::var& element) { return static_cast<double>(element); }

// Parameters are normalised: a number outside 0..1 is held to it, and one that is not a number keeps the
// value the parameter already has.
float parameterFrom(const juce::var& element, float current)
{
    const double value = toDouble(element);
    if (!std::isfinite(value))
        return current;
    return static_cast<float>(juce::jlimit(0.0, 1.0, value));
}

// A weight the writer could not express as a number (written as null), or one that is negative or infinite,
// falls back to the neutral 1.0.
float weightFrom(const juce::var& element)
{
    const double value = toDouble(element);
    if (element.isVoid() || !std::isfinite(value) || value < 0.0)
        return 1.0f;
    return static_cast<float>(std::min(value, static_cast<double>(std::numeric_limits<float>::max())));
}

juce::var asDoubles(const RelaxedAtomic<float>* values, int count)
{
    juce::Array<juce::var> array;
    for (int i = 0; i < count; ++i)
        array.add(static_cast<double>(values[i].load()));
    return array;
}
} // namespace

//======================================================================================================
// Writer

void MarlquentAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    juce::DynamicObject::Ptr state(new juce::DynamicObject());
    auto add = [&state](const char* key, const juce::var& value) { state->setProperty(key, value); };

    add("side_chan_open", side_chan_open + 1);
    add("side_chan_close", side_chan_close + 1);
    add("gateOpenMode", gateOpenMode.load());
    add("gateCloseMode", gateCloseMode.load());
    add("gateClosesAboveThreshold", gateClosesAboveThreshold.load());
    {
        const std::lock_guard<PresetsLock> guard(presetsLock);
        add("currentUserPreset", currentUserPreset);
    }
    add("plugin_params", asDoubles(paramValues, NUM_PARAMS));

    // The standalone application keeps its MIDI input settings in the user defaults instead.
    if (!isStandaloneBuild())
    {
        add("midi_progr_change_channel", midi_progr_change_channel.load());
        add("midi_progr_change_mode", midi_progr_change_mode.load());
        add("midi_CC_receive_mode", midi_CC_receive_mode.load());
        add("midi_receive_from_DAW", midi_receive_from_DAW.load());
    }

    add("midi_open_gate_settings_cmd", midi_open_gate_settings.cmd.load());
    add("midi_open_gate_settings_data1", midi_open_gate_settings.data1.load());
    add("midi_open_gate_settings_range", midi_open_gate_settings.range.load());
    add("midi_open_gate_settings_option", midi_open_gate_settings.option.load());
    add("midi_close_gate_settings_cmd", midi_close_gate_settings.cmd.load());
    add("midi_close_gate_settings_data1", midi_close_gate_settings.data1.load());
    add("midi_close_gate_settings_range", midi_close_gate_settings.range.load());
    add("midi_close_gate_settings_option", midi_close_gate_settings.option.load());
    add("midi_open_gate_send_settings_cmd", midi_open_gate_send_settings.cmd.load());
    add("midi_open_gate_send_settings_data1", midi_open_gate_send_settings.data1.load());
    add("midi_open_gate_send_settings_data2", midi_open_gate_send_settings.data2.load());
    add("midi_open_gate_send_settings_chan", midi_open_gate_send_settings.chan.load());
    add("midi_close_gate_send_settings_cmd", midi_close_gate_send_settings.cmd.load());
    add("midi_close_gate_send_settings_data1", midi_close_gate_send_settings.data1.load());
    add("midi_close_gate_send_settings_data2", midi_close_gate_send_settings.data2.load());
    add("midi_close_gate_send_settings_chan", midi_close_gate_send_settings.chan.load());
    add("pluginResizedW", pluginResizedW.load());
    add("pluginResizedH", pluginResizedH.load());

    // Weights that are all exactly 1.0 stay out of the text; NaN compares unequal and so keeps them in.
    const bool weightsDiffer =
        std::any_of(std::begin(channel_weights), std::end(channel_weights),
                    [](const RelaxedAtomic<float>& weight) { return !(weight.load() == 1.0f); });
    if (weightsDiffer)
        add("channel_weights", asDoubles(channel_weights, MAX_CHANNELS));

    const auto text = toJsonText(juce::var(state.get()));
    destData.replaceAll(text.data(), text.size());
}

//======================================================================================================
// Reader

void MarlquentAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    applyStateText(data, sizeInBytes, StateSource::hostChunk);
}

// A host restores its chunk when it opens a session: one it cannot read must not leave the instance in
// whatever mode it had (a "side send" that goes on feeding other instances), so everything resets as for
// an empty text. A preset file is chosen over settings the user has made: one that cannot be read leaves
// them as they are.
bool MarlquentAudioProcessor::applyStateText(const void* data, int sizeInBytes, StateSource source)
{
    const auto text = StateText::parse(data, sizeInBytes, stateKeys);
    if (text.kind != StateText::Kind::object)
    {
        if (source != StateSource::hostChunk)
            return false;
        if (text.kind == StateText::Kind::unreadable)
            logNotice("\nMarlquent : state text could not be read, settings reset to their defaults\n");
    }

    // Otherwise the text reads as an object without keys: every key takes its default.
    const StateReader state(text);
    editorUpdateCount = 0;

    side_chan_open = state.integerWithin("side_chan_open", 1, numSideChainSlots, 1) - 1;
    side_chan_close = state.integerWithin("side_chan_close", 1, numSideChainSlots, 1) - 1;
    gateOpenMode = state.openMode("gateOpenMode", gateModeSum);
    gateCloseMode = state.integerWithin("gateCloseMode", gateModeMultiMono, gateModeSideReceive, gateModeSum);
    gateClosesAboveThreshold = state.integer("gateClosesAboveThreshold", 0);
    prepareSideChainSlotsInUse();

    // The MIDI-receive settings belong to the instance, not to a user preset.
    if (!isStandaloneBuild() && source != StateSource::userPresetFile)
        applyMidiReceiveSettings(state.integer("midi_receive_from_DAW", dawMidiByDefault()),
                                 state.integer("midi_progr_change_channel", 0),
                                 state.integer("midi_progr_change_mode", 0),
                                 state.integer("midi_CC_receive_mode", 0));

    midi_open_gate_settings.cmd = state.integer("midi_open_gate_settings_cmd", 0x90);
    midi_open_gate_settings.data1 = state.integer("midi_open_gate_settings_data1", 0);
    midi_open_gate_settings.range = state.integer("midi_open_gate_settings_range", 2);
    midi_open_gate_settings.option = state.integer("midi_open_gate_settings_option", 0);
    midi_close_gate_settings.cmd = state.integer("midi_close_gate_settings_cmd", 0x80);
    midi_close_gate_settings.data1 = state.integer("midi_close_gate_settings_data1", 0);
    midi_close_gate_settings.range = state.integer("midi_close_gate_settings_range", 2);
    midi_close_gate_settings.option = state.integer("midi_close_gate_settings_option", 0);
    midi_open_gate_send_settings.cmd = state.integer("midi_open_gate_send_settings_cmd", 1);
    midi_open_gate_send_settings.data1 = state.dataByte("midi_open_gate_send_settings_data1", 36);
    midi_open_gate_send_settings.data2 = state.dataByte("midi_open_gate_send_settings_data2", 64);
    midi_open_gate_send_settings.chan = state.integer("midi_open_gate_send_settings_chan", 0);
    midi_close_gate_send_settings.cmd = state.integer("midi_close_gate_send_settings_cmd", 1);
    midi_close_gate_send_settings.data1 = state.dataByte("midi_close_gate_send_settings_data1", 36);
    midi_close_gate_send_settings.data2 = state.dataByte("midi_close_gate_send_settings_data2", 0);
    midi_close_gate_send_settings.chan = state.integer("midi_close_gate_send_settings_chan", 0);
    pluginResizedW = state.integer("pluginResizedW", 0);
    pluginResizedH = state.integer("pluginResizedH", 0);

    {
        const std::lock_guard<PresetsLock> guard(presetsLock);
        currentUserPreset = state.string("currentUserPreset", currentUserPreset);
        if (currentUserPreset.isNotEmpty() && userPresetNames.count(currentUserPreset) != 0)
            currentUserPresetIndex = getUserPresetIndx(currentUserPreset);
    }

    if (const auto* params = state.array("plugin_params"))
    {
        for (int i = 0; i < std::min(params->size(), NUM_PARAMS); ++i)
            setParameter(i, parameterFrom(params->getReference(i), paramValues[i]));
    }
    else
    {
        for (int i = 0; i < NUM_PARAMS; ++i)
            setParameter(i, paramValues[i]);
    }

    const auto* weights = state.array("channel_weights");
    for (int i = 0; i < MAX_CHANNELS; ++i)
        if (weights == nullptr)
            channel_weights[i] = 1.0f;
        else if (i < weights->size())
            channel_weights[i] = weightFrom(weights->getReference(i));

    // The state holds no program: the current program is the factory program whose values are now in
    // effect, if any, so that a host never shows (or re-applies) a program the state has overridden.
    currentProgram = factoryProgramInEffect();
    notifyHostOfAllParameters();

    presetModified = 0;
    triggerEditorRefresh();
    ++editorUpdateCount;
    return true;
}

// Hosts keep their own copy of every parameter (controls, automation lanes, the next save); the wrappers
// update it from these notifications. Every value is sent, also one that equals what the host had, since a
// host may never have been told the value a fresh instance starts with (an LV2 host learns values only from
// the plug-in; the VST3 wrapper passes every one on with the next block and asks its host to read them again
// only when they differ from what the host holds).
// Called on whichever thread the change happens: the wrappers know which of their host's threads may hear of
// it at once, and hold it for that thread otherwise. Telling them takes the processor's listener lock and
// allocates nothing.
void MarlquentAudioProcessor::notifyHostOfAllParameters()
{
    for (int i = 0; i < NUM_PARAMS; ++i)
        sendParamChangeMessageToListeners(i, paramValues[i]);
    updateHostDisplay(ChangeDetails().withProgramChanged(true));
}

// The four MIDI-receive settings and what follows from them: the MIDI input connection and the user defaults.
void MarlquentAudioProcessor::applyMidiReceiveSettings(int receiveFromDaw, int programChangeChannel,
                                                       int programChangeMode, int ccReceiveMode)
{
    const bool receivingBefore = midi_progr_change_mode != 0 || midi_CC_receive_mode != 0;

    midi_receive_from_DAW = receiveFromDaw;
    if (receiveFromDaw != 0)
        disconnectMidiSources();
    else if (receivingBefore || gateOpenMode == gateModeMidi || gateCloseMode == gateModeMidi)
        enableMidiReceive();

    midi_progr_change_channel = programChangeChannel;
    midi_progr_change_mode = programChangeMode;
    UserDefaults::setIntegerForKey("kAppPrefMidiProgChangeMode", programChangeMode);
    if (programChangeMode != 0)
        enableMidiReceive();

    midi_CC_receive_mode = ccReceiveMode;
    UserDefaults::setIntegerForKey("kAppPrefMidiCCReceiveMode", ccReceiveMode);
    if (ccReceiveMode != 0)
        enableMidiReceive();
}
