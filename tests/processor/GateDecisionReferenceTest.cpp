// Replays detector signals (bursts, slow fades, noise sitting at the threshold) through the gate and compares
// the samples where it opens and closes, and its envelope, with a recording of an earlier engine, so a
// faster level or envelope computation cannot move a decision. Set MARLQUENT_RECORD_GATE_REFERENCE=1 to
// write the recording anew (only when a change of decisions is intended).

#include "support/GateHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

using namespace marlquent;
using namespace marlquent::test;

namespace
{
// Every scenario signal has this many samples; `firstDifference` returns it when the event lists
// agree, so then the envelope is compared over the whole signal.
constexpr int signalLength = 48000;
// Index i of `envelopeDb` is sample i * 32; both tests convert between the two with this stride.
constexpr int levelStride = 32; // the envelope is recorded at every 32nd sample
// Serves twice: as the envelope tolerance, and as the distance from a threshold within which a
// parted decision counts as a tie.
constexpr double tieDb = 0.001; // decisions on a level this close to its threshold may differ

// Equality needs both sample and kind, so an open and a close on the same sample count as a
// parting.
struct GateEvent
{
    int sample;
    char kind; // 'o' opens, 'c' closes
    bool operator==(const GateEvent& other) const { return sample == other.sample && kind == other.kind; }
};

// Holds one scenario's per-sample result, or what the golden file holds for it.
struct Recording
{
    std::vector<GateEvent> events;
    std::vector<float> envelopeDb;
};

// Noise whose level moves in a straight line in dB from `fromDb` to `toDb` and back.
Signal fadeUpAndDown(float fromDb, float toDb, unsigned seed)
{
    auto signal = noise(0.0f, signalLength, seed);
    for (int i = 0; i < signalLength; ++i)
    {
        const float position = static_cast<float>(i) / signalLength;
        // The triangle rises from 0 to 1 at the midpoint and falls back. For example, i = 12000
        // gives position 0.25 and triangle 0.5, so fadeUpAndDown(-70, -10) scales that sample by
        // 10^(-40/20).
        const float triangle = position < 0.5f ? 2.0f * position : 2.0f * (1.0f - position);
        signal[static_cast<size_t>(i)] *= std::pow(10.0f, (fromDb + (toDb - fromDb) * triangle) / 20.0f);
    }
    return signal;
}

// `thresholdDb` and `closeLevelDb` are written by hand to match the parameters. `isNearTie` trusts
// them rather than asking the processor, so they must change together.
struct Scenario
{
    const char* name;
    int openMode, closeMode;
    int closesAbove;
    std::vector<std::pair<int, float>> parameters;
    Signal main, side;
    int closeWindow;                 // 500 on the open detector, 50 on a separate one
    float thresholdDb, closeLevelDb; // the levels the open and close tests compare with
};

std::vector<Scenario> scenarios()
{
    // Threshold -30 dB (0.5), hysteresis -6 dB (0.9), attack 1 ms, hold 5 ms, release 50 ms.
    const std::vector<std::pair<int, float>> times{{1, 0.00025f}, {4, 0.00125f}, {5, 0.0125f}};
    // Appends a scenario's own parameters after the shared times; `prepared` applies them in this
    // order.
    auto with = [&](std::vector<std::pair<int, float>> extra)
    {
        auto all = times;
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    };
    std::vector<Scenario> list;
    // Threshold 0.5 gives -30 dB and hysteresis 0.9 gives a close level 6 dB lower, at -36 dB,
    // both on the main signal's 500-sample detector.
    list.push_back({"bursts",
                    gateModeMultiMono,
                    gateModeMultiMono,
                    0,
                    with({{0, 0.5f}, {7, 0.9f}}),
                    noiseBursts(signalLength, 4800, 1200),
                    {},
                    500,
                    -30.0f,
                    -36.0f});
    // Noise held at the threshold, with hysteresis 1.0 putting the close level on the threshold
    // too, so many decisions fall near a tie.
    list.push_back({"noiseAtThreshold",
                    gateModeMultiMono,
                    gateModeMultiMono,
                    0,
                    with({{0, 0.5f}, {7, 1.0f}}),
                    noise(-30.0f, signalLength, 5),
                    {},
                    500,
                    -30.0f,
                    -30.0f});
    // A separate side-chain fades 10 dB below the main one and closes on its own 50-sample window,
    // at an absolute -45 dB.
    list.push_back({"slowFadeSideClose", gateModeSum, gateModeSide, 0,
                    with({{0, 1.0f - 40.0f / 60.0f}, {7, 0.25f}}), fadeUpAndDown(-70.0f, -10.0f, 21),
                    fadeUpAndDown(-80.0f, -20.0f, 23), 50, -40.0f, -45.0f});
    // `closesAbove` is 1, so the gate closes when the side-chain bursts rise above -20 dB, not
    // when they fall below it.
    list.push_back({"sideClosesAbove", gateModeSum, gateModeSide, 1,
                    with({{0, 1.0f - 40.0f / 60.0f}, {7, 1.0f - 20.0f / 60.0f}}),
                    noiseBursts(signalLength, 4000, 2000, -30.0f, -50.0f),
                    noiseBursts(signalLength, 3000, 600, -10.0f, -40.0f), 50, -40.0f, -20.0f});
    // Opens on the level but closes as a one-shot ADSR; the close level recorded for tie checks is
    // the threshold itself.
    list.push_back({"adsrBursts",
                    gateModeMultiMono,
                    gateModeADSR,
                    0,
                    with({{0, 0.5f}, {2, 0.005f}, {3, 0.7f}, {6, 0.2f}}),
                    noiseBursts(signalLength, 9600, 1500),
                    {},
                    500,
                    -30.0f,
                    -30.0f});
    return list;
}

GateHarness prepared(const Scenario& scenario, int block)
{
    // Adds a side channel only when the scenario has a side signal, which matches the channel
    // count `inputOf` produces.
    GateHarness gate(1, scenario.side.empty() ? 0 : 1, block);
    for (const auto& [index, value] : scenario.parameters)
        gate->setParameter(index, value);
    gate->gateOpenMode = scenario.openMode;
    gate->gateCloseMode = scenario.closeMode;
    gate->gateClosesAboveThreshold = scenario.closesAbove;
    return gate;
}

Channels inputOf(const Scenario& scenario)
{
    // Main first, then side, in the order the harness maps to channels.
    Channels input{scenario.main};
    if (!scenario.side.empty())
        input.push_back(scenario.side);
    return input;
}

// Sample by sample, so every event has its sample and the meter shows the envelope of each one.
Recording recordPerSample(const Scenario& scenario)
{
    // A block size of 1 makes `afterBlock` run after every sample, so each event gets its exact
    // sample.
    auto gate = prepared(scenario, 1);
    Recording recording;
    int sample = 0, opens = 0, closes = 0;
    gate.afterBlock = [&](MarlquentAudioProcessor& p)
    {
        // Compares against the counts after the previous sample. An open and a close on one sample
        // are logged in that order, and a count that jumps by two is logged only once.
        if (p.gateOpenCount != opens)
            recording.events.push_back({sample, 'o'});
        if (p.gateCloseCount != closes)
            recording.events.push_back({sample, 'c'});
        opens = p.gateOpenCount;
        closes = p.gateCloseCount;
        if (sample % levelStride == 0)
            recording.envelopeDb.push_back(-p.gainReductionDb.load());
        ++sample;
    };
    gate.run(inputOf(scenario));
    return recording;
}

// The level of the last `length` samples of a detector, in double precision.
double windowLevelDb(const Signal& detector, int sample, int length)
{
    // Near the start the window is clamped to sample 0 and the mean divides only by the samples
    // summed: sample 10 with length 50 averages 11 samples.
    const int first = std::max(0, sample - length + 1);
    double sum = 0.0;
    for (int k = first; k <= sample; ++k)
        sum += static_cast<double>(detector[static_cast<size_t>(k)]) * detector[static_cast<size_t>(k)];
    const double rms = std::sqrt(sum / (sample - first + 1));
    // RMS values at or below 6.4e-8 report the -144 dB floor instead of taking a logarithm.
    return rms > 6.4e-8 ? 20.0 * std::log10(rms) : -144.0;
}

bool isNearTie(const Scenario& scenario, const GateEvent& event)
{
    // Opening is judged on the main signal over 50 samples; closing uses the side signal if there
    // is one, over the scenario's close window.
    if (event.kind == 'o')
        return std::abs(windowLevelDb(scenario.main, event.sample, 50) - scenario.thresholdDb) < tieDb;
    const auto& closeDetector = scenario.side.empty() ? scenario.main : scenario.side;
    return std::abs(windowLevelDb(closeDetector, event.sample, scenario.closeWindow) -
                    scenario.closeLevelDb) < tieDb;
}

//======================================================================================================

std::string referencePath()
{
    // The path is in the source tree, so a recording run writes the golden file where it is kept.
    return std::string(MARLQUENT_TEST_SOURCE_DIR) + "/processor/golden/gate-decisions.txt";
}

void writeRecordings(const std::vector<Scenario>& list)
{
    std::ofstream file(referencePath());
    for (const auto& scenario : list)
    {
        const auto recording = recordPerSample(scenario);
        // One line of name and counts, one line of events written as sample and kind with no space
        // (for example "123o"), then one line of levels. `readRecordings` reads this back with
        // `>>`, which splits "123o" into the int and the char.
        file << scenario.name << ' ' << recording.events.size() << ' ' << recording.envelopeDb.size() << '\n';
        for (const auto& event : recording.events)
            file << event.sample << event.kind << ' ';
        file << '\n';
        for (const float level : recording.envelopeDb)
            file << level << ' ';
        file << '\n';
    }
}

std::map<std::string, Recording> readRecordings()
{
    std::map<std::string, Recording> recordings;
    std::ifstream file(referencePath());
    std::string name;
    size_t events = 0, levels = 0;
    // Stops at the first read that fails. A missing file leaves the map empty, and each test then
    // fails on its count assertion.
    while (file >> name >> events >> levels)
    {
        auto& recording = recordings[name];
        for (size_t i = 0; i < events; ++i)
        {
            GateEvent event{};
            file >> event.sample >> event.kind;
            recording.events.push_back(event);
        }
        recording.envelopeDb.resize(levels);
        for (auto& level : recording.envelopeDb)
            file >> level;
    }
    return recordings;
}

// The first sample where the two event lists part, or the signal length when they agree.
int firstDifference(const std::vector<GateEvent>& expected, const std::vector<GateEvent>& actual)
{
    // At the first mismatch, returns the earlier of the two samples. If one list is a prefix of
    // the other, returns the sample of the first extra event.
    const size_t common = std::min(expected.size(), actual.size());
    for (size_t i = 0; i < common; ++i)
        if (!(expected[i] == actual[i]))
            return std::min(expected[i].sample, actual[i].sample);
    if (expected.size() != actual.size())
        return common < expected.size() ? expected[common].sample : actual[common].sample;
    return signalLength;
}

class GateDecisionReference : public testing::TestWithParam<Scenario>
{
protected:
    // Runs once before the suite. Any recording is written before reading, so a recording run also
    // checks against the file it just wrote.
    static void SetUpTestSuite()
    {
        if (std::getenv("MARLQUENT_RECORD_GATE_REFERENCE") != nullptr)
            writeRecordings(scenarios());
        recordings = readRecordings();
    }

    static std::map<std::string, Recording> recordings;
};

std::map<std::string, Recording> GateDecisionReference::recordings;

TEST_P(GateDecisionReference, OpensAndClosesOnTheRecordedSamples)
{
    const auto& scenario = GetParam();
    ASSERT_EQ(recordings.count(scenario.name), 1u) << "no recording in " << referencePath();
    const auto& expected = recordings[scenario.name];
    const auto actual = recordPerSample(scenario);
    // More than four recorded events, so the scenario really exercises opening and closing.
    EXPECT_GT(expected.events.size(), 4u);

    // Decisions may part only on a near tie; everything after that follows another path.
    const int parted = firstDifference(expected.events, actual.events);
    // Only events exactly on the parting sample must be near ties; after that the two runs take
    // different paths and are not compared.
    for (const auto& event : expected.events)
    {
        if (event.sample == parted)
        {
            EXPECT_TRUE(isNearTie(scenario, event)) << "recorded " << event.kind << " at " << event.sample;
        }
    }
    for (const auto& event : actual.events)
    {
        if (event.sample == parted)
        {
            EXPECT_TRUE(isNearTie(scenario, event)) << "new " << event.kind << " at " << event.sample;
        }
    }

    // `ASSERT_NEAR` stops at the first mismatch. Both envelopes come from signals of the same
    // length, so indices match.
    for (size_t i = 0; i < expected.envelopeDb.size() && static_cast<int>(i) * levelStride < parted; ++i)
        ASSERT_NEAR(actual.envelopeDb[i], expected.envelopeDb[i], tieDb) << "sample " << i * levelStride;
}

TEST_P(GateDecisionReference, OutputOfWholeBlocksFollowsTheRecordedEnvelope)
{
    const auto& scenario = GetParam();
    ASSERT_EQ(recordings.count(scenario.name), 1u);
    const auto& expected = recordings[scenario.name];
    // The per-sample run supplies the parting point, since a 512-sample run cannot place events on
    // samples.
    const int parted = firstDifference(expected.events, recordPerSample(scenario).events);

    auto gate = prepared(scenario, 512);
    // Keeps the main channel, the only one the envelope applies to.
    const auto output = gate.run(inputOf(scenario)).front();
    int compared = 0;
    for (size_t i = 0; i < expected.envelopeDb.size() && static_cast<int>(i) * levelStride < parted; ++i)
    {
        const size_t sample = i * levelStride;
        const float in = scenario.main[sample];
        // Skips input too small for output / input to give a meaningful gain.
        if (std::abs(in) < 1e-4f)
            continue;
        ASSERT_NEAR(toDb(output[sample] / in), expected.envelopeDb[i], tieDb) << "sample " << sample;
        ++compared;
    }
    // Ensures the skipped quiet samples did not leave the comparison almost empty.
    EXPECT_GT(compared, 100);
}

// Each instance is named after its scenario, so the names must be valid test names.
INSTANTIATE_TEST_SUITE_P(Signals, GateDecisionReference, testing::ValuesIn(scenarios()),
                         [](const testing::TestParamInfo<Scenario>& param) { return param.param.name; });
} // namespace
