#include "HostRun.h"
#include "SignalDb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace marlquent::test;

namespace
{
constexpr int period = 24000; // one burst every half second at 48 kHz
constexpr int burst = 6000;   // 125 ms at -10 dBFS, then -60 dBFS noise
constexpr int length = 3 * period;

struct Arrangement
{
    int mainChannels;
    int sideChannels;
    bool declaredHostChannels; // the host passes each bus with the channel count the plug-in declared at load
    bool standardSpeakers = false; // mono as the M speaker (most hosts), not as the L speaker alone (Ardour)
    int midiPerBlock = 0; // host MIDI notes in every block, which the gate in its default mode does not hear
};

std::string nameOf(const Arrangement& a)
{
    return "Main" + std::to_string(a.mainChannels) + "Side" + std::to_string(a.sideChannels) +
           (a.declaredHostChannels ? "DeclaredBuffers" : "ArrangedBuffers") +
           (a.standardSpeakers ? "Standard" : "") +
           (a.midiPerBlock > 0 ? "Midi" + std::to_string(a.midiPerBlock) : "");
}

std::string arrangementName(const testing::TestParamInfo<Arrangement>& info) { return nameOf(info.param); }

void PrintTo(const Arrangement& a, std::ostream* out) { *out << nameOf(a); }

// The VST3 driven by the host tool's "arrange" command: the buses activated, the arrangement set, then every
// block passed as a host passes it.
class Vst3Arrangement : public testing::TestWithParam<Arrangement>
{
protected:
    void SetUp() override
    {
        std::string ownName = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(ownName.begin(), ownName.end(), '/', '-');
        folder = std::string(testing::TempDir()) + "marlquent-arrange-" + ownName;
        runCommand("mkdir -p " + marlquent::test::quoted(folder));
    }
    void TearDown() override { runCommand("rm -rf " + marlquent::test::quoted(folder)); }

    std::string folder;
};

std::vector<float> burstsOverQuietNoise()
{
    std::mt19937 generator(11);
    std::normal_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> signal(length);
    for (int t = 0; t < length; ++t)
        signal[static_cast<size_t>(t)] = unit(generator) * ((t % period) < burst ? 0.316f : 0.001f);
    return signal;
}
} // namespace

TEST_P(Vst3Arrangement, GatesEveryMainChannelWithoutAllocating)
{
    const auto& a = GetParam();
    const auto signal = burstsOverQuietNoise();
    const int channels = a.mainChannels + a.sideChannels;
    std::vector<float> interleaved(signal.size() * static_cast<size_t>(channels), 0.0f);
    for (size_t t = 0; t < signal.size(); ++t)
        for (int c = 0; c < a.mainChannels; ++c)
            interleaved[t * static_cast<size_t>(channels) + static_cast<size_t>(c)] = signal[t];
    const auto in = folder + "/in.f32";
    const auto out = folder + "/out.f32";
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(interleaved.data()),
               static_cast<std::streamsize>(interleaved.size() * sizeof(float)));

    const auto run = runCommand(
        hostTool() + " arrange " + marlquent::test::quoted(MARLQUENT_VST3_BUNDLE) + " --in " +
        marlquent::test::quoted(in) + " --out " + marlquent::test::quoted(out) + " --arrangement " +
        std::to_string(a.mainChannels) + ":" + std::to_string(a.sideChannels) + " --host-channels " +
        (a.declaredHostChannels ? "declared" : "arranged") + " --speakers " +
        (a.standardSpeakers ? "standard" : "ardour") + " --midi-per-block " + std::to_string(a.midiPerBlock));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(contains(run.output, "accepted")) << run.output;
    EXPECT_TRUE(contains(run.output, "bus in 0: " + std::to_string(a.mainChannels) + " channels"))
        << run.output;
    // Not one heap allocation on the audio thread, from the first block on: neither in the wrapper nor in
    // ours, not even for thousands of host MIDI messages in one block.
    EXPECT_TRUE(contains(run.output, "allocations in process: first block 0, later blocks 0\n"))
        << run.output;

    std::vector<float> rendered(signal.size() * static_cast<size_t>(a.mainChannels));
    std::ifstream(out, std::ios::binary)
        .read(reinterpret_cast<char*>(rendered.data()),
              static_cast<std::streamsize>(rendered.size() * sizeof(float)));
    for (int c = 0; c < a.mainChannels; ++c)
    {
        SCOPED_TRACE("channel " + std::to_string(c));
        std::vector<float> channel(signal.size());
        for (size_t t = 0; t < signal.size(); ++t)
            channel[t] = rendered[t * static_cast<size_t>(a.mainChannels) + static_cast<size_t>(c)];
        for (int start = 0; start + period <= length; start += period)
        {
            // The bursts pass (the 6 ms attack takes a little off their start) and the floor after hold and
            // release is gated.
            EXPECT_NEAR(rmsDb(channel, start, start + burst), rmsDb(signal, start, start + burst), 1.0f)
                << start;
            EXPECT_LT(rmsDb(channel, start + period - 2000, start + period), -140.0f) << start;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(HostLayouts, Vst3Arrangement,
                         testing::Values(Arrangement{1, 0, true}, Arrangement{1, 0, false},
                                         Arrangement{1, 1, true}, Arrangement{1, 1, false},
                                         Arrangement{2, 0, true}, Arrangement{2, 0, false},
                                         Arrangement{2, 2, true}, Arrangement{2, 1, false},
                                         Arrangement{8, 0, true}, Arrangement{8, 8, true},
                                         Arrangement{8, 8, false}, Arrangement{1, 0, false, true},
                                         Arrangement{1, 1, true, true}, Arrangement{2, 0, true, false, 2000},
                                         Arrangement{8, 8, false, false, 2000}),
                         arrangementName);
