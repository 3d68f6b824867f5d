#include "support/GateHarness.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <new>
#include <set>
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
    bool gateMoves;         // opens and closes on the bursts during the run
    int hostMidiClocks = 0; // with a note, this many clock messages from the host in every block, each logged
};

const Setup setups[] = {
    {"stereo sum", 2, 0, gateModeSum, gateModeSum, true, false, false, true},
    {"stereo side", 2, 1, gateModeSide, gateModeSide, true, false, false, true},
    {"sum open, side close", 2, 2, gateModeSum, gateModeSide, true, false, false, true},
    {"8 multi-mono", 8, 0, gateModeMultiMono, gateModeMultiMono, true, false, false, true},
    {"24 multi-mono", 24, 0, gateModeMultiMono, gateModeMultiMono, true, false, false, true},
    {"ADSR", 2, 0, gateModeSum, gateModeADSR, true, false, false, true},
    {"midi", 2, 0, gateModeMidi, gateModeMidi, false, false, false, true},
    {"host midi", 2, 0, gateModeMidi, gateModeMidi, false, false, false, true, 24},
    // Thousands of events in one block: more lines than the diagnostic queue holds, and more events than
    // a host's buffer is first made for.
    {"host midi flood", 2, 0, gateModeMidi, gateModeMidi, false, false, false, true, 2000},
    {"side receive", 2, 0, gateModeSideReceive, gateModeSideReceive, true, false, false, false},
    // Nobody receives: the sender goes on writing over its own older samples.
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
    if (setup.hostMidiClocks > 0)
    {
        gate->midi_receive_from_DAW = 1;
        gate->midi_open_gate_settings.cmd = 0x90;
        gate->midi_close_gate_settings.cmd = 0x80;
        for (int k = 0; k < setup.hostMidiClocks; ++k)
            midi.addEvent(juce::MidiMessage::midiClock(), (k * 20) % preparedBlock);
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

// A sender and a receiver exchanging their side-chain on changing block lengths, with one of them split at
// automation points, through a loop back, a stop and a start elsewhere, and a jump forward: the exchange is
// sized when the instances are prepared, so nothing on either audio thread allocates, from the first block
// on.
TEST(AudioThreadExchange, SenderAndReceiverAllocateNothingThroughJumpsAndChangingBlocks)
{
    GateHarness sender(1, 0, preparedBlock);
    GateHarness receiver(2, 0, preparedBlock);
    sender->gateOpenMode = gateModeSideSend;
    sender->side_chan_open = 6;
    receiver->gateOpenMode = gateModeSideReceive;
    receiver->gateCloseMode = gateModeSideReceive;
    receiver->side_chan_open = 6;
    receiver->side_chan_close = 7; // a slot nobody sends to: a second reader
    receiver->setParameter(8, 1.0f);
    TestPlayHead senderHead, receiverHead;
    sender->setPlayHead(&senderHead);
    receiver->setPlayHead(&receiverHead);

    const auto signal = noiseBursts(runLength, 4096, 1024);
    const std::vector<int> cycles = {512, 256, 100, 480, 32, 511};
    juce::AudioBuffer<float> senderBuffer(1, preparedBlock);
    juce::AudioBuffer<float> receiverBuffer(2, preparedBlock);
    juce::MidiBuffer midi;
    const auto run = [&](GateHarness& gate, TestPlayHead& head, juce::AudioBuffer<float>& buffer,
                         int64_t position, int from, int length)
    {
        buffer.setSize(buffer.getNumChannels(), length, false, false, true);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.copyFrom(c, 0, signal.data() + from, length);
        head.time = position;
        counting = true;
        gate->processBlock(buffer, midi);
        counting = false;
    };

    std::set<int> received;
    int64_t position = 0;
    int from = 0;
    for (int cycle = 0; from < runLength; ++cycle)
    {
        const int length = std::min(cycles[static_cast<size_t>(cycle) % cycles.size()], runLength - from);
        if (cycle == 40)
            position = 0; // a loop
        if (cycle == 70)
            position += 12345;                           // a jump forward
        const bool playing = cycle < 90 || cycle >= 100; // a stop, then a start elsewhere
        if (cycle == 100)
            position = 480000;
        senderHead.playing = receiverHead.playing = playing;

        run(sender, senderHead, senderBuffer, position, from, length);
        // An automation point splits the receiver's block every third cycle.
        const int split = cycle % 3 == 0 ? length / 3 : length;
        run(receiver, receiverHead, receiverBuffer, position, from, split);
        if (split < length)
            run(receiver, receiverHead, receiverBuffer, position + split, from + split, length - split);
        received.insert(receiver->sideChainStatusOpen);
        position += length;
        from += length;
    }
    EXPECT_TRUE(received.count(sideChainReceivedExact) == 1);
    EXPECT_GT(receiver->gateOpenCount, 2);
    EXPECT_EQ(allocations, 0);
    allocations = 0;
    sender->setPlayHead(nullptr);
    receiver->setPlayHead(nullptr);
}

// A host may pick a program on its audio thread between blocks: the values change there and the wrappers are
// told there, and nothing on the audio thread allocates.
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
