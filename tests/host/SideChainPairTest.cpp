#include "../support/SignalLevel.h"
#include "HostRun.h"
#include "SideChainFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace marlquent::test;

namespace
{
constexpr int block = 256;
constexpr int numBlocks = 80;
constexpr size_t length = static_cast<size_t>(block * numBlocks);

struct Burst
{
    size_t begin;
    size_t end;
};
const Burst bursts[] = {{10 * block, 20 * block}, {45 * block, 55 * block}};

std::vector<float> senderSignal()
{
    std::vector<std::pair<size_t, size_t>> spans;
    for (const auto& burst : bursts)
        spans.emplace_back(burst.begin, burst.end);
    return sineBursts(length, spans);
}

std::vector<float> steadyNoise() { return uniformNoise(length, 7); }

} // namespace

TEST_F(PairFiles, Vst3ReceiverInTheSameHostFollowsTheSenderBursts)
{
    writeText("receiver-probe.json", stateText(7, 7, 0));
    const auto probe = runCommand(hostTool() + " info " + quoted(MARLQUENT_VST3_BUNDLE) + " --state " +
                                  quoted(path("receiver-probe.json")));
    ASSERT_EQ(probe.exitCode, 0) << probe.output;
    ASSERT_EQ(modeInState(probe.output), 7)
        << "the built plug-in does not restore its gate modes from a saved state";

    const auto senderInput = senderSignal();
    const auto receiverInput = steadyNoise();
    writeFloats("sender.f32", senderInput);
    writeFloats("receiver.f32", receiverInput);
    writeText("sender.json", stateText(6, 2, 0));

    struct Case
    {
        const char* name;
        int receiverSlot;
        bool follows;
    };
    for (const auto& c :
         {Case{"receiving the sender's slot", 0, true}, Case{"receiving another slot", 1, false}})
    {
        SCOPED_TRACE(c.name);
        writeText("receiver.json", stateText(7, 7, c.receiverSlot));
        // Attack 0 ms, hold and release 5 ms (normalised by 4000 ms).
        const auto run =
            runCommand(hostTool() + " pair " + quoted(MARLQUENT_VST3_BUNDLE) +
                       " --layout 1:0 --block 256 --set 1=0 --set 4=0.00125 --set 5=0.00125" + " --in " +
                       quoted(path("sender.f32")) + " --out " + quoted(path("sender-out.f32")) + " --state " +
                       quoted(path("sender.json")) + " --in2 " + quoted(path("receiver.f32")) + " --out2 " +
                       quoted(path("receiver-out.f32")) + " --state2 " + quoted(path("receiver.json")));
        ASSERT_EQ(run.exitCode, 0) << run.output;

        EXPECT_EQ(readFloats("sender-out.f32"), senderInput) << "the sender passes its audio unchanged";
        const auto output = readFloats("receiver-out.f32");
        ASSERT_EQ(output.size(), length);
        size_t quietFrom = block;
        for (const auto& burst : bursts)
        {
            // One block late: the receiver hears each sender block in the host's next cycle.
            EXPECT_LT(gainDb(receiverInput, output, quietFrom, burst.begin + block), -60.0f);
            const auto openGain = gainDb(receiverInput, output, burst.begin + 2 * block, burst.end + block);
            if (c.follows)
                EXPECT_GT(openGain, -0.5f);
            else
                EXPECT_LT(openGain, -60.0f);
            quietFrom = burst.end + 6 * block;
        }
        EXPECT_LT(gainDb(receiverInput, output, quietFrom, length), -60.0f);
    }
}

//======================================================================================================================
// A sender and a receiver in one host process, through each kind of built bundle, with the block lengths
// hosts really send and a sender that stops in the middle of a burst.

namespace
{
struct PairForm
{
    const char* name;
    std::string bundle;
    std::string layoutOption;
    int fileChannels; // main and side-chain inputs the tool reads from a file; the first is the main channel
};

void PrintTo(const PairForm& form, std::ostream* out) { *out << form.name; }

constexpr int cycle = 512;
constexpr size_t pairLength = 80 * cycle;
constexpr size_t burstStart = 10000;
constexpr size_t burstEnd = 15000;
constexpr size_t secondBurstStart = 25003;
constexpr size_t secondBurstEnd = 30001;

class PairForms : public PairFiles, public testing::WithParamInterface<PairForm>
{
protected:
    // The signal on the main input, silence on any side-chain input the form has.
    void writeInput(const std::string& name, const std::vector<float>& signal) const
    {
        const auto channels = static_cast<size_t>(GetParam().fileChannels);
        std::vector<float> interleaved(signal.size() * channels, 0.0f);
        for (size_t t = 0; t < signal.size(); ++t)
            interleaved[t * channels] = signal[t];
        writeFloats(name, interleaved);
    }

    // Without its modes a receiver gates its own input, which says nothing about the exchange.
    void expectModesRestored()
    {
        writeText("probe.json", stateText(7, 7, 0));
        const auto probe = runCommand(hostTool() + " info " + quoted(GetParam().bundle) + " --state " +
                                      quoted(path("probe.json")));
        ASSERT_EQ(probe.exitCode, 0) << probe.output;
        ASSERT_EQ(modeInState(probe.output), 7)
            << "the built plug-in does not restore its gate modes from a saved state";
    }

    // Sends the sender signal from slot 3, receives it on noise; returns the receiver's output.
    std::vector<float> renderPair(const std::vector<float>& senderInput, const std::string& options)
    {
        writeInput("sender.f32", senderInput);
        writeInput("receiver.f32", receiverInput);
        writeText("sender.json", stateText(6, 2, 3));
        writeText("receiver.json", stateText(7, 7, 3));
        // Attack 0 ms, hold and release 5 ms (normalised by 4000 ms).
        const auto run = runCommand(
            hostTool() + " pair " + quoted(GetParam().bundle) + " " + GetParam().layoutOption +
            " --set 1=0 --set 4=0.00125 --set 5=0.00125 --in " + quoted(path("sender.f32")) + " --out " +
            quoted(path("sender-out.f32")) + " --state " + quoted(path("sender.json")) + " --in2 " +
            quoted(path("receiver.f32")) + " --out2 " + quoted(path("receiver-out.f32")) + " --state2 " +
            quoted(path("receiver.json")) + " " + options);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        lastLog = run.output;
        return readFloats("receiver-out.f32");
    }

    const std::vector<float> receiverInput = uniformNoise(pairLength, 11);
    std::string lastLog;
};
} // namespace

// However the host cuts the timeline for either instance, the receiver opens and closes on the same samples
// as with equal blocks of the longest length: one block after the sender.
TEST_P(PairForms, ReceiverFollowsTheSenderWhateverTheBlockLengthsOfEither)
{
    ASSERT_NO_FATAL_FAILURE(expectModesRestored());
    const auto senderInput =
        sineBursts(pairLength, {{burstStart, burstEnd}, {secondBurstStart, secondBurstEnd}});

    const auto reference = gateEdges(receiverInput, renderPair(senderInput, "--block 512"));
    ASSERT_EQ(reference.size(), 4u) << lastLog;
    EXPECT_GE(reference[0].first, burstStart + cycle);
    EXPECT_LT(reference[0].first, burstStart + cycle + 64);

    struct Case
    {
        const char* name;
        std::string options;
    };
    const Case cases[] = {
        {"sender 512,256,100, receiver 480,32", "--blocks 512,256,100 --blocks2 480,32"},
        {"receiver first on a tie", "--blocks 512,256,100 --blocks2 480,32 --second-first"},
        {"sender 128 against 512", "--blocks 128 --blocks2 512"},
        {"receiver split at automation points", "--blocks 512 --blocks2 100,412,512,300,212"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gateEdges(receiverInput, renderPair(senderInput, c.options)), reference) << lastLog;
    }
}

// The sender removed, bypassed, or switched to "sum" by a new state in the middle of a burst: the receiver
// closes a block after the sender's last sample (plus its 5 ms hold and release) and stays closed.
TEST_P(PairForms, ReceiverClosesWhenTheSenderStopsMidBurst)
{
    ASSERT_NO_FATAL_FAILURE(expectModesRestored());
    const auto senderInput = sineBursts(pairLength, {{0, pairLength}});
    constexpr size_t stopAt = 40 * cycle;
    writeText("sum.json", stateText(2, 2, 3));
    for (const auto& how : std::vector<std::string>{"remove", "bypass", "state=" + path("sum.json")})
    {
        SCOPED_TRACE(how);
        const auto output = renderPair(senderInput, "--blocks 512,256,100 --blocks2 480,32 --stop " +
                                                        std::to_string(stopAt) + ":" + how);
        ASSERT_EQ(output.size(), pairLength);
        EXPECT_TRUE(contains(lastLog, "first instance: ")) << lastLog;
        EXPECT_GT(gainDb(receiverInput, output, 10 * cycle, stopAt), -0.5f);
        EXPECT_LT(gainDb(receiverInput, output, stopAt + 2 * cycle + 1000, pairLength), -60.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, PairForms,
                         testing::Values(PairForm{"VST3", MARLQUENT_VST3_BUNDLE, "--layout 1:0", 1},
                                         PairForm{"LV2mono", MARLQUENT_LV2_MONO_BUNDLE, "", 2}),
                         [](const auto& info) { return std::string(info.param.name); });
