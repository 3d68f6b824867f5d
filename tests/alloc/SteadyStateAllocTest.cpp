#include "support/GateHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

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
    bool gateMoves; // opens and closes on the bursts during the run
};

const Setup setups[] = {
    {"stereo sum", 2, 0, gateModeSum, gateModeSum, true, false, false, true},
    {"stereo side", 2, 1, gateModeSide, gateModeSide, true, false, false, true},
    {"sum open, side close", 2, 2, gateModeSum, gateModeSide, true, false, false, true},
    {"8 multi-mono", 8, 0, gateModeMultiMono, gateModeMultiMono, true, false, false, true},
    {"24 multi-mono", 24, 0, gateModeMultiMono, gateModeMultiMono, true, false, false, true},
    {"ADSR", 2, 0, gateModeSum, gateModeADSR, true, false, false, true},
    {"midi", 2, 0, gateModeMidi, gateModeMidi, false, false, false, true},
    {"side receive", 2, 0, gateModeSideReceive, gateModeSideReceive, true, false, false, false},
    // Nobody receives: the slot's queue stays full and every send replaces its oldest block.
    {"side send unread", 2, 0, gateModeSideSend, gateModeSum, true, false, false, false},
    {"listen", 2, 0, gateModeSum, gateModeSum, true, true, false, true},
    {"bypassed", 2, 1, gateModeSum, gateModeSum, true, false, true, false},
};

void PrintTo(const Setup& setup, std::ostream* out) { *out << setup.name; }

std::string setupName(const testing::TestParamInfo<Setup>& parameter)
{
    return juce::String(parameter.param.name)
        .retainCharacters("abcdefghijklmnopqrstuvwxyz0123456789ADSR")
        .toStdString();
}

class SteadyBlocks : public testing::TestWithParam<Setup>
{
};
} // namespace

TEST_P(SteadyBlocks, AllocateNothing)
{
    const auto& setup = GetParam();
    GateHarness gate(setup.mainChannels, setup.sideChannels, 512);
    gate->setParameter(0, 0.3f); // -42 dB: the band-passed bursts open the gate, the floor does not
    gate->setParameter(8, 0.5f);
    gate->setParameter(9, setup.filters ? 1.0f : 0.0f);
    gate->setParameter(14, setup.filters ? 1.0f : 0.0f);
    gate->setParameter(11, setup.listen ? 1.0f : 0.0f);
    gate->setParameter(5, 0.01f);
    gate->setParameter(4, 0.01f);
    gate->gateOpenMode = setup.openMode;
    gate->gateCloseMode = setup.closeMode;

    const auto signal = noiseBursts(512 * 40, 4096, 1024);
    const Channels input(static_cast<size_t>(setup.mainChannels + setup.sideChannels), signal);
    gate.afterBlock = [](MarlquentAudioProcessor& p)
    {
        p.midiOpenCount.fetch_add(1);
        p.midiCloseCount.fetch_add(1);
    };
    gate.run(input, setup.bypassed); // the first blocks size the ring and the gate states

    // The harness's own buffers are made before counting starts; only the processor runs while counting.
    juce::AudioBuffer<float> buffer(setup.mainChannels + setup.sideChannels, 512);
    juce::MidiBuffer midi;
    long counted = 0;
    for (int start = 0; start + 512 <= static_cast<int>(signal.size()); start += 512)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.copyFrom(c, 0, signal.data() + start, 512);
        counting = true;
        if (setup.bypassed)
            gate->processBlockBypassed(buffer, midi);
        else
            gate->processBlock(buffer, midi);
        counting = false;
        counted += allocations;
        allocations = 0;
        gate->midiOpenCount.fetch_add(1);
        gate->midiCloseCount.fetch_add(1);
    }
    if (setup.gateMoves)
        EXPECT_GT(gate->gateOpenCount, 2);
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

INSTANTIATE_TEST_SUITE_P(Setups, SteadyBlocks, testing::ValuesIn(setups), setupName);
