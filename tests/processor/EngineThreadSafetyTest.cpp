#include "support/GateHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace marlquent;
using namespace marlquent::test;

// Settings, modes, slots and weights change on another thread while blocks run. Built with
// -DMARLQUENT_SANITIZE=thread this must report no race; in any build the output stays finite and the
// last filter change is the one the detectors end up with.
TEST(EngineThreadSafety, SettingsChangeWhileBlocksRun)
{
    GateHarness gate(2, 1, 256);
    auto& processor = *gate;
    processor.setParameter(9, 1.0f);
    processor.setParameter(14, 1.0f);
    processor.setParameter(8, 0.5f);

    std::atomic<bool> stop{false};
    std::thread editor(
        [&]
        {
            const int modes[] = {gateModeMultiMono, gateModeSum, gateModeMidi, gateModeSide,
                                 gateModeSideReceive};
            for (int round = 0; !stop.load(); ++round)
            {
                for (int index = 0; index < NUM_PARAMS; ++index)
                    if (index != 8 && index != 11 && index != 16)
                        processor.setParameter(index,
                                               static_cast<float>((round * 7 + index * 3) % 10) / 10.0f);
                processor.gateOpenMode = modes[round % 5];
                processor.gateCloseMode = 1 + round % 7;
                processor.side_chan_open = round % 3;
                processor.side_chan_close = round % 2;
                processor.gateClosesAboveThreshold = round % 2;
                processor.channel_weights[round % 2] = static_cast<float>(round % 4) / 3.0f;
                processor.midiOpenCount.fetch_add(1);
                processor.midiCloseCount.fetch_add(1);
                processor.midiTriggerLevel = static_cast<float>(round % 5) / 4.0f;
                std::this_thread::yield();
            }
        });

    const auto signal = noiseBursts(188 * 256, 4800, 1200);
    for (int pass = 0; pass < 4; ++pass)
    {
        const auto output = gate.run({signal, signal, signal});
        for (const auto& channel : output)
            for (const float sample : channel)
                ASSERT_TRUE(std::isfinite(sample));
    }
    stop = true;
    editor.join();

    processor.setParameter(9, 1.0f);
    processor.setParameter(10, 0.123f);
    biquadCoeffs_t last{};
    for (int i = 0; i < 5; ++i)
        last[static_cast<size_t>(i)] = processor.gateSettings.openFilterCoeffs[i];
    processor.gateOpenMode = gateModeSum;
    gate.run({signal, signal, signal});
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(processor.channelStates[3].openFilter.coeffs[i], last[static_cast<size_t>(i)], 1e-4f);
}

// A coefficient set is taken whole or not at all, however the stores of a writer fall between the reads.
TEST(EngineThreadSafety, CoefficientSetsAreNeverReadHalfWritten)
{
    RelaxedAtomic<float> coefficients[5]{};
    ChangeCount writeSeq;
    ChangeCount changed;
    std::atomic<bool> stop{false};

    std::thread writer(
        [&]
        {
            for (int value = 1; !stop.load(); ++value)
            {
                const auto v = static_cast<float>(value);
                publishFilterCoefficients({v, v, v, v, v}, coefficients, writeSeq, changed);
            }
        });

    int taken = 0;
    float lastTaken = 0.0f;
    for (long attempt = 0; taken < 2000 && attempt < 100000000; ++attempt)
    {
        biquadCoeffs_t values{};
        if (!takeFilterCoefficients(coefficients, writeSeq, changed, values))
            continue;
        ++taken;
        for (const float value : values)
            ASSERT_EQ(value, values[0]) << "a set mixed from two calculations";
        EXPECT_GE(values[0], lastTaken);
        lastTaken = values[0];
    }
    stop = true;
    writer.join();

    // The last change is never lost: it is still pending, or it was the last set taken.
    biquadCoeffs_t values{};
    if (takeFilterCoefficients(coefficients, writeSeq, changed, values))
        lastTaken = values[0];
    EXPECT_EQ(lastTaken, coefficients[0].load());
    EXPECT_GT(taken, 0);
}
