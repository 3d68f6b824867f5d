#include "support/GateHarness.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace marlquent;
using namespace marlquent::test;

// A live input monitored while the transport is stopped, then the transport starts (record): whatever the
// gate is doing at that moment carries on, with no step in the gain, while the detection starts afresh.

namespace
{
constexpr double rate = 48000.0;
constexpr float loud = 0.5f;    // -6 dB, above the -14 dB threshold
constexpr float quiet = 0.001f; // -60 dB, below the -17 dB close level
constexpr float offDb = -100.0f;
constexpr float sustainLevelDb = -20.0f; // ADSR
constexpr int attackSamples = 960;       // 20 ms
constexpr int openWindowLength = 50;     // the values a level test needs
constexpr int holdSamples = 2400;        // 50 ms
constexpr int rampSamples = 4800;        // release and ADSR decay, 100 ms each
constexpr float attackStepDb = -offDb / attackSamples;
constexpr int nominalStart = 12000;
constexpr int afterStart = 6000;
constexpr int slot = 13;

struct Mode
{
    const char* name;
    int openMode, closeMode;
    int mainChannels, sideChannels;
};

const Mode gateModes[] = {
    {"multi-mono", gateModeMultiMono, gateModeMultiMono, 2, 0},
    {"sum", gateModeSum, gateModeSum, 2, 0},
    {"midi", gateModeMidi, gateModeMidi, 2, 0},
    {"side", gateModeSide, gateModeSide, 1, 1},
    {"side receive", gateModeSideReceive, gateModeSideReceive, 1, 0},
};
const Mode adsrModes[] = {
    {"sum ADSR", gateModeSum, gateModeADSR, 2, 0},
    {"midi ADSR", gateModeMidi, gateModeADSR, 2, 0},
    {"side ADSR", gateModeSide, gateModeADSR, 1, 1},
};

bool isAdsr(const Mode& mode) { return mode.closeMode == gateModeADSR; }

// A receiver that no position has placed against its sender yet (the transport was stopped since both were
// inserted) hears nothing in the block where the transport starts, so its detector is silent for that block.
// An open receiving gate then closes and opens again within its hold: its gain stays, its gate events do not.
bool receives(const Mode& mode) { return mode.openMode == gateModeSideReceive; }

// The state whose gains reach the first output channel.
int stateIndex(const Mode& mode)
{
    if (mode.openMode == gateModeMultiMono)
        return 0;
    if (mode.openMode == gateModeSide || mode.openMode == gateModeSideReceive)
        return mode.mainChannels;
    return mode.mainChannels + mode.sideChannels;
}

enum class Phase
{
    open,
    attack,
    decay,
    hold,
    release,
    closed
};

const char* nameOf(Phase phase)
{
    const char* names[] = {"open", "attack", "decay", "hold", "release", "closed"};
    return names[static_cast<int>(phase)];
}

struct Snapshot
{
    int gateOpen = 0;
    float envDb = 0.0f;
    int holdCount = 0;
    float decayAm = 0.0f;
};

Phase phaseOf(const Snapshot& state, bool adsr)
{
    if (state.gateOpen == 1)
        return state.envDb < 0.0f ? Phase::attack : Phase::open;
    if (state.envDb <= offDb)
        return Phase::closed;
    if (adsr && state.envDb > sustainLevelDb && state.decayAm > 0.0f)
        return Phase::decay;
    return state.holdCount > 0 ? Phase::hold : Phase::release;
}

// What leads into each phase at the start s: the level (or a MIDI request) that opens the gate and the one
// that closes it, in samples before s. The input stays as it ends up.
struct Shape
{
    Phase phase;
    int opensAt;  // relative to s; loud from here on (a MIDI open request in "midi")
    int closesAt; // relative to s; quiet from here on (a MIDI close request in "midi"); 0 for never
};

const Shape gateShapes[] = {
    {Phase::open, -nominalStart, 0},        {Phase::attack, -600, 0}, {Phase::hold, -nominalStart, -1200},
    {Phase::release, -nominalStart, -4000}, {Phase::closed, 1000, 0},
};
// The ADSR shot runs its attack, decay (100 ms), hold and release from the trigger on.
const Shape adsrShapes[] = {
    {Phase::attack, -600, 0},   {Phase::decay, -1500, 0}, {Phase::hold, -6100, 0},
    {Phase::release, -8500, 0}, {Phase::closed, 1000, 0},
};

struct Take
{
    Signal input;
    Signal output;
    int start = 0;
    int latency = 0;
    Snapshot atStart;
    // Gate events from the start to the first block boundary 2000 samples or more after it.
    int openingsAfterStart = 0;
    int closingsAfterStart = 0;
};

constexpr int eventWindow = 2000;

int firstBoundaryFrom(int sample, const std::vector<int>& pattern)
{
    int boundary = 0;
    for (size_t b = 0; boundary < sample; ++b)
        boundary += pattern[b % pattern.size()];
    return boundary;
}

void configure(MarlquentAudioProcessor& gate, const Mode& mode, float lookahead)
{
    gate.setParameter(1, 20.0f / 4000.0f);
    gate.setParameter(2, isAdsr(mode) ? 100.0f / 4000.0f : 0.0f);
    gate.setParameter(3, 1.0f + sustainLevelDb / 40.0f);
    gate.setParameter(4, 50.0f / 4000.0f);
    gate.setParameter(5, 100.0f / 4000.0f);
    gate.setParameter(8, lookahead);
    gate.gateOpenMode = mode.openMode;
    gate.gateCloseMode = mode.closeMode;
    gate.side_chan_open = slot;
    gate.side_chan_close = slot;
}

// Renders `input` on every input channel (and through a sending instance in "side receive"), with the
// transport stopped until the first block boundary at or after nominalStart and playing from there. MIDI
// requests raised at a sample act from the start of the block that holds it.
Take render(const Mode& mode, const Signal& input, const std::vector<int>& pattern, float lookahead,
            std::vector<int> midiOpens = {}, std::vector<int> midiCloses = {})
{
    Take take;
    take.input = input;
    take.output.assign(input.size(), 0.0f);
    take.start = firstBoundaryFrom(nominalStart, pattern);
    const int longest = *std::max_element(pattern.begin(), pattern.end());

    TestPlayHead playHead; // outlives both instances' use of it
    GateHarness gate(mode.mainChannels, mode.sideChannels, longest, rate);
    configure(*gate, mode, lookahead);
    gate->setPlayHead(&playHead);
    std::unique_ptr<GateHarness> sender;
    if (mode.openMode == gateModeSideReceive)
    {
        sender = std::make_unique<GateHarness>(1, 0, longest, rate);
        (*sender)->gateOpenMode = gateModeSideSend;
        (*sender)->side_chan_open = slot;
        (*sender)->setPlayHead(&playHead);
    }

    auto& state = gate->channelStates[stateIndex(mode)];
    juce::AudioBuffer<float> buffer(mode.mainChannels + mode.sideChannels, longest);
    juce::AudioBuffer<float> sent(1, longest);
    juce::MidiBuffer midi;
    const int length = static_cast<int>(input.size());
    const auto raised = [](const std::vector<int>& samples, int from, int to)
    { return std::any_of(samples.begin(), samples.end(), [&](int s) { return s >= from && s < to; }); };
    bool counted = false;
    for (int from = 0, b = 0, n = 0; from < length; from += n, ++b)
    {
        n = std::min(pattern[static_cast<size_t>(b) % pattern.size()], length - from);
        playHead.playing = from >= take.start;
        playHead.time = playHead.playing ? from : take.start;
        if (raised(midiOpens, from, from + n))
            gate->midiOpenCount = 1;
        if (raised(midiCloses, from, from + n))
            gate->midiCloseCount = 1;
        if (from == take.start)
        {
            take.atStart = {state.gateOpen, state.envDb, state.holdCount, state.decayAm};
            take.openingsAfterStart = -gate->gateOpenCount;
            take.closingsAfterStart = -gate->gateCloseCount;
        }
        if (from >= take.start + eventWindow && !counted)
        {
            counted = true;
            take.openingsAfterStart += gate->gateOpenCount;
            take.closingsAfterStart += gate->gateCloseCount;
        }
        if (sender != nullptr)
        {
            sent.setSize(1, n, false, false, true);
            sent.copyFrom(0, 0, input.data() + from, n);
            (*sender)->processBlock(sent, midi);
        }
        buffer.setSize(buffer.getNumChannels(), n, false, false, true);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.copyFrom(c, 0, input.data() + from, n);
        gate->processBlock(buffer, midi);
        std::copy_n(buffer.getReadPointer(0), n, take.output.begin() + from);
    }
    take.latency = gate->getLatencySamples();
    gate->setPlayHead(nullptr);
    if (sender != nullptr)
        (*sender)->setPlayHead(nullptr);
    return take;
}

// The gain at output sample k in dB, read against the input one latency earlier.
float gainDbAt(const Take& take, int k)
{
    return toDb(take.output[static_cast<size_t>(k)] / take.input[static_cast<size_t>(k - take.latency)]);
}

float highestGainDb(const Take& take, int from, int to)
{
    float highest = -std::numeric_limits<float>::infinity();
    for (int k = from; k < to; ++k)
        highest = std::max(highest, gainDbAt(take, k));
    return highest;
}

// The largest change of the gain from one sample to the next over [from, to).
float largestGainStepDb(const Take& take, int from, int to)
{
    float largest = 0.0f;
    for (int k = from; k < to; ++k)
        largest = std::max(largest, std::abs(gainDbAt(take, k) - gainDbAt(take, k - 1)));
    return largest;
}

Signal levelSteps(const Shape& shape, int start)
{
    const int length = start + afterStart;
    const int opens = std::max(0, start + shape.opensAt);
    const int closes = shape.closesAt == 0 ? length : start + shape.closesAt;
    Signal input(static_cast<size_t>(length), quiet);
    std::fill(input.begin() + opens, input.begin() + std::max(opens, closes), loud);
    return input;
}

// A loud sine that crosses zero exactly where the transport starts: one sample of it measures -144 dB.
Signal sineThroughZeroAt(int start)
{
    Signal input(static_cast<size_t>(start + afterStart));
    for (int k = 0; k < static_cast<int>(input.size()); ++k)
        input[static_cast<size_t>(k)] =
            loud *
            static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 1000.0 * (k - start) / rate));
    return input;
}

Take renderShape(const Mode& mode, const Shape& shape, const std::vector<int>& pattern, float lookahead)
{
    const int start = firstBoundaryFrom(nominalStart, pattern);
    const bool midi = mode.openMode == gateModeMidi;
    std::vector<int> opens, closes;
    if (midi)
    {
        opens.push_back(std::max(0, start + shape.opensAt));
        if (shape.closesAt != 0)
            closes.push_back(start + shape.closesAt);
    }
    if (shape.phase == Phase::open)
        return render(mode, sineThroughZeroAt(start), pattern, lookahead, opens, closes);
    return render(mode, levelSteps(shape, start), pattern, lookahead, opens, closes);
}

struct Variant
{
    std::vector<int> pattern;
    float lookahead;
};

const Variant variants[] = {
    {{256}, 0.0f},
    {{256}, 0.5f}, // 10 ms
    {{257, 131, 509}, 0.0f},
    {{257, 131, 509}, 0.5f},
};

std::string describe(const Mode& mode, const Shape& shape, const Variant& variant)
{
    std::string blocks;
    for (const int length : variant.pattern)
        blocks += std::to_string(length) + " ";
    return std::string(mode.name) + ", " + nameOf(shape.phase) + " at the start, blocks " + blocks +
           "lookahead " + std::to_string(variant.lookahead);
}

// What each phase does across the start s, beyond the absence of a step.
void expectPhaseCarriesOn(const Mode& mode, const Shape& shape, const Take& take)
{
    const int s = take.start;
    const float releaseStepDb = (isAdsr(mode) ? sustainLevelDb - offDb : -offDb) / rampSamples;
    switch (shape.phase)
    {
        case Phase::open:
            // Wide open: the output is the input one latency later, sample for sample.
            for (int k = s - 1000; k < s + 3000; ++k)
                ASSERT_EQ(take.output[static_cast<size_t>(k)],
                          take.input[static_cast<size_t>(k - take.latency)])
                    << "sample " << k - s << " after the start";
            break;
        case Phase::attack:
            EXPECT_GT(gainDbAt(take, s), gainDbAt(take, s - 1));
            EXPECT_NEAR(highestGainDb(take, s, s + afterStart), 0.0f, 1e-4f);
            break;
        case Phase::decay:
            EXPECT_NEAR(gainDbAt(take, s) - gainDbAt(take, s - 1), -(0.0f - sustainLevelDb) / rampSamples,
                        1e-3f);
            break;
        case Phase::hold:
            // The hold counts again from the start, then the release follows.
            ASSERT_LT(take.atStart.holdCount, holdSamples);
            EXPECT_EQ(gainDbAt(take, s + holdSamples - 1), gainDbAt(take, s - 1));
            EXPECT_NEAR(gainDbAt(take, s + holdSamples) - gainDbAt(take, s - 1), -releaseStepDb, 1e-3f);
            break;
        case Phase::release:
            EXPECT_NEAR(gainDbAt(take, s) - gainDbAt(take, s - 1), -releaseStepDb, 1e-3f);
            EXPECT_NEAR(gainDbAt(take, s + 100) - gainDbAt(take, s), -100.0f * releaseStepDb, 2e-2f);
            break;
        case Phase::closed:
            // At the closed level until the input (or a MIDI request) opens it, then an attack from there.
            for (int k = s - 1000; k < s + 400; ++k) // the longest block ends before an opening
                ASSERT_NEAR(gainDbAt(take, k), offDb, 1e-3f) << "sample " << k - s << " after the start";
            EXPECT_NEAR(highestGainDb(take, s, s + afterStart), 0.0f, 1e-4f);
            break;
    }
}

void expectStartWithoutStep(const Mode& mode, const Shape& shape, const Variant& variant)
{
    SCOPED_TRACE(describe(mode, shape, variant));
    const auto take = renderShape(mode, shape, variant.pattern, variant.lookahead);
    ASSERT_STREQ(nameOf(phaseOf(take.atStart, isAdsr(mode))), nameOf(shape.phase));
    if (shape.phase != Phase::open)
        EXPECT_LE(largestGainStepDb(take, take.start - 1000, take.start + afterStart), attackStepDb + 1e-3f);
    expectPhaseCarriesOn(mode, shape, take);
    if (shape.phase == Phase::closed || receives(mode))
        return;
    // The gate neither closes nor opens again at the start (a closed one opens later, on the input).
    EXPECT_EQ(take.openingsAfterStart, 0);
    EXPECT_EQ(take.closingsAfterStart, 0);
}

void runTable(const Mode* modes, size_t numModes, const Shape* shapes, size_t numShapes)
{
    for (size_t m = 0; m < numModes; ++m)
        for (size_t p = 0; p < numShapes; ++p)
            for (const auto& variant : variants)
                expectStartWithoutStep(modes[m], shapes[p], variant);
}
} // namespace

TEST(TransportStart, TheGateEnvelopeCarriesOnInEveryModeAndPhase)
{
    runTable(gateModes, std::size(gateModes), gateShapes, std::size(gateShapes));
}

TEST(TransportStart, TheAdsrShotCarriesOnInEveryPhase)
{
    runTable(adsrModes, std::size(adsrModes), adsrShapes, std::size(adsrShapes));
}

// The detection starts afresh: an open gate whose input fell quiet just before the start closes once the
// fresh close window holds as many values as an opening needs, not when the loud samples from before the
// start have left the old one; its hold runs from that closing.
TEST(TransportStart, AnOpenGateClosesOnTheFreshWindowOnly)
{
    const Mode& sum = gateModes[1];
    const std::vector<int> pattern{256};
    const int start = firstBoundaryFrom(nominalStart, pattern);
    const auto take = render(sum, levelSteps({Phase::open, -nominalStart, -100}, start), pattern, 0.0f);
    ASSERT_STREQ(nameOf(phaseOf(take.atStart, false)), "open");

    const int closing = start + openWindowLength - 1;
    EXPECT_EQ(take.closingsAfterStart, 1);
    EXPECT_EQ(gainDbAt(take, closing + holdSamples), 0.0f);
    EXPECT_NEAR(gainDbAt(take, closing + holdSamples + 1), offDb / rampSamples, 1e-3f);
}

// A start while the host bypasses the plug-in restarts the detection too, and the gate that was open when
// the bypass began is still open when it ends.
TEST(TransportStart, AStartWhileBypassedLeavesAnOpenGateOpen)
{
    GateHarness gate(1, 0, 256, rate);
    TestPlayHead playHead;
    gate->setPlayHead(&playHead);
    gate.runMono(constant(loud, 4096));
    ASSERT_EQ(gate->channelStates[1].gateOpen, 1);

    playHead.playing = true;
    gate.runMono(constant(loud, 512), true);
    const auto output = gate.runMono(constant(loud, 2048));
    EXPECT_EQ(*std::min_element(output.begin(), output.end()), loud);
    EXPECT_EQ(gate->gateCloseCount, 0);
    gate->setPlayHead(nullptr);
}
