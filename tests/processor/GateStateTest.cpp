#include "processor/GateState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <numeric>
#include <random>

using namespace marlquent;

TEST(RmsWindow, RunningSumStaysTheSumOfTheSquaresInTheWindow)
{
    // Loud and quiet stretches in turn, and the length falling from 500 to 50 half-way: the running sum
    // must neither drift nor keep more of the loud values that have left the window than their rounding.
    rmsWindowT window;
    std::mt19937 generator(9);
    std::normal_distribution<float> unit(0.0f, 1.0f);
    std::deque<double> squares;
    int length = 500;
    for (int i = 0; i < 200000; ++i)
    {
        if (i == 100000)
            length = 50;
        const float amplitude = (i / 3000) % 2 == 0 ? 1.0f : 1e-4f;
        const float sample = unit(generator) * amplitude;
        window.add(sample, length);
        squares.push_back(static_cast<double>(sample * sample));
        if (static_cast<int>(squares.size()) > window.size())
            squares.pop_front();
        if (i % 97 != 0)
            continue;
        ASSERT_EQ(window.size(), std::min(i + 1, 500));
        const double exact = std::accumulate(squares.begin(), squares.end(), 0.0);
        ASSERT_NEAR(window.sumOfSquares(), exact, 1e-9 * exact + 1e-12) << "sample " << i;
    }
}

TEST(RmsWindow, SilenceAfterALoudStretchIsTheFloor)
{
    rmsWindowT window;
    for (int i = 0; i < 1000; ++i)
        window.add(i % 2 == 0 ? 0.9f : -0.7f, 500);
    EXPECT_NEAR(window.levelDb(), 20.0f * std::log10(std::sqrt((0.81f + 0.49f) / 2.0f)), 1e-4f);
    for (int i = 0; i < 500; ++i)
        window.add(0.0f, 500);
    EXPECT_EQ(window.levelDb(), -144.0f);
}

TEST(LevelLimits, AgreeWithTheDecibelTestsAtEveryLevel)
{
    // The limits replace "level above / below dB" for a level that is -144 dB at or below an RMS of
    // 6.4e-8 and 10 log10 of the mean square above it.
    const auto levelDb = [](double meanSquare)
    { return meanSquare > 6.4e-8 * 6.4e-8 ? 10.0 * std::log10(meanSquare) : -144.0; };
    const float thresholds[] = {-200.0f, -144.0f, -143.95f, -143.0f, -60.0f, -3.0f, 0.0f, 20.0f, NAN};
    const double meanSquares[] = {0.0, 1e-20, 4.0e-15, 6.4e-8 * 6.4e-8, 4.2e-15, 1e-14, 1e-6,
                                  0.5, 1.0,   100.0};
    for (const float db : thresholds)
        for (const double meanSquare : meanSquares)
        {
            SCOPED_TRACE(testing::Message() << db << " dB, mean square " << meanSquare);
            EXPECT_EQ(meanSquare > meanSquareAboveLimit(db), levelDb(meanSquare) > db);
            EXPECT_EQ(meanSquare < meanSquareBelowLimit(db), levelDb(meanSquare) < db);
        }
}
