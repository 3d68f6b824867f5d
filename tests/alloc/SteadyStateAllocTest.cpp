#include "support/GateHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <new>
#include <thread>

// Every allocation made on a thread while it counts is recorded. Only the test's own thread counts, so
// whatever the framework does elsewhere never shows.
namespace
{
thread_local bool counting = false;
thread_local long allocations = 0;

void* allocate(std::size_t size)
{
    if (counting)
        ++allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (counting)
        ++allocations;
    const auto align = static_cast<std::size_t>(alignment);
    if (void* memory = std::aligned_alloc(align, (size + align - 1) / align * align))
        return memory;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }

using namespace marlquent;
using namespace marlquent::test;

namespace
{
struct Setup
{
    const char* name;
    int mainChannels, sideChannels, openMode, closeMode;
    bool filters, listen, bypassed;
    bool gateMoves;        // opens and closes on the bursts during the run
    bool hostMidi = false; // a note and a clock stream from the host in every block, each message logged
};

const Setup setups[] = {
    {"stereo sum", 2, 0, gateModeSum, gateModeSum, true, false, false, true},
    {"stereo side", 2, 1, gateModeSide, gateModeSide, true, false, false, true},
    {"sum open, side close", 2, 2, gateModeSum, gateModeSide, true, false, false, true},
    {"8 multi-mono", 8, 0, gateModeMultiMono, gateModeMultiMono, true, false, false, true},
    {"24 multi-mono", 24, 0, gateModeMultiMono, gateModeMultiMono, true, false, false, true},
    {"ADSR", 2, 0, gateModeSum, gateModeADSR, true, false, false, true},
    {"midi", 2, 0, gateModeMidi, gateModeMidi, false, false, false, true},
    {"host midi", 2, 0, gateModeMidi, gateModeMidi, false, false, false, true, true},
    {"side receive", 2, 0, gateModeSideReceive, gateModeSideReceive, true, false, false, false},
    // Nobody receives: the slot's queue stays full and every send replaces its oldest block.
    {"side send unread", 2, 0, gateModeSideSend, gateModeSum, true, false, false, false},
    {"listen", 2, 0, gateModeSum, gateModeSum, true, true, false, true},
    {"bypassed", 2, 1, gateModeSum, gateModeSum, true, false, true, false},
};

// Block lengths as hosts send them, against a maximum of 512 prepared.
struct Pattern
{
    const char* name;
    std::vector<int> lengths;
};

const Pattern patterns[] = {
    {"steady 512", {512}},
    {"mixed", {512, 256, 100, 512, 480, 32, 1}},
    {"single samples", {1}},
    {"longer than prepared", {2048, 700}},
};

constexpr int preparedBlock = 512;
constexpr int runLength = 512 * 40;

struct Case
{
    Setup setup;
    Pattern pattern;
};

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (const auto& setup : setups)
        for (const auto& pattern : patterns)
            cases.push_back({setup, pattern});
    return cases;
}

// The slots of the side-chain exchange are shared by every instance in the process: a slot's queue fills
// once, up to its 16 entries, and is reused from then on. Another instance fills it here, so what is
// counted is the instance under test.
void settleSideChainSlot(int slot)
{
    GateHarness sender(1, 0, preparedBlock);
    sender->gateOpenMode = gateModeSideSend;
    sender->side_chan_open = slot;
    sender.run({constant(0.1f, 20 * preparedBlock)});
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.setup.name << ", " << c.pattern.name; }

class AudioThread : public testing::TestWithParam<Case>
{
};
} // namespace

// From the first block after prepareToPlay on, whatever the block lengths, up to the prepared maximum and
// beyond it (taken in pieces).
TEST_P(AudioThread, AllocatesNothingFromTheFirstBlock)
{
    const auto& [setup, pattern] = GetParam();
    if (setup.openMode == gateModeSideSend)
        settleSideChainSlot(0);

    GateHarness gate(setup.mainChannels, setup.sideChannels, preparedBlock);
    gate->setParameter(0, 0.3f); // -42 dB: the band-passed bursts open the gate, the floor does not
    gate->setParameter(8, 1.0f); // the longest lookahead, 20 ms
    gate->setParameter(9, setup.filters ? 1.0f : 0.0f);
    gate->setParameter(14, setup.filters ? 1.0f : 0.0f);
    gate->setParameter(11, setup.listen ? 1.0f : 0.0f);
    gate->setParameter(5, 0.01f);
    gate->setParameter(4, 0.01f);
    gate->gateOpenMode = setup.openMode;
    gate->gateCloseMode = setup.closeMode;

    const auto signal = noiseBursts(runLength, 4096, 1024);
    // The harness's own buffers are made before counting starts; only the processor runs while counting.
    const int longest = *std::max_element(pattern.lengths.begin(), pattern.lengths.end());
    juce::AudioBuffer<float> buffer(setup.mainChannels + setup.sideChannels, longest);
    juce::MidiBuffer midi;
    if (setup.hostMidi)
    {
        gate->midi_receive_from_DAW = 1;
        gate->midi_open_gate_settings.cmd = 0x90;
        gate->midi_close_gate_settings.cmd = 0x80;
        for (int k = 0; k < 24; ++k)
            midi.addEvent(juce::MidiMessage::midiClock(), k * 20);
        midi.addEvent(juce::MidiMessage::noteOn(1, 12, (juce::uint8)100), 0);
        midi.addEvent(juce::MidiMessage::noteOff(1, 12, (juce::uint8)0), 256);
    }
    long counted = 0;
    size_t next = 0;
    for (int start = 0, length = 0; start < runLength; start += length)
    {
        length = std::min(pattern.lengths[next++ % pattern.lengths.size()], runLength - start);
        buffer.setSize(buffer.getNumChannels(), length, false, false, true);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.copyFrom(c, 0, signal.data() + start, length);
        gate->midiOpenCount.fetch_add(1);
        gate->midiCloseCount.fetch_add(1);
        counting = true;
        if (setup.bypassed)
            gate->processBlockBypassed(buffer, midi);
        else
            gate->processBlock(buffer, midi);
        counting = false;
        counted += allocations;
        allocations = 0;
    }
    if (setup.gateMoves)
        EXPECT_GT(gate->gateOpenCount, 2);
    EXPECT_EQ(counted, 0);
}

// Hosts prepare again for a new block size or sample rate, some with a fresh instance each time: the blocks
// after the next prepareToPlay find their storage ready too.
TEST(AudioThreadAfterPrepare, AllocatesNothingAfterANewBlockSizeOrRate)
{
    GateHarness gate(2, 1, 256);
    gate->setParameter(8, 1.0f);
    gate.run({noise(-20.0f, 4096), noise(-20.0f, 4096), noise(-20.0f, 4096)});
    gate->prepareToPlay(96000.0, 1024);

    juce::AudioBuffer<float> buffer(3, 1024);
    juce::MidiBuffer midi;
    for (int c = 0; c < 3; ++c)
        buffer.copyFrom(c, 0, noise(-20.0f, 1024).data(), 1024);
    counting = true;
    gate->processBlock(buffer, midi);
    counting = false;
    EXPECT_EQ(allocations, 0);
    allocations = 0;
    EXPECT_EQ(gate->getLatencySamples(), 1920);
}

// A host may pick a program on its audio thread between blocks: the values change there and the host is told
// from the message thread, so nothing on the audio thread allocates.
TEST(AudioThreadProgramChange, AllocatesNothing)
{
    GateHarness gate(2, 1, 256);
    gate.run({noise(-20.0f, 4096)});
    long counted = -1;
    std::thread audioThread(
        [&]
        {
            counting = true;
            gate->setCurrentProgram(1);
            gate->setCurrentProgram(0);
            counting = false;
            counted = allocations;
            allocations = 0;
        });
    audioThread.join();
    EXPECT_EQ(counted, 0);
}

TEST(SteadyBlocksCounter, SeesAnAllocation)
{
    counting = true;
    auto* made = new int(3);
    counting = false;
    delete made;
    EXPECT_EQ(allocations, 1);
    allocations = 0;
}

INSTANTIATE_TEST_SUITE_P(SetupsAndBlockLengths, AudioThread, testing::ValuesIn(allCases()),
                         [](const auto& info)
                         {
                             auto name = std::string(info.param.setup.name) + " " + info.param.pattern.name;
                             for (auto& character : name)
                                 if (!std::isalnum(static_cast<unsigned char>(character)))
                                     character = '_';
                             return name;
                         });
