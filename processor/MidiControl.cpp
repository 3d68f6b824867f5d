/*
 * Turns incoming MIDI into plug-in actions. Messages from the system input port or, when host MIDI
 * is chosen, from processBlock's buffer all pass through midiReceiveCallback. It filters by
 * channel, posts control and program changes to the message thread through messageJobs, and tests
 * each message against the open and close gate triggers, raising their atomic counters for the
 * audio side. Controllers 102 to 109 set the first eight parameters; program changes pick a user
 * preset by position or by the number after ".midi" in its name.
 */
#include "processor/MidiControl.h"

#include "platform/Diagnostics.h"
#include "platform/UserDefaults.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <climits>
#include <map>

using namespace marlquent;
namespace sysmidi = marlquent::sysmidi;

namespace
{
// Controllers that set the first eight parameters: Threshold, Attack, DecayTime, SustainLevel, Sustain,
// Release, OffLevel and Hysteresis.
const std::map<int, int> sMidiCC2Param = {{102, 0}, {103, 1}, {104, 2}, {105, 3},
                                          {106, 4}, {107, 5}, {108, 6}, {109, 7}};

// Note off, note on and polyphonic aftertouch carry a note in their first data byte, so their
// triggers match by range.
bool isNoteCommand(int cmd) { return cmd == 0x80 || cmd == 0x90 || cmd == 0xA0; }

// Range 0 wants the exact note, 1 that note or any below it, any other value that note or any
// above it: with wanted 60, incoming 55 matches only range 1.
bool noteMatches(int range, int incoming, int wanted)
{
    if (range == 0)
        return incoming == wanted;
    if (range == 1)
        return incoming <= wanted;
    return incoming >= wanted;
}

// A trigger's pending requests and the serial number of the last message that raised them.
struct triggerRequests_t
{
    std::atomic<int>& count;
    std::atomic<uint32_t>& latest;

    // The serial goes first, so whoever sees the request also sees the serial that raised it.
    void raise(uint32_t serial) const
    {
        latest.store(serial, std::memory_order_relaxed);
        count.fetch_add(1, std::memory_order_release);
    }
};

// Raises the trigger's request counter when the message matches it, and records the open level.
void testTrigger(const midiGateSettings_t& trigger, const triggerRequests_t& requests, uint32_t serial,
                 RelaxedAtomic<float>& triggerLevel, int status, int data1, int data2)
{
    // Both sides are status bytes without channel, the channel having been filtered separately.
    const int cmd = trigger.cmd;
    if (cmd != status)
        return;

    if (isNoteCommand(cmd))
    {
        if (!noteMatches(trigger.range, data1, trigger.data1))
            return;
        // Any matching note raises the request; with option set a positive velocity also becomes
        // the level, 127 giving 1.0 and 64 about 0.504, while velocity 0 keeps the previous level.
        requests.raise(serial);
        // A status or stray byte in the velocity's place (malformed or interleaved streams) must not
        // make the gate amplify.
        if (data2 > 0 && trigger.option != 0)
            triggerLevel = static_cast<float>(std::min(data2, 127)) / 127.0f;
        return;
    }

    // Other commands match on the first data byte alone, such as a controller number, and always
    // set the full level.
    if (data1 != trigger.data1)
        return;
    requests.raise(serial);
    triggerLevel = 1.0f;
}

// Space, tab, newline, vertical tab, form feed and carriage return, the set atoi skips.
bool isWhiteSpace(juce::juce_wchar c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
} // namespace

namespace marlquent
{

int leadingInteger(const juce::String& text)
{
    auto cursor = text.getCharPointer();
    while (isWhiteSpace(*cursor))
        ++cursor;

    bool negative = false;
    if (*cursor == '+' || *cursor == '-')
    {
        negative = *cursor == '-';
        ++cursor;
    }

    long long value = 0;
    // Digits stop accumulating once the value passes INT_MAX, so "99999999999" stays within long
    // long and saturates to INT_MAX below, or to INT_MIN after negation.
    for (; *cursor >= '0' && *cursor <= '9'; ++cursor)
        if (value <= INT_MAX)
            value = value * 10 + (*cursor - '0');

    if (negative)
        value = -value;
    return static_cast<int>(juce::jlimit<long long>(INT_MIN, INT_MAX, value));
}

// Host MIDI defaults on (1) when system MIDI reaches no device, off (0) otherwise.
int dawMidiByDefault() { return sysmidi::reachesDevices() ? 0 : 1; }

juce::String presetForProgramChange(const std::set<juce::String>& presetNames, int mode, int program)
{
    // Mode 1 indexes the set's sorted order: with presets "A", "B" and "C", program 2 selects "C"
    // and program 3 selects nothing.
    if (mode == 1)
    {
        if (program < 0 || program >= static_cast<int>(presetNames.size()))
            return {};
        return *std::next(presetNames.begin(), program);
    }

    for (const auto& name : presetNames)
    {
        if (!name.contains(".midi"))
            continue;
        // "Kick.midi12" gives tail "12" and matches program 12, while a name ending in ".midi" has
        // an empty tail and never matches.
        const auto tail = name.substring(name.lastIndexOfIgnoreCase(".midi") + 5);
        if (tail.isNotEmpty() && leadingInteger(tail) == program)
            return name;
    }
    return {};
}

} // namespace marlquent

//======================================================================================================
bool MarlquentAudioProcessor::isMidiFunctionOn() const
{
    // Program change, control change or a MIDI gate mode each count; while none is on, received
    // messages are dropped.
    return midi_progr_change_mode != 0 || midi_CC_receive_mode != 0 || gateOpenMode == gateModeMidi ||
           gateCloseMode == gateModeMidi;
}

void MarlquentAudioProcessor::enableMidiReceive()
{
    // With host MIDI chosen the system port stays closed; messages then come through
    // forwardHostMidi.
    if (midi_receive_from_DAW != 0)
        return;

    // The wrapper lock covers creating the wrapper and its port and the source list that
    // disconnectMidiSources also walks.
    const std::lock_guard<MIDI_WRAPPER::midi_wrapper::Lock> guard(midiWrapperLock);
    auto& wrapper = wrapperMadeIfNeeded();

    // The input port is created once per wrapper; when the system gives none, no source is
    // connected.
    if (wrapper.inPort == 0)
    {
        sysmidi::createInputPort(wrapper.midiClient, wrapper.clientName + "In Port",
                                 MIDI_WRAPPER::myMidiInReadProc, &wrapper, wrapper.inPort);
        if (wrapper.inPort == 0)
            return;
        sysmidi::setStringProperty(wrapper.inPort, sysmidi::Property::manufacturer, "Quorvin");
    }

    wrapper.connect_source_endpoints();
    wrapper.installInputCallback(this,
                                 [](void* context, int status, int channel, int data1, int data2)
                                 {
                                     auto* processor = static_cast<MarlquentAudioProcessor*>(context);
                                     // The wrapper reconnects every source when a MIDI object appears,
                                     // also after host MIDI was chosen; that MIDI must not act twice.
                                     if (processor->midi_receive_from_DAW == 0)
                                         processor->midiReceiveCallback(status, channel, data1, data2);
                                 });
}

MIDI_WRAPPER::midi_wrapper& MarlquentAudioProcessor::wrapperMadeIfNeeded()
{
    // Created on first use, so an instance that never enables system MIDI never makes a wrapper.
    if (midiWrapper == nullptr)
        midiWrapper = std::make_unique<MIDI_WRAPPER::midi_wrapper>("Marlquent", midiWrapperLock);
    return *midiWrapper;
}

void MarlquentAudioProcessor::disconnectMidiSources()
{
    const std::lock_guard<MIDI_WRAPPER::midi_wrapper::Lock> guard(midiWrapperLock);
    if (midiWrapper == nullptr)
        return;
    // Only the port's connections are dropped; the port and wrapper stay for a later
    // enableMidiReceive.
    for (const auto source : midiWrapper->connectedSources)
        sysmidi::disconnectSource(midiWrapper->inPort, source);
    midiWrapper->connectedSources.clear();
}

void MarlquentAudioProcessor::midiReceiveCallback(int status, int channel, int data1, int data2)
{
    printLine("Marlquent received Midi : %x  on chan %d  %d  %d \n", status, channel, data1, data2);
    logWarning("Marlquent received Midi : %x  on chan %d  %d  %d \n", status, channel, data1, data2);

    if (!isMidiFunctionOn())
        return;
    // A filter of -1 accepts every channel; this program-change channel setting filters every kind
    // of message here, triggers included.
    const int channelFilter = midi_progr_change_channel;
    if (channelFilter != -1 && channelFilter != channel)
        return;

    // Control and program changes set parameters or load presets, so they run as posted jobs on
    // the message thread, and only while the instance lives.
    if (status == 0xB0 && midi_CC_receive_mode != 0)
        messageJobs.post([this, status, channel, data1, data2]
                         { handleControlChange(status, channel, data1, data2); });
    if (status == 0xC0 && midi_progr_change_mode != 0)
        messageJobs.post([this, status, channel, data1, data2]
                         { handleProgramChange(status, channel, data1, data2); });

    // A note on with velocity 0 is treated as a note off, so note-off triggers match it.
    const int effectiveStatus = (status == 0x90 && data2 == 0) ? 0x80 : status;
    // One message that matches both triggers raises both with the same serial number.
    const uint32_t serial = midiMessageSerial.fetch_add(1, std::memory_order_relaxed) + 1;
    // Both triggers write the shared midiTriggerLevel; when both match, the close trigger's write
    // comes last.
    testTrigger(midi_open_gate_settings, {midiOpenCount, midiOpenLatest}, serial, midiTriggerLevel,
                effectiveStatus, data1, data2);
    testTrigger(midi_close_gate_settings, {midiCloseCount, midiCloseLatest}, serial, midiTriggerLevel,
                effectiveStatus, data1, data2);
}

void MarlquentAudioProcessor::forwardHostMidi(const juce::MidiBuffer& midi)
{
    // Host MIDI is ignored unless chosen, so the same message is not taken from both paths.
    if (midi_receive_from_DAW == 0 || midi.isEmpty())
        return;

    printLine("\nMarlquent processBlock received %d MIDI events : ", midi.getNumEvents());
    // Host events are read like system MIDI packets, so a real-time byte inside one is a message of its own.
    for (const auto event : midi)
        if (event.numBytes > 0)
            MIDI_WRAPPER::parsePacketBytes(event.data, static_cast<size_t>(event.numBytes),
                                           [this](int status, int channel, int data1, int data2)
                                           { midiReceiveCallback(status, channel, data1, data2); });
    printLine("\n");
}

void MarlquentAudioProcessor::handleControlChange(int status, int channel, int data1, int data2)
{
    logNotice("Marlquent received Control Change : %x  on chan %d : %d  \n", status, channel, data1);
    // Only controllers 102 to 109 act: controller 105 with value 127 sets parameter 3 to 1.0.
    const auto mapped = sMidiCC2Param.find(data1);
    if (mapped == sMidiCC2Param.end())
        return;
    // A malformed packet can put a status byte in the value's place; parameters stay normalised.
    setParameter(mapped->second, static_cast<float>(juce::jlimit(0, 127, data2)) / 127.0f);
}

void MarlquentAudioProcessor::handleProgramChange(int status, int channel, int data1, int)
{
    logNotice("Marlquent received Program Change : %x  on chan %d : %d  \n", status, channel, data1);
    juce::String name;
    {
        // Only the lookup holds the presets lock; the preset loads after it is released.
        const std::lock_guard<PresetsLock> guard(presetsLock);
        name = presetForProgramChange(userPresetNames, midi_progr_change_mode, data1);
    }
    if (name.isNotEmpty())
        loadUserPreset(name);
}

//======================================================================================================
void MarlquentAudioProcessor::postStandaloneMidiStartupJob()
{
    // The startup runs later on the message thread, and only while the instance lives.
    messageJobs.post([this] { runStandaloneMidiStartup(); });
}

void MarlquentAudioProcessor::runStandaloneMidiStartup()
{
    // Each mode is stored in the user defaults before system MIDI is enabled for it;
    // enableMidiReceive returns at once when host MIDI is chosen.
    UserDefaults::setIntegerForKey("kAppPrefMidiProgChangeMode", midi_progr_change_mode);
    if (midi_progr_change_mode != 0)
        enableMidiReceive();
    UserDefaults::setIntegerForKey("kAppPrefMidiCCReceiveMode", midi_CC_receive_mode);
    if (midi_CC_receive_mode != 0)
        enableMidiReceive();
}
