#include "FormatRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

using namespace marlquent::test;

namespace
{
constexpr int block = 256;
constexpr int length = 40 * block;
constexpr int noteOnAt = 10 * block + 40;   // inside block 10
constexpr int noteOffAt = 23 * block + 200; // inside block 23
constexpr float closedGain = 1.0e-5f;       // the default closed level, -100 dB

// Never zero, so that every output sample shows the gain it got.
float inputAt(int t) { return 0.5f + 0.25f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * t / 48000.0)); }

// The gate modes, the triggers and the choice of host MIDI live in the saved state only.
std::string midiGateState(const std::string& dawMidiLine)
{
    return "{\n\"gateOpenMode\": 3,\n\"gateCloseMode\": 3,\n" + dawMidiLine +
           R"("midi_open_gate_settings_cmd": 144,
"midi_open_gate_settings_data1": 60,
"midi_open_gate_settings_range": 0,
"midi_close_gate_settings_cmd": 128,
"midi_close_gate_settings_data1": 60,
"midi_close_gate_settings_range": 0
}
)";
}

using MidiGatedRender = FormatRender;
} // namespace

TEST_P(MidiGatedRender, HostNotesOpenAndCloseTheGateAtTheStartOfTheirBlocks)
{
    const auto statePath = folder + "/midi-gate.json";
    std::ofstream(statePath) << midiGateState("\"midi_receive_from_DAW\": 1,\n");

    // No attack, hold or release; 10 ms of lookahead.
    std::vector<float> input(length);
    for (int t = 0; t < length; ++t)
        input[static_cast<size_t>(t)] = inputAt(t);
    std::string log;
    const auto output =
        render(input,
               "--state " + marlquent::test::quoted(statePath) +
                   " --set 1=0 --set 4=0 --set 5=0 --set 8=0.5 --midi " + std::to_string(noteOnAt) +
                   ":90:3C:64 --midi " + std::to_string(noteOffAt) + ":80:3C:00",
               log);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(log, found, std::regex("latency (\\d+)"))) << log;
    const int latency = std::stoi(found[1]);
    ASSERT_EQ(latency, 480);

    // The audio leaves one latency late, while the gains follow the newest block: a note acts from the first
    // sample of the block it arrives in, whatever its position there, on the audio that came in one latency
    // earlier. That is the lookahead: the gate is open before the audio of the note's block arrives.
    const int opensAt = (noteOnAt / block) * block;
    const int closesAt = (noteOffAt / block) * block;
    for (int t = latency; t < length; ++t)
    {
        const float in = inputAt(t - latency);
        const float out = output[static_cast<size_t>(t)];
        if (t >= opensAt && t <= closesAt)
            ASSERT_NEAR(out, in, 1e-6f) << "open at " << t;
        else
            ASSERT_NEAR(out, in * closedGain, 1e-7f) << "closed at " << t;
    }
}

// On Linux the plug-in's own MIDI input reaches no device, so a new instance listens to the host: one put in
// "midi" mode by a state that does not mention DAW MIDI opens on the track's notes. A state that turns DAW
// MIDI off is applied as it says, and the same notes then leave the gate closed.
TEST_P(MidiGatedRender, ANewInstanceHearsTheHostUnlessItsStateSaysOtherwise)
{
    struct Case
    {
        const char* name;
        std::string dawMidiLine;
        bool opens;
    };
    const Case cases[] = {
        {"DAW MIDI not said", "", true},
        {"DAW MIDI off", "\"midi_receive_from_DAW\": 0,\n", false},
    };
    std::vector<float> input(length);
    for (int t = 0; t < length; ++t)
        input[static_cast<size_t>(t)] = inputAt(t);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto statePath = folder + "/midi-gate.json";
        std::ofstream(statePath) << midiGateState(c.dawMidiLine);
        std::string log;
        const auto output = render(input,
                                   "--state " + marlquent::test::quoted(statePath) +
                                       " --set 1=0 --set 4=0 --set 5=0 --midi " + std::to_string(noteOnAt) +
                                       ":90:3C:64 --midi " + std::to_string(noteOffAt) + ":80:3C:00",
                                   log);
        ASSERT_EQ(output.size(), static_cast<size_t>(length)) << log;
        // Well inside the note, past the block it arrives in.
        const int t = (noteOnAt / block + 2) * block;
        const float expectedGain = c.opens ? 1.0f : closedGain;
        EXPECT_NEAR(output[static_cast<size_t>(t)], inputAt(t) * expectedGain, 1e-6f) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, MidiGatedRender,
                         testing::Values(Format{"VST3", MARLQUENT_VST3_BUNDLE, 2, 1, 2, "--layout 2:1"},
                                         Format{"LV2", MARLQUENT_LV2_BUNDLE, 8, 8, 8, ""}),
                         formatName);
